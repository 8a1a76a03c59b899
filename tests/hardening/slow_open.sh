#!/usr/bin/env bash
# Runs one "slow ..." row of tst_hostilestart with win.wav and 1.jpg linked
# into a FUSE mount (tests/support/slowfs.py) whose open or reads of one of
# them sleep longer than the splash lasts. Besides what the row checks (the
# bar moves on, the main window comes at 16 s), checks that the process ends
# promptly after it was told to quit although one of its threads is still
# held by the mount: its main thread must have exited within a second, while
# the sleep still runs. Only then is the mount taken away, which lets the
# kernel finish that thread, and the exit status is checked.
set -euo pipefail
binary=$1
row=$2
here=$(cd "$(dirname "$0")" && pwd)
slowfs="$here/../support/slowfs.py"

case "$row" in
"slow sound open") delay=(--open-delay win.wav 17) ;;
"slow sound read") delay=(--read-delay win.wav 30) ;;
"slow picture open") delay=(--open-delay 1.jpg 30) ;;
"slow picture read") delay=(--read-delay 1.jpg 30) ;;
*) echo "unknown row: $row"; exit 2 ;;
esac
# Exit 77: skipped, where no FUSE device exists (a build root, a container).
[ -c /dev/fuse ] || { echo "no /dev/fuse: skipped"; exit 77; }
# Where the FUSE device is root's alone (mode 0600), a user cannot mount.
[ -r /dev/fuse ] && [ -w /dev/fuse ] || { echo "SKIPPED: /dev/fuse may not be opened by $(id -un)"; exit 77; }
/usr/bin/python3 -c 'import fusepy' 2>/dev/null ||
    { echo "python3-fusepy is missing (scripts/setup.sh --tests installs it)"; exit 1; }

# The mount goes however its server ended: fusermount3 unmounts for the user
# who mounted it, root may also use umount.
unmount() { fusermount3 -u -z "$1" 2>/dev/null || umount -l "$1" 2>/dev/null || true; }
base=$(mktemp -d)
fs_pid=
program_pid=
cleanup() {
    [ -z "$fs_pid" ] || kill -9 "$fs_pid" 2>/dev/null || true
    unmount "$base/mount"
    [ -z "$program_pid" ] || { kill -9 "$program_pid" 2>/dev/null || true; wait "$program_pid" 2>/dev/null || true; }
    [ -z "$fs_pid" ] || wait "$fs_pid" 2>/dev/null || true
    rm -rf "$base"
}
trap cleanup EXIT
mkdir "$base/program" "$base/source" "$base/mount"
cp "$binary" "$base/program/"

"$slowfs" "$base/source" "$base/mount" "${delay[@]}" >"$base/slowfs.log" 2>&1 &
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

export QT_QPA_PLATFORM=offscreen QUILLMERE_TEST_FOLDER="$base/program"
export QUILLMERE_TEST_SLOW_SOURCE="$base/source" QUILLMERE_TEST_SLOW_MOUNT="$base/mount"
# LeakSanitizer's final scan stops every thread, and one held by the mount
# cannot stop: the scan would wait for the mount. The other tests check leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
"$base/program/$(basename "$binary")" "startsOnTime:$row" >"$base/out" 2>&1 &
program_pid=$!

# The main thread has exited once the process is a zombie (the kernel keeps
# it while a thread of it is held in the mount) or gone.
main_thread_gone() {
    local state
    state=$(sed -n 's/^[0-9]* (.*) \(.\) .*/\1/p' "/proc/$program_pid/stat" 2>/dev/null) || return 0
    [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]
}
until main_thread_gone; do sleep 0.01; done
ended=$(date +%s%3N)
quit=$(sed -n 's/^QUIT-REQUESTED //p' "$base/out")
# Threads of it still alive (not zombies): those the mount holds.
held=0
for task in /proc/"$program_pid"/task/*/stat; do
    state=$(sed -n 's/^[0-9]* (.*) \(.\) .*/\1/p' "$task" 2>/dev/null || true)
    [ -z "$state" ] || [ "$state" = Z ] || held=$((held + 1))
done
# Taking the mount away fails every request still pending on it.
kill -9 "$fs_pid"
wait "$fs_pid" 2>/dev/null || true
fs_pid=
unmount "$base/mount"
status=0
wait "$program_pid" || status=$?
program_pid=
cat "$base/out"
[ "$status" -eq 0 ] || { echo "the test failed (status $status)"; exit 1; }
[ -n "$quit" ] || { echo "the test never quit the program"; exit 1; }
echo "main thread ended $((ended - quit)) ms after the quit; threads still held by the mount then: $held"
[ $((ended - quit)) -lt 1000 ] || { echo "the program did not end promptly"; exit 1; }
# Else the mount held nothing up at the end and the row proved nothing.
[ "$held" -ge 1 ] || { echo "no thread of the program was held by the mount when it ended"; exit 1; }
