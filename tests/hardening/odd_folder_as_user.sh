#!/usr/bin/env bash
# Runs the splash tests from a program folder whose path has spaces and
# non-ASCII characters, as an unprivileged user, so that a file the user may
# not read is really unreadable (the test command runs as root in CI).
set -euo pipefail
binary=$1
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
folder="$base/Mémoire des cartes/ünïcødé ☺"
mkdir -p "$folder"
cp "$binary" "$folder/"
chmod -R a+rwX "$base"
run=(env QT_QPA_PLATFORM=offscreen "$folder/$(basename "$binary")")
if [ "$(id -u)" -eq 0 ]; then
    # nobody has no home; the Qt runtime folder goes in the temporary tree.
    runtime="$base/runtime"; mkdir -m 700 "$runtime"; chown nobody "$runtime"
    run=(setpriv --reuid=nobody --regid=nogroup --clear-groups env XDG_RUNTIME_DIR="$runtime" HOME="$base" "${run[@]}")
fi
# Not exec: the trap removes the folder when the tests end.
"${run[@]}"
