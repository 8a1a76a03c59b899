#!/usr/bin/python3
"""Plays whole Easy games by ear, through the real Orca screen reader.

Starts a private D-Bus session bus and AT-SPI bus, speech-dispatcher (with its
espeak-ng voice, into the sound server the test command provides, if any),
Orca with a settings folder and home of its own and its debug log written line
by line, and the real program on the X display of the test command (DISPLAY).
Then it plays as a blind player would, everything through the X server
(xdotool): F2 and Start by keys, then

  * a whole game by keys alone: Down into the grid, the arrow keys, Home,
    End and their Ctrl forms to move, Space to turn a card over, choosing
    each card only from what Orca has said (the faces it named so far);
  * a whole game by real mouse clicks at the cards' places, knowing the
    dealt layout (from the dealer) only to choose where to click; the
    winning click is made while Orca is held up (stopped) for a second, as
    a loaded machine holds it up, so that it catches up with the click only
    once the win dialog is there;
  * Stop and Exit by keys.

Everything is checked in what Orca says, the `SPEECH OUTPUT:` lines of its
debug log, and in what it did, its other lines:

  * each focused card is spoken fresh as it now is, "row 2, column 3, face
    down", or its face once it is up;
  * a first pick with its place and face, a match with the outcome and the
    guesses, a miss with its face while both faces are up (within the
    one-second pause), "row 1, column 2, ladybird. No match. Guesses 1", and
    after the pause "row 2, column 3 and row 1, column 2 turned face down";
  * no utterance is cut off between a miss's announcement and the turn back
    (Orca's "Interrupting presentation" there fails the test);
  * every pick spoken is one the player made (no click or key of Orca's own
    turns a card);
  * Start ("New game, 16 cards face down"), Stop ("Game stopped") and the
    caption of the button under the focus are spoken, the win dialog's text
    exactly once per win, and after Exit the focus is on a control with a
    name;
  * no utterance at any moment names a face that no card shows face up.

It logs the keys and seconds each keyboard pick took, and every utterance of
the keyboard game.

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
        """(text, seconds of day) of the first utterance after `since` that is one of `wanted`."""
        end = time.monotonic() + seconds
        while True:
            for t, text in self.utterances():
                if t >= since and text in wanted:
                    return text, t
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
# What Orca's versions say


class Wording:
    """How Orca puts what the program hands it, beside orca_versions: Orca 43
    (Debian 12) follows a focused button's name with "push button", Orca 48
    with "button"; its debug log marks a stop of speech with "Interrupting
    presentation" (checked in 43)."""

    ROLES = ("push button", "button")
    INTERRUPT = re.compile(OrcaLog.STAMP + r".*Interrupting presentation")

    @classmethod
    def focus_reading(cls, text):
        """The name read for a focused control, or None if `text` is not one:
        "row 1, column 2, face down push button" -> "row 1, column 2, face down"."""
        for role in cls.ROLES:
            if text.endswith(" " + role) or text.endswith(" " + role + "."):
                return text[: text.rindex(" " + role)]
        return None


def interrupts(orca_log):
    """Seconds of day of every "Interrupting presentation" in Orca's log."""
    found = []
    for line in orca_log.text().splitlines():
        m = Wording.INTERRUPT.match(line)
        if m:
            found.append(int(m[1]) * 3600 + int(m[2]) * 60 + float(m[3]))
    return found


PICK_NEWS = re.compile(r"^(row \d, column \d), ([^.]+?)(?:\. (Match|No match)\. Guesses (\d+))?\.?$")


def pick_news(text):
    """(place, face, outcome or None, guesses or None) of what the program
    says of a pick; None for anything else (a focused card's reading ends
    with its role)."""
    if Wording.focus_reading(text) is not None:
        return None
    m = PICK_NEWS.match(text)
    if not m or m[2] in ("face down", "no card"):
        return None
    return m[1], m[2], m[3], int(m[4]) if m[4] else None


# --------------------------------------------------------------------------
# The player


def cell(card):
    return divmod(card, 4)


