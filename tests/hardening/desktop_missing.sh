#!/usr/bin/env bash
# Starts the program with its desktop missing, or takes the desktop away
# while it runs, one row per run:
#   no server at the display   DISPLAY names a display number nothing serves
#   host that does not exist   DISPLAY names a host under .invalid
#   no display named           neither DISPLAY nor WAYLAND_DISPLAY is set
#   no Wayland compositor      WAYLAND_DISPLAY names a socket nothing serves
#   display answers            a private Xvfb: the program starts as usual
#   offscreen chosen           QT_QPA_PLATFORM=offscreen, no display: starts
#   offscreen argument         -platform offscreen, no display: starts
#   X server killed at SECONDS Xvfb killed under the running program
# Where no display can be opened the program must end at once with status 1
# and one line on standard error naming what it tried; where the X server
# goes away, with a line on standard error, status 1 and no signal (so no
# core dump), within seconds.
set -euo pipefail
program=$1
row=$2
work=$(mktemp -d)
chmod 700 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL ($row): $*"; echo "-- standard error:"; cat "$work/err" 2>/dev/null || true; exit 1; }

# Nothing of the caller's desktop: no session bus (a dead address, so none
# is launched through X11), a runtime folder of our own, no session type.
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET QT_QPA_PLATFORM XDG_SESSION_TYPE
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" XDG_RUNTIME_DIR="$work"
# LeakSanitizer's report at an exit from inside Qt's X connection thread
# would be about Qt's objects, not ours; the unit tests check for leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"

# A display number that no server holds: no lock file, no socket listening.
free_display() {
    local n
    for n in $(seq 99 299); do
        [ -e "/tmp/.X$n-lock" ] && continue
        grep -q "/tmp/.X11-unix/X$n\$" /proc/net/unix && continue
        echo ":$n"
        return
    done
    echo "no free display number" >&2
    exit 1
}

# start_xvfb: a private X server on a display number of its own choosing.
start_xvfb() {
    mkfifo "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    pids+=("$xvfb")
    local number
    read -r -t 20 number <"$work/displayfd" || fail "Xvfb named no display"
    export DISPLAY=":$number"
}

# refused PATTERN: the program must end by itself with status 1 and exactly
# one line on standard error, which must match PATTERN.
refused() {
    local status=0
    timeout -s KILL 20 "$program" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -ne 137 ] || fail "still running after 20 s"
    [ "$status" -eq 1 ] || fail "status $status, not 1"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "not one line on standard error"
    grep -qE "^quillmere: no display could be opened \(tried: $1\)\$" "$work/err" ||
        fail "the line does not name what was tried ($1)"
    echo "refused with status 1: $(cat "$work/err")"
}

# starts [ARGUMENT...]: the program must still run 4 s after its start with
# no word of a missing display (and with DISPLAY set, show its splash
# there), and end on SIGTERM.
starts() {
    "$program" "$@" >"$work/out" 2>"$work/err" &
    local pid=$!
    pids+=("$pid")
    sleep 4
    kill -0 "$pid" 2>/dev/null || fail "ended within 4 s of its start"
    ! grep -q "no display" "$work/err" || fail "said no display could be opened"
    if [ -n "${DISPLAY:-}" ]; then
        xdotool search --onlyvisible --class Quillmere >/dev/null || fail "no window of the program on $DISPLAY"
    fi
    kill -TERM "$pid"
    timeout 10 tail --pid="$pid" -f /dev/null || fail "still running 10 s after SIGTERM"
    echo "started and ran; ended on SIGTERM"
}

case "$row" in
"no server at the display")
    display=$(free_display)
    DISPLAY=$display refused "X11 display \"$display\""
    ;;
"host that does not exist")
    DISPLAY=nosuchhost.invalid:0 refused 'X11 display "nosuchhost\.invalid:0"'
    ;;
"no display named")
    refused "X11, DISPLAY not set"
    ;;
"no Wayland compositor")
    WAYLAND_DISPLAY=quillmere-none refused "Wayland display \"$work/quillmere-none\"; X11, DISPLAY not set"
    ;;
"display answers")
    start_xvfb
    starts
    ;;
"offscreen chosen")
    QT_QPA_PLATFORM=offscreen starts
    ;;
"offscreen argument")
    starts -platform offscreen
    ;;
"X server killed at "*)
    seconds=${row#X server killed at }
    start_xvfb
    "$program" >"$work/out" 2>"$work/err" &
    pid=$!
    pids+=("$pid")
    sleep "$seconds"
    kill -0 "$pid" 2>/dev/null || fail "ended before the X server was killed"
    xdotool search --onlyvisible --class Quillmere >/dev/null || fail "no window of the program on $DISPLAY"
    kill -9 "$xvfb"
    wait "$xvfb" 2>/dev/null || true
    status=0
    timeout 20 tail --pid="$pid" -f /dev/null || fail "still running 20 s after its X server was killed"
    wait "$pid" || status=$?
    [ "$status" -eq 1 ] || fail "status $status after its X server was killed, not 1"
    grep -q "X11 connection broke" "$work/err" || fail "no line on standard error about the X connection"
    echo "ended with status 1 after its X server was killed: $(grep "X11 connection broke" "$work/err")"
    ;;
*)
    echo "unknown row: $row"
    exit 2
    ;;
esac
