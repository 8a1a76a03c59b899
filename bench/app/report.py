#!/usr/bin/env python3
"""Turns the results of bench/run.sh into the performance table.

  report.py RESULTS_DIR [--doc docs/performance.md]

Reads every "RESULT {json}" line of RESULTS_DIR/*.txt and machine.json,
prints the table and, with --doc, writes it into the document between the
markers below; anything outside the markers (the findings, written by hand)
is kept as it is.
"""

import argparse
import glob
import json
import os
import statistics
import sys

BEGIN = "<!-- bench/run.sh writes from here -->"
END = "<!-- bench/run.sh writes up to here -->"

LEVELS = ["Easy", "Medium", "Hard"]

# The project's goals as a player feels them, each measured against the
# floor in the same run.
START_GOAL = 1.05          # process start -> splash mapped, × the minimal Qt window
IDLE_CPU_GOAL = 0.1        # % of one core, three boards dealt, clocks running
CLOCKS = 3
IDLE_WAKEUPS_GOAL = 2 * CLOCKS * 60  # per minute, all threads: at most 2 a second per running clock
QUIET_WAKEUPS_GOAL = 0     # per minute, all threads, the boards open and no clock running
CLICK_GOAL_US = 300        # XTEST press -> DAMAGE over the card, median, + the bare window
CLICK_P99_GOAL_US = 1000   # the same at the 99th percentile
# Peak memory after the games (a Hard one among them): no higher than the
# commit measured beside it (--against); the ratio to the bare maximised
# window is shown, not judged.
CASES = [("first", "first pick"), ("match", "match"), ("miss", "miss, first repaint")]


