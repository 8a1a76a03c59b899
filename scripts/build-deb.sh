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
upstream=${version%-*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/quillmere-$upstream"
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

# The upstream tarball: the tree without debian/, the same bytes from the
# same files on every machine (names sorted, owner root, every time the
# changelog's, xz on one thread).
(cd "$work" && tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
    --mtime="@$(cd "$src" && dpkg-parsechangelog -S Timestamp)" \
    --exclude="quillmere-$upstream/debian" -cf - "quillmere-$upstream") \
    | xz -6 -T1 -c >"$work/quillmere_$upstream.orig.tar.xz"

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
# policy 4.7.2, which a lintian older than the policy (Debian 12's knows
# 4.6.2 at most) warns of as newer-standards-version, naming the newest
# version it knows. That warning says only that this lintian is too old to
# check against the policy the package follows.
# Its temporary files (it leaves some in TMPDIR) go with the work folder.
TMPDIR=$work lintian -I -E --pedantic --fail-on none "$changes" | tee "$work/lintian.txt"
accepted='^W: quillmere source: newer-standards-version 4\.7\.2 \(current is [0-9.]+\)$'
findings=$(grep -E '^[EWIPXO]: ' "$work/lintian.txt" | grep -Ev "$accepted" || true)
if [ -n "$findings" ]; then
    echo "lintian: findings neither mended nor overridden:" >&2
    echo "$findings" >&2
    exit 1
fi
echo "Packages in $out:"
ls -1 "$out"
