#!/usr/bin/env bash
# Builds the debug configuration and runs every test headless. The widget
# tests run offscreen; for the tests that need them this script starts a
# private X display with a window manager and a PulseAudio server whose only
# sink is a null sink, and stops them again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset debug
cmake --build --preset debug

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A free display number.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)

# The sound server lives in a runtime folder of its own.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=no --exit-idle-time=-1 -n --disable-shm \
    --load="module-null-sink sink_name=null" --load="module-native-protocol-unix" \
    >"$work/pulseaudio.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
# A silent low-latency stream keeps the idle null sink from buffering seconds.
pacat -p --latency-msec=20 --format=s16le --rate=44100 --channels=2 </dev/zero &
pids+=($!)
export QUILLMERE_TEST_SOUND_SERVER=1
# Suites that run for minutes report each scenario here as it ends, while
# ctest holds back their other output until they finish.
exec 3>&1
export QUILLMERE_PROGRESS_FD=3

ctest --preset debug

# The unit tests again under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer; any report fails the run.
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
