#!/usr/bin/env bash
# Builds the Debian source and binary packages from this tree with
# dpkg-buildpackage, in a copy of the tree so that nothing is written beside
# or into the source, and checks them with lintian. The packages land in
# build/deb/ (or the folder given as the first argument).
# Tracked and new files are copied; ignored ones (build/) are not.
# --source builds only the source package, without lintian.
set -euo pipefail
source_only=0
if [ "${1:-}" = --source ]; then source_only=1; shift; fi
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/deb}")

version=$(dpkg-parsechangelog -S Version)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/quillmere-$version"
mkdir "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard \
        | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
        | tar --null -T - -cf - | tar -xf - -C "$src"
else
    tar --exclude=./build -cf - . | tar -xf - -C "$src"
fi
# The source package keeps each file's mode: make it the same whatever the
# checkout's umask was (a file 0644 or, when executable, 0755; folders 0755),
# so that the same tree gives the same source tarball on every machine.
chmod -R u+rwX,go+rX,go-w "$src"

if [ "$source_only" = 1 ]; then
    (cd "$src" && dpkg-buildpackage --no-sign -S)
    mkdir -p "$out"
    rm -f "$out"/quillmere*
    mv "$work"/quillmere_* "$out"/
    exit 0
fi
(cd "$src" && dpkg-buildpackage --no-sign -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}")

mkdir -p "$out"
rm -f "$out"/quillmere*
mv "$work"/quillmere_* "$work"/quillmere-dbgsym_* "$out"/
changes=$(echo "$out"/quillmere_"${version}"_*.changes)
# Every finding lintian can show, informational, pedantic and experimental
# ones included, fails the build: each is either mended or overridden with
# its reason in debian/. One is let through: the package follows Debian
# policy 4.6.2, the newest that Debian 12's lintian knows (a newer
# Standards-Version is a warning there); lintian of a later release says so
# as the information out-of-date-standards-version.
lintian -I -E --pedantic --fail-on none "$changes" | tee "$work/lintian.txt"
accepted='^I: quillmere source: out-of-date-standards-version 4\.6\.2 '
findings=$(grep -E '^[EWIPXO]: ' "$work/lintian.txt" | grep -Ev "$accepted" || true)
if [ -n "$findings" ]; then
    echo "lintian: findings neither mended nor overridden:" >&2
    echo "$findings" >&2
    exit 1
fi
echo "Packages in $out:"
ls -1 "$out"
