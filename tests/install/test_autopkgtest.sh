#!/usr/bin/env bash
# Runs the package's own tests (debian/tests) with autopkgtest against the
# package scripts/build-deb.sh built, as Debian's CI would: the .deb is
# installed with apt into a throwaway root of the host's Debian release and
# the tests run there. Run by root, through autopkgtest's chroot runner, in a
# mount and network namespace of its own (so that /proc is mounted for the
# root only and nothing stays); run by a user, through its unshare runner,
# which needs the user's subordinate ids (/etc/subuid, newuidmap from uidmap);
# without them the test is skipped, saying so.
# The root is made with mmdebstrap once, with the tests' and the package's
# dependencies, as a tarball kept in CACHE; each run unpacks it afresh.
# Usage: test_autopkgtest.sh DEB_FOLDER CACHE
set -euo pipefail
debs=$(realpath "$1")
cache=$(realpath -m "$2")
here=$(dirname "$0")
fail() { echo "FAIL: $*"; exit 1; }
if [ "$(id -u)" != 0 ] && ! err=$(unshare --map-auto --map-root-user --user true 2>&1); then
    echo "SKIPPED: as $(id -un) the root needs subordinate ids (newuidmap, /etc/subuid): $err"
    exit 77
fi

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
made="$cache/$release-$(echo "$packages" | md5sum | cut -c1-12).tar"
if [ ! -s "$made" ]; then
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
    mmdebstrap --quiet --variant=apt --format=tar --include="$packages" "$release" "$made.part" "$mirror" \
        || fail "mmdebstrap could not make the $release root"
    mv "$made.part" "$made"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$(id -u)" = 0 ]; then
    root="$work/root"
    mkdir "$root"
    tar -xf "$made" -C "$root"
    # The root's /proc, /dev/pts and the devices, the host's (the root's own
    # are unusable on a file system mounted nodev, such as a sandbox's /tmp,
    # and missing from a tarball made where mknod is not allowed), are
    # mounted inside a mount namespace of this test's own; they go when the
    # namespace does. A network namespace of its own keeps what the tests
    # start apart from the host's.
    run() {
        unshare --mount --net --propagation private -- bash -c '
            set -e
            root=$1; shift
            mount -t proc proc "$root/proc"
            for f in null zero full random urandom tty; do
                [ -e "$root/dev/$f" ] || touch "$root/dev/$f"
                mount --bind "/dev/$f" "$root/dev/$f"
            done
            mkdir -p "$root/dev/pts"
            mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
            [ -e "$root/dev/ptmx" ] || ln -s pts/ptmx "$root/dev/ptmx"
            exec "$@" -- chroot "$root"
        ' bash "$root" "$@"
    }
else
    run() { "$@" -- unshare --tarball "$made"; }
fi
run autopkgtest --output-dir "$work/out" --summary-file "$work/summary" "$deb" "$dsc" \
    >"$work/autopkgtest.log" 2>&1 || {
    cat "$work/autopkgtest.log"
    for f in "$work"/out/*-std*; do [ -f "$f" ] && { echo "--- ${f##*/}"; cat "$f"; }; done
    fail "autopkgtest failed"
}
for t in installed-files start-game; do echo "--- $t"; cat "$work/out/$t-stdout"; done
summary=$(cat "$work/summary")
echo "$summary"
for t in installed-files start-game; do
    grep -Eq "^$t +PASS$" <<<"$summary" || fail "the autopkgtest $t did not pass: $summary"
done
