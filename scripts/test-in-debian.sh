#!/usr/bin/env bash
# Runs the README's test command, `make test`, on a fresh copy of this tree
# inside a minimal root of a Debian release (bookworm, trixie ...), as a new
# user of that release would.
#
#   scripts/test-in-debian.sh [--user] [--network] RELEASE [CACHE] [-- COMMAND...]
#
# --user runs the test command as a user of the root ("player", uid 1000),
# as a developer or a build daemon would, not as its root; the set-up before
# it is made as root, as sudo would make it. COMMAND replaces `make test`
# (for example `ctest --preset debug -R package_` after a build).
# --network gives the command the host's network, as the set-up has it: the
# package's autopkgtest makes a root of its own from the mirror.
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
as_user=() network=(--no-network)
while true; do
    case "${1:-}" in
    --user) as_user=(--user); shift ;;
    --network) network=(); shift ;;
    *) break ;;
    esac
done
usage="usage: $0 [--user] [--network] RELEASE [CACHE] [-- COMMAND...]   (RELEASE: bookworm, trixie ...)"
release=${1:?$usage}
shift
# Options go before RELEASE: one after it would be taken as the CACHE
# folder and made as a folder of that name.
case "$release" in -*) echo "$usage" >&2; exit 2 ;; esac
if [ $# -gt 0 ] && [ "$1" != -- ]; then
    case "$1" in -*) echo "$usage" >&2; exit 2 ;; esac
    cache=$(realpath -m "$1"); shift
fi
# Anything more is a COMMAND after "--".
if [ $# -gt 0 ]; then
    [ "$1" = -- ] || { echo "$usage" >&2; exit 2; }
    shift
fi
command=("$@")
[ ${#command[@]} -gt 0 ] || command=(make test)
cd "$(dirname "$0")/.."
tree=$PWD
cache=${cache:-$tree/build/debian-roots}

if [ "$(id -u)" -ne 0 ]; then
    flags=("${as_user[@]}")
    [ ${#network[@]} -gt 0 ] || flags+=(--network)
    exec sudo -- "$tree/scripts/test-in-debian.sh" "${flags[@]}" "$release" "$cache" -- "${command[@]}"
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
# The cache in the tree's build folder goes back to the tree's owner, whose
# own builds write there (sudo made it root's).
owner=$(stat -c %u:%g "$tree")
cleanup() {
    rm -rf --one-file-system "$root"
    if [ "$owner" != 0:0 ] && [ -d "$tree/build" ]; then chown -R "$owner" "$tree/build"; fi
}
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

# The user of the root, who owns the tree's copy when the command runs as a
# user. (The minimal root has no useradd.)
echo "player:x:1000:1000:Player:/home/player:/bin/bash" >>"$root/etc/passwd"
echo "player:x:1000:" >>"$root/etc/group"
echo "player:*:20000:0:99999:7:::" >>"$root/etc/shadow"
mkdir -p "$root/home/player"

# in_root [--no-network] [--user] COMMAND...: runs COMMAND in the root, from
# the tree's copy, with a plain environment, as its root user or, with
# --user, as player.
in_root() {
    local net=() user=() home=/root
    if [ "$1" = --no-network ]; then net=(--unshare-net); shift; fi
    if [ "$1" = --user ]; then
        user=(setpriv --reuid=1000 --regid=1000 --init-groups --inh-caps=-all); home=/home/player; shift
    fi
    # A user's PATH has no sbin folders.
    local path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    [ ${#user[@]} -eq 0 ] || path=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
    bwrap --bind "$root" / --dev /dev --dev-bind-try /dev/fuse /dev/fuse --proc /proc \
        --ro-bind /sys /sys --perms 1777 --tmpfs /tmp --tmpfs /run \
        --ro-bind /etc/resolv.conf /etc/resolv.conf \
        --bind "$cache/$release-archives" /var/cache/apt/archives \
        --unshare-pid --unshare-ipc --unshare-uts --unshare-cgroup-try "${net[@]}" \
        --hostname "quillmere-$release" --cap-add ALL --die-with-parent --chdir /src/quillmere \
        "${user[@]}" /usr/bin/env -i PATH="$path" \
        HOME="$home" LANG=C.UTF-8 TERM="${TERM:-dumb}" \
        CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}" "$@"
}

echo "Debian $(cat "$root/etc/debian_version") in $root"
start=$(date +%s)
in_root scripts/setup.sh --tests
echo "Set-up took $(($(date +%s) - start)) s"
start=$(date +%s)
status=0
if [ ${#as_user[@]} -gt 0 ]; then chown -R 1000:1000 "$root/src" "$root/home/player"; fi
in_root "${network[@]}" "${as_user[@]}" "${command[@]}" || status=$?
echo "${command[*]} in $release${as_user:+ as player}: exit status $status after $(($(date +%s) - start)) s"
exit "$status"
