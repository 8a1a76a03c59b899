#!/usr/bin/env bash
# Runs the package's own test (debian/tests) with autopkgtest against the
# package scripts/build-deb.sh built, as Debian's CI would: the .deb is
# installed with apt into a throwaway root of the host's Debian release and
# the test runs there (autopkgtest's chroot runner, in a mount namespace of
# its own, so that /proc is mounted for the root only and nothing stays).
# The root is made with mmdebstrap once, with the test's and the package's
# dependencies, and kept in CACHE; each run works in a copy of it.
# Usage: test_autopkgtest.sh DEB_FOLDER CACHE
set -euo pipefail
debs=$(realpath "$1")
cache=$(realpath -m "$2")
here=$(dirname "$0")
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" = 0 ] || fail "needs root: the chroot runner and the root's /proc need it"

deb=$(ls "$debs"/quillmere_*_*.deb)
dsc=$(ls "$debs"/quillmere_*.dsc)
source=$(realpath "$here/../..")

# What the root holds from the start: the packages the test and the package
# depend on, and what autopkgtest itself uses there (dpkg-dev unpacks the
# source, apt-utils indexes the .deb for apt), so that apt fetches nothing
# when autopkgtest installs the .deb.
names() { sed 's/([^)]*)//g; s/|[^,]*//g; s/,/\n/g' | tr -d ' ' | grep -v -e '^$' -e '^@$' -e '^\${'; }
packages=$( { dpkg-deb -f "$deb" Depends | names
              sed -n 's/^Depends://p' "$source/debian/tests/control" | names
              echo dpkg-dev; echo apt-utils; } | LC_ALL=C sort -u | paste -sd, -)
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' 2>/dev/null | grep -m1 debian/ || true)
mirror=${mirror:-http://deb.debian.org/debian/}
made="$cache/$release-$(echo "$packages" | md5sum | cut -c1-12)"
if [ ! -d "$made" ]; then
    # Without the mirror (a machine or namespace with no network) no root can
    # be made: the test says so and is counted as skipped, not passed.
    host=$(sed -E 's|^[a-z]+://([^/:]+).*|\1|' <<<"$mirror")
    port=80; [[ $mirror == https:* ]] && port=443
    if ! timeout 10 bash -c "exec 3<>/dev/tcp/$host/$port" 2>/dev/null; then
        echo "SKIPPED: the mirror $mirror cannot be reached to make the $release root"
        exit 77
    fi
    rm -rf "$cache"
    mkdir -p "$cache"
    echo "making a $release root with: $packages"
    mmdebstrap --quiet --variant=apt --format=directory --include="$packages" "$release" "$made.part" "$mirror" \
        || fail "mmdebstrap could not make the $release root"
    mv "$made.part" "$made"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
cp -a "$made" "$root"
# The root's /proc and /dev/pts are mounted inside a mount namespace of this
# test's own; they go when the namespace does. A network namespace of its own
# keeps the X display the test starts (its socket is an abstract one) apart
# from every display of the host, whatever number xvfb-run picks.
unshare --mount --net --propagation private -- bash -c '
    set -e
    mount -t proc proc "$1/proc"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$1/dev/pts"
    autopkgtest --output-dir "$2/out" --summary-file "$2/summary" "$3" "$4" -- chroot "$1"
' bash "$root" "$work" "$deb" "$dsc" >"$work/autopkgtest.log" 2>&1 || {
    cat "$work/autopkgtest.log"
    for f in "$work"/out/start-game-std*; do [ -f "$f" ] && { echo "--- ${f##*/}"; cat "$f"; }; done
    fail "autopkgtest failed"
}
cat "$work/out/start-game-stdout"
summary=$(cat "$work/summary")
echo "$summary"
grep -Eq "^start-game +PASS$" <<<"$summary" || fail "the autopkgtest did not pass: $summary"
