#!/usr/bin/env bash
# Builds a Release configuration with the measurements (QUILLMERE_BENCH=ON),
# runs every measurement of bench/app against the bare baseline window,
# prints the table and writes it with the machine's description to
# docs/performance.md.
#
#   bench/run.sh [--worktree] [--quick] [--no-doc] [--against COMMIT]
#
# By default the committed tree (HEAD) is measured: it is exported to
# build/bench-release/source first, so that work in progress in the checkout
# does not end up in the figures. --worktree measures the checkout as it is.
# --quick takes far fewer samples (for trying the bench itself; the document
# says so). --no-doc prints the table only. --against COMMIT also builds
# that commit (exported the same way) and measures it in the same run,
# interleaved with the measured tree: start-up, card response end to end,
# idle and memory; the report sets the two side by side, and judges the
# peak-memory goal against it.
#
# Installs what it needs through scripts/setup.sh --bench (Xvfb, openbox,
# xdotool, PulseAudio, valgrind, python3, the xcb DAMAGE and XTEST headers);
# perf is used when it works. Starts its own X display, window manager and
# sound server, and stops them again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh --bench

source_mode=head
quick=0
write_doc=1
against=
usage="usage: $0 [--worktree] [--quick] [--no-doc] [--against COMMIT]"
while [ $# -gt 0 ]; do
    case "$1" in
    --worktree) source_mode=worktree ;;
    --quick) quick=1 ;;
    --no-doc) write_doc=0 ;;
    --against) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; against=$2; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
    shift
done

for tool in Xvfb openbox xdotool pulseaudio pactl pacat valgrind python3 cmake ninja strip; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
pkg-config --exists xcb-damage xcb-xtest || { echo "bench: libxcb-damage0-dev or libxcb-xtest0-dev is missing" >&2; exit 1; }

# Sample sizes.
if [ "$quick" = 1 ]; then
    startup_rounds=3 card_clicks=200 card_runs=1 xcard_clicks=40 xcard_runs=1 newgame_opens=20 newgame_runs=1
    pause_misses=3 idle_seconds=10 quiet_seconds=5 sessions=1 count_runs=1
else
    # Start-up: per-round ratios spread 0.9–1.5×, so 30 rounds counted for a steady median.
    startup_rounds=31 card_clicks=1000 card_runs=3 xcard_clicks=400 xcard_runs=2 newgame_opens=100 newgame_runs=3
    pause_misses=7 idle_seconds=60 quiet_seconds=30 sessions=3 count_runs=3
fi
# The time left between two clicks on X, with the event loop running.
xcb_gap_ms=5

top=$root/build/bench-release
if [ "$source_mode" = head ]; then
    src=$top/source
    rm -rf "$src"
    mkdir -p "$src"
    git -C "$root" archive HEAD | tar -x -C "$src"
    measured="commit $(git -C "$root" rev-parse --short HEAD) (exported clean)"
    build=$top/build
else
    src=$root
    measured="working tree at $(git -C "$root" describe --always --dirty)"
    build=$top/build-worktree
fi
[ -f "$src/bench/app/CMakeLists.txt" ] || { echo "bench: $src has no bench/app" >&2; exit 1; }

targets=(quillmere media bench_baseline bench_baseline_needs bench_mapwatch bench_app bench_gamecount)
echo "== building ($measured)"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" >/dev/null
bin=$build/bench/app
program=$build/quillmere

# The commit measured beside it, built the same way.
against_measured=
if [ -n "$against" ]; then
    against_src=$top/against/source
    against_build=$top/against/build
    rm -rf "$against_src"
    mkdir -p "$against_src"
    git -C "$root" archive "$against" | tar -x -C "$against_src"
    against_measured="commit $(git -C "$root" rev-parse --short "$against") (exported clean)"
    echo "== building $against_measured, measured beside it"
    cmake -S "$against_src" -B "$against_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_BENCH=ON \
        -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$against_build" --target "${targets[@]}" >/dev/null
    against_bin=$against_build/bench/app
    against_program=$against_build/quillmere
fi

