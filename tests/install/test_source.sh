#!/usr/bin/env bash
# Checks the Debian source package: the same tree gives the same source
# tarball whatever the checkout's umask was, and a build's output lying in
# the tree (build/, debhelper's obj-*) is never packed, however the source
# package is built (scripts/build-deb.sh, or dpkg-source -b in the tree).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_tree=$(cd "$here/../.." && pwd)
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# copy_tree FOLDER: the tree's tracked and new files, as a clone holds them;
# outside a git checkout (a copy of the tree) all of it but build output.
copy_tree() {
    mkdir -p "$1"
    if command -v git >/dev/null && git -C "$source_tree" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$source_tree" && git ls-files -z --cached --others --exclude-standard \
            | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
            | tar --null -T - -cf -) | tar -xf - -C "$1"
    else
        tar -C "$source_tree" --exclude=./build --exclude='./obj-*' -cf - . | tar -xf - -C "$1"
    fi
}

# Two checkouts of the same files: one as umask 022 leaves them, one as
# umask 002 does (group-writable files and folders).
copy_tree "$work/a"
copy_tree "$work/b"
chmod -R u+rwX,go+rX,go-w "$work/a"
chmod -R g+w "$work/b"
for t in a b; do
    "$work/$t/scripts/build-deb.sh" --source "$work/out-$t" >"$work/source-$t.log" 2>&1 \
        || { cat "$work/source-$t.log"; fail "the source package of checkout $t did not build"; }
done
# The upstream tarball (the tree without debian/), the packaging's tarball
# and the .dsc: the same bytes from both checkouts.
orig=$(cd "$work/out-a" && ls quillmere_*.orig.tar.xz)
packaging=$(cd "$work/out-a" && ls quillmere_*.debian.tar.xz)
dsc=$(cd "$work/out-a" && ls quillmere_*.dsc)
for f in "$orig" "$packaging" "$dsc"; do
    cmp -s "$work/out-a/$f" "$work/out-b/$f" || fail "$f differs between umask 022 and 002 checkouts:
$(diff <(tar -tvJf "$work/out-a/$f" 2>/dev/null) <(tar -tvJf "$work/out-b/$f" 2>/dev/null) | head -5)"
done
grep -q '^Format: 3.0 (quilt)$' "$work/out-a/$dsc" || fail "the source package is not 3.0 (quilt): $(grep ^Format "$work/out-a/$dsc")"
upstream=$(cd "$source_tree" && dpkg-parsechangelog -S Version | sed 's/-[^-]*$//')
[ "$orig" = "quillmere_$upstream.orig.tar.xz" ] || fail "the upstream tarball is $orig"
! tar -tJf "$work/out-a/$orig" | grep -E '^[^/]+/debian(/|$)' >/dev/null || fail "the upstream tarball holds debian/"
[ "$(tar -tJf "$work/out-a/$packaging" | grep -v '^debian/' || true)" = "" ] || fail "the packaging's tarball holds more than debian/"
modes=$(tar -tvJf "$work/out-a/$orig" | awk '{print $1}' | LC_ALL=C sort -u | paste -sd' ')
[ "$modes" = "-rw-r--r-- -rwxr-xr-x drwxr-xr-x" ] || fail "modes in the upstream tarball: $modes"
echo "the source package is the same for both umasks ($orig, $packaging, modes $modes)"

# dpkg-source -b in a tree that holds a previous build's output, beside the
# upstream tarball: the output is neither packed nor taken for a change to
# the upstream source.
tree="$work/c/quillmere-$upstream"
copy_tree "$tree"
cp "$work/out-a/$orig" "$work/c/"
mkdir -p "$tree/build/deb" "$tree/build/debug" "$tree/obj-x86_64-linux-gnu"
touch "$tree/build/deb/quillmere_0_amd64.deb" "$tree/build/deb/quillmere_0.dsc" \
    "$tree/build/debug/CMakeCache.txt" "$tree/obj-x86_64-linux-gnu/CMakeCache.txt"
chmod -R u+rwX,go+rX,go-w "$tree"
(cd "$tree" && dpkg-source -b .) >"$work/dpkg-source.log" 2>&1 || { cat "$work/dpkg-source.log"; fail "dpkg-source -b failed"; }
listing=$(tar -tJf "$work/c/$packaging" | LC_ALL=C sort)
grep -qx "debian/rules" <<<"$listing" || fail "dpkg-source -b did not pack debian/rules"
[ "$listing" = "$(tar -tJf "$work/out-a/$packaging" | LC_ALL=C sort)" ] \
    || fail "dpkg-source -b packed other files than build-deb.sh: $(diff <(echo "$listing") <(tar -tJf "$work/out-a/$packaging" | LC_ALL=C sort))"
echo "dpkg-source -b in a tree with build/ and obj-*: the same files as build-deb.sh, none of the build's"

# DEB_BUILD_OPTIONS=nocheck: the package build neither builds nor runs the
# tests; without it, it builds them and runs the unit tests.
rules() { (cd "$source_tree" && DEB_BUILD_OPTIONS=$1 make -s -n -f debian/rules "$2" 2>&1); }
grep -- '-DBUILD_TESTING=OFF' <<<"$(rules nocheck override_dh_auto_configure)" >/dev/null \
    || fail "nocheck still configures the tests"
if grep ctest <<<"$(rules nocheck override_dh_auto_test)" >/dev/null; then fail "nocheck still runs ctest"; fi
grep -- '-DBUILD_TESTING=ON' <<<"$(rules "" override_dh_auto_configure)" >/dev/null \
    || fail "the package build does not configure the tests"
grep -- "-L '^unit\$'" <<<"$(rules "" override_dh_auto_test)" >/dev/null \
    || fail "the package build does not run the unit tests"
echo "DEB_BUILD_OPTIONS=nocheck leaves the tests out; without it the unit tests are built and run"
