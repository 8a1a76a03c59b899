#!/usr/bin/env bash
# Builds and runs every test headless, in two stages: the debug configuration
# with every test, then the unit and sound tests again under AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer (any report fails the run).
# The widget tests run offscreen; for the tests that need them this script
# starts a private session (scripts/headless-session.sh: a D-Bus session bus,
# an X display with a window manager and a PulseAudio server whose only sink
# is a null sink) and stops it again at the end. Both stages run whatever
# the first gives; the run ends with a line on each and fails if either
# failed, and lists under each the tests that skipped and why (from ctest's
# JUnit file, build/PRESET/Testing/results.xml).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/headless-session.sh
work=$(mktemp -d)
# Run as root (sudo make test) in a checkout that belongs to a user, the
# build tree is given back to that user at the end, so that their own builds
# (make run) can still write to it. Everything the tests keep there is
# plain files and tarballs, which may belong to anyone.
owner=$(stat -c %u:%g .)
cleanup() {
    headless_session_stop
    rm -rf "$work"
    if [ "$(id -u)" = 0 ] && [ "$owner" != 0:0 ] && [ -d build ]; then
        chown -R "$owner" build
    fi
}
trap cleanup EXIT
# Interrupted, too (Ctrl+C), the cleanup runs.
trap 'exit 130' INT TERM
headless_session_start "$work"
export QUILLMERE_TEST_SOUND_SERVER=1
# Suites that run for minutes report each scenario here as it ends, while
# ctest holds back their other output until they finish.
exec 3>&1
export QUILLMERE_PROGRESS_FD=3

# As many tests at once as there are cores to run them, at most the presets'
# 8: the tests that time the program's 16-second splash and one-second pause
# see it late when more run than the cores can serve.
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

# stage PRESET: configures, builds and tests one preset; notes the outcome in
# stage_result[PRESET] ("passed", or the step that failed).
declare -A stage_result
stage() {
    local preset=$1
    local results="$PWD/build/$preset/Testing/results.xml"
    echo "== $preset: configure, build, test"
    rm -f "$results"
    if ! cmake --preset "$preset"; then
        stage_result[$preset]="FAILED to configure"
    elif ! cmake --build --preset "$preset"; then
        stage_result[$preset]="FAILED to build"
    # Every test's output goes into the JUnit file whole, for the skips'
    # reasons; what ctest prints is unchanged.
    elif ! ctest --preset "$preset" -j "$jobs" --output-junit "$results" --test-output-size-passed 16000000; then
        stage_result[$preset]="FAILED: tests failed (ctest above lists them)"
    else
        stage_result[$preset]="passed"
    fi
}

stage debug
stage asan

# skipped PRESET: the tests of the stage that skipped, each with its reason.
skipped() {
    local results="build/$1/Testing/results.xml"
    if [ -f "$results" ]; then
        python3 scripts/skipped-tests.py "$results" || echo "  (the list of skipped tests could not be read)"
    fi
}

echo "== summary"
echo "debug build, every test: ${stage_result[debug]}"
skipped debug
echo "sanitizer build (asan preset), unit and sound tests: ${stage_result[asan]}"
skipped asan
[ "${stage_result[debug]}" = passed ] && [ "${stage_result[asan]}" = passed ]
