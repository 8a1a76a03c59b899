#!/usr/bin/env bash
# Without a sound module that fits, the program says so once, in one line on
# standard error naming the folders it searched, and goes on running silent.
# Runs a copy of the program in a folder of its own, offscreen, with no
# session bus, for each case: no module, a file that is no library, and a
# library that is not the module.
set -euo pipefail
program=$1
seconds=4

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() { # case-name: what must hold
    local name=$1 pattern=$2 folder=$work/$1
    mkdir -p "$folder/runtime"
    chmod 700 "$folder/runtime"
    cp "$program" "$folder/quillmere"
    case $name in
        missing) ;;
        not-a-library) echo "not a library" >"$folder/quillmere-sound.so" ;;
        # The C maths library, as the program's own loader finds it (ldconfig
        # is in /usr/sbin, not on a user's PATH).
        another-library) cp "$(ldd "$program" | awk '$1 == "libm.so.6" { print $3; exit }')" "$folder/quillmere-sound.so" ;;
    esac
    env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$folder/runtime" \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$folder/quillmere" 2>"$folder/stderr" &
    pid=$!
    sleep "$seconds"
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "FAIL $name: the program ended"; failures=$((failures + 1)); pid=; return
    fi
    kill "$pid"; wait "$pid" 2>/dev/null || true; pid=
    local lines
    lines=$(grep -c '^quillmere: no sound' "$folder/stderr" || true)
    local line
    line=$(grep '^quillmere: no sound' "$folder/stderr" || true)
    if [ "$lines" -ne 1 ]; then
        echo "FAIL $name: $lines lines about the sound module, not one"; failures=$((failures + 1))
    elif ! grep -qE "$pattern" <<<"$line"; then
        echo "FAIL $name: '$line' does not match '$pattern'"; failures=$((failures + 1))
    elif ! grep -qF "searched: $folder, " <<<"$line"; then
        echo "FAIL $name: '$line' does not name the program's folder first"; failures=$((failures + 1))
    else
        echo "ok $name: $line"
    fi
}

check missing 'quillmere-sound\.so was not found; searched: .*, /.*lib/quillmere$'
check not-a-library 'was found, but .*/quillmere-sound\.so does not load \(.*\); searched: '
check another-library 'was found, but .*/quillmere-sound\.so is not the module of this program; searched: '
exit $((failures > 0))