results=$top/results
rm -rf "$results"
mkdir -p "$results"
work=$(mktemp -d)
source "$root/scripts/headless-session.sh"
cleanup() {
    headless_session_stop
    rm -rf "$work"
}
trap cleanup EXIT
# A display the X server picks, and a private sound server.
headless_session_start "$work"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_XCB_NO_MITSHM
sleep 1

offscreen_config=$work/offscreen.json
cat >"$offscreen_config" <<'EOF'
{ "synchronousWindowSystemEvents": false, "windowFrameMargins": false,
  "screens": [ { "name": "bench", "x": 0, "y": 0, "width": 1280, "height": 1024,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
EOF
offscreen="offscreen:configfile=$offscreen_config"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

echo "== start-up: $startup_rounds rounds, program and baseline interleaved (round 0 warms up)"
for round in $(seq 0 $((startup_rounds - 1))); do
    if [ -n "$against" ]; then
        case $((round % 3)) in
        0) order="program baseline against" ;;
        1) order="baseline against program" ;;
        *) order="against program baseline" ;;
        esac
    elif [ $((round % 2)) = 0 ]; then order="program baseline"; else order="baseline program"; fi
    for what in $order; do
        if [ "$what" = program ]; then
            line=$("$bin/bench_mapwatch" Form6 30000 "$program")
        elif [ "$what" = against ]; then
            line=$("$bin/bench_mapwatch" Form6 30000 "$against_program")
        else
            line=$("$bin/bench_mapwatch" Baseline 30000 "$bin/bench_baseline")
        fi
        eval "$(echo "$line" | tr ' ' '\n' | grep -E '^(map|expose|paint)_ms=')"
        echo "RESULT {\"bench\":\"startup\",\"what\":\"$what\",\"round\":$round,\"map_ms\":$map_ms,\"expose_ms\":$expose_ms,\"paint_ms\":$paint_ms}" \
            >>"$results/startup.txt"
        sleep 0.5
    done
done

echo "== card response: $card_runs run(s) of >= $card_clicks clicks per case, offscreen and on X"
for run in $(seq "$card_runs"); do
    QT_QPA_PLATFORM=$offscreen "$bin/bench_app" cards "$card_clicks" 2>/dev/null | grep '^RESULT' >"$results/cards.offscreen.$run.txt"
    BENCH_GAP_MS=$xcb_gap_ms "$bin/bench_app" cards "$card_clicks" 2>/dev/null | grep '^RESULT' >"$results/cards.xcb.$run.txt"
done

echo "== card response end to end: $xcard_runs run(s) of >= $xcard_clicks XTEST clicks per case"
for run in $(seq "$xcard_runs"); do
    # With --against, the two take turns, each going first in every other run.
    order="program"
    [ -n "$against" ] && { [ $((run % 2)) = 1 ] && order="program against" || order="against program"; }
    for what in $order; do
        if [ "$what" = program ]; then
            BENCH_GAP_MS=$xcb_gap_ms "$bin/bench_app" xcards "$xcard_clicks" 2>/dev/null | grep '^RESULT' \
                >"$results/xcards.$run.txt"
        else
            BENCH_GAP_MS=$xcb_gap_ms "$against_bin/bench_app" xcards "$xcard_clicks" 2>/dev/null | grep '^RESULT' \
                >"$results/against.xcards.$run.txt"
        fi
    done
done

echo "== New game: $newgame_runs run(s) of $newgame_opens opens per level"
for run in $(seq "$newgame_runs"); do
    QT_QPA_PLATFORM=$offscreen "$bin/bench_app" newgame "$newgame_opens" 2>/dev/null | grep '^RESULT' >"$results/newgame.offscreen.$run.txt"
    BENCH_GAP_MS=$xcb_gap_ms "$bin/bench_app" newgame "$newgame_opens" 2>/dev/null | grep '^RESULT' >"$results/newgame.xcb.$run.txt"
done

echo "== CPU in the pause: $pause_misses misses per level on X"
"$bin/bench_app" pausecpu "$pause_misses" 2>/dev/null | grep '^RESULT' >"$results/pausecpu.txt"