class Player:
    # How long after the second pick of a miss both faces surely still show:
    # the pause is one second from when the program takes the pick, a little
    # after the key or click.
    FACES_UP = 0.95

    def __init__(self, orca_log, env):
        self.log = orca_log
        self.env = env
        self.cards = {}           # card index -> accessible (for the mouse game's places)
        self.faces = {}           # card index -> face name, from the dealer: for checking only
        self.up = []              # [face, since, until or None] while a card shows it
        self.guesses = 0
        self.first = None
        self.turns = []           # what was said for each turn, for the report
        self.picks = []           # (seconds of day, card) of every pick the player made
        self.last_pick = None
        # The keyboard game: where the focus is, and what each pick cost.
        self.focus = None
        self.pick_costs = []      # (keys, seconds) per keyboard pick
        self.last_heard = None
        self.shown = {}           # card index -> how it reads now, where not face down

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.env, check=True, stdout=subprocess.DEVNULL)

    def key(self, name):
        t = seconds_of_day(time.time())
        self.xdotool("key", "--clearmodifiers", name)
        return t

    # ---- what Orca says

    def wait_news(self, card, since, what):
        """The program's news of a pick of `card`: (text, seconds of day, parsed)."""
        end = time.monotonic() + 10
        while True:
            for t, text in self.log.utterances():
                if t >= since:
                    news = pick_news(text)
                    if news and news[0] == position(card):
                        return text, t, news
            if time.monotonic() > end:
                heard = [text for t, text in self.log.utterances() if t >= since]
                raise CheckFailed(f"Orca said nothing of the pick of card {card} ({what}); it said {heard}")
            time.sleep(0.02)

    def wait_focus(self, card, since):
        """What Orca read for `card` taking the focus after `since`."""
        end = time.monotonic() + 10
        while True:
            for t, text in self.log.utterances():
                reading = Wording.focus_reading(text) if t >= since else None
                if reading and reading.startswith(position(card) + ", "):
                    return reading[len(position(card)) + 2:], t
            if time.monotonic() > end:
                heard = [text for t, text in self.log.utterances() if t >= since]
                raise CheckFailed(f"Orca did not read card {card} as it took the focus; it said {heard}")
            time.sleep(0.02)

    # ---- a pick, however made

    def picked(self, card, t, how, keys=None):
        """Checks what Orca said of the pick of `card` made at `t`; returns the face it named."""
        self.picks.append((t, card))
        self.last_pick = t
        face = self.faces[card]
        self.up.append([face, t, None])
        text, at, (_, said_face, outcome, guesses) = self.wait_news(card, t, f"picked by {how}")
        check(said_face == face, f"Orca named card {card} a {said_face!r}; it shows a {face}")
        if self.first is None:
            check(outcome is None, f"a first pick was spoken as {text!r}")
            self.first = (card, t)
            self.shown[card] = face
            self.turns.append((f"first pick by {how}", [f"{text!r} {at - t:.3f} s"]))
            return face, at
        first, _ = self.first
        self.first = None
        self.guesses += 1
        check(guesses == self.guesses, f"{text!r}: the player made {self.guesses} guesses")
        if self.faces[first] == face:
            check(outcome == "Match", f"a match was spoken as {text!r}")
            self.shown[first] = self.shown[card] = f"{face}, matched"
            self.turns.append((f"match by {how}", [f"{text!r} {at - t:.3f} s"]))
            return face, at
        check(outcome == "No match", f"a miss was spoken as {text!r}")
        # Heard with its face while both faces are up, however the card was
        # picked (a mouse click reaches Orca late, through the registry).
        check(at - t < self.FACES_UP, f"the miss by {how} was spoken {at - t:.3f} s after the pick, after its pause")
        back = f"{position(first)} and {position(card)} turned face down"
        down = self.log.wait_said(back, t, 10, f"the missed pair turning back, card {card} by {how}")
        check(down - t >= 0.95, f"the pair was said to turn back {down - t:.3f} s after the pick, inside its pause")
        cut = [i for i in interrupts(self.log) if at <= i <= down]
        check(not cut, f"Orca interrupted what it was saying at {cut}, between the miss {text!r} ({at:.3f})"
                       f" and the turn back ({down:.3f})")
        for entry in self.up[-2:]:
            entry[2] = t + self.FACES_UP
        self.shown.pop(first, None)
        self.turns.append(("miss by " + how, [f"{text!r} {at - t:.3f} s", f"{back!r} {down - t:.3f} s"]))
        return face, down

    # ---- the mouse game

    def mouse_pick(self, card, reader=None):
        """A click on `card`; with `reader` (Orca's process) Orca is held for a
        second from just before the click, as a loaded machine holds it up."""
        # As a player by ear picks: once Orca has done with the last pick.
        self.log.wait_quiet(0.25, 5)
        box = self.cards[card].get_extents(Atspi.CoordType.SCREEN)
        self.xdotool("mousemove", "--sync", str(box.x + box.width // 2), str(box.y + box.height // 2))
        t = seconds_of_day(time.time())
        if reader:
            os.killpg(reader.pid, signal.SIGSTOP)
        try:
            self.xdotool("click", "1")
            if reader:
                time.sleep(1.0)
        finally:
            if reader:
                os.killpg(reader.pid, signal.SIGCONT)
        self.picked(card, t, "mouse")

    def play_mouse(self, turns, reader):
        """Plays `turns` by clicks, the winning one while Orca is held up."""
        for i, (a, b) in enumerate(turns):
            self.mouse_pick(a)
            self.mouse_pick(b, reader if i == len(turns) - 1 else None)

    # ---- the keyboard game

    @staticmethod
    def route(start, card):
        """The fewest keys from the focused card `start` to `card`."""
        (r0, c0), (r1, c1) = cell(start), cell(card)
        ways = []
        for prefix, (r, c) in (([], (r0, c0)), (["Home"], (r0, 0)), (["End"], (r0, 3)),
                               (["ctrl+Home"], (0, 0)), (["ctrl+End"], (3, 3))):
            keys = list(prefix)
            keys += ["Down"] * max(0, r1 - r) + ["Up"] * max(0, r - r1)
            keys += ["Right"] * max(0, c1 - c) + ["Left"] * max(0, c - c1)
            ways.append(keys)
        return min(ways, key=len)

    def key_pick(self, card, since):
        """Moves to `card` and turns it over by keys; `since` is when the
        player last heard the outcome of a pick. Returns the face Orca named."""
        keys = 0
        for name in self.route(self.focus, card):
            moved = self.move(name)
            reading, _ = self.wait_focus(moved, self.key(name))
            # Read as it is now, not as Orca last heard of it.
            check(reading == self.shown.get(moved, "face down"),
                  f"card {moved} read as {reading!r} taking the focus; it shows {self.shown.get(moved, 'face down')!r}")
            self.focus = moved
            keys += 1
        t = self.key("space")
        keys += 1
        face, heard = self.picked(card, t, "keys", keys)
        self.pick_costs.append((keys, heard - since))
        self.last_heard = heard
        return face

    def move(self, name):
        r, c = cell(self.focus)
        r, c = {"Home": (r, 0), "End": (r, 3), "ctrl+Home": (0, 0), "ctrl+End": (3, 3),
                "Down": (min(3, r + 1), c), "Up": (max(0, r - 1), c),
                "Right": (r, min(3, c + 1)), "Left": (r, max(0, c - 1))}[name]
        return r * 4 + c

    def play_by_ear(self, start_heard):
        """A whole game by keys, each card chosen from what Orca has said:
        a card whose pair it has named, else one it has not named yet."""
        known = {}      # card -> face Orca named
        matched = set()
        self.last_heard = start_heard
        while len(matched) < 16:
            unknown = [c for c in range(16) if c not in known and c not in matched]
            pairs = [(a, b) for a in known for b in known
                     if a < b and known[a] == known[b] and a not in matched and b not in matched]
            if pairs:
                a, b = pairs[0]
                self.key_pick(a, self.last_heard)
                self.key_pick(b, self.last_heard)
                matched |= {a, b}
                continue
            a = min(unknown, key=lambda c: len(self.route(self.focus, c)))
            known[a] = self.key_pick(a, self.last_heard)
            partner = [c for c in known if c != a and known[c] == known[a] and c not in matched]
            if partner:
                b = partner[0]
            else:
                b = min((c for c in unknown if c != a), key=lambda c: len(self.route(self.focus, c)))
            known[b] = self.key_pick(b, self.last_heard)
            if known[a] == known[b]:
                matched |= {a, b}

    # ---- checks over a whole game

    def all_face_down(self, t):
        """Every card goes face down at `t` (a new deal)."""
        self.shown = {}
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

    def check_only_own_picks(self, since, until):
        """Every pick the program spoke of between `since` and `until` is one the player made."""
        spoken = [(t, text) for t, text in self.log.utterances() if since <= t <= until and pick_news(text)]
        made = [(t, c) for t, c in self.picks if since <= t <= until]
        check(len(spoken) == len(made),
              f"Orca spoke of {len(spoken)} picks, the player made {len(made)}: {[text for _, text in spoken]}")


def start_speech(session, env):
    """speech-dispatcher for the session, on its default socket in XDG_RUNTIME_DIR."""
    session.start("speech-dispatcher", ["speech-dispatcher", "--run-single", "--timeout", "0",
                                        "--log-dir", session.work], env)
    socket = os.path.join(env["XDG_RUNTIME_DIR"], "speech-dispatcher", "speechd.sock")
    end = time.monotonic() + 10
    while not os.path.exists(socket):
        check(time.monotonic() < end, "speech-dispatcher made no socket:\n" + session.log_tail("speech-dispatcher"))
        time.sleep(0.1)


def menu_bar_selection(app):
    """The names of the menu bar's items that are selected, or None without a menu bar."""
    Atspi = screenreader.Atspi
    for accessible in screenreader.descendants(app):
        try:
            if accessible.get_role() != Atspi.Role.MENU_BAR:
                continue
            selected = []
            for i in range(accessible.get_child_count()):
                item = accessible.get_child_at_index(i)
                states = item.get_state_set()
                if states.contains(Atspi.StateType.SELECTED) or states.contains(Atspi.StateType.FOCUSED):
                    selected.append(screenreader.fresh_name(item))
            return selected
        except screenreader.GLib.Error:
            continue
    return None


def key(env, name):
    t = seconds_of_day(time.time())
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], env=env, check=True, stdout=subprocess.DEVNULL)
    return t


