#!/usr/bin/env python3
"""Takes the README's screenshot, docs/screenshot.png: the real program on the
display of a headless session (scripts/headless-session.sh), a Hard game
played to the end with the end-to-end suite's steps, the win dialog in front;
the screen is read with `import -window root` and cut to the main window's
top-left part that holds the board and the dialog.

    source scripts/headless-session.sh; w=$(mktemp -d); headless_session_start $w
    export QUILLMERE_TEST_SOUND_SERVER=1
    tools/screenshot/screenshot.py --program build/debug/quillmere \\
        --dealer build/debug/tests/e2e/e2e_dealer --design build/debug/design-tables.json \\
        --shots build/debug/screenshot-shots --out docs/screenshot.png
    headless_session_stop
"""

import argparse
import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

import e2e_suite  # noqa: E402
from e2e_support import BOARDS, Suite, check, load_design, wininfo  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("program", "dealer", "design", "shots", "out"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    load_design(args.design)
    suite = Suite(args)

    def cleared_hard_board(s):
        app = s.fresh_app("screenshot")
        s.wait_main_window(app)
        wid = e2e_suite.win_game(s, "hard", route="F2")[0]
        dialog = wininfo(wid)
        cards = s.app.layout.card_area("hard")
        buttons = [s.app.layout.rect(BOARDS["hard"][b]) for b in ("cmdNew", "cmdExit")]
        # Everything from the frame's top-left corner to the right and bottom
        # edges of the cards, the board's buttons and the dialog, with a margin.
        right = max([cards[0] + cards[2], dialog["x"] + dialog["w"]] + [b[0] + b[2] for b in buttons]) + 24
        bottom = max([cards[1] + cards[3], dialog["y"] + dialog["h"]] + [b[1] + b[3] for b in buttons]) + 16
        full = os.path.join(args.shots, "screen.png")
        subprocess.run(["import", "-window", "root", full], check=True)
        subprocess.run(["convert", full, "-crop", f"{right}x{bottom}+0+0", "+repage", args.out], check=True)
        check(os.path.getsize(args.out) > 0, "no screenshot written")
        s.log(f"screenshot {right} x {bottom} written to {args.out}")

    return 0 if suite.run([(cleared_hard_board, "A cleared Hard board with the win dialog")]) else 1


if __name__ == "__main__":
    sys.exit(main())
