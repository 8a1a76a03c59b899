#!/usr/bin/python3
"""The game plays on when the accessibility bus freezes.

Starts a private D-Bus session bus and AT-SPI bus, and the real program on
the X display of the test command (DISPLAY) with Qt's accessibility bridge
on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON, as when a screen reader runs, so that
everything the program says to one is sent). Opens the Easy board and starts
a game by keys, then stops the accessibility bus's daemon (SIGSTOP) and plays
by real clicks through the X server: a first pick, a miss, and, once its
pause is over, another pick. That card must show its face within a second of
the click (read from the screen: a card back is mostly red), and the program
must end within two seconds of Quit (F5). The daemon is let go (SIGCONT) at
the end. Nothing here reads the program through the bus once it is frozen.

Needs Debian's at-spi2-core, dbus-daemon, python3-pyatspi, xdotool and
imagemagick; run it with Debian's own python3.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import screenreader  # noqa: E402
from screenreader import CheckFailed, check, log  # noqa: E402
import e2e_support  # noqa: E402  (screen grabs)

# The longest a click may wait for its answer, and the end for Quit, in seconds.
ANSWER_WITHIN = 1.0
EXIT_WITHIN = 2.0


def children(pid):
    """The process ids whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def command_of(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return f.read().replace(b"\0", b" ").decode(errors="replace")


def red_share(box):
    """How much of the screen rectangle `box` (x, y, w, h) is card-back red."""
    image = e2e_support.grab(box)
    return image.count(e2e_support.is_red) / (image.w * image.h)


def xdotool(env, *arguments):
    subprocess.run(["xdotool", *arguments], env=env, check=True, stdout=subprocess.DEVNULL)


def click(env, box):
    xdotool(env, "mousemove", "--sync", str(box[0] + box[2] // 2), str(box[1] + box[3] // 2))
    t = time.monotonic()
    xdotool(env, "click", "1")
    return t


def wait_face_up(box, since, seconds, what):
    """Seconds from `since` until the card at `box` shows a face; fails after `seconds`."""
    while True:
        if red_share(box) < 0.3:
            return time.monotonic() - since
        if time.monotonic() - since > seconds:
            raise CheckFailed(f"{what}: the card still shows its back {time.monotonic() - since:.2f} s after the click")
        time.sleep(0.02)


def run(args, session, env):
    Atspi = screenreader.Atspi
    with open(args.design, encoding="utf-8") as f:
        easy = next(board for board in json.load(f)["boards"] if board["level"] == "Easy")
    dealt = subprocess.run([args.dealer], input="easy\n", capture_output=True, text=True, check=True).stdout.split()
    faces = [easy["faces"][int(face)] for face in dealt]
    # Three cards of faces with little red in them (a face-up card is told
    # from the back by its red), the first two of different faces.
    plain = [c for c, face in enumerate(faces) if face in ("side-view frog", "smiley", "hamburger", "basset hound")]
    a = plain[0]
    b = next(c for c in plain if faces[c] != faces[a])
    c = next(x for x in plain if faces[x] not in (faces[a], faces[b]))

    program, app = screenreader.start_to_main_window(session, args.program, env)
    xdotool(env, "key", "F2")
    board = screenreader.wait_for(lambda: screenreader.find(app, Atspi.Role.FRAME, "Easy board"), 10,
                                  "F2 opened no 'Easy board'")
    boxes = {}
    for accessible in screenreader.descendants(board):
        name = screenreader.fresh_name(accessible)
        if accessible.get_role() == Atspi.Role.PUSH_BUTTON and name.startswith("row "):
            row, column = int(name[4]), int(name[14])
            e = accessible.get_extents(Atspi.CoordType.SCREEN)
            boxes[(row - 1) * 4 + column - 1] = (e.x + 8, e.y + 8, e.width - 16, e.height - 16)
    check(sorted(boxes) == list(range(16)), f"the board's cards are {sorted(boxes)}")
    xdotool(env, "key", "space")  # Start, which has the focus
    e2e_support.wait_until(lambda: red_share(boxes[a]) > 0.6, 5)
    check(red_share(boxes[a]) > 0.6, "Start dealt no card backs")

    launcher = dict(session.processes)["at-spi-bus-launcher"]
    daemons = [pid for pid in children(launcher.pid) if "dbus-daemon" in command_of(pid)]
    check(len(daemons) == 1, f"the AT-SPI bus launcher has the daemons {daemons}")
    daemon = daemons[0]
    os.kill(daemon, signal.SIGSTOP)
    log(f"the accessibility bus's daemon ({daemon}) is stopped")
    try:
        time.sleep(0.5)
        log(f"first pick {a} answered in {wait_face_up(boxes[a], click(env, boxes[a]), ANSWER_WITHIN, 'first pick'):.3f} s")
        t = click(env, boxes[b])
        log(f"the miss {b} answered in {wait_face_up(boxes[b], t, ANSWER_WITHIN, 'second pick, a miss'):.3f} s")
        # The pause is one second from the pick; the next click comes after it.
        while time.monotonic() - t < 1.3:
            time.sleep(0.02)
        answered = wait_face_up(boxes[c], click(env, boxes[c]), ANSWER_WITHIN, "the pick after the miss")
        log(f"the pick after the miss ({c}) answered in {answered:.3f} s")
        quit_at = time.monotonic()
        xdotool(env, "key", "F5")
        try:
            program.wait(EXIT_WITHIN)
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"the program had not ended {EXIT_WITHIN} s after Quit")
        log(f"Quit ended the program in {time.monotonic() - quit_at:.3f} s")
    finally:
        os.kill(daemon, signal.SIGCONT)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--dealer", required=True, help="the e2e_dealer helper: the face id of each dealt card")
    parser.add_argument("--design", required=True, help="the design tables: each level's face names")
    args = parser.parse_args()
    if not screenreader.ready_to_run("import"):
        return 1
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    work = tempfile.mkdtemp(prefix="quillmere-frozenbus-")
    session = screenreader.Session(work)
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    for name, variable in (("home", "HOME"), ("runtime", "XDG_RUNTIME_DIR")):
        env[variable] = os.path.join(work, name)
        os.mkdir(env[variable], 0o700)
    try:
        screenreader.start_buses(session, env)
        run(args, session, env)
        log("PASS: with the accessibility bus frozen the game answers its clicks and ends promptly")
        return 0
    except CheckFailed as failure:
        log(f"FAIL: {failure}")
        log(session.log_tail("quillmere"))
        return 1
    finally:
        session.stop()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    sys.exit(main())