def said_since(orca_log, t):
    return [text for at, text in orca_log.utterances() if at >= t]


def menus_first_try(env, app, orca_log):
    """Alt, then Right, as a player gives them, each once Orca is quiet:
    (whether Options is then selected in the menu bar and Orca said so,
    what Orca said, the names of the selected menu bar items)."""
    orca_log.wait_quiet(0.5, 10)
    t = key(env, "alt")
    orca_log.wait_quiet(0.4, 3)
    key(env, "Right")
    orca_log.wait_quiet(0.4, 3)
    screenreader.pump(0.1)
    selected = menu_bar_selection(app) or []
    # A busy Orca may speak of it late: for a selection that is there, a few seconds.
    end = time.monotonic() + (5 if selected == ["Options"] else 0)
    while True:
        heard = said_since(orca_log, t)
        worked = selected == ["Options"] and any(text.startswith("Options") for text in heard)
        if worked or time.monotonic() > end:
            return worked, heard, selected
        time.sleep(0.05)


def close_menus(env, orca_log):
    for _ in range(2):
        key(env, "Escape")
        orca_log.wait_quiet(0.3, 3)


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


def layout_turns(faces, misses=2):
    """The mouse game's turns: first misses (one card of each of two pairs), then every pair."""
    where = {}
    for card, face in enumerate(faces):
        where.setdefault(face, []).append(card)
    pairs = sorted(where.values())
    turns = [(pairs[2 * i][0], pairs[2 * i + 1][0]) for i in range(misses)]
    return turns + [tuple(pair) for pair in pairs]


