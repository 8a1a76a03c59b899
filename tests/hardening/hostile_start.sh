#!/usr/bin/env bash
# Runs one row of tst_hostilestart in a program folder of its own (named in
# Latin-1 bytes with "latin1"), under strace, then checks the trace: every
# media file opened is the folder's own 1.jpg or win.wav, 1.jpg was opened,
# nothing the row marks unreadable was read, and the process ended promptly
# after it was told to quit.
set -euo pipefail
binary=$1
row=$2
here=$(cd "$(dirname "$0")" && pwd)
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
if [ "${3:-}" = latin1 ]; then
    folder="$base/"$'M\xe9moire des cartes'
else
    folder="$base/program"
fi
mkdir "$folder"
cp "$binary" "$folder/"
command -v strace >/dev/null || { echo "strace is missing (scripts/setup.sh --tests installs it)"; exit 1; }

export QT_QPA_PLATFORM=offscreen QUILLMERE_TEST_FOLDER="$folder"
# LeakSanitizer cannot work under a tracer; every other test checks for leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
status=0
strace -f -qq --seccomp-bpf -x -y -o "$base/trace" \
    -e trace=open,openat,openat2,creat,read,pread64,readv,preadv,preadv2 \
    "$folder/$(basename "$binary")" "startsOnTime:$row" >"$base/out" 2>&1 || status=$?
ended=$(date +%s%3N)
cat "$base/out"
[ "$status" -eq 0 ] || { echo "the test failed (status $status)"; exit 1; }

python3 "$here/check_trace.py" "$base/trace" "$folder" "$base/unreadable"

quit=$(sed -n 's/^QUIT-REQUESTED //p' "$base/out")
[ -n "$quit" ] || { echo "the test never quit the program"; exit 1; }
echo "process ended $((ended - quit)) ms after the quit"
# Under strace and the sanitizers exit takes longer than it would alone.
[ $((ended - quit)) -lt 2000 ] || { echo "the program did not end promptly"; exit 1; }
