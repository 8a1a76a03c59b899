#!/usr/bin/env bash
# Builds the debug configuration and runs every test headless. The widget
# tests run offscreen; for the tests that need them this script starts a
# private X display with a window manager and a PulseAudio server whose only
# sink is a null sink, and stops them again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset debug
cmake --build --preset debug

source scripts/headless-session.sh
work=$(mktemp -d)
cleanup() {
    headless_session_stop
    rm -rf "$work"
}
trap cleanup EXIT
headless_session_start "$work"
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