def wait_win(orca_log, since, what):
    """When the win dialog's text was spoken after `since`; fails if it is said twice."""
    end = time.monotonic() + 15
    while not any(t >= since and WIN_TEXT in text for t, text in orca_log.utterances()):
        check(time.monotonic() < end, f"Orca did not say {WIN_TEXT!r} ({what})")
        time.sleep(0.05)
    win = next(t for t, text in orca_log.utterances() if t >= since and WIN_TEXT in text)
    orca_log.wait_quiet(1.0, 10)
    times = [t for t, text in orca_log.utterances() if t >= since and WIN_TEXT in text]
    check(len(times) == 1, f"the win dialog's text was spoken {len(times)} times ({what})")
    return win


# An event of the win dialog as Orca's log has it: "for [alert | NAME] in
# [application | Quillmere] (DETAILS)" (Orca 43) or "for [alert: 'NAME'] in
# Quillmere (Qt 6.8.2) (DETAILS)" (Orca 48, which also folds runs of spaces).
ALERT_EVENT = re.compile(OrcaLog.STAMP + r"EVENT MANAGER: (\S+) for \[alert(?: \| |: ')[^\]]*\] in .* \((.*)\)\s*$")


def check_win_news_after_activation(orca_log, since, what):
    """The win dialog's name, sent as news, reaches Orca after the dialog's
    activation, not before: Orca moves to the dialog silently when it handles
    a mouse press (from the registry, which may be late) once the dialog is
    active, and then passes over the activation; news that came before such a
    press was for a window Orca was not on, and the win went unheard. After
    the activation the news is spoken in that case alone (where Orca read the
    alert, it has its name already). Read the same way in Orca 48's log."""
    activations, news = [], []
    for line in orca_log.text().splitlines():
        m = ALERT_EVENT.match(line)
        if not m:
            continue
        t = int(m[1]) * 3600 + int(m[2]) * 60 + float(m[3])
        if t < since:
            continue
        if m[4] == "window:activate":
            activations.append(t)
        elif m[4] == "object:property-change:accessible-name" and m[5].split() == ("0, 0, " + WIN_TEXT).split():
            news.append(t)
    check(activations, f"Orca's log shows no activation of the win dialog ({what})")
    early = [t for t in news if t < activations[0]]
    if early:
        raise CheckFailed(f"the win dialog's name came as news {activations[0] - early[0]:.3f} s before the"
                          f" dialog's activation ({what}): a mouse press Orca gets in between leaves the win unheard")
    check(any(t >= activations[0] for t in news), f"the win dialog's name never came as news ({what})")


