#!/usr/bin/env bash
# Without a sound server the program runs on, silent. Runs a copy of the
# program in a folder of its own, offscreen, with no session bus and a
# runtime folder where no server listens (no server started for it either).
set -euo pipefail
program=$1
seconds=4

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/runtime"
cp "$program" "$work/quillmere"
echo "autospawn = no" >"$work/client.conf"
env -u WAYLAND_DISPLAY -u PULSE_SERVER QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" \
    PULSE_CLIENTCONFIG="$work/client.conf" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    "$work/quillmere" 2>"$work/stderr" &
pid=$!
sleep "$seconds"
if ! kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: the program ended without a sound server"; cat "$work/stderr"; exit 1
fi
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=
echo "ok: still running after ${seconds} s without a sound server"
