#!/usr/bin/python3
"""Plays whole Easy games by ear, through the real Orca screen reader.

Starts a private D-Bus session bus and AT-SPI bus, speech-dispatcher (with its
espeak-ng voice, into the sound server the test command provides, if any),
Orca with a settings folder and home of its own and its debug log written line
by line, and the real program on the X display of the test command (DISPLAY).
Then it plays as a blind player would: F2 and Start, then card picks by mouse
clicks at the cards' places and by the cards' press action (what Orca's own
activate command uses), knowing from the dealt layout only where the pairs
lie, never reading the screen. Everything is checked in what Orca says, the
`SPEECH OUTPUT:` lines of its debug log:

  * a first pick is spoken with its place and face, "row 2, column 3,
    reindeer"; a match with the outcome and the guesses, "row 2, column 4,
    reindeer. Match. Guesses 2";
  * a miss during its one-second pause, while both faces are up, picked by
    mouse or by the press action: "notification row 1, column 2, ladybird.
    No match. Guesses 1.", and after the pause "row 2, column 3 and row 1,
    column 2 turned face down";
  * "Excellent!  Great Memory!" is spoken at the win, and again when the win
    dialog comes back after a second game;
  * no utterance at any moment names a face that no card shows face up.

The texts are quoted in Orca 43's words; orca_versions.py has Orca 48's.

Needs Debian's orca, speech-dispatcher, speech-dispatcher-espeak-ng,
at-spi2-core, dbus-daemon, python3-pyatspi and xdotool; run it with Debian's
own python3.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import orca_versions  # noqa: E402  (what this Orca says, in its words)
import screenreader  # noqa: E402  (the buses and the AT-SPI helpers)
from screenreader import CheckFailed, check, log  # noqa: E402

ORCA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "orca_linebuffered.py")
WIN_TEXT = "Excellent!  Great Memory!"
SPLASH_SECONDS = 16

Atspi = None


def seconds_of_day(t):
    """Seconds since local midnight of a time.time() value, as Orca stamps its log."""
    tm = time.localtime(t)
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec + (t % 1)


def position(card):
    row, column = divmod(card, 4)
    return f"row {row + 1}, column {column + 1}"


# --------------------------------------------------------------------------
# Orca's debug log


class OrcaLog:
    """Orca's debug file, read as it grows."""

    STAMP = r"^(\d\d):(\d\d):(\d\d\.\d+) - "
    SPOKEN = re.compile(STAMP + r"SPEECH OUTPUT: '(.*)'(?: ?\{.*\})?\s*$")

    def __init__(self, path):
        self.path = path

    def text(self):
        try:
            with open(self.path, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def _stamped(self, pattern):
        found = []
        for line in self.text().splitlines():
            m = pattern.match(line)
            if m:
                found.append((int(m[1]) * 3600 + int(m[2]) * 60 + float(m[3]), m[4]))
        return found

    def utterances(self):
        """[(seconds of day, text)] of everything Orca has said."""
        return self._stamped(self.SPOKEN)

    def wait_said(self, wanted, since, seconds, what):
        """The first utterance after `since` (seconds of day) equal to `wanted`; fails after `seconds`."""
        end = time.monotonic() + seconds
        while True:
            for t, text in self.utterances():
                if t >= since and text == wanted:
                    return t
            if time.monotonic() > end:
                heard = [text for t, text in self.utterances() if t >= since]
                raise CheckFailed(f"Orca did not say {wanted!r} ({what}); it said {heard}")
            time.sleep(0.05)

    def wait_said_any(self, wanted, since, seconds, what):
        """(utterances, seconds of day of the last) of the first of `wanted`, each a list
        of utterances said one after the other, that Orca says after `since`."""
        end = time.monotonic() + seconds
        while True:
            said = [(t, text) for t, text in self.utterances() if t >= since]
            for i in range(len(said)):
                for sequence in wanted:
                    if [text for _, text in said[i:i + len(sequence)]] == sequence:
                        return sequence, said[i + len(sequence) - 1][0]
            if time.monotonic() > end:
                heard = [text for t, text in self.utterances() if t >= since]
                raise CheckFailed(f"Orca said none of {list(wanted)} ({what}); it said {heard}")
            time.sleep(0.05)

    def wait_quiet(self, quiet, seconds):
        """Waits until the log has not grown for `quiet` seconds (Orca is idle)."""
        end = time.monotonic() + seconds
        size, since = -1, time.monotonic()
        while time.monotonic() < end:
            now = os.path.getsize(self.path)
            if now != size:
                size, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return
            time.sleep(0.02)


# --------------------------------------------------------------------------
# The player


class Player:
    # How long after the second pick of a miss both faces surely still show:
    # the pause is one second from when the program takes the pick, a little
    # after the click.
    FACES_UP = 0.95

    def __init__(self, orca_log, env, cards, faces):
        self.log = orca_log
        self.env = env
        self.cards = cards        # card index -> accessible
        self.faces = faces        # card index -> face name
        self.up = []              # [face, since, until or None] while a card shows it
        self.guesses = 0
        self.first = None
        self.turns = []           # what was said for each turn, for the report
        self.pid = None           # the program's process
        self.last_pick = None     # when the last card was picked (seconds of day)

    def program_cpu(self):
        """CPU seconds the program's threads have run so far (for the log)."""
        total = 0
        for task in os.listdir(f"/proc/{self.pid}/task"):
            with open(f"/proc/{self.pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        return total / 1e9

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.env, check=True, stdout=subprocess.DEVNULL)

    def mouse_pick(self, card):
        box = self.cards[card].get_extents(Atspi.CoordType.SCREEN)
        self.xdotool("mousemove", "--sync", str(box.x + box.width // 2), str(box.y + box.height // 2))
        t = seconds_of_day(time.time())
        self.xdotool("click", "1")
        return t

    def press_pick(self, card):
        accessible = self.cards[card]
        names = [Atspi.Action.get_action_name(accessible, i) for i in range(Atspi.Action.get_n_actions(accessible))]
        check(names == ["Press"], f"card {card} offers the actions {names}, not just Press")
        t = seconds_of_day(time.time())
        check(Atspi.Action.do_action(accessible, 0), f"the press action on card {card} failed")
        return t

    def pick(self, card, how):
        # As a player by ear picks: once Orca has done with the last pick
        # (what it still asks the program about would otherwise wait out
        # the pause of a miss, and the miss with it).
        self.log.wait_quiet(0.25, 5)
        cpu = self.program_cpu()
        t = self.mouse_pick(card) if how == "mouse" else self.press_pick(card)
        self.last_pick = t
        face = self.faces[card]
        self.up.append([face, t, None])
        said = f"{position(card)}, {face}"
        if self.first is None:
            at = self.log.wait_said(said, t, 10, f"first pick of card {card} by {how}")
            self.first = (card, t)
            self.turns.append((f"first pick by {how}", [f"{said!r} {at - t:.3f} s"]))
            return
        first, _ = self.first
        self.first = None
        self.guesses += 1
        if self.faces[first] == face:
            said += f". Match. Guesses {self.guesses}"
            at = self.log.wait_said(said, t, 10, f"match with card {card} by {how}")
            self.turns.append((f"match by {how}", [f"{said!r} {at - t:.3f} s"]))
            return
        # The miss is told at once: the program pauses for a second from the
        # pick, handling nothing but a screen reader's questions, and a thread
        # of its own shows it as a notification. Orca must hear it, face and
        # all, while both faces are up, however the card was picked (a mouse
        # click makes Orca ask the program about the window under the mouse
        # first). Said after the pause, the notification would name no face.
        said = orca_versions.notification(f"{position(card)}, {face}. No match. Guesses {self.guesses}")
        later = orca_versions.notification(f"{position(card)}. No match. Guesses {self.guesses}")
        spoken = self.log.wait_said_any((said, later), t, 10, f"miss with card {card} by {how}")
        heard, at = spoken
        check(heard == said and at - t < self.FACES_UP,
              f"the miss by {how} was spoken as {heard!r} {at - t:.3f} s after the pick,"
              " not with its face while it was up")
        back = f"{position(first)} and {position(card)} turned face down"
        down = self.log.wait_said(back, t, 10, f"the missed pair turning back, card {card} by {how}")
        cpu = self.program_cpu() - cpu
        check(down - t >= 0.95, f"the pair was said to turn back {down - t:.3f} s after the pick, inside its pause")
        # Both faces count as up only while the pause surely lasts: a face
        # named later would give a face-down card away.
        for entry in self.up[-2:]:
            entry[2] = t + self.FACES_UP
        self.turns.append(("miss by " + how, [f"{heard!r} {at - t:.3f} s", f"{back!r} {down - t:.3f} s"]))
        log(f"  miss by {how}: {heard!r} {at - t:.3f} s after the pick, turning back {down - t:.3f} s;"
            f" the program ran {cpu * 1000:.1f} ms of CPU from the pick to the turning back being spoken")

    def play(self, turns):
        for a, b, how in turns:
            self.pick(a, how)
            self.pick(b, how)

    def all_face_down(self, t):
        """Every card goes face down at `t` (a new deal)."""
        for entry in self.up:
            if entry[2] is None:
                entry[2] = t

    def check_nothing_given_away(self, since):
        """No utterance after `since` names a face that no card showed face up then."""
        names = sorted(set(self.faces.values()), key=len, reverse=True)
        for t, text in self.log.utterances():
            if t < since:
                continue
            for face in names:
                if re.search(r"\b" + re.escape(face) + r"\b", text, re.IGNORECASE):
                    showing = any(f == face and start <= t and (until is None or t <= until)
                                  for f, start, until in self.up)
                    check(showing, f"Orca said {text!r} at {t:.3f}, when no card showed a {face}")


# --------------------------------------------------------------------------
# Setting up


def start_speech(session, env):
    """speech-dispatcher for the session, on its default socket in XDG_RUNTIME_DIR."""
    session.start("speech-dispatcher", ["speech-dispatcher", "--run-single", "--timeout", "0",
                                        "--log-dir", session.work], env)
    socket = os.path.join(env["XDG_RUNTIME_DIR"], "speech-dispatcher", "speechd.sock")
    end = time.monotonic() + 10
    while not os.path.exists(socket):
        check(time.monotonic() < end, "speech-dispatcher made no socket:\n" + session.log_tail("speech-dispatcher"))
        time.sleep(0.1)


def board_cards(app):
    board = screenreader.wait_for(lambda: screenreader.find(app, Atspi.Role.FRAME, "Easy board"), 10,
                                  "F2 opened no 'Easy board'")
    cards = {}
    for accessible in screenreader.descendants(board):
        m = re.match(r"row (\d), column (\d), ", screenreader.fresh_name(accessible))
        if accessible.get_role() == Atspi.Role.PUSH_BUTTON and m:
            cards[(int(m[1]) - 1) * 4 + int(m[2]) - 1] = accessible
    check(sorted(cards) == list(range(16)), f"the Easy board's cards are {sorted(cards)}")
    return board, cards


def press_button(root, name):
    button = screenreader.wait_for(lambda: screenreader.find(root, Atspi.Role.PUSH_BUTTON, name), 10,
                                   f"no button {name!r}")
    check(Atspi.Action.do_action(button, 0), f"pressing {name!r} failed")


def layout_turns(faces, mouse_misses=1, press_misses=1):
    """The turns of a game: first misses (one pick of each of two pairs), then every pair."""
    where = {}
    for card, face in enumerate(faces):
        where.setdefault(face, []).append(card)
    pairs = sorted(where.values())
    turns = []
    for i in range(mouse_misses + press_misses):
        turns.append((pairs[2 * i][0], pairs[2 * i + 1][0], "mouse" if i < mouse_misses else "press"))
    for i, (a, b) in enumerate(pairs):
        turns.append((a, b, "press" if i % 3 == 2 else "mouse"))
    return turns


def run(args, session, env, orca_log):
    global Atspi
    Atspi = screenreader.Atspi
    with open(args.design, encoding="utf-8") as f:
        easy = next(board for board in json.load(f)["boards"] if board["level"] == "Easy")
    dealer = subprocess.Popen([args.dealer], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def deal():
        """What each card of the next deal shows, by card."""
        dealer.stdin.write("easy\n")
        dealer.stdin.flush()
        return {card: easy["faces"][int(face)] for card, face in enumerate(dealer.stdout.readline().split())}

    try:
        orca_log.wait_said("Screen reader on.", 0, 60, "Orca starting")
        log("Orca is on")
        program = session.start("quillmere", [args.program], env, cwd=session.work)
        app = screenreader.wait_for(lambda: screenreader.program_application(program.pid), 20,
                                    "the program never showed up on the AT-SPI bus:\n" + session.log_tail("quillmere"))
        screenreader.wait_for(lambda: screenreader.find(app, Atspi.Role.PUSH_BUTTON, "Click Here to Play"),
                              SPLASH_SECONDS + 30, "the main window never appeared")
        windows = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quillmere$"],
                                 env=env, capture_output=True, text=True, timeout=30).stdout.split()
        check(windows, "xdotool finds no visible window titled Quillmere")
        player = Player(orca_log, env, {}, {})
        player.pid = program.pid
        player.xdotool("windowactivate", "--sync", windows[0])
        start = seconds_of_day(time.time())
        player.xdotool("key", "--clearmodifiers", "F2")
        board, player.cards = board_cards(app)
        orca_log.wait_said(orca_versions.focused_button("Start"), start, 10, "the board opening with Start focused")
        player.xdotool("key", "--clearmodifiers", "space")
        orca_log.wait_said(orca_versions.focused_button("Stop"), start, 10, "Start pressed")
        game_start = seconds_of_day(time.time())

        player.faces = deal()
        log(f"first deal: {player.faces}")
        player.play(layout_turns([player.faces[c] for c in range(16)], mouse_misses=2, press_misses=1))
        win = orca_log.wait_said(WIN_TEXT, game_start, 15, "the win")
        win_after = win - player.last_pick
        log(f"the win is spoken, {player.guesses} guesses")
        first_game_turns = list(player.turns)

        # Back to the board, a second game, and the win dialog comes back.
        dialog = screenreader.wait_for(lambda: screenreader.find(app, Atspi.Role.ALERT, WIN_TEXT), 10,
                                       "no win dialog on the AT-SPI bus")
        press_button(dialog, "Play Another Game")
        orca_log.wait_quiet(0.5, 10)
        player.all_face_down(seconds_of_day(time.time()))
        press_button(board, "Start")
        orca_log.wait_said(orca_versions.focused_button("Stop"), win, 10, "Start pressed for the second game")
        player.faces, player.guesses = deal(), 0
        log(f"second deal: {player.faces}")
        second_start = seconds_of_day(time.time())
        player.play(layout_turns([player.faces[c] for c in range(16)], mouse_misses=1, press_misses=0))
        orca_log.wait_said(WIN_TEXT, second_start, 15, "the second win, the dialog coming back")
        log("the second win is spoken too")
        orca_log.wait_quiet(1.0, 10)
        player.check_nothing_given_away(start)
        return first_game_turns, win_after
    finally:
        dealer.stdin.close()
        dealer.wait(5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--dealer", required=True, help="the e2e_dealer helper: the face id of each dealt card")
    parser.add_argument("--design", required=True, help="the design tables: each level's face names")
    parser.add_argument("--logs", required=True, help="folder for Orca's debug log and the transcript")
    args = parser.parse_args()

    if not screenreader.ready_to_run("speech-dispatcher", "orca"):
        return 1
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    # Debian 12's bindings call get_action_name deprecated; it is the one there is.
    warnings.filterwarnings("ignore", category=DeprecationWarning)

    os.makedirs(args.logs, exist_ok=True)
    work = tempfile.mkdtemp(prefix="quillmere-orca-")
    session = screenreader.Session(work)
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    # The sound server of the test command, if any, stays reachable.
    pulse = os.path.join(env.get("XDG_RUNTIME_DIR", ""), "pulse", "native")
    if env.get("XDG_RUNTIME_DIR") and os.path.exists(pulse):
        env["PULSE_SERVER"] = "unix:" + pulse
    # Orca, speech-dispatcher and the buses keep their settings and sockets here.
    for name, variable in (("home", "HOME"), ("config", "XDG_CONFIG_HOME"), ("data", "XDG_DATA_HOME"),
                           ("cache", "XDG_CACHE_HOME"), ("runtime", "XDG_RUNTIME_DIR")):
        env[variable] = os.path.join(work, name)
        os.mkdir(env[variable], 0o700)
    prefs = os.path.join(work, "orca-settings")
    os.mkdir(prefs)
    orca_log = OrcaLog(os.path.join(work, "orca-debug.log"))
    transcript = os.path.join(args.logs, "spoken.txt")
    try:
        screenreader.start_buses(session, env)
        start_speech(session, env)
        session.start("orca", ["/usr/bin/python3", ORCA, prefs, orca_log.path], env)
        turns, win_after = run(args, session, env, orca_log)
        log("One turn of each kind, as Orca said it, with its time after the pick:")
        for kind in ("first pick by mouse", "match by mouse", "miss by mouse", "first pick by press", "match by press",
                     "miss by press"):
            said = next(s for k, s in turns if k == kind)
            log(f"  {kind}: " + " / ".join(said))
        log(f"  win: {WIN_TEXT!r} {win_after:.3f} s after the last pick")
        log("PASS: a whole game is heard through Orca, nothing face down given away")
        return 0
    except CheckFailed as failure:
        log(f"FAIL: {failure}")
        return 1
    finally:
        with open(transcript, "w") as f:
            f.writelines(f"{t:.3f} {text}\n" for t, text in orca_log.utterances())
        if os.path.exists(orca_log.path):
            shutil.copy(orca_log.path, os.path.join(args.logs, "orca-debug.log"))
        session.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