echo "== idle and memory: $sessions session(s), ${idle_seconds} s idle each, program and baselines interleaved"
"$bin/bench_app" geometry 2>/dev/null | grep '^RESULT' | sed 's/^RESULT //' >"$work/geometry.json"
for run in $(seq "$sessions"); do
    order="program"
    [ -n "$against" ] && { [ $((run % 2)) = 1 ] && order="program against" || order="against program"; }
    for what in $order; do
        if [ "$what" = program ]; then exe=$program; else exe=$against_program; fi
        BENCH_SMAPS=$results/smaps.$what.$run \
            python3 "$root/bench/app/session.py" program --program "$exe" --geometry "$work/geometry.json" \
            --idle "$idle_seconds" --quiet "$quiet_seconds" --label "$what" >>"$results/session.txt"
    done
    python3 "$root/bench/app/session.py" baseline --program "$bin/bench_baseline" --idle "$idle_seconds" \
        >>"$results/session.txt"
    BENCH_SMAPS=$results/smaps.baseline-maximized.$run \
        python3 "$root/bench/app/session.py" baseline --maximized --program "$bin/bench_baseline" --idle 5 \
        >>"$results/session.txt"
    BENCH_SMAPS=$results/smaps.baseline-needs.$run \
        python3 "$root/bench/app/session.py" baseline --maximized --needs --program "$bin/bench_baseline_needs" \
        --idle 5 >>"$results/session.txt"
done

echo "== sizes on disk"
for file in "$program" "$bin/bench_baseline"; do
    strip --strip-all -o "$work/stripped" "$file"
    echo "RESULT {\"bench\":\"size\",\"what\":\"$(basename "$file")\",\"bytes\":$(stat -c %s "$file"),\"stripped_bytes\":$(stat -c %s "$work/stripped")}" \
        >>"$results/size.txt"
done

echo "== instruction counts (callgrind)"
for run in $(seq "$count_runs"); do
    valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no \
        "--toggle-collect=game::deal(*" "--toggle-collect=game::pickCard(*" \
        --callgrind-out-file="$work/cg.game" "$bin/bench_gamecount" 1 >/dev/null 2>&1
    echo "RESULT {\"bench\":\"count\",\"what\":\"game\",\"run\":$run,\"instructions\":$(sed -n 's/^totals: //p' "$work/cg.game")}" \
        >>"$results/count.txt"
    QT_HASH_SEED=0 QT_QPA_PLATFORM=$offscreen valgrind --tool=callgrind --instr-atstart=no \
        --callgrind-out-file="$work/cg.board" "$bin/bench_app" count >/dev/null 2>&1
    echo "RESULT {\"bench\":\"count\",\"what\":\"board\",\"run\":$run,\"instructions\":$(sed -n 's/^totals: //p' "$work/cg.board")}" \
        >>"$results/count.txt"
done

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

hardware_counters=false
if command -v perf >/dev/null && perf stat -x, -e instructions true 2>&1 >/dev/null | grep -q ',instructions'; then
    perf stat -x, -e instructions true 2>&1 >/dev/null | grep -q 'not supported' || hardware_counters=true
fi
qt_version=$(qtpaths6 --qt-version 2>/dev/null || dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || echo unknown)
cat >"$results/machine.json" <<EOF
{"nproc": $(nproc),
 "cpu": "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)",
 "memory_kb": $(sed -n 's/^MemTotal: *\([0-9]*\) kB/\1/p' /proc/meminfo),
 "qt": "$qt_version",
 "kernel": "$(uname -sr)",
 "date": "$(date -u '+%Y-%m-%d %H:%M UTC')",
 "measured": "$measured",
 "against": "$against_measured",
 "quick": $quick,
 "load_before": "$load_before",
 "load_after": "$load_after",
 "xcb_gap_ms": $xcb_gap_ms,
 "perf_hardware_counters": $hardware_counters}
EOF

doc_args=()
[ "$write_doc" = 1 ] && doc_args=(--doc "$root/docs/performance.md")
python3 "$root/bench/app/report.py" "$results" "${doc_args[@]}"