def load(results):
    rows = []
    for path in sorted(glob.glob(os.path.join(results, "*.txt"))):
        stem = os.path.basename(path)[:-4]
        with open(path) as f:
            for line in f:
                if line.startswith("RESULT "):
                    row = json.loads(line[7:])
                    row["file"] = stem
                    rows.append(row)
    with open(os.path.join(results, "machine.json")) as f:
        machine = json.load(f)
    return rows, machine


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def pooled(rows):
    # Median and 99th percentile (nearest rank) of every figure of `rows`.
    values = sorted(v for r in rows for v in r.get("us", []))
    if not values:
        return None
    rank = min(max(1, -(-99 * len(values) // 100)), len(values))
    return statistics.median(values), values[rank - 1]


def ms(us, digits=2):
    return "—" if us is None else f"{us / 1000:.{digits}f} ms"


def plus_ms(us):
    # A difference, with its sign: "+0.12 ms", "−0.40 ms".
    return "—" if us is None else ("+" if us >= 0 else "−") + f"{abs(us) / 1000:.2f} ms"


def ratio(a, b):
    if a is None or not b:
        return "—"
    return f"{a / b:.2f}×"


def verdict(ok):
    return "**met**" if ok else "**missed**"


class Table:
    def __init__(self):
        self.lines = ["| Figure | Quillmere | Baseline | Ratio | Target | |", "|---|---|---|---|---|---|"]

    def row(self, figure, value, base="—", rat="—", target="", met=""):
        self.lines.append(f"| {figure} | {value} | {base} | {rat} | {target} | {met} |")

    def section(self, title):
        self.lines.append(f"| **{title}** | | | | | |")

    def text(self):
        return "\n".join(self.lines)


def smaps_rss(path):
    """Resident kB by mapping name: a file's base name, [heap], [anon] ..."""
    totals = {}
    name = None
    with open(path) as f:
        for line in f:
            fields = line.split()
            if fields and "-" in fields[0] and not fields[0].endswith(":"):
                name = os.path.basename(fields[5]) if len(fields) > 5 else "[anon]"
            elif fields and fields[0] == "Rss:":
                totals[name] = totals.get(name, 0) + int(fields[1])
    return totals


def smaps_difference(results_dir, reference="baseline-maximized", shown=14, program_tag="program"):
    """The largest differences by mapping between the program's and a
    baseline's median sessions (by total Rss): by default the bare maximised
    window's."""
    def median_file(what):
        files = sorted(glob.glob(os.path.join(results_dir, f"smaps.{what}.*")))
        if not files:
            return None
        by_total = sorted(files, key=lambda p: sum(smaps_rss(p).values()))
        return smaps_rss(by_total[len(by_total) // 2])
    program, bare = median_file(program_tag), median_file(reference)
    if not program or not bare:
        return []
    names = set(program) | set(bare)
    diff = sorted(((program.get(n, 0) - bare.get(n, 0), n) for n in names), reverse=True)
    parts = [f"{n} {d / 1024:+.2f} MiB" for d, n in diff[:shown] if d > 0]
    rest = sum(d for d, n in diff[shown:])
    parts.append(f"everything else {rest / 1024:+.2f} MiB")
    parts.append(f"in all {sum(d for d, n in diff) / 1024:+.2f} MiB")
    return parts


def build(rows, machine, results_dir="", program_tag="program", against_vmhwm_kb=None):
    """The table, the goals' verdicts, the notes, and the figures the side by
    side table compares (figs)."""
    t = Table()
    verdicts = {}
    notes = []
    figs = {}

    # Start-up.
    st = [r for r in rows if r["bench"] == "startup" and r["round"] > 0]
    prog = [r for r in st if r["what"] == "program"]
    base = [r for r in st if r["what"] == "baseline"]
    t.section(f"Start-up on Xvfb, process start to window (median of {len(prog)} interleaved runs)")
    for key, label in [("map_ms", "window mapped (first MapNotify)"), ("paint_ms", "window painted (first DAMAGE)")]:
        p, b = med([r[key] for r in prog]), med([r[key] for r in base])
        if key == "map_ms":
            ok = p is not None and b and p / b <= START_GOAL
            figs["start-up: splash mapped ÷ bare window (median)"] = f"{p:.1f} ms, {p / b:.2f}×"
            verdicts["start-up"] = (ok, f"{p / b:.2f}× against ≤ {START_GOAL}×: "
                                        f"{p - START_GOAL * b:.1f} ms over" if not ok else f"{p / b:.2f}×")
            t.row(f"Splash {label}", f"{p:.1f} ms", f"{b:.1f} ms", ratio(p, b), f"≤ {START_GOAL}× baseline",
                  verdict(ok))
        else:
            t.row(f"Splash {label}", f"{p:.1f} ms", f"{b:.1f} ms", ratio(p, b))
    spread = lambda rs: f"{min(r['map_ms'] for r in rs):.0f}–{max(r['map_ms'] for r in rs):.0f} ms"
    if prog and base:
        notes.append(f"Start-up to mapped, range over the runs: Quillmere {spread(prog)}, baseline {spread(base)}.")
        pairs = sorted(p["map_ms"] / b["map_ms"] for p, b in zip(sorted(prog, key=lambda r: r["round"]),
                                                                  sorted(base, key=lambda r: r["round"])))
        notes.append("Start-up to mapped, ratio in each round (program ÷ baseline of the same round), sorted: "
                     + ", ".join(f"{x:.2f}×" for x in pairs) + ".")

    # Card response, in-process.
    cards = [r for r in rows if r["bench"] == "cards"]
    for platform, label in [("offscreen", "offscreen"), ("xcb", "Xvfb")]:
        pr = [r for r in cards if r["platform"] == platform]
        if not pr:
            continue
        runs = len({r["file"] for r in pr})
        bare = [r for r in pr if r["case"] == "bare"]
        bm, bp = med([r["median_us"] for r in bare]), med([r["p99_us"] for r in bare])
        n = min(r["n"] for r in pr if r["case"] != "bare")
        t.section(f"Click handled → card painted into the back buffer, in-process, {label}: median / 99th "
                  f"percentile ({runs} run(s), ≥ {n} clicks per case each; baseline: bare window click → repaint())")
        for level in LEVELS:
            for case, case_label in CASES:
                rs = [r for r in pr if r["level"] == level and r["case"] == case]
                m, p = med([r["median_us"] for r in rs]), med([r["p99_us"] for r in rs])
                t.row(f"{level}, {case_label}", f"{ms(m)} / {ms(p)}", f"{ms(bm)} / {ms(bp)}",
                      f"{ratio(m, bm)} / {ratio(p, bp)}")

    # Card response end to end, through the X server.
    xc = [r for r in rows if r["bench"] == "xcards"]
    if xc:
        runs = len({r["file"] for r in xc})
        bare = [r for r in xc if r["case"] == "bare" and r["level"] == "-"]
        bm, bp = med([r["median_us"] for r in bare]), med([r["p99_us"] for r in bare])
        n = min(r["n"] for r in xc if r["case"] in {c for c, _ in CASES})
        n_start = min(sum(r["n"] for r in xc if r["case"] == "start" and r["level"] == level) for level in LEVELS)
        t.section(f"Card response end to end on Xvfb: XTEST press on the X server → DAMAGE covering the card, "
                  f"median / 99th percentile ({runs} run(s), ≥ {n} clicks per case each; ≥ {n_start} per level in all "
                  f"right after Start; baseline: a bare 654×124 window that repaints on click, clicked the same way, "
                  f"interleaved on the same level, and right after Start in turn with the card)")
        t.row("Bare window, click → repainted (all levels)", f"{ms(bm)} / {ms(bp)}")
        worst = []
        for level in LEVELS:
            # Right after Start: few clicks per run, so every figure of all runs at once.
            starts = pooled([r for r in xc if r["level"] == level and r["case"] == "bare-start"])
            cases = [("start", "first pick right after Start (all runs pooled)") + starts] if starts else []
            # The other cases against the bare window's clicks among this level's.
            here = [r for r in xc if r["level"] == level and r["case"] == "bare"] or bare
            lm, lp = med([r["median_us"] for r in here]), med([r["p99_us"] for r in here])
            for case, case_label, fm, fp in cases + [(c, label, lm, lp) for c, label in CASES]:
                rs = [r for r in xc if r["level"] == level and r["case"] == case]
                m, p = pooled(rs) if case == "start" else (med([r["median_us"] for r in rs]),
                                                           med([r["p99_us"] for r in rs]))
                ok = m - fm <= CLICK_GOAL_US and p - fp <= CLICK_P99_GOAL_US
                worst.append((m - fm, p - fp))
                figs[f"click → card on screen, {level}, {case_label}: median / p99 (− bare window)"] = (
                    f"{ms(m)} / {ms(p)} ({plus_ms(m - fm)} / {plus_ms(p - fp)})")
                t.row(f"{level}, {case_label}", f"{ms(m)} / {ms(p)}", f"{ms(fm)} / {ms(fp)}",
                      f"{plus_ms(m - fm)} / {plus_ms(p - fp)}",
                      f"≤ +{ms(CLICK_GOAL_US, 1)} / ≤ +{ms(CLICK_P99_GOAL_US, 1)}", verdict(ok))
        over_m, over_p = max(w[0] for w in worst), max(w[1] for w in worst)
        ok = over_m <= CLICK_GOAL_US and over_p <= CLICK_P99_GOAL_US
        verdicts["card response end to end"] = (ok, f"worst median {plus_ms(over_m)} against ≤ "
                                                f"+{ms(CLICK_GOAL_US, 1)}, worst 99th percentile {plus_ms(over_p)} "
                                                f"against ≤ +{ms(CLICK_P99_GOAL_US, 1)}")
        areas = [r["flushed_area_median"] for r in xc if not r["case"].startswith("bare")]
        amax = max(r["flushed_area_max"] for r in xc if not r["case"].startswith("bare"))
        t.row("Area damaged until the card was covered ÷ the card's area (median over cases; max)",
              f"{med(areas):.2f} (max {amax:.2f})")

    # New game.
    ng = [r for r in rows if r["bench"] == "newgame"]
    for platform, label in [("offscreen", "offscreen"), ("xcb", "Xvfb")]:
        pr = [r for r in ng if r["platform"] == platform]
        if not pr:
            continue
        runs = len({r["file"] for r in pr})
        bare = [r for r in pr if r["case"] == "bare"]
        bm, bp = med([r["median_us"] for r in bare]), med([r["p99_us"] for r in bare])
        n = min(r["n"] for r in pr if r["case"] == "open")
        t.section(f"New game, {label}: n1_Click() → board and every card painted, median / 99th percentile "
                  f"({runs} run(s) of {n} opens per level; baseline: a bare 654×124 child widget shown → painted)")
        for level in LEVELS:
            rs = [r for r in pr if r["level"] == level and r["case"] == "open"]
            first = [r for r in pr if r["level"] == level and r["case"] == "first-open"]
            m, p = med([r["median_us"] for r in rs]), med([r["p99_us"] for r in rs])
            t.row(f"{level} (first open in the process: {ms(med([r['median_us'] for r in first]), 1)})",
                  f"{ms(m, 1)} / {ms(p, 1)}", f"{ms(bm)} / {ms(bp)}", f"{ratio(m, bm)} / {ratio(p, bp)}")

    # CPU in the pause.
    pc = [r for r in rows if r["bench"] == "pausecpu"]
    if pc:
        bare = next((r for r in pc if r["case"] == "bare-sleep"), None)
        misses = [r for r in pc if r["case"] == "miss"]
        t.section(f"CPU time of the process over a click that misses, real 1 s pause, Xvfb "
                  f"(getrusage RUSAGE_SELF; median of {misses[0]['n'] if misses else 0} per level; "
                  f"baseline: the same process over a plain 1 s sleep of its GUI thread, no click)")
        ok_all = True
        for r in misses:
            ok = r["median_cpu_us"] < 10000 and r["max_cpu_us"] < 10000
            ok_all = ok_all and ok
            t.row(f"{r['level']} (max {ms(r['max_cpu_us'])}; GUI thread {ms(r['median_gui_thread_cpu_us'])}; "
                  f"wall {r['median_wall_us'] / 1e6:.3f} s)",
                  ms(r["median_cpu_us"]), ms(bare["median_cpu_us"]) if bare else "—",
                  ratio(r["median_cpu_us"], bare["median_cpu_us"] if bare else None), "< 10 ms", verdict(ok))
        verdicts["CPU in the pause"] = (ok_all, "every level under 10 ms" if ok_all else "a level at 10 ms or more")

    # Idle and memory.
    se = [r for r in rows if r["bench"] == "session"]
    sp = [r for r in se if r["what"] == "program"]
    sb = [r for r in se if r["what"] == "baseline"]
    sm = [r for r in se if r["what"] == "baseline-maximized"]
    if sp and sb:
        idle = sp[0]["idle_s"]
        # Summed over the threads there at the end of the interval: a thread
        # that ends meanwhile (a pool thread expiring) would take its whole
        # count out of the process's sum, and its CPU time with it.
        woken = lambda r: sum(th["voluntary_per_min"] for th in r["per_thread"]) if r.get("per_thread") \
            else r["voluntary_per_min"]
        cpu = lambda r: sum(th["cpu_ms"] for th in r["per_thread"]) / r["idle_s"] / 10 if r.get("per_thread") \
            else r["cpu_pct_of_core"]
        # Judged on the worst session: whether two clocks share a tick depends
        # on when Start was clicked, so one lucky session says little.
        t.section(f"Idle on Xvfb: main window, three boards, clocks running ({len(sp)} sessions of {idle:.0f} s, "
                  f"the worst session; every session in the notes; baseline idling the same way, median)")
        p, b = max(cpu(r) for r in sp), med([cpu(r) for r in sb])
        ok = p < IDLE_CPU_GOAL
        verdicts["idle CPU"] = (ok, f"{p:.3f} % against < {IDLE_CPU_GOAL} %"
                                    + ("" if ok else f": {p - IDLE_CPU_GOAL:.3f} points over"))
        t.row("CPU, % of one core (every thread, /proc/PID/task/*/schedstat)", f"{p:.3f} %", f"{b:.3f} %",
              "—", f"< {IDLE_CPU_GOAL} %", verdict(ok))
        cpus = sorted(cpu(r) for r in sp)
        figs["idle, three clocks: CPU, % of a core (worst session; median, range)"] = (
            f"{p:.3f} % ({med(cpus):.3f} %, {cpus[0]:.3f}–{cpus[-1]:.3f} %)")
        w = max(woken(r) for r in sp)
        ok = w <= IDLE_WAKEUPS_GOAL
        verdicts["idle wake-ups"] = (ok, f"{w:.0f}/min against ≤ {IDLE_WAKEUPS_GOAL}/min"
                                         + ("" if ok else f": {w - IDLE_WAKEUPS_GOAL:.0f}/min over"))
        figs["idle, three clocks: wake-ups a minute, all threads (worst session; per clock a second)"] = (
            f"{w:.0f} ({w / CLOCKS / 60:.2f})")
        t.row("Wake-ups per minute (voluntary context switches, all threads)", f"{w:.0f}",
              f"{med([woken(r) for r in sb]):.0f}", "—",
              f"≤ {IDLE_WAKEUPS_GOAL} (2 a second per clock)", verdict(ok))
        quiet = [r["quiet"] for r in sp if "quiet" in r]
        if quiet:
            q = max(woken(r) for r in quiet)
            ok = q <= QUIET_WAKEUPS_GOAL
            verdicts["nothing else waking"] = (ok, f"{q:.0f}/min with the boards open and no clock running, "
                                                   f"against ≤ {QUIET_WAKEUPS_GOAL}/min")
            figs["boards open, no clock: wake-ups a minute (worst session); CPU"] = (
                f"{q:.0f}; {max(cpu(r) for r in quiet):.3f} %")
            t.row(f"Wake-ups per minute with the three boards open and no clock running ({quiet[0]['idle_s']:.0f} s "
                  "before Start, every thread, the worst session)", f"{q:.0f}", "—", "—",
                  f"≤ {QUIET_WAKEUPS_GOAL}", verdict(ok))
            for r in quiet:
                notes.append("No clock running, by thread: " + "; ".join(
                    f"{th['thread']} {th['cpu_ms']:.1f} ms, {th['voluntary_per_min']:.0f}/min"
                    for th in r.get("per_thread", [])) + ".")
        if all("perf_task_clock_ms" in r for r in sp + sb):
            pp = med([r["perf_task_clock_ms"] / r["idle_s"] / 10 for r in sp])
            pb = med([r["perf_task_clock_ms"] / r["idle_s"] / 10 for r in sb])
            t.row("CPU, % of one core (`perf stat -e task-clock`, same interval)", f"{pp:.3f} %", f"{pb:.3f} %")
            t.row("Context switches per minute (`perf stat`)",
                  f"{med([r['perf_context_switches_per_min'] for r in sp]):.0f}",
                  f"{med([r['perf_context_switches_per_min'] for r in sb]):.0f}")
        if all("xserver_cpu_ms" in r for r in sp + sb):
            t.row("X server CPU over the interval", f"{med([r['xserver_cpu_ms'] for r in sp]):.1f} ms",
                  f"{med([r['xserver_cpu_ms'] for r in sb]):.1f} ms")
        # The threads of the median session.
        mid = sorted(sp, key=cpu)[len(sp) // 2]
        parts = []
        for th in mid.get("per_thread", []):
            parts.append(f"{th['thread']} {th['cpu_ms']:.1f} ms, {th['voluntary_per_min']:.0f}/min")
        if parts:
            notes.append("Idle, by thread (median session, in thread creation order): " + "; ".join(parts) + ".")
        for r in sp:
            notes.append(f"Idle session: {cpu(r):.3f} % of a core, "
                         f"{woken(r):.0f} wake-ups/min, {r['threads']} threads.")

        # The same miss from outside: the clicks come through the X server
        # (xdotool), the CPU time is the kernel's count for every thread.
        outside = [r["miss_cpu_ms"] for r in sp if "miss_cpu_ms" in r]
        if outside:
            t.section(f"CPU time of the process over a miss, measured from outside: XTEST clicks through the X "
                      f"server, /proc/PID/task/*/schedstat, from the first click until the cards are down "
                      f"(1.4 s; the worst of {len(outside)} sessions, one miss per level each)")
            ok_all = True
            for level in ["Easy", "Medium", "Hard"]:
                values = [o[level] for o in outside if level in o]
                if not values:
                    continue
                worst = max(values)
                ok = worst < 10
                ok_all = ok_all and ok
                t.row(f"{level} (sessions: {', '.join(f'{v:.2f}' for v in values)} ms)", f"{worst:.2f} ms", "—", "—",
                      "< 10 ms", verdict(ok))
            verdicts["CPU over a miss, from outside"] = (ok_all, "every level under 10 ms" if ok_all
                                                         else "a level at 10 ms or more")

        floor = sm or sb
        t.section("Memory: peak resident set (VmHWM), three boards opened and a game won on each "
                  f"(median of {len(sp)} sessions; baseline: the bare window shown maximised, the size of the "
                  f"program's maximised frame, median of {len(floor)})")
        p, b = med([r["vmhwm_kb"] for r in sp]), med([r["vmhwm_kb"] for r in floor])
        peaks = sorted(r["vmhwm_kb"] for r in sp)
        figs["peak memory after the games (VmHWM, median; range)"] = (
            f"{p / 1024:.1f} MiB ({peaks[0] / 1024:.1f}–{peaks[-1] / 1024:.1f})")
        figs["_vmhwm_kb"] = p
        if against_vmhwm_kb:
            ok = p <= against_vmhwm_kb
            verdicts["peak memory"] = (ok, f"{p / 1024:.1f} MiB against {against_vmhwm_kb / 1024:.1f} MiB of the "
                                           "commit measured beside it")
            target, met = f"≤ {against_vmhwm_kb / 1024:.1f} MiB (the other commit)", verdict(ok)
        else:
            target, met = "≤ the commit before (--against)", "not judged"
        t.row("VmHWM", f"{p / 1024:.1f} MiB", f"{b / 1024:.1f} MiB", ratio(p, b), target, met)
        for field, label in [("rssanon_kb", "of it anonymous (RssAnon, at the end)"),
                             ("rssfile_kb", "of it file-backed (RssFile: code, fonts, ...)"),
                             ("rssshmem_kb", "of it shared memory (RssShmem: the window's MIT-SHM backing store)")]:
            pf, bf = med([r[field] for r in sp]), med([r[field] for r in floor])
            t.row(label, f"{pf / 1024:.1f} MiB", f"{bf / 1024:.1f} MiB", ratio(pf, bf))
        sizes = sorted({r.get("window_size", "?") for r in sp}) + ["/"] + sorted(
            {r.get("window_size", "?") for r in floor})
        notes.append("Window sizes in the memory sessions (program / bare maximised): " + " ".join(sizes) + ".")
        where = smaps_difference(results_dir, program_tag=program_tag)
        if where:
            notes.append("Resident memory at the end of the median session, program − bare maximised window, by "
                         "mapping (smaps Rss): " + "; ".join(where) + ".")
        sn = [r for r in se if r["what"] == "baseline-needs"]
        if sn:
            n = med([r["vmhwm_kb"] for r in sn])
            t.row("VmHWM against a maximised window that also draws the design's fonts, decodes a JPEG and "
                  f"plays win.wav (median of {len(sn)}; {n / b:.2f}× the bare maximised window)",
                  f"{p / 1024:.1f} MiB", f"{n / 1024:.1f} MiB", ratio(p, n))
            where = smaps_difference(results_dir, "baseline-needs", shown=8, program_tag=program_tag)
            if where:
                notes.append("Resident memory at the end of the median session, program − the window with the "
                             "design's needs, by mapping (smaps Rss): " + "; ".join(where) + ".")
        m = med([r["vmhwm_kb"] for r in sb])
        t.row("VmHWM against the bare 654×124 window (for comparison with earlier runs)", f"{p / 1024:.1f} MiB",
              f"{m / 1024:.1f} MiB", ratio(p, m))

    sz = {r["what"]: r for r in rows if r["bench"] == "size"}
    if "quillmere" in sz and "bench_baseline" in sz:
        q, b = sz["quillmere"], sz["bench_baseline"]
        t.section("Size on disk (Release build)")
        t.row("Program, unstripped", f"{q['bytes'] / 1024:.0f} KiB", f"{b['bytes'] / 1024:.0f} KiB",
              ratio(q["bytes"], b["bytes"]))
        t.row("Program, stripped", f"{q['stripped_bytes'] / 1024:.0f} KiB", f"{b['stripped_bytes'] / 1024:.0f} KiB",
              ratio(q["stripped_bytes"], b["stripped_bytes"]))

    ct = [r for r in rows if r["bench"] == "count"]
    if ct:
        t.section(f"Instructions counted by callgrind (median of {len({r['run'] for r in ct})} run(s); min–max)")
        for what, label in [("game", "Hard game, game library only: game::deal + 94 × game::pickCard (inclusive)"),
                            ("board", "Hard game through BoardWindow offscreen: Start, 94 clicks, every repaint")]:
            v = [r["instructions"] for r in ct if r["what"] == what]
            if v:
                t.row(label, f"{statistics.median(v):,.0f} ({min(v):,}–{max(v):,})")
    return t, verdicts, notes, figs


def is_against(row):
    return row.get("what") == "against" or row["file"].startswith("against.")


def against_rows(rows):
    """The rows of the commit measured beside the program (--against), as if
    it were the program, with the baselines they share."""
    out = []
    for r in rows:
        if is_against(r):
            out.append(dict(r, what="program") if r.get("what") == "against" else r)
        elif r["bench"] in ("startup", "session") and r.get("what", "").startswith("baseline"):
            out.append(r)
    return out


HOW = """\
## How measured

Everything is measured by `bench/run.sh` on a Release build (`-O3`, `QUILLMERE_BENCH=ON`), under a
private Xvfb display (1280×1024×24) with openbox and a private PulseAudio server whose only sink is a
null sink kept running by a silent 20 ms stream, as `scripts/run-tests.sh` sets them up. The baseline
(`bench/app/baseline.cpp`) is a bare Qt 6 Widgets window of the splash's size, 654×124, and nothing else.
The machine runs other work at the same time; every figure is a median over several runs.

The goals, as a player feels them: start to splash mapped ≤ 1.05 × the minimal Qt window; click to
the card's pixels on screen, at every level, within 0.3 ms of the bare window's repaint at the median
and 1 ms at the 99th percentile; idle with three boards' clocks running below 0.1 % of a core, at
most 2 wake-ups per running clock per second (all threads) and none with the boards open and no clock
running; peak memory after a game won on each board (Hard among them) no higher than the commit
before. With `--against COMMIT` that commit is built the same way and measured in the same run,
interleaved with the measured one (start-up rounds in turn, card response runs and idle sessions
taking turns at going first); the side by side table compares the two, and the memory goal is
judged against it.

- **Start-up**: the goal is on the time to the window mapped. `bench_mapwatch` (xcb) selects SubstructureNotify on the root window before it forks
  the program, follows every new top-level window from its CreateNotify on (its title, MapNotify,
  Expose, and a DAMAGE object on it) and reports the time from just before the fork until the window
  titled `Form6` (baseline: `Baseline`) is mapped, and until the first drawing into it after the map
  (the first DAMAGE report: the program's first frame has reached the server). Then it ends the
  program. Program and baseline are interleaved, alternating which goes first; round 0 is a warm-up
  and not counted. The program starts as it always does: PulseAudio back end, splash, win.wav.
- **Card response end to end** (`bench_app xcards`, on Xvfb): the real windows set up like `main.cpp`;
  a thread of the bench with an X connection of its own moves the pointer onto the card with XTEST,
  waits 15 ms and drops every event so far, then sends an XTEST press and release and times, on the
  monotonic clock, until the DAMAGE reports on the program's top-level window (raw rectangles) since
  the press together cover the card. The GUI thread runs its event loop meanwhile, so the click goes
  the whole way a player's does: X server, Qt's event queue, the card's handler, the paint, the flush
  through MIT-SHM, the X server's drawing. Every card painted its face first (checked). The same
  clicks on the bare 654×124 window, which repaints itself on each release, are the floor: it stays
  in front below the cards, never takes the focus, and gets one click after every third card's, so
  that both meet the same load of the machine; each level's cases are held against the bare
  window's clicks among that level's, which fall at the same moments of a game. The first pick right after Start is a case of its
  own: then the X server is still busy with the board's repaint and the window manager with the last
  game's dialog, for any client, so its floor is the bare window clicked at that same moment,
  taking turns with the card game by game; more such moments come from stopping a game and starting
  it again (at least half as many per run as a case's clicks, pooled over the runs). The area
  damaged until the card was covered, against the card's area, shows whether a turn flushes more
  than the card (1.00: only the card).
- **Click handled → card painted into the back buffer**: in-process (`bench_app cards`), the real windows set up like `main.cpp`
  (style, palette, font, the PulseAudio back end). Each case is a `QTest::mouseClick` on the card; the
  time runs from just before the press until the card's paint event has been handled (a filter lets
  the card handle its paint event, then notes the time). After each click the card's
  `paintedPictureKey()` is checked against the face. The miss's pause is scaled to nothing with
  `game::setPauseScale(0)`, so the miss figure is its second card's first repaint. Games are
  dealt and played out (per pair: first pick, a miss on a card of the next face, the first pick again,
  the match) until every case has at least the stated number of clicks; the event loop runs between
  clicks, on X with a {gap} ms gap so that the previous frame has reached the server, as it would
  between a player's clicks. Offscreen uses a 1280×1024 screen so that the boards fit. Median and
  99th percentile (nearest rank) per run; the table gives the median over the runs.
  The baseline is the same click on the bare window, whose release handler calls `repaint()`.
- **New game**: in-process, `MDIForm1().n1_Click()` with the level selected, until the board's
  surface and every card have painted; the board is unloaded between opens. The first open in the
  process (pictures and fonts not loaded yet) is given separately.
- **CPU in the pause**: in-process on Xvfb, `getrusage(RUSAGE_SELF)` (all threads) and
  `RUSAGE_THREAD` (the GUI thread) just before and after the click that misses, with the real
  one-second `game::Pause`. The click includes turning the face over and painting it. The
  reference is the same process over a plain one-second sleep of its GUI thread: the floor of the
  method (the threads that are there anyway, the two `getrusage` calls).
- **Idle and memory**: `bench/app/session.py` starts the real program on Xvfb, waits for the main
  window, opens the three boards with F2 and Options → Levels (xdotool) and reads the wake-ups
  and CPU time over a quiet interval with no clock running, then brings each board forward and
  clicks Start on it, waits 2 s,
  then reads CPU time (`/proc/PID/task/*/schedstat`, every thread) and voluntary context switches
  (`/proc/PID/task/*/status`) before and after the idle interval, with `perf stat -e
  task-clock,context-switches -p PID` over the same interval as a cross-check (hardware counters are
  not available on this machine). Then it plays a game to the end on each board (one miss, then
  every pair; the card positions come from `bench_app geometry`, the deals from the game's fixed
  random sequence), checks that the win dialog comes up each time, and reads VmHWM, RssAnon, RssFile
  and RssShmem from `/proc/PID/status`. The baselines idle and are read the same way, interleaved
  with the program's sessions: the bare 654×124 window for idle, and the bare window shown maximised
  by openbox — the size of the program's maximised frame — for memory. A second memory reference,
  `bench_baseline_needs --maximized --needs`, is the same maximised window doing only what the design
  cannot do without, each through the library the program uses: it draws a line of text in each font
  the program's windows use (`platform::designFont`: Liberation Sans regular, bold and bold italic at
  the design's sizes, shaped by HarfBuzz), decodes 1.jpg with Qt's JPEG reader and plays win.wav once
  through the program's sound back end (`platform::PulseSoundBackend`: libsndfile and PulseAudio),
  with the program's one malloc heap. The memory goal is against the commit measured beside it;
  the ratios to these windows are shown for comparison.
- **Size**: the program file as built, and after `strip --strip-all`.
- **Instruction counts**: `valgrind --tool=callgrind`. Game library only: `bench_gamecount` deals one
  Hard game and plays it out as above through `game::deal` and `game::pickCard`, counted with
  `--toggle-collect` on those two functions. Through the windows: `bench_app count` offscreen between
  callgrind's instrumentation switches, `QT_HASH_SEED=0`, no sound back end, the board's clock stopped
  right after Start so that no tick depends on the time taken; Qt's font cache is still purged on a
  timer, which leaves the count varying by about 0.2 % between runs.
"""


def render(rows, machine, results_dir=""):
    other = against_rows(rows)
    side = []
    other_vmhwm = None
    if other:
        o_table, o_verdicts, o_notes, o_figs = build(other, machine, results_dir, program_tag="against")
        other_vmhwm = o_figs.get("_vmhwm_kb")
    table, verdicts, notes, figs = build([r for r in rows if not is_against(r)], machine, results_dir,
                                         against_vmhwm_kb=other_vmhwm)
    if other:
        side = [f"### Side by side with {machine.get('against', 'the other commit')}, measured in the same run",
                "", f"| Figure | {machine['measured']} | {machine.get('against', 'other')} |", "|---|---|---|"]
        for key in figs:
            if not key.startswith("_") and key in o_figs:
                side.append(f"| {key} | {figs[key]} | {o_figs[key]} |")
        for key in verdicts:
            if key in o_verdicts:
                side.append(f"| goal: {key} | {'met' if verdicts[key][0] else 'missed'} | "
                            f"{'met' if o_verdicts[key][0] else 'missed'} ({o_verdicts[key][1]}) |")
        side += ["", f"Notes on {machine.get('against', 'the other commit')}:", ""]
        side += [f"- {n}" for n in o_notes] + [""]
    mem_gib = machine["memory_kb"] / 1024 / 1024
    head = [
        "## Results",
        "",
        f"Measured {machine['date']} on {machine['measured']}"
        + (" — **quick run: few samples, for trying the bench only**" if machine.get("quick") else "") + ".",
        "",
        f"Machine: {machine['nproc']} × {machine['cpu']}, {mem_gib:.1f} GiB memory, {machine['kernel']}, "
        f"Qt {machine['qt']}. Load average before / after: {machine['load_before']} / {machine['load_after']}. "
        f"Hardware performance counters: {'available' if machine.get('perf_hardware_counters') else 'not available'}.",
        "",
        table.text(),
        "",
        "Goals:",
        "",
        *[f"- {k}: **{'met' if ok else 'missed'}** ({detail})." for k, (ok, detail) in verdicts.items()],
        "",
    ]
    if notes:
        head += [f"- {n}" for n in notes] + [""]
    head += side
    return "\n".join(head) + "\n" + HOW.replace("{gap}", str(machine.get("xcb_gap_ms", 0)))


def write_doc(path, body):
    block = f"{BEGIN}\n\n{body}\n{END}\n"
    if os.path.exists(path):
        with open(path) as f:
            text = f.read()
        if BEGIN in text and END in text:
            before = text[: text.index(BEGIN)]
            after = text[text.index(END) + len(END):].lstrip("\n")
            text = before + block + ("\n" + after if after else "")
        else:
            text = text.rstrip("\n") + "\n\n" + block
    else:
        text = ("# Performance\n\n"
                "The program's figures next to a bare Qt window's, written by `bench/run.sh`.\n\n" + block)
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results")
    parser.add_argument("--doc")
    args = parser.parse_args()
    rows, machine = load(args.results)
    body = render(rows, machine, args.results)
    print(body)
    if args.doc:
        write_doc(args.doc, body)
        print(f"written to {args.doc}", file=sys.stderr)


if __name__ == "__main__":
    main()
