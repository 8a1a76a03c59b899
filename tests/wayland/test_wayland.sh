#!/usr/bin/env bash
# Starts a headless Wayland compositor with XWayland in a private runtime
# folder and runs the Wayland tests twice: once with the X server at hand (the
# program must pick XWayland) and once with no X display (pure Wayland); then
# starts the program itself there with no X display: it finds the compositor.
set -euo pipefail
binary=$1
program=$2
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
# The X display number is Weston's choice, never ours: it takes the lowest
# one that no running server holds (it checks the lock files and the
# sockets) and names it in its log, where it is read. Weston (10 on Debian 12)
# has no setting to let Xwayland pick one (-displayfd) or to start higher.
weston --backend=headless-backend.so --xwayland --socket=quillmere-wl --width=1280 --height=1024 \
    >"$runtime/weston.log" 2>&1 &
weston=$!
for _ in $(seq 100); do
    grep -q 'xserver listening on display' "$runtime/weston.log" 2>/dev/null && break
    kill -0 "$weston" 2>/dev/null || break
    sleep 0.1
done
xdisplay=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$runtime/weston.log" | head -1)
[ -n "$xdisplay" ] || { echo "FAIL: weston started no XWayland"; cat "$runtime/weston.log"; exit 1; }

echo "== with XWayland on $xdisplay"
env -u QT_QPA_PLATFORM WAYLAND_DISPLAY=quillmere-wl DISPLAY="$xdisplay" "$binary" xwaylandPlacesWindowsByTheFormula
echo "== pure Wayland"
env -u QT_QPA_PLATFORM -u DISPLAY WAYLAND_DISPLAY=quillmere-wl "$binary" pureWaylandPlaysAGame
echo "== the program itself, pure Wayland"
env -u QT_QPA_PLATFORM -u DISPLAY WAYLAND_DISPLAY=quillmere-wl DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/no-bus" \
    "$program" >"$runtime/program.log" 2>&1 &
program_pid=$!
sleep 3
kill -0 "$program_pid" 2>/dev/null || { echo "FAIL: the program ended under Wayland:"; cat "$runtime/program.log"; exit 1; }
kill -TERM "$program_pid"
wait "$program_pid" || true
! grep -q "no display" "$runtime/program.log" || { echo "FAIL: it found no display:"; cat "$runtime/program.log"; exit 1; }
echo "it ran under Wayland until told to end"
