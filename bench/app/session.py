#!/usr/bin/env python3
"""Drives the real program, or the baseline window, on the X display in
$DISPLAY and measures it from outside.

  session.py program --program PATH --geometry FILE [--idle SECONDS]
                     [--quiet SECONDS] [--label NAME]
      Starts the game, waits for the main window, opens the three boards
      (F2, Options -> Levels; with --quiet first all three, and measures
      the idle cost with no clock running for that long), clicks Start on
      each, then measures the idle
      cost for SECONDS with the three clocks running; then plays a game to
      the end on each board (one miss, then every pair; the CPU time over
      the miss is read from outside, X input included) and reads the peak
      resident set.
  session.py baseline --program PATH [--idle SECONDS] [--maximized [--needs]]
      Starts the bare window (maximised with --maximized), waits for it and
      measures the same idle cost and peak resident set. With --needs (PATH
      is then bench_baseline_needs) the maximised window also draws the
      game's fonts, decodes its JPEG and plays win.wav once through the
      game's sound back end: the least the game's design needs.

Idle cost: CPU time from /proc/PID/task/*/schedstat (nanoseconds, every
thread) and voluntary context switches from /proc/PID/task/*/status, before
and after the interval; `perf stat` on the same interval when perf works.
The X server's CPU time over the interval is noted beside it (XVFB_PID).
Prints one line: RESULT {json}; --label names its "what" (another build
of the game measured in the same run).
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import time


def xdotool(*args, check=True):
    return subprocess.run(["xdotool", *map(str, args)], check=check, capture_output=True, text=True)


def find_window(name, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        r = xdotool("search", "--onlyvisible", "--name", f"^{name}$", check=False)
        ids = r.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    raise SystemExit(f"session: no window named {name} within {timeout} s")


def window_size(window):
    # "1280x1000" as the X server has it.
    r = xdotool("getwindowgeometry", window, check=False)
    for line in r.stdout.splitlines():
        if "Geometry:" in line:
            return line.split(":", 1)[1].strip()
    return "?"


def active_name():
    r = xdotool("getactivewindow", "getwindowname", check=False)
    return r.stdout.strip()


def wait_active(name, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if active_name() == name:
            return
        time.sleep(0.05)
    raise SystemExit(f"session: window {name} never became active (active: {active_name()!r})")


def click(x, y, pause=0.15):
    xdotool("mousemove", x, y, "click", "1")
    time.sleep(pause)


def key(*keys, pause=0.15):
    for k in keys:
        xdotool("key", k)
        time.sleep(pause)


def tasks(pid):
    return os.listdir(f"/proc/{pid}/task")


def cpu_ns(pid):
    total = 0
    for tid in tasks(pid):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass
    return total


def per_thread(pid):
    """{tid: (name, cpu ns, voluntary switches)} of every thread."""
    threads = {}
    for tid in tasks(pid):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                ns = int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                vol = next(int(l.split()[1]) for l in f if l.startswith("voluntary_ctxt_switches:"))
            threads[tid] = (name, ns, vol)
        except (FileNotFoundError, StopIteration):
            pass
    return threads


def switches(pid):
    voluntary = involuntary = 0
    for tid in tasks(pid):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        voluntary += int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches:"):
                        involuntary += int(line.split()[1])
        except FileNotFoundError:
            pass
    return voluntary, involuntary


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return None


def memory(pid, prefix=""):
    fields = ["VmHWM", "VmRSS", "RssAnon", "RssFile", "RssShmem"]
    return {prefix + f.lower() + "_kb": status_kb(pid, f) for f in fields}


def keep_smaps(pid):
    target = os.environ.get("BENCH_SMAPS")
    if target:
        with open(f"/proc/{pid}/smaps") as src, open(target, "w") as dst:
            dst.write(src.read())


def perf_works():
    try:
        r = subprocess.run(["perf", "stat", "-x,", "-e", "task-clock", "true"], capture_output=True, text=True)
        return r.returncode == 0
    except FileNotFoundError:
        return False


def measure_idle(pid, seconds):
    xvfb = os.environ.get("XVFB_PID")
    perf = None
    if perf_works():
        perf = subprocess.Popen(["perf", "stat", "-x,", "-e", "task-clock,context-switches", "-p", str(pid),
                                 "--", "sleep", str(seconds)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True)
    t0 = time.monotonic()
    c0, (v0, i0) = cpu_ns(pid), switches(pid)
    x0 = cpu_ns(xvfb) if xvfb else None
    threads = len(tasks(pid))
    before = per_thread(pid)
    time.sleep(seconds)
    after = per_thread(pid)
    c1, (v1, i1) = cpu_ns(pid), switches(pid)
    x1 = cpu_ns(xvfb) if xvfb else None
    wall = time.monotonic() - t0
    result = {
        "idle_s": wall,
        "threads": threads,
        "threads_after": len(tasks(pid)),
        "cpu_ms": (c1 - c0) / 1e6,
        "cpu_pct_of_core": (c1 - c0) / 1e9 / wall * 100,
        "voluntary_per_min": (v1 - v0) / wall * 60,
        "involuntary_per_min": (i1 - i0) / wall * 60,
    }
    # Each thread's share, by name (the main thread first).
    detail = []
    for tid, (name, ns, vol) in sorted(after.items(), key=lambda t: int(t[0])):
        name0, ns0, vol0 = before.get(tid, (name, 0, 0))
        detail.append({"thread": name, "cpu_ms": (ns - ns0) / 1e6, "voluntary_per_min": (vol - vol0) / wall * 60})
    result["per_thread"] = detail
    if xvfb:
        result["xserver_cpu_ms"] = (x1 - x0) / 1e6
    if perf:
        _, err = perf.communicate()
        for line in err.splitlines():
            fields = line.split(",")
            if len(fields) < 3:
                continue
            # "<not counted>": the process never ran during the interval.
            value = float(fields[0]) if fields[0].replace(".", "", 1).isdigit() else 0.0
            if fields[2] == "task-clock":
                result["perf_task_clock_ms"] = value
            elif fields[2] == "context-switches":
                result["perf_context_switches_per_min"] = value / wall * 60
    return result


def select_level(geometry, index):
    # Options -> Levels -> the index-th level (0 Easy, 1 Medium, 2 Hard).
    click(*geometry["options"], pause=0.3)
    key("Down", "Right", *(["Down"] * index), "Return", pause=0.2)


def play_out(board, pid):
    """Plays the board to its end, a miss first; returns the program's CPU
    time over the miss (all threads, ms), from the first card's click until
    the cards have turned back: X input, both turns, the pause and the
    ticks meanwhile, as the machine sees them."""
    cards, faces = board["cards"], board["faces"]
    order, partner = [], {}
    for c, f in enumerate(faces):
        if f in partner:
            partner[f].append(c)
        else:
            partner[f] = [c]
            order.append(f)
    # One miss first: the first cards of the first two faces.
    a, b = partner[order[0]][0], partner[order[1]][0]
    before = cpu_ns(pid)
    click(*cards[a])
    click(*cards[b], pause=1.4)  # the one-second pause, and the cards turned back
    miss_ms = (cpu_ns(pid) - before) / 1e6
    for f in order:
        for c in partner[f]:
            click(*cards[c])
    return miss_ms


def run_program(args):
    with open(args.geometry) as f:
        geometry = json.load(f)
    boards = geometry["boards"]
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    program = subprocess.Popen([args.program], cwd=os.path.dirname(args.program), env=env)
    try:
        window = find_window("Quillmere", 40)
        time.sleep(1.0)
        xdotool("windowactivate", "--sync", window)
        wait_active("Quillmere")

        result = {"bench": "session", "what": "program", "window_size": window_size(window)}
        if args.quiet:
            # The three boards open, no clock running: nothing should wake.
            for index in range(3):
                if index:
                    select_level(geometry, index)
                key("F2", pause=0.6)
            time.sleep(2.0)
            quiet = measure_idle(program.pid, args.quiet)
            result["quiet"] = {k: quiet[k] for k in ("idle_s", "cpu_pct_of_core", "voluntary_per_min", "per_thread")}

        # The three boards in the order Easy, Medium, Hard (opened, or brought
        # forward), each dealt at once.
        for index, level in enumerate(["Easy", "Medium", "Hard"]):
            if index or args.quiet:
                select_level(geometry, index)
            key("F2", pause=0.6)
            click(*boards[level]["start"], pause=0.4)
        time.sleep(2.0)

        result.update(measure_idle(program.pid, args.idle))
        result.update(memory(program.pid, "idle_"))

        # Hard is in front; then Medium and Easy, each won.
        result["miss_cpu_ms"] = {}
        for index, level in [(2, "Hard"), (1, "Medium"), (0, "Easy")]:
            if level != "Hard":
                select_level(geometry, index)
                key("F2", pause=0.6)
            result["miss_cpu_ms"][level] = play_out(boards[level], program.pid)
            wait_active("VARMOLD")
            time.sleep(0.5)
            click(*geometry["again"], pause=0.5)
            wait_active("Quillmere")
        time.sleep(1.0)
        if program.poll() is not None:
            raise SystemExit("session: the program ended during the session")
        result.update(memory(program.pid))
        keep_smaps(program.pid)
        result["boards_won"] = 3
        return result
    finally:
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
            program.wait(10)


def run_baseline(args):
    if args.needs and not args.maximized:
        raise SystemExit("session: --needs goes with --maximized")
    options = (["--maximized"] if args.maximized else []) + (["--needs"] if args.needs else [])
    program = subprocess.Popen([args.program, *options])
    try:
        window = find_window("Baseline", 20)
        # win.wav lasts two seconds: it has played out by the end.
        time.sleep(3.0)
        what = "baseline-needs" if args.needs else "baseline-maximized" if args.maximized else "baseline"
        result = {"bench": "session", "what": what, "window_size": window_size(window)}
        result.update(measure_idle(program.pid, args.idle))
        result.update(memory(program.pid))
        keep_smaps(program.pid)
        return result
    finally:
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
            program.wait(10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["program", "baseline"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--geometry")
    parser.add_argument("--idle", type=float, default=60.0)
    parser.add_argument("--quiet", type=float, default=0.0,
                        help="program: first idle this long with the boards open and no clock running")
    parser.add_argument("--label", default=None, help="what the result row is called (default: program/baseline)")
    parser.add_argument("--maximized", action="store_true", help="the baseline window maximised")
    parser.add_argument("--needs", action="store_true",
                        help="with --maximized: also the game's fonts, a JPEG and win.wav (bench_baseline_needs)")
    args = parser.parse_args()
    result = run_program(args) if args.what == "program" else run_baseline(args)
    if args.label:
        result["what"] = args.label
    print("RESULT " + json.dumps(result), flush=True)


if __name__ == "__main__":
    sys.exit(main())
