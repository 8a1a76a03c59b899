#!/usr/bin/env bash
# Runs one row of tst_hostilestart in a program folder of its own (named in
# Latin-1 bytes with "latin1"), under strace, then checks the trace: every
# media file opened is the folder's own 1.jpg or win.wav, 1.jpg was opened,
# nothing the row marks unreadable was read, and the process ended promptly
# after it was told to quit.
#
# "held sound open" needs no FUSE: the tracer holds the program's open of
# win.wav 17 s, past the splash, on whatever thread makes it. Then the trace
# names only that open and the start: the open must have been held and made
# by a thread other than the main one (the user-interface thread).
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
program="$folder/$(basename "$binary")"
status=0
if [ "$row" = "held sound open" ]; then
    printf RIFF >"$folder/win.wav"
    strace -f -qq -o "$base/trace" -P "$program" -P "$folder/win.wav" -e trace=execve,openat \
        -e inject=openat:delay_enter=17s "$program" "startsOnTime:$row" >"$base/out" 2>&1 || status=$?
else
    strace -f -qq --seccomp-bpf -x -y -o "$base/trace" \
        -e trace=open,openat,openat2,creat,read,pread64,readv,preadv,preadv2 \
        "$program" "startsOnTime:$row" >"$base/out" 2>&1 || status=$?
fi
ended=$(date +%s%3N)
cat "$base/out"
[ "$status" -eq 0 ] || { echo "the test failed (status $status)"; exit 1; }

if [ "$row" = "held sound open" ]; then
    main=$(sed -n 's/^\([0-9]*\) *execve(.*= 0$/\1/p' "$base/trace" | head -1)
    # Held: returned after the delay, or never (still held at the end, "= ?").
    # When another thread makes a call meanwhile, strace splits the open into
    # an "<unfinished ...>" line and a "<... openat resumed>" line.
    opener=$(awk '
        /openat\(.*win\.wav"/ {
            if ($0 ~ /(= \?|\(DELAYED\))$/) { print $1; exit }
            if ($0 ~ /<unfinished \.\.\.>$/) held[$1] = 1
            next
        }
        /<\.\.\. openat resumed>/ && ($1 in held) && $0 ~ /(= \?|\(DELAYED\))$/ { print $1; exit }
    ' "$base/trace")
    [ -n "$main" ] && [ -n "$opener" ] || { echo "the trace shows no held open of win.wav:"; cat "$base/trace"; exit 1; }
    [ "$opener" != "$main" ] || { echo "win.wav was opened on the main thread ($main)"; exit 1; }
    echo "win.wav's open held 17 s on thread $opener, not the main thread $main"
else
    python3 "$here/check_trace.py" "$base/trace" "$folder" "$base/unreadable"
fi

quit=$(sed -n 's/^QUIT-REQUESTED //p' "$base/out")
[ -n "$quit" ] || { echo "the test never quit the program"; exit 1; }
echo "process ended $((ended - quit)) ms after the quit"
# Under strace and the sanitizers exit takes longer than it would alone.
[ $((ended - quit)) -lt 2000 ] || { echo "the program did not end promptly"; exit 1; }