def run(args, session, env, orca_log, orca):
    global Atspi
    Atspi = screenreader.Atspi
    with open(args.design, encoding="utf-8") as f:
        easy = next(board for board in json.load(f)["boards"] if board["level"] == "Easy")
    dealer = subprocess.Popen([args.dealer], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def deal():
        """What each card of the next deal shows, by card (for the checks and the mouse game)."""
        dealer.stdin.write("easy\n")
        dealer.stdin.flush()
        return {card: easy["faces"][int(face)] for card, face in enumerate(dealer.stdout.readline().split())}

    try:
        orca_log.wait_said("Screen reader on.", 0, 60, "Orca starting")
        log("Orca is on")
        program, app = screenreader.start_to_main_window(session, args.program, env)
        # The menus by keys, at the first try after the main window came up.
        worked, heard, selected = menus_first_try(env, app, orca_log)
        check(worked, f"Alt, then Right did not select Options in the menu bar at the first try: selected"
                      f" {selected}, Orca said {heard}")
        log(f"Alt, then Right at the first try: Orca said {heard}")
        close_menus(env, orca_log)
        player = Player(orca_log, env)
        start = seconds_of_day(time.time())

        # The keyboard game.
        player.key("F2")
        board, player.cards = board_cards(app)
        orca_log.wait_said(orca_versions.focused_button("Start"), start, 10, "the board opening with Start focused")
        t = player.key("space")
        orca_log.wait_said(orca_versions.focused_button("Stop"), t, 10, "Start pressed: the focus on Stop")
        heard = orca_log.wait_said("New game, 16 cards face down", t, 10, "Start pressed")
        player.faces = deal()
        log(f"first deal: {player.faces}")
        player.focus = 0
        reading, _ = player.wait_focus(0, player.key("Down"))
        check(reading == "face down", f"card 0 read as {reading!r} as the keyboard entered the grid")
        keys_start = seconds_of_day(time.time())
        player.play_by_ear(heard)
        win = wait_win(orca_log, keys_start, "the win of the keyboard game")
        check_win_news_after_activation(orca_log, keys_start, "the win of the keyboard game")
        log(f"the keyboard game is won, {player.guesses} guesses")
        # Up to now, Orca quiet: Orca 48 may say the last pair after the dialog.
        player.check_only_own_picks(keys_start, seconds_of_day(time.time()))
        key_game = [(t, text) for t, text in orca_log.utterances() if start <= t <= win]
        key_turns = list(player.turns)

        # The win dialog: Play Another Game by keys; the board's Start, which has the focus.
        t = player.key("Tab")
        orca_log.wait_said(orca_versions.focused_button("Play Another Game"), t, 10, "Tab in the win dialog")
        player.key("space")
        orca_log.wait_quiet(0.5, 10)
        player.all_face_down(seconds_of_day(time.time()))
        mouse_start = seconds_of_day(time.time())
        screenreader.wait_for(lambda: board.get_state_set().contains(Atspi.StateType.SHOWING), 10, "no board")
        press = screenreader.find(board, Atspi.Role.PUSH_BUTTON, "Start")
        box = press.get_extents(Atspi.CoordType.SCREEN)
        player.xdotool("mousemove", "--sync", str(box.x + box.width // 2), str(box.y + box.height // 2))
        player.xdotool("click", "1")
        orca_log.wait_said("New game, 16 cards face down", mouse_start, 10, "Start clicked")
        player.faces, player.guesses, player.turns = deal(), 0, []
        log(f"second deal: {player.faces}")
        player.play_mouse(layout_turns([player.faces[c] for c in range(16)]), orca)
        wait_win(orca_log, mouse_start, "the win of the mouse game")
        check_win_news_after_activation(orca_log, mouse_start, "the win of the mouse game")
        player.check_only_own_picks(mouse_start, seconds_of_day(time.time()))
        log("the mouse game is won")
        mouse_turns = list(player.turns)

        # Stop and Exit by keys: back to the board (a click on Play Another
        # Game: the dialog keeps its focus there), Start, Stop, Exit.
        dialog = screenreader.wait_for(lambda: screenreader.find(app, Atspi.Role.ALERT, WIN_TEXT), 10,
                                       "no win dialog on the AT-SPI bus")
        again = screenreader.find(dialog, Atspi.Role.PUSH_BUTTON, "Play Another Game")
        box = again.get_extents(Atspi.CoordType.SCREEN)
        player.xdotool("mousemove", "--sync", str(box.x + box.width // 2), str(box.y + box.height // 2))
        player.xdotool("click", "1")
        orca_log.wait_quiet(0.5, 10)
        player.all_face_down(seconds_of_day(time.time()))
        t = player.key("space")
        orca_log.wait_said("New game, 16 cards face down", t, 10, "Start pressed for the last game")
        deal()
        orca_log.wait_quiet(0.5, 10)
        t = player.key("space")
        orca_log.wait_said("Game stopped", t, 10, "Stop pressed")
        orca_log.wait_said_any(("Exit", orca_versions.focused_button("Exit")), t, 10, "Stop pressed: the caption")
        orca_log.wait_quiet(0.5, 10)
        t = player.key("space")
        orca_log.wait_quiet(1.0, 10)
        after = [text for at, text in orca_log.utterances() if at >= t]
        log(f"after Exit Orca said {after}")
        named = [Wording.focus_reading(text) for text in after if Wording.focus_reading(text)]
        check(named, f"after Exit the focus is on no control with a name: Orca said {after}")
        # That control plays on: Space there opens the board again.
        t = player.key("space")
        orca_log.wait_said(orca_versions.focused_button("Start"), t, 10, f"Space on {named[0]!r} after Exit")
        player.check_nothing_given_away(start)
        # Medium chosen by keys alone: Options, Levels, Medium; then F2 opens its board.
        orca_log.wait_quiet(0.5, 10)
        t = seconds_of_day(time.time())
        for name in ("alt", "Right", "Down", "Right", "Down", "Return"):
            key(env, name)
            orca_log.wait_quiet(0.4, 5)
        heard = said_since(orca_log, t)
        check(any(text.startswith("Medium") for text in heard), f"Orca did not name Medium in the Levels menu: {heard}")
        t = key(env, "F2")
        orca_log.wait_said("Medium board", t, 10, "F2 after Medium was chosen by keys")
        log(f"Medium chosen by keys: Orca said {heard}")
        return key_game, key_turns, mouse_turns, player.pick_costs
    finally:
        dealer.stdin.close()
        dealer.wait(5)


def private_environment(work):
    """The environment for Orca, the speech server, the buses and the
    program: the test command's display and sound server, and a home,
    settings, data, cache and runtime folder of their own in `work`, with an
    empty folder for Orca's settings, `work`/orca-settings."""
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
    os.mkdir(os.path.join(work, "orca-settings"))
    return env


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--dealer", required=True, help="the e2e_dealer helper: the face id of each dealt card")
    parser.add_argument("--design", required=True, help="the design tables: each level's face names")
    parser.add_argument("--logs", required=True,
                        help="folder for the logs: the last run's in last/, each failed run's in a folder of its own")
    args = parser.parse_args()

    if not screenreader.ready_to_run("speech-dispatcher", "orca"):
        return 1
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    # Debian 12's bindings call get_action_name deprecated; it is the one there is.
    warnings.filterwarnings("ignore", category=DeprecationWarning)

    os.makedirs(args.logs, exist_ok=True)
    work = tempfile.mkdtemp(prefix="quillmere-orca-")
    # What this script says goes to the test's output and to its log among the run's logs.
    sys.stdout = Tee(sys.stdout, os.path.join(work, "test.log"))
    began = time.monotonic()
    session = screenreader.Session(work)
    env = private_environment(work)
    prefs = os.path.join(work, "orca-settings")
    orca_log = OrcaLog(os.path.join(work, "orca-debug.log"))
    passed = False
    try:
        screenreader.start_buses(session, env, screen_reader=True)
        start_speech(session, env)
        orca = session.start("orca", ["/usr/bin/python3", ORCA, prefs, orca_log.path], env)
        key_game, key_turns, mouse_turns, costs = run(args, session, env, orca_log, orca)
        log("The keyboard game as Orca said it:")
        first = key_game[0][0]
        for t, text in key_game:
            log(f"  {t - first:7.2f} {text}")
        keys = sorted(k for k, _ in costs)
        seconds = sorted(s for _, s in costs)
        log(f"Keyboard picks: {len(costs)}; keys per pick median {keys[len(keys) // 2]}, most {keys[-1]};"
            f" seconds per pick median {seconds[len(seconds) // 2]:.2f}, most {seconds[-1]:.2f}")
        log("One turn of each kind, as Orca said it, with its time after the pick:")
        for kind, turns in (("keys", key_turns), ("mouse", mouse_turns)):
            for outcome in ("first pick", "match", "miss"):
                said = next((s for k, s in turns if k == f"{outcome} by {kind}"), None)
                if said:
                    log(f"  {outcome} by {kind}: " + " / ".join(said))
        log("PASS: whole games by keys and by mouse heard through Orca, nothing face down given away")
        passed = True
        return 0
    except CheckFailed as failure:
        log(f"FAIL: {failure}")
        log("Orca's last words before that:")
        for t, text in orca_log.utterances()[-12:]:
            log(f"  {t:.3f} {text}")
        dump_stacks(session, work)
        return 1
    finally:
        session.stop()
        log(f"The run took {time.monotonic() - began:.1f} s")
        with open(os.path.join(work, "spoken.txt"), "w") as f:
            f.writelines(f"{t:.3f} {text}\n" for t, text in orca_log.utterances())
        keep_logs(work, args.logs, passed)
        sys.stdout = sys.stdout.stream
        shutil.rmtree(work, ignore_errors=True)


def dump_stacks(session, work):
    """Where each thread of the program is, at the failure, into the run's
    logs (program-stacks.txt): a program that stops answering the screen
    reader shows there what it waits for."""
    gdb = shutil.which("gdb")
    for name, process in session.processes:
        if name != "quillmere" or process.poll() is not None or not gdb:
            continue
        with open(os.path.join(work, "program-stacks.txt"), "w") as out:
            subprocess.run([gdb, "-batch", "-p", str(process.pid), "-ex", "thread apply all bt"],
                           stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=60)


class Tee:
    """Standard output that is copied to a file as well."""

    def __init__(self, stream, path):
        self.stream = stream
        self.copy = open(path, "w", buffering=1)

    def write(self, text):
        self.copy.write(text)
        return self.stream.write(text)

    def flush(self):
        self.copy.flush()
        self.stream.flush()


def keep_logs(work, logs, passed):
    """Keeps the run's logs (Orca's debug log, what it said, the program's and
    the servers' output, this script's own) in `logs`/last, and a failed run's
    also in a folder of its own named by its time and process, which no later
    run overwrites: an intermittent failure stays there to be read."""
    kept = [name for name in sorted(os.listdir(work))
            if name.endswith((".log", ".txt")) and os.path.isfile(os.path.join(work, name))]
    folders = [os.path.join(logs, "last")]
    if not passed:
        folders.append(os.path.join(logs, time.strftime("failed-%Y%m%d-%H%M%S-") + str(os.getpid())))
    for folder in folders:
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name in kept:
            shutil.copy(os.path.join(work, name), folder)
    if not passed:
        print(f"The failed run's logs are kept in {folders[-1]}", file=sys.stdout.stream, flush=True)


if __name__ == "__main__":
    sys.exit(main())
