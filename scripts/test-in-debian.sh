#!/usr/bin/env bash
# Runs the README's test command, `make test`, on a fresh copy of this tree
# inside a minimal root of a Debian release (bookworm, trixie ...), as a new
# user of that release would.
#
#   scripts/test-in-debian.sh [--user] [--network] RELEASE [CACHE] [-- COMMAND...]
#
# --user runs the test command as a user of the root ("player", uid 1000),
# as a developer or a build daemon would, not as its root; the set-up before
# it is made as root, as sudo would make it. player may use sudo (with no
# password) and has subordinate ids, as a user made by adduser has. COMMAND
# replaces `make test` (for example `ctest --preset debug -R package_` after
# a build).
# --network gives the command the host's network, as the set-up has it: the
# package's autopkgtest makes a root of its own from the mirror.
#
# The root is made once with mmdebstrap from the Debian mirror the host's
# apt uses and kept as CACHE/RELEASE.tar (CACHE defaults to
# build/debian-roots); every run unpacks it afresh, so the set-up installs
# everything the tests need as it would on a new machine. Downloaded packages
# are kept in CACHE/RELEASE-archives for the next run.
#
# The root runs in namespaces of its own (unshare): its own
# processes, mounts, /tmp, /dev and host name; its root is the mount
# namespace's root (pivot_root), not a chroot. The set-up
# (`scripts/setup.sh --tests`, which `make test` also runs first) has the
# host's network to reach the mirror; `make test` itself runs without any
# network but its own loopback, so the X servers, sound server and buses it
# starts can meet nothing of the host's. Whatever it starts ends with it.
# Needs root (or sudo).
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
# user, with sudo rights (as the README's set-up gives them) and subordinate
# ids (as adduser gives them) for the package's autopkgtest. (The minimal
# root has no useradd.)
echo "player:x:1000:1000:Player:/home/player:/bin/bash" >>"$root/etc/passwd"
echo "player:x:1000:" >>"$root/etc/group"
echo "player:*:20000:0:99999:7:::" >>"$root/etc/shadow"
echo "player:100000:65536" >>"$root/etc/subuid"
echo "player:100000:65536" >>"$root/etc/subgid"
mkdir -p "$root/home/player" "$root/etc/sudoers.d"
# No password: the command runs with no terminal to type one.
echo "player ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/player"
chmod 440 "$root/etc/sudoers.d/player"

# in_root [--no-network] [--user] COMMAND...: runs COMMAND in the root, from
# the tree's copy, with a plain environment, as its root user or, with
# --user, as player.
# The root gets namespaces of its own (processes, mounts, IPC, host name,
# and with --no-network a network with only its loopback), a private /dev,
# /tmp and /run, and the host's /sys read-only; whatever it starts is
# killed when its first process ends. This is unshare, not bubblewrap:
# bubblewrap mounts everything nosuid and sets no_new_privs, under which the
# user's sudo, newuidmap (autopkgtest's unshare runner) and fusermount3
# cannot work.
in_root() {
    local net=() user=() home=/root
    if [ "$1" = --no-network ]; then net=(--net); shift; fi
    if [ "$1" = --user ]; then
        user=(setpriv --reuid=1000 --regid=1000 --init-groups --inh-caps=-all); home=/home/player; shift
    fi
    # A user's PATH has no sbin folders.
    local path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    [ ${#user[@]} -eq 0 ] || path=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
    setpriv --pdeathsig KILL -- unshare --mount --propagation private --pid --fork --kill-child \
        --ipc --uts --cgroup "${net[@]}" -- bash -c '
        set -e
        root=$1 archives=$2 hostname=$3; shift 3
        ip link set lo up 2>/dev/null || true
        echo "$hostname" >/proc/sys/kernel/hostname
        mount --bind "$root" "$root"
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        findmnt -rno TARGET -R "$root/sys" | while read -r m; do mount -o remount,bind,ro "$m"; done
        mount -t tmpfs -o mode=755,nosuid tmpfs "$root/dev"
        # (console too: autopkgtest'"'"'s unshare runner binds it into its own root)
        for f in null zero full random urandom tty console; do
            touch "$root/dev/$f"
            mount --bind "/dev/$f" "$root/dev/$f"
        done
        # The FUSE device as udev makes it on a Debian system, open to every
        # user (the host'"'"'s may be root'"'"'s alone).
        if [ -c /dev/fuse ]; then mknod -m 666 "$root/dev/fuse" c 10 229; fi
        mkdir "$root/dev/pts" "$root/dev/shm"
        mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
        ln -s pts/ptmx "$root/dev/ptmx"
        mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
        ln -s /proc/self/fd "$root/dev/fd"
        ln -s /proc/self/fd/0 "$root/dev/stdin"
        ln -s /proc/self/fd/1 "$root/dev/stdout"
        ln -s /proc/self/fd/2 "$root/dev/stderr"
        mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/tmp"
        mount -t tmpfs -o mode=755,nosuid,nodev tmpfs "$root/run"
        [ -e "$root/etc/resolv.conf" ] || touch "$root/etc/resolv.conf"
        mount --bind /etc/resolv.conf "$root/etc/resolv.conf"
        mount -o remount,bind,ro "$root/etc/resolv.conf"
        mount --bind "$archives" "$root/var/cache/apt/archives"
        # The root becomes the namespace'"'"'s root mount (pivot_root) and the
        # host'"'"'s goes: a chroot would do, but in one the kernel lets no
        # process make a user namespace, which autopkgtest'"'"'s unshare runner
        # does. (The minimal root has no umount, so the host'"'"'s Python.)
        cd "$root"
        /usr/bin/python3 -c "if True:
            import ctypes, os
            libc = ctypes.CDLL(None, use_errno=True)
            os.mkdir(\".host\")
            if libc.syscall(155, b\".\", b\".host\") != 0:  # pivot_root
                raise OSError(ctypes.get_errno(), \"pivot_root\")
            os.chdir(\"/\")
            if libc.umount2(b\"/.host\", 2) != 0:  # MNT_DETACH
                raise OSError(ctypes.get_errno(), \"umount2\")
            os.rmdir(\"/.host\")"
        cd /src/quillmere
        # This shell stays the first process, reaping what is orphaned;
        # when it ends, the kernel ends everything else in the root.
        status=0
        "$@" || status=$?
        exit "$status"
    ' bash "$root" "$cache/$release-archives" "quillmere-$release" \
        "${user[@]}" /usr/bin/env -i PATH="$path" \
        HOME="$home" LANG=C.UTF-8 TERM="${TERM:-dumb}" \
        CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}" "$@"
}

echo "Debian $(cat "$root/etc/debian_version") in $root"
start=$(date +%s)
in_root scripts/setup.sh --tests
# As a user, sudo as well, which the README has a newcomer install first.
if [ ${#as_user[@]} -gt 0 ]; then
    in_root apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends sudo
fi
echo "Set-up took $(($(date +%s) - start)) s"
start=$(date +%s)
status=0
if [ ${#as_user[@]} -gt 0 ]; then chown -R 1000:1000 "$root/src" "$root/home/player"; fi
in_root "${network[@]}" "${as_user[@]}" "${command[@]}" || status=$?
echo "${command[*]} in $release${as_user:+ as player}: exit status $status after $(($(date +%s) - start)) s"
exit "$status"
