#!/usr/bin/env bash
# The program itself on the X display, with win.wav or 1.jpg linked into a
# FUSE mount (tests/support/slowfs.py) whose open of it sleeps longer than
# the splash lasts: the splash maps at once, the main window at 16 s, and Quit
# (F5) ends the program at once, though a thread of it is still held by the
# mount: its main thread must have exited within a second. Then the mount is
# taken away, which lets the kernel finish that thread, and the exit status
# must be 0 (no crash).
#
#   slow_open_program.sh PROGRAM SOUND_MODULE WIN_WAV win.wav|1.jpg SECONDS
set -euo pipefail
program=$1
module=$2
sound=$3
slow=$4
seconds=$5
here=$(cd "$(dirname "$0")" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run inside the headless session (scripts/run-tests.sh)"; exit 1; }
[ -c /dev/fuse ] || { echo "no /dev/fuse: skipped"; exit 77; }
# Where the FUSE device is root's alone (mode 0600), a user cannot mount.
[ -r /dev/fuse ] && [ -w /dev/fuse ] || { echo "SKIPPED: /dev/fuse may not be opened by $(id -un)"; exit 77; }
/usr/bin/python3 -c 'import fusepy' 2>/dev/null ||
    { echo "python3-fusepy is missing (scripts/setup.sh --tests installs it)"; exit 1; }
for tool in xdotool convert; do
    command -v $tool >/dev/null || { echo "$tool is missing (scripts/setup.sh --tests installs it)"; exit 1; }
done

# The mount goes however its server ended: fusermount3 unmounts for the user
# who mounted it, root may also use umount.
unmount() { fusermount3 -u -z "$1" 2>/dev/null || umount -l "$1" 2>/dev/null || true; }
base=$(mktemp -d)
fs_pid=
pid=
cleanup() {
    [ -z "$fs_pid" ] || kill -9 "$fs_pid" 2>/dev/null || true
    unmount "$base/mount"
    [ -z "$pid" ] || { kill -9 "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    [ -z "$fs_pid" ] || wait "$fs_pid" 2>/dev/null || true
    rm -rf "$base"
}
trap cleanup EXIT
mkdir "$base/program" "$base/source" "$base/mount"
cp "$program" "$module" "$base/program/"
cp "$sound" "$base/source/win.wav"
convert -size 519x74 xc:magenta "$base/source/1.jpg"
"$here/../support/slowfs.py" "$base/source" "$base/mount" --open-delay "$slow" "$seconds" >"$base/slowfs.log" 2>&1 &
fs_pid=$!
for _ in $(seq 100); do mountpoint -q "$base/mount" && break; sleep 0.05; done
if ! mountpoint -q "$base/mount"; then
    cat "$base/slowfs.log"
    # A user mounts through the set-user-id fusermount3, which a sandbox
    # with no_new_privs (or without fuse3's rights) refuses; root needs none.
    if [ "$(id -u)" -ne 0 ] && grep -q fusermount "$base/slowfs.log"; then
        echo "SKIPPED: fusermount3 may not mount FUSE file systems for this user here"; exit 77
    fi
    echo "the slow file system did not mount"; exit 1
fi
ln -s "$base/mount/win.wav" "$base/program/win.wav"
ln -s "$base/mount/1.jpg" "$base/program/1.jpg"

now() { date +%s%3N; }
visible() { xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null | head -1 || true; }
# No session bus given: a dead one, so that nothing starts one for the program.
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=$base/no-bus}"
unset QT_QPA_PLATFORM
started=$(now)
"$base/program/$(basename "$program")" >"$base/out" 2>&1 &
pid=$!
splash=
main=
while kill -0 "$pid" 2>/dev/null && [ $(($(now) - started)) -lt 25000 ]; do
    [ -n "$splash" ] || { [ -z "$(visible Form6)" ] || splash=$(($(now) - started)); }
    window=$(visible Quillmere)
    if [ -n "$window" ]; then
        main=$(($(now) - started))
        break
    fi
    sleep 0.05
done
echo "splash visible at ${splash:-never} ms, main window at ${main:-never} ms"
[ -n "$main" ] || {
    if kill -0 "$pid" 2>/dev/null; then echo "no main window"; else wait "$pid" || echo "the program ended with status $?"; fi
    pid=
    cat "$base/out"
    exit 1
}
[ -n "$splash" ] && [ "$splash" -lt 2000 ] || { echo "the splash did not come at once"; exit 1; }
[ "$main" -ge 15500 ] && [ "$main" -le 17000 ] || { echo "the main window did not come at 16 s"; exit 1; }

xdotool windowactivate --sync "$window"
quit=$(now)
xdotool key F5
# The main thread has exited once the process is a zombie (the kernel keeps
# it while a thread of it is held in the mount) or gone.
ended=
for _ in $(seq 500); do
    state=$(sed -n 's/^[0-9]* (.*) \(.\) .*/\1/p' "/proc/$pid/stat" 2>/dev/null || true)
    if [ -z "$state" ] || [ "$state" = Z ]; then
        ended=$(now)
        break
    fi
    sleep 0.01
done
[ -n "$ended" ] || { echo "the program did not end within 5 s of Quit"; exit 1; }
echo "main thread ended $((ended - quit)) ms after Quit"
kill -9 "$fs_pid"
wait "$fs_pid" 2>/dev/null || true
fs_pid=
unmount "$base/mount"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || { echo "the program ended with status $status"; cat "$base/out"; exit 1; }
[ $((ended - quit)) -lt 1000 ] || { echo "the program did not end promptly"; exit 1; }
