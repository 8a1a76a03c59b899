#!/usr/bin/python3
"""How often the menus open by keys at the first try under the real Orca.

Starts its own D-Bus session bus, AT-SPI bus, speech-dispatcher and Orca (as
orca_game.py does), then starts the real program STARTS times on the X
display of the test command (DISPLAY, with its window manager), each time
waiting through the splash for the main window, and tries as a blind player
does: Alt, then Right, each key through the X server (xdotool, XTEST); the
try worked if the menu bar then has Options selected (read through AT-SPI)
and Orca said so. Between tries Escape twice; up to TRIES tries a start. A
try is given the keys only once Orca has been quiet for a moment, as a
player waits for speech.

Prints each start's tries and what Orca said, and the first-try rate; with
--require N fails unless at least N starts worked at the first try.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import orca_game  # noqa: E402  (Orca's log, speech-dispatcher, the launcher)
import screenreader  # noqa: E402
from screenreader import CheckFailed, check, log  # noqa: E402


def measure(args, session, env, orca_log):
    orca_log.wait_said("Screen reader on.", 0, 60, "Orca starting")
    results = []
    for start in range(args.starts):
        program, app = screenreader.start_to_main_window(session, args.program, env)
        tries = []
        try:
            for attempt in range(args.tries):
                worked, heard, selected = orca_game.menus_first_try(env, app, orca_log)
                tries.append((worked, heard, selected))
                if worked:
                    break
                orca_game.close_menus(env, orca_log)
        finally:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(10)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait(5)
        first = tries[0][0]
        results.append(first)
        which = next((i + 1 for i, (w, _, _) in enumerate(tries) if w), None)
        log(f"start {start + 1}: {'first try' if first else f'worked at try {which}' if which else 'never'};"
            f" first try heard {tries[0][1]}, selected {tries[0][2]}")
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--starts", type=int, default=20)
    parser.add_argument("--tries", type=int, default=8)
    parser.add_argument("--require", type=int, help="fail unless this many starts work at the first try")
    parser.add_argument("--logs", help="folder to keep Orca's debug log and the program's output in")
    args = parser.parse_args()
    if not screenreader.ready_to_run("speech-dispatcher", "orca"):
        return 1
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    warnings.filterwarnings("ignore", category=DeprecationWarning)

    work = tempfile.mkdtemp(prefix="quillmere-orca-menus-")
    session = screenreader.Session(work)
    env = orca_game.private_environment(work)
    orca_log = orca_game.OrcaLog(os.path.join(work, "orca-debug.log"))
    try:
        screenreader.start_buses(session, env)
        orca_game.start_speech(session, env)
        session.start("orca", ["/usr/bin/python3", orca_game.ORCA, os.path.join(work, "orca-settings"),
                               orca_log.path], env)
        results = measure(args, session, env, orca_log)
        log(f"First try: {sum(results)} of {len(results)} starts")
        if args.require is not None:
            check(sum(results) >= args.require, f"the menus opened at the first try in {sum(results)} of"
                                                f" {len(results)} starts, fewer than {args.require}")
        return 0
    except CheckFailed as failure:
        log(f"FAIL: {failure}")
        return 1
    finally:
        session.stop()
        if args.logs:
            os.makedirs(args.logs, exist_ok=True)
            for name in os.listdir(work):
                if name.endswith(".log"):
                    shutil.copy(os.path.join(work, name), args.logs)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
