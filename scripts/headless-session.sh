# A private headless session for the tests and the measurements: an X display
# (Xvfb, 1280 x 1024) with a window manager (openbox), and a PulseAudio server
# whose only sink is a null sink, kept from buffering seconds by a silent
# low-latency stream. Sourced by scripts/run-tests.sh and bench/run.sh:
#
#   source scripts/headless-session.sh
#   headless_session_start WORK_FOLDER
#   ...
#   headless_session_stop
#
# Start lets the X server pick a free display number (-displayfd), keeps the
# servers' logs and the sound server's runtime folder in WORK_FOLDER, and
# exports DISPLAY, XVFB_PID and XDG_RUNTIME_DIR. Stop ends what start started.

headless_session_pids=()

headless_session_start() {
    local work=$1 display=
    # Xvfb writes the number it took to the pipe once it accepts clients.
    mkfifo "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
    XVFB_PID=$!
    headless_session_pids+=("$XVFB_PID")
    read -r -t 30 display <"$work/displayfd" || true
    rm -f "$work/displayfd"
    if [ -z "$display" ]; then
        echo "headless session: Xvfb did not start (see $work/xvfb.log)" >&2
        cat "$work/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$display" XVFB_PID
    openbox >"$work/openbox.log" 2>&1 &
    headless_session_pids+=($!)

    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    pulseaudio --daemonize=no --exit-idle-time=-1 -n --disable-shm \
        --load="module-null-sink sink_name=null" --load="module-native-protocol-unix" \
        >"$work/pulseaudio.log" 2>&1 &
    headless_session_pids+=($!)
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pacat -p --latency-msec=20 --format=s16le --rate=44100 --channels=2 </dev/zero &
    headless_session_pids+=($!)
}

headless_session_stop() {
    local pid
    for pid in "${headless_session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${headless_session_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    headless_session_pids=()
}
