#!/usr/bin/env bash
# Runs the README's test command, `make test`, on a fresh copy of this tree
# inside a minimal root of a Debian release (bookworm, trixie ...), as a new
# user of that release would.
#
#   scripts/test-in-debian.sh RELEASE [CACHE]
#
# The root is made once with mmdebstrap from the Debian mirror the host's
# apt uses and kept as CACHE/RELEASE.tar (CACHE defaults to
# build/debian-roots); every run unpacks it afresh, so the set-up installs
# everything the tests need as it would on a new machine. Downloaded packages
# are kept in CACHE/RELEASE-archives for the next run.
#
# The root runs in namespaces of its own (bubblewrap): its own processes,
# mounts, /tmp, /dev and host name. The set-up (`scripts/setup.sh --tests`,
# which `make test` also runs first) has the host's network to reach the
# mirror; `make test` itself runs without any network but its own loopback,
# so the X servers, sound server and buses it starts can meet nothing of the
# host's. Whatever it starts ends with it. Needs root (or sudo).
set -euo pipefail
release=${1:?usage: $0 RELEASE [CACHE]   (RELEASE: bookworm, trixie ...)}
[ -z "${2:-}" ] || cache=$(realpath -m "$2")
cd "$(dirname "$0")/.."
tree=$PWD
cache=${cache:-$tree/build/debian-roots}

if [ "$(id -u)" -ne 0 ]; then
    exec sudo -- "$tree/scripts/test-in-debian.sh" "$release" "$cache"
fi
scripts/setup.sh --roots

# The Debian archive the host's apt reads (from /etc/apt/sources.list*).
mirror=$(apt-get indextargets --format '$(REPO_URI) $(LABEL)' 'Identifier: Packages' \
    | awk '$2 == "Debian" { print $1; exit }')
[ -n "$mirror" ] || { echo "no Debian archive in the host's apt sources" >&2; exit 1; }

mkdir -p "$cache" "$cache/$release-archives"
tarball="$cache/$release.tar"
if [ ! -s "$tarball" ]; then
    echo "Making a $release root from $mirror"
    mmdebstrap --variant=apt --format=tar --include=make "$release" "$tarball.new" "$mirror"
    mv "$tarball.new" "$tarball"
fi

root=$(mktemp -d "$cache/$release-root.XXXXXX")
cleanup() { rm -rf --one-file-system "$root"; }
trap cleanup EXIT
tar -xf "$tarball" -C "$root"

# A fresh copy of the tree: tracked and new files, not the ignored ones
# (build/).
mkdir -p "$root/src/quillmere"
if git -C "$tree" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$tree" ls-files -z --cached --others --exclude-standard \
        | (cd "$tree" && while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done) \
        | tar -C "$tree" --null -T - -cf - | tar -xf - -C "$root/src/quillmere"
else
    tar -C "$tree" --exclude=./build -cf - . | tar -xf - -C "$root/src/quillmere"
fi

# in_root [--no-network] COMMAND...: runs COMMAND in the root as its root
# user, from the tree's copy, with a plain environment.
in_root() {
    local net=()
    if [ "$1" = --no-network ]; then net=(--unshare-net); shift; fi
    bwrap --bind "$root" / --dev /dev --dev-bind-try /dev/fuse /dev/fuse --proc /proc \
        --ro-bind /sys /sys --perms 1777 --tmpfs /tmp --tmpfs /run \
        --ro-bind /etc/resolv.conf /etc/resolv.conf \
        --bind "$cache/$release-archives" /var/cache/apt/archives \
        --unshare-pid --unshare-ipc --unshare-uts --unshare-cgroup-try "${net[@]}" \
        --hostname "quillmere-$release" --cap-add ALL --die-with-parent --chdir /src/quillmere \
        /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
        CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}" "$@"
}

echo "Debian $(cat "$root/etc/debian_version") in $root"
start=$(date +%s)
in_root scripts/setup.sh --tests
echo "Set-up took $(($(date +%s) - start)) s"
start=$(date +%s)
status=0
in_root --no-network make test || status=$?
echo "make test in $release: exit status $status after $(($(date +%s) - start)) s"
exit "$status"
