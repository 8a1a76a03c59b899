# A private headless session for the tests and the measurements: a D-Bus
# session bus of its own, an X display (Xvfb, 1280 x 1024) with a window
# manager (openbox), and a PulseAudio server whose only sink is a null sink,
# kept from buffering seconds by a silent low-latency stream. Sourced by
# scripts/run-tests.sh and bench/run.sh, or by hand to run one suite:
#
#   source scripts/headless-session.sh
#   headless_session_start WORK_FOLDER
#   ...
#   headless_session_stop
#
# Start keeps the servers' logs, the bus's socket and the sound server's
# runtime folder in WORK_FOLDER and exports DBUS_SESSION_BUS_ADDRESS, DISPLAY,
# XVFB_PID and XDG_RUNTIME_DIR. Nothing is taken from the caller's desktop:
# the X server picks a free display number itself (-displayfd), and the bus
# is the session's own, so that no program started in it reaches the
# caller's bus or launches one of its own through X11 (dbus-x11's
# autolaunch, which a program without a bus address would use). The bus
# activates no services: whatever a test needs on it, it starts itself.
# Stop ends what start started, the last started first.

headless_session_pids=()

# headless_session_read_from FIFO: the first line written to FIFO, or nothing
# after 30 s.
headless_session_read_from() {
    local line=
    read -r -t 30 line <"$1" || true
    rm -f "$1"
    printf '%s' "$line"
}

headless_session_start() {
    local work=$1 display= address=
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"

    # The bus writes its address to the pipe once it accepts connections.
    cat >"$work/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    mkfifo "$work/bus-address"
    dbus-daemon --config-file="$work/session-bus.conf" --nofork --print-address=3 \
        3>"$work/bus-address" >"$work/dbus-daemon.log" 2>&1 &
    headless_session_pids+=($!)
    address=$(headless_session_read_from "$work/bus-address")
    if [ -z "$address" ]; then
        echo "headless session: dbus-daemon did not start (see $work/dbus-daemon.log)" >&2
        cat "$work/dbus-daemon.log" >&2
        return 1
    fi
    export DBUS_SESSION_BUS_ADDRESS=$address

    # Xvfb writes the number it took to the pipe once it accepts clients.
    mkfifo "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
    XVFB_PID=$!
    headless_session_pids+=("$XVFB_PID")
    display=$(headless_session_read_from "$work/displayfd")
    if [ -z "$display" ]; then
        echo "headless session: Xvfb did not start (see $work/xvfb.log)" >&2
        cat "$work/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$display" XVFB_PID
    openbox >"$work/openbox.log" 2>&1 &
    headless_session_pids+=($!)

    pulseaudio --daemonize=no --exit-idle-time=-1 -n --disable-shm \
        --load="module-null-sink sink_name=null" --load="module-native-protocol-unix" \
        >"$work/pulseaudio.log" 2>&1 &
    headless_session_pids+=($!)
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pacat -p --latency-msec=20 --format=s16le --rate=44100 --channels=2 </dev/zero >"$work/pacat.log" 2>&1 &
    headless_session_pids+=($!)
}

headless_session_stop() {
    local i pid
    # In reverse order: a client goes before its server (pacat before
    # PulseAudio, openbox before the X server), the bus last.
    for ((i = ${#headless_session_pids[@]} - 1; i >= 0; i--)); do
        pid=${headless_session_pids[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    headless_session_pids=()
}
