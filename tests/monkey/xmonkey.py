#!/usr/bin/python3
"""Random player input for the real program, through the X server.

Starts the built program on the X display of the test session (DISPLAY, with
a window manager) and plays it with random but seeded input faked through
XTEST: mouse presses and releases (split across other actions), clicks on
cards, buttons, the banner band, menus and dialogs, the keys Space, Alt+S,
Alt+X, F2, F5, Tab, Escape and Return, the window manager's close (Alt+F4
and _NET_CLOSE_WINDOW) on any of the program's windows, window raises, input
timed at the front board's clock tick (seen as the repaint of its clock
through DAMAGE) and input given inside the one-second pause of a miss. When
the program runs with an accessibility bus, a screen reader's press action
on cards, buttons and menu items too.

The program ending with status 0 is a normal end (F5, Quit, the win dialog's
Close, its last window closed): it is started again. The run fails on any
other end (a signal, another status), on any line on standard error that the
allow-list below does not name, and on a hang: the program not answering the
window manager's ping (_NET_WM_PING) within a few seconds, plus one second
for each card click that may have started a pause since it last answered.

Environment (as the in-process monkey's):
  QUILLMERE_XMONKEY_SEED     the seed (default 20261218); printed on failure
  QUILLMERE_XMONKEY_ACTIONS  stop after this many actions (default: no limit)
  QUILLMERE_XMONKEY_SECONDS  stop after this many seconds (default --seconds)
  QUILLMERE_XMONKEY_BIAS     "pause", "tick" or "pause,tick": more input
                             inside pauses (closes above all) or at ticks
  QUILLMERE_XMONKEY_A11Y     "mixed" (default: each start flips a coin),
                             "on" or "off": runs with an accessibility bus
  QUILLMERE_XMONKEY_KEEP_GOING  1: after a failure, report it, start the
                             program again and go on (to count failures)
The seed fixes the choice of actions, not the timing of the program's
answers, so a rerun with the same seed plays the same way, not identically.

What the monkey knows of the program: the design tables of the build (where
cards and buttons lie on a board), the board in front and its state as the
screen shows them (button captions, the clock's repaints), and the faces it
has seen, so that it clears a board now and then.

Two behaviours of Qt that are no API (checked with Qt 6.4.2): an access key
clicks its button 100 ms after the key (an animated click), and coarse
timers of that length fire on 25 ms marks of the monotonic clock. The tick
bias times its input by them; if Qt changes them, it only finds a tick that
falls due with such a click less often (no check here depends on them).

Needs Debian's python3 with python3-xlib; for the accessibility runs
dbus-daemon, at-spi2-core and python3-pyatspi (gir1.2-atspi-2.0).
"""

import argparse
import collections
import hashlib
import json
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, XK, Xatom, display, error
from Xlib.ext import damage
from Xlib.protocol import event as xevent

DEFAULT_SEED = 20261218
SPLASH_SECONDS = 16
TWIPS = 15
BAND_HEIGHT = 65                  # the main frame's banner band (975 twips)
ANIMATED_CLICK = 0.100            # an access key clicks its button this long after the key
COARSE_MARK = 0.025               # Qt's coarse timers of 100 ms fire on these marks
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# Lines the toolkit and its libraries print that tell nothing about the
# program (regular expressions). Every other line on standard error fails the
# run. None has been seen with Qt 6.4.2 on Debian 12, with or without an
# accessibility bus, nor under the sanitizers.
HARMLESS_STDERR = [
    # Qt 6.8's AT-SPI bridge (Debian 13) answers a request for an object the
    # program has removed with an error, and logs it: this run's screen
    # reader pressing a card or menu item it found before its board closed.
    r'^qt\.accessibility\.atspi: Could not find accessible on path: "/org/a11y/atspi/accessible/\d+"$',
]


def harmful(lines):
    """The lines of standard error that the allow-list does not name."""
    return [line for line in lines if line.strip() and not any(re.search(p, line) for p in HARMLESS_STDERR)]

# The dialogs' buttons, in twips from the dialog's top left (their design data).
WIN_CLOSE = (3360, 720, 855, 375)
WIN_ANOTHER = (1200, 720, 1695, 375)
ABOUT_OK = (2520, 3120, 855, 495)


class Failure(Exception):
    pass


def log(message):
    print(message, flush=True)


def describe(status):
    return f"signal {-status}" if status < 0 else f"status {status}"


def environment_number(name, default):
    text = os.environ.get(name, "")
    if not text:
        return default
    try:
        return float(text) if "." in text else int(text)
    except ValueError:
        raise SystemExit(f"{name}={text!r} is not a number")


# --------------------------------------------------------------------------
# The X server: windows, input, pings and damage


class XServer:
    def __init__(self):
        self.d = display.Display()
        self.root = self.d.screen().root
        # Pings come back to the root window as StructureNotify events.
        self.root.change_attributes(event_mask=X.StructureNotifyMask)
        self.d.damage_query_version()
        self.damage_notify = self.d.query_extension("DAMAGE").first_event
        # Requests about windows that have just gone fail; that is expected.
        self.d.set_error_handler(lambda *args: None)
        self.atoms = {}
        self.pongs = set()
        self.ping_serial = 0
        self.damage_listener = None

    def atom(self, name):
        if name not in self.atoms:
            self.atoms[name] = self.d.intern_atom(name)
        return self.atoms[name]

    def window(self, wid):
        return self.d.create_resource_object("window", wid)

    def property(self, wid, name, kind):
        try:
            reply = self.window(wid).get_full_property(self.atom(name), kind)
        except error.XError:
            return None
        return reply.value if reply else None

    def program_windows(self, pid):
        """The program's managed windows as [(id, title)], bottom to top."""
        found = []
        for wid in self.property(self.root.id, "_NET_CLIENT_LIST_STACKING", Xatom.WINDOW) or []:
            pids = self.property(wid, "_NET_WM_PID", Xatom.CARDINAL)
            if pids is None or pids[0] != pid:
                continue
            name = self.property(wid, "_NET_WM_NAME", self.atom("UTF8_STRING"))
            found.append((wid, bytes(name).decode(errors="replace") if name is not None else ""))
        return found

    def geometry(self, wid):
        """(x, y, width, height) of a window's client area on the screen, or None."""
        try:
            w = self.window(wid)
            g = w.get_geometry()
            origin = w.translate_coords(self.root, 0, 0)
        except error.XError:
            return None
        return (-origin.x, -origin.y, g.width, g.height)

    def image(self, x, y, width, height):
        """The screen's pixels in a rectangle, as bytes."""
        try:
            return self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data
        except error.XError:
            return b""

    # ---- input, through XTEST

    def keycode(self, name):
        return self.d.keysym_to_keycode(XK.string_to_keysym(name))

    def _queue_key(self, combo, after=None):
        """Queues a key's press and release; returns its last keycode. A press
        right after the release of the same key (`after`) is given 2 ms later
        by the X server (XTEST's delay): at the same server time, Qt's xcb
        takes a release followed by a press of the same key for the key's
        auto-repeat, and a button ignores both (Space, Space would be one
        Space)."""
        names = [{"alt": "Alt_L", "space": "space"}.get(part, part) for part in combo.split("+")]
        codes = [self.keycode(name) for name in names]
        for i, code in enumerate(codes):
            self.d.xtest_fake_input(X.KeyPress, code, time=2 if i == 0 and code == after else 0)
        for code in reversed(codes):
            self.d.xtest_fake_input(X.KeyRelease, code)
        return codes[0]

    def key(self, combo):
        """Presses and releases a key, "alt+s" with its modifier."""
        self._queue_key(combo)
        self.d.flush()

    def keys(self, combos):
        """Several keys with no gap: every press and release is queued in one
        batch of XTEST requests, sent with one flush and waited for with one
        round trip, so that the X server hands them to the program together
        and it reads them in one go."""
        last = None
        for combo in combos:
            last = self._queue_key(combo, after=last)
        self.d.sync()

    def move(self, x, y):
        self.d.xtest_fake_input(X.MotionNotify, x=int(x), y=int(y))
        self.d.flush()

    def button(self, down):
        self.d.xtest_fake_input(X.ButtonPress if down else X.ButtonRelease, 1)
        self.d.flush()

    # ---- the window manager

    def _root_message(self, wid, name, data):
        message = xevent.ClientMessage(window=self.window(wid), client_type=self.atom(name),
                                       data=(32, (data + [0] * 5)[:5]))
        self.root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.d.flush()

    def close(self, wid):
        self._root_message(wid, "_NET_CLOSE_WINDOW", [X.CurrentTime, 2])

    def activate(self, wid):
        self._root_message(wid, "_NET_ACTIVE_WINDOW", [2, X.CurrentTime, 0])

    def ping(self, wid):
        """Sends the window manager's ping; returns its serial for answered()."""
        self.ping_serial += 1
        message = xevent.ClientMessage(window=self.window(wid), client_type=self.atom("WM_PROTOCOLS"),
                                       data=(32, [self.atom("_NET_WM_PING"), self.ping_serial, wid, 0, 0]))
        self.window(wid).send_event(message, event_mask=0)
        self.d.flush()
        return self.ping_serial

    def popups(self):
        """The mapped override-redirect windows (menus, tooltips) on the screen."""
        found = set()
        for w in self.root.query_tree().children:
            try:
                a = w.get_attributes()
            except error.XError:
                continue
            if a.override_redirect and a.map_state == X.IsViewable:
                found.add(w.id)
        return found

    def focus_name(self):
        """The title of the window that has the keyboard focus (or its frame's child), for reports."""
        try:
            w = self.d.get_input_focus().focus
            while w and not isinstance(w, int):
                name = self.property(w.id, "_NET_WM_NAME", self.atom("UTF8_STRING"))
                if name is not None:
                    return bytes(name).decode(errors="replace")
                children = w.query_tree().children
                if not children:
                    break
                w = children[-1]
            return "no window of the program"
        except error.XError:
            return "?"

    def answered(self, serial):
        return serial in self.pongs

    # ---- events

    def watch_damage(self, wid):
        try:
            self.window(wid).damage_create(damage.DamageReportRawRectangles)
        except error.XError:
            pass

    def pump(self, seconds=0.0):
        """Reads the events that arrive within `seconds`."""
        end = time.monotonic() + seconds
        while True:
            while self.d.pending_events():
                e = self.d.next_event()
                if e.type == X.ClientMessage and e.client_type == self.atom("WM_PROTOCOLS"):
                    self.pongs.add(e.data[1][1])
                elif e.type == self.damage_notify and self.damage_listener:
                    self.damage_listener(e.drawable.id, e.area)
            left = end - time.monotonic()
            if left <= 0:
                return
            select.select([self.d.fileno()], [], [], min(left, 0.05))


# --------------------------------------------------------------------------
# The buses, the program and the accessibility tree


class Session:
    """The processes the monkey starts besides the program."""

    def __init__(self, work):
        self.work = work
        self.processes = []

    def start(self, name, command, env, **kwargs):
        out = open(os.path.join(self.work, name + ".log"), "ab")
        process = subprocess.Popen(command, env=env, stdout=kwargs.pop("stdout", out), stderr=out,
                                   stdin=subprocess.DEVNULL, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def bus(self, name, env):
        """A private session bus; returns its address."""
        daemon = self.start(name, ["dbus-daemon", "--session", "--nofork", "--print-address=1"], env,
                            stdout=subprocess.PIPE)
        address = daemon.stdout.readline().decode().strip()
        daemon.stdout.close()
        if not address:
            raise Failure(f"{name} printed no bus address")
        return address

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait(5)


class Accessibility:
    """The program's accessible objects, read and pressed as a screen reader does."""

    def __init__(self, session, env):
        # The launcher runs off the X display: there it would put its bus's
        # address on the root window, where Qt (6.8 as 6.4) finds it for the
        # starts without an accessibility bus, and it would take the socket
        # of any other launcher on the display ($XDG_RUNTIME_DIR/at-spi/bus_N).
        # Its two properties stay out of the user's desktop settings
        # (GSettings), where a launcher keeps them for the next one.
        launcher_env = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        launcher_env["GSETTINGS_BACKEND"] = "memory"
        launcher = session.start("at-spi-bus-launcher", [LAUNCHER, "--launch-immediately", "--a11y=1"], launcher_env)
        # Asked before the launcher owns its name, the session bus would start
        # another launcher of its own (the name is activatable), with
        # accessibility off, and this one would give up: the bus itself is
        # asked first, which starts nothing.
        owned = ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"]
        ask = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
               "org.freedesktop.DBus.Properties.Get", "string:org.a11y.Status", "string:IsEnabled"]

        def says_true(command):
            reply = subprocess.run(command, env=env, capture_output=True, text=True)
            return reply.returncode == 0 and "boolean true" in reply.stdout

        deadline = time.monotonic() + 30  # slow on a loaded machine
        while not (says_true(owned) and says_true(ask)):
            if time.monotonic() > deadline or launcher.poll() is not None:
                raise Failure("the accessibility bus did not come up")
            time.sleep(0.1)
        self.env = env
        self.bus = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                   "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                                  env=env, capture_output=True, text=True, check=True).stdout.strip()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
        self.Atspi = Atspi
        # libatspi warns on our standard error about every program without a
        # cache object (Qt has none); that says nothing about the program.
        GLib.log_set_handler("dbind", GLib.LogLevelFlags.LEVEL_WARNING, lambda *args: None)
        # A program busy in a pause still answers questions; one that hangs must not hang us.
        Atspi.set_timeout(2000, 10000)
        self.pressing = []
        self.targets = []
        self.read_at = 0.0


    def say_screen_reader(self, running):
        """Has the bus say whether a screen reader runs (ScreenReaderEnabled), as
        the desktop's screen-reader setting does; the program's keyboard play
        of the grid follows it."""
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                        "string:ScreenReaderEnabled", f"variant:boolean:{'true' if running else 'false'}"],
                       env=self.env, check=True, capture_output=True)
    def read(self, pid):
        """Every object with a press action: cards, buttons, the band, menu items."""
        Atspi = self.Atspi
        wanted = (Atspi.Role.PUSH_BUTTON, Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM,
                  Atspi.Role.RADIO_MENU_ITEM)
        self.targets, self.read_at = [], time.monotonic()
        desktop = Atspi.get_desktop(0)
        try:
            apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
            app = next((a for a in apps if a is not None and a.get_process_id() == pid), None)
            stack = [app] if app else []
            while stack:
                accessible = stack.pop()
                if accessible.get_role() in wanted:
                    self.targets.append((accessible.get_name() or "", accessible))
                stack.extend(c for c in (accessible.get_child_at_index(i)
                                         for i in range(accessible.get_child_count())) if c is not None)
        except Exception:  # the program went or did not answer: read again later
            pass

    def active_windows(self, pid):
        """The names of the program's windows that it reports active."""
        Atspi = self.Atspi
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid:
                return [w.get_name() for w in (app.get_child_at_index(j) for j in range(app.get_child_count()))
                        if w is not None and w.get_state_set().contains(Atspi.StateType.ACTIVE)]
        return []

    def press(self, accessible):
        """Asks for the object's first action from another process, so that the
        monkey goes on while the program holds the request (during a pause)."""
        self.pressing = [p for p in self.pressing if p.poll() is None]
        self.pressing.append(subprocess.Popen(
            ["dbus-send", f"--bus={self.bus}", "--print-reply", "--reply-timeout=5000",
             f"--dest={accessible.app.bus_name}", accessible.path, "org.a11y.atspi.Action.DoAction", "int32:0"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))


class Program:
    """One run of the program, its standard error read as it comes."""

    def __init__(self, path, env, work, number):
        self.err_path = os.path.join(work, f"program-{number}.stderr")
        self.out = open(os.path.join(work, f"program-{number}.stdout"), "wb")
        self.err = open(self.err_path, "wb")
        self.proc = subprocess.Popen([path], env=env, stdout=self.out, stderr=self.err, stdin=subprocess.DEVNULL,
                                     cwd=work, start_new_session=True)
        self.pid = self.proc.pid
        self.started = time.monotonic()
        self.read_err = 0
        self.pending = ""

    def new_stderr_lines(self):
        with open(self.err_path, "rb") as f:
            f.seek(self.read_err)
            data = f.read()
        self.read_err += len(data)
        self.pending += data.decode(errors="replace")
        *lines, self.pending = self.pending.split("\n")
        return lines

    def stderr_tail(self, lines=30):
        with open(self.err_path, "rb") as f:
            return "".join(f.read().decode(errors="replace").splitlines(True)[-lines:])

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.pid, signal.SIGKILL)
            self.proc.wait()
        self.out.close()
        self.err.close()


# --------------------------------------------------------------------------
# Where things are on the screen


def px(twips):
    return (twips + TWIPS // 2) // TWIPS


class Layout:
    """The main window's places: band, boards' cards and buttons, menu titles."""

    def __init__(self, xs, wid, boards):
        self.wid = wid
        self.x, self.y, self.w, self.h = xs.geometry(wid)
        # The band starts below the menu bar: the first white row at its left edge.
        column = xs.image(self.x + 2, self.y, 1, 80)
        rows = [column[i:i + 3] for i in range(0, len(column), 4)]
        self.band_top = next((i for i, p in enumerate(rows) if p == b"\xff\xff\xff"), 20)
        self.board_top = self.band_top + BAND_HEIGHT
        # Menu titles: runs of dark columns in the menu bar, further apart than letters.
        bar = xs.image(self.x, self.y + 2, 300, max(self.band_top - 5, 1))
        stride = 300 * 4
        dark = [any(min(bar[r * stride + 4 * c:r * stride + 4 * c + 3] or b"\xff") < 100
                    for r in range(len(bar) // stride)) for c in range(300)]
        runs, start, gap = [], None, 0
        for c, is_dark in enumerate(dark + [False] * 8):
            if is_dark:
                start, gap, last = (c if start is None else start), 0, c
            elif start is not None:
                gap += 1
                if gap > 5:
                    runs.append((start + last) // 2)
                    start = None
        self.titles = runs[:3] if len(runs) >= 3 else [15, 54, 100]
        self.boards = boards

    def band(self, rng):
        return self.x + rng.randrange(4, min(self.w, 600)), self.y + self.band_top + rng.randrange(4, BAND_HEIGHT - 4)

    def title(self, index):
        return self.x + self.titles[index], self.y + self.band_top // 2

    def on_board(self, rect, rng=None):
        x, y, w, h = rect
        if rng:
            return self.x + x + rng.randrange(2, w - 2), self.y + self.board_top + y + rng.randrange(2, h - 2)
        return self.x + x + w // 2, self.y + self.board_top + y + h // 2

    def card_box(self, level, card):
        x, y, w, h = self.boards[level]["cardRects"][card]
        return self.x + x, self.y + self.board_top + y, w, h

    def clock_boxes(self):
        """Each board's clock label, in the main window's coordinates."""
        boxes = []
        for board in self.boards.values():
            fx, fy, _, _ = board["controls"]["Frame2"]
            lx, ly, lw, lh = board["controls"]["Label7"]
            boxes.append((fx + lx, self.board_top + fy + ly, lw, lh))
        return boxes


def inside(area, box, slack=2):
    x, y, w, h = box
    return (area.x >= x - slack and area.y >= y - slack and area.x + area.width <= x + w + slack
            and area.y + area.height <= y + h + slack)


# --------------------------------------------------------------------------
# The monkey


class Monkey:
    def __init__(self, args, rng, xs, session, work, config):
        self.args, self.rng, self.xs, self.session, self.work = args, rng, xs, session, work
        self.config = config
        with open(args.design, encoding="utf-8") as f:
            self.boards = {b["level"]: b for b in json.load(f)["boards"]}
        self.levels = list(self.boards)
        self.program = None
        self.program_a11y = False
        self.a11y = None
        self.a11y_env = None
        self.plain_env = None
        self.layout = None
        self.trail = collections.deque(maxlen=60)
        self.actions_log = open(os.path.join(work, "actions.log"), "w")
        self.actions = 0
        self.started = time.monotonic()
        self.starts = 0
        self.actions_at_start = 0
        self.a11y_starts = 0
        self.screen_reader = False
        self.normal_ends = 0
        self.pauses_seen = 0
        self.timed_inputs = 0
        self.win_dialogs = set()       # the win dialogs seen: boards cleared
        self.sensed = (None, None)     # the board in front and its state, when last read
        self.held = False              # the mouse button is down
        self.unanswered_cards = 0      # card clicks since the program last answered a ping
        self.card_clicks = collections.deque(maxlen=600)  # when each card click was given
        self.front = None              # the level of the board in front, as far as the monkey knows
        self.ticks = collections.deque(maxlen=4)   # when the front board's clock was seen to tick
        self.memory = {}               # level: {card: picture hash}, for clearing boards
        xs.damage_listener = self.damaged

    # ---- bookkeeping

    def note(self, what):
        self.actions += 1
        line = f"{time.monotonic() - self.started:8.3f} s  #{self.actions}  {what}"
        self.trail.append(line)
        print(line, file=self.actions_log, flush=True)

    def fail(self, what):
        raise Failure(what)

    def damaged(self, drawable, area):
        if self.layout and drawable == self.layout.wid and any(inside(area, b) for b in self.layout.clock_boxes()):
            now = time.monotonic()
            if not self.ticks or now - self.ticks[-1] > 0.3:  # one repaint can be several rectangles
                self.ticks.append(now)

    def next_tick(self):
        """When the front board's clock will next repaint, if it is known to run."""
        now = time.monotonic()
        if not self.ticks or now - self.ticks[-1] > 2.5:
            return None
        last = self.ticks[-1]
        return last + (int((now - last) / 1.0) + 1) * 1.0

    # ---- the program's life

    def windows(self):
        return self.xs.program_windows(self.program.pid) if self.program else []

    def window(self, title):
        ids = [wid for wid, name in self.windows() if name == title]
        return ids[-1] if ids else None

    def start_program(self):
        with_a11y = {"on": True, "off": False}.get(self.config["a11y"], self.rng.random() < 0.5)
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        if with_a11y:
            if self.a11y is None:
                self.a11y_env = dict(env, DBUS_SESSION_BUS_ADDRESS=self.session.bus("bus-a11y", env))
                self.a11y = Accessibility(self.session, self.a11y_env)
            env = self.a11y_env
            self.a11y_starts += 1
            # Accessibility on, and half the time a screen reader as well.
            self.screen_reader = self.rng.random() < 0.5
            self.a11y.say_screen_reader(self.screen_reader)
        else:
            if self.plain_env is None:
                self.plain_env = dict(env, DBUS_SESSION_BUS_ADDRESS=self.session.bus("bus-plain", env))
            env = self.plain_env
        self.starts += 1
        self.actions_at_start = self.actions
        self.program_a11y = with_a11y
        self.program = Program(self.args.program, env, self.work, self.starts)
        self.layout, self.front, self.memory, self.held = None, None, {}, False
        self.ticks.clear()
        self.note(f"program started (pid {self.program.pid}, {'with' if with_a11y else 'without'} "
                  f"an accessibility bus{', saying a screen reader runs' if with_a11y and self.screen_reader else ''})")
        # The splash: a few things a player might do to it, then the main window.
        deadline = time.monotonic() + SPLASH_SECONDS + self.config["hang"] + 10
        while self.window("Quillmere") is None:
            self.check()
            if self.program is None:
                return  # ended during the splash (its close): a normal end
            if time.monotonic() > deadline:
                self.fail("the main window did not open after the splash")
            splash = self.window("Form6")
            if splash and self.rng.random() < 0.15:
                choice = self.rng.choice(["click", "space", "Escape", "Tab", "raise"] + ["close"] * (
                    1 if self.rng.random() < 0.05 else 0))
                if choice == "click":
                    g = self.xs.geometry(splash)
                    if g:
                        self.click((g[0] + self.rng.randrange(g[2]), g[1] + self.rng.randrange(g[3])), "splash")
                elif choice == "raise":
                    self.xs.activate(splash)
                    self.note("raise the splash")
                elif choice == "close":
                    self.key("alt+F4", "on the splash")
                else:
                    self.key(choice, "on the splash")
            self.xs.pump(0.3)
        self.new_layout()

    def new_layout(self):
        wid = self.window("Quillmere")
        if wid is None or (self.layout and self.layout.wid == wid):
            return
        geometry = self.xs.geometry(wid)
        if geometry is None:
            return
        self.xs.pump(0.2)  # painted
        self.layout = Layout(self.xs, wid, self.boards)
        self.xs.watch_damage(wid)
        self.front, self.memory = None, {}
        self.ticks.clear()

    def check(self):
        """Fails on an abnormal end, a message on standard error or a hang."""
        program = self.program
        if program is None:  # ended normally during the action just made
            return
        for line in harmful(program.new_stderr_lines()):
            try:
                program.proc.wait(1)
                line += f" (then it ended with {describe(program.proc.returncode)})"
            except subprocess.TimeoutExpired:
                pass
            self.fail(f"the program wrote on standard error: {line!r}\n" + program.stderr_tail())
        status = program.proc.poll()
        if status is not None:
            program.stop()
            tail = program.stderr_tail()
            if status != 0:
                self.fail(f"the program ended with {describe(status)}\n{tail}")
            if harmful(tail.splitlines()):
                self.fail(f"the program wrote on standard error:\n{tail}")
            self.note("the program ended normally (status 0)")
            self.normal_ends += 1
            self.program = None
            self.layout = None

    def alive(self):
        """Waits until the program answers a ping, ends, or counts as hung.
        The ping goes to its window in front, again every half second, since
        that window may go before it answers."""
        allowed = self.config["hang"] + 1.1 * self.unanswered_cards
        begun = time.monotonic()
        sent, last_sent = [], 0.0
        while True:
            self.check()
            if self.program is None:
                return
            now = time.monotonic()
            if now - last_sent > 0.5:
                windows = self.windows()
                if windows:
                    sent.append(self.xs.ping(windows[-1][0]))
                    last_sent = now
            self.xs.pump(0.01)
            if any(self.xs.answered(serial) for serial in sent):
                if time.monotonic() - begun > 0.7:
                    self.pauses_seen += 1
                self.unanswered_cards = 0
                return
            if time.monotonic() - begun > allowed:
                what = "answer the window manager's ping" if sent else "show a window, nor end"
                try:
                    with open(f"/proc/{self.program.pid}/stat") as f:
                        state = f.read().split(") ", 1)[1].split()[0]
                except OSError:
                    state = "?"
                self.fail(f"the program did not {what} for {allowed:.1f} s (a hang); its windows: "
                          f"{[title for _, title in self.windows()]}, process state {state}")

    # ---- input

    def key(self, combo, why=""):
        self.xs.key(combo)
        self.note(f"key {combo} {why}".rstrip())

    def press(self, point, what):
        if self.held:
            self.release("before a new press")
        self.xs.move(*point)
        self.xs.button(True)
        self.held = True
        self.note(f"press on {what} at {point}")

    def release(self, why=""):
        self.xs.button(False)
        self.held = False
        self.note(f"release {why}".rstrip())

    def click(self, point, what):
        if self.held:
            self.release("before a click")
        self.xs.move(*point)
        self.xs.button(True)
        self.xs.button(False)
        self.note(f"click on {what} at {point}")

    def card_point(self, level, card, rng=True):
        x, y, w, h = self.layout.card_box(level, card)
        return (x + self.rng.randrange(3, w - 3), y + self.rng.randrange(3, h - 3)) if rng else (x + w // 2, y + h // 2)

    def button_text(self, level, name):
        """How many grey and how many black pixels the middle of a button shows:
        its caption, black while enabled, grey while disabled."""
        x, y = self.layout.on_board(self.boards[level]["controls"][name])
        image = self.xs.image(x - 16, y - 6, 32, 12)
        pixels = [image[i:i + 3] for i in range(0, len(image), 4)]
        return (sum(1 for p in pixels if max(p) - min(p) < 24 and max(p) < 170),
                sum(1 for p in pixels if max(p) < 60))

    def sense(self):
        """The board in front and its state, read from the screen: its two
        buttons show captions where that level has them; Start is disabled
        while a game runs, and a clock that ticks runs from Start on.
        Returns (level, "playing" | "stopped" | "opened") or (None, None)."""
        if self.layout is None:
            return None, None
        found = [level for level in self.levels
                 if self.button_text(level, "cmdNew")[0] >= 30 and self.button_text(level, "cmdExit")[0] >= 30]
        if len(found) != 1:
            return None, None
        level = found[0]
        self.front = level
        if self.button_text(level, "cmdNew")[1] < 20:
            if self.sensed in ((level, "opened"), (level, "stopped")):
                self.forget(level)  # a new deal
            return level, "playing"
        return level, "stopped" if self.next_tick() is not None else "opened"

    def some_level(self):
        if self.front and self.rng.random() < 0.8:
            return self.front
        return self.rng.choice(self.levels)

    def some_card(self):
        level = self.some_level()
        return level, self.rng.randrange(self.boards[level]["cards"])

    def button_point(self, level, name):
        return self.layout.on_board(self.boards[level]["controls"][name], self.rng)

    def card_picture(self, level, card):
        return hashlib.blake2b(self.xs.image(*self.layout.card_box(level, card)), digest_size=8).digest()

    def click_card(self, level, card, why="card"):
        before = self.card_picture(level, card)
        self.click(self.card_point(level, card), f"{why} {card} of {level}")
        self.unanswered_cards += 1
        self.card_clicks.append(time.monotonic())
        self.xs.pump(0.05)
        after = self.card_picture(level, card)
        if after != before:
            self.memory.setdefault(level, {})[card] = after
        return after if after != before else None

    def forget(self, level=None):
        if level is None:
            self.memory = {}
        else:
            self.memory.pop(level, None)

    # ---- actions

    def turn(self, level=None, remember=None, burst=True):
        """Two card clicks; half the time with what the monkey remembers of
        the faces (a found pair is remembered as None), so that boards get
        cleared too."""
        level = level or self.some_level()
        cards = self.boards[level]["cards"]
        seen = self.memory.setdefault(level, {})
        if remember if remember is not None else self.rng.random() < 0.5:
            by_face = collections.defaultdict(list)
            for card, face in seen.items():
                if face is not None:
                    by_face[face].append(card)
            pairs = [c for c in by_face.values() if len(c) >= 2]
            unknown = [c for c in range(cards) if c not in seen]
            if pairs or not unknown:
                first, second = self.rng.choice(pairs)[:2] if pairs else self.rng.sample(range(cards), 2)
                self.click_card(level, first, "remembered card")
                self.click_card(level, second, "its remembered pair")
            else:
                first = self.rng.choice(unknown)
                face = self.click_card(level, first)
                match = [c for c, f in seen.items() if f is not None and f == face and c != first]
                second = match[0] if match else self.rng.choice([c for c in unknown if c != first] or [first])
                self.click_card(level, second, "remembered card" if match else "card")
            if seen.get(first) is not None and seen.get(first) == seen.get(second):
                seen[first] = seen[second] = None
        else:
            first, second = self.rng.sample(range(cards), 2)
            self.click_card(level, first)
            self.click_card(level, second)
        if burst and self.rng.random() < self.config["burst"]:
            self.in_pause()

    def play_on(self):
        """Plays the board in front with what it remembers, turn after turn,
        until the game is over (cleared, most of the time) or 40 turns."""
        level, state = self.sense()
        if state != "playing":
            return self.act(self.ACTIONS)
        self.note(f"play on with {level}")
        for _ in range(40):
            self.turn(level, remember=True, burst=False)
            self.alive()
            if self.program is None or self.sense() != (level, "playing"):
                return

    def in_pause(self):
        """Input given inside the pause that a miss may have started: one
        second from the second pick."""
        end = time.monotonic() + 0.9
        for _ in range(self.rng.randint(1, 5)):
            time.sleep(self.rng.uniform(0.01, 0.2))
            if time.monotonic() > end:
                break
            self.act(self.PAUSE_ACTIONS, "inside the pause")

    def timed(self):
        """Input at the front board's clock tick, or an access key's click delay before it."""
        due = self.next_tick()
        if due is None:
            return self.act(self.ACTIONS)
        choices = {"alt+x": 5, "release on Exit": 2, "release on Start": 1, "space": 2, "alt+s": 1,
                   "band": 1, "card": 1, "alt+F4": 0.3}
        what = self.rng.choices(list(choices), list(choices.values()))[0]
        # An access key clicks its button a while after the key (Qt's animated click).
        lead = (ANIMATED_CLICK if what.startswith("alt+") else 0.0) + self.rng.uniform(-0.004, 0.006)
        while due - lead < time.monotonic() + 0.03:
            due += 1.0
        level = self.front or self.some_level()
        if what.startswith("release"):
            self.press(self.button_point(level, "cmdExit" if "Exit" in what else "cmdNew"), what[11:])
        while time.monotonic() < due - lead - 0.02:
            self.xs.pump(0.005)
        while time.monotonic() < due - lead:
            pass
        self.timed_inputs += 1
        at = f"at the tick {-lead * 1000:+.1f} ms (the board in front: {' '.join(filter(None, self.sensed))})"
        if what.startswith("release"):
            self.release(at)
        elif what == "band":
            self.click(self.layout.band(self.rng), f"the band {at}")
        elif what == "card":
            self.click(self.card_point(*self.some_card()), f"a card {at}")
            self.unanswered_cards += 1
            self.card_clicks.append(time.monotonic())
        else:
            self.key(what, at)

    def menu(self):
        """Opens a menu by its title, then clicks one of its items or goes
        through it (and its submenus) by keys."""
        # Fewer File menus: half the ways through it end the program (Quit).
        title = self.rng.choices(range(3), [1, 3, 2])[0]
        x, y = self.layout.title(title)
        self.click((x, y), ["File", "Options", "About"][title] + " menu")
        self.forget()
        self.xs.pump(0.1)
        if self.rng.random() < 0.4:
            # The first item, or the one below the separator (the toolkit's
            # item and separator heights, 18 and 9 pixels, below a 3-pixel edge).
            item = self.rng.randrange(1 if title == 2 else 2)
            self.click((x + 15, self.layout.y + self.layout.band_top + 3 + 9 + item * 27), f"menu item {item}")
        for _ in range(self.rng.randint(0, 4)):
            self.key(self.rng.choice(["Down", "Down", "Up", "Right", "Left"]), "in the menu")
        self.key(self.rng.choice(["Return", "Return", "Return", "Escape"]), "in the menu")

    def menu_command(self, path):
        """A command chosen by the menu: title index, then the keys to it."""
        title, keys, name = path
        self.click(self.layout.title(title), ["File", "Options", "About"][title] + " menu")
        self.xs.pump(0.1)
        for k in keys:
            self.key(k, f"to {name}")
        self.key("Return", f"choose {name}")

    COMMANDS = {
        "New game": (0, ["Down"], "New game"),
        "Quit": (0, ["Down", "Down"], "Quit"),
        "Easy": (1, ["Down", "Right"], "Easy"),
        "Medium": (1, ["Down", "Right", "Down"], "Medium"),
        "Hard": (1, ["Down", "Right", "Down", "Down"], "Hard"),
        "Blue": (1, ["Down", "Down", "Right", "Down"], "Blue"),
        "About": (2, ["Down"], "About..."),
    }

    def command(self, name):
        if self.layout is None:
            return
        self.menu_command(self.COMMANDS[name])
        if name in ("Easy", "Medium", "Hard"):
            self.chosen = name
        elif name == "New game":
            self.front = getattr(self, "chosen", "Easy")
        elif name == "Blue":
            self.front = "Easy"
            self.forget()

    def dialog_button(self):
        choices = [(t, b) for t, boxes in (("VARMOLD", (WIN_CLOSE, WIN_ANOTHER)), ("Form4", (ABOUT_OK,)))
                   for b in boxes if self.window(t)]
        if not choices:
            return self.act(self.ACTIONS)
        title, (x, y, w, h) = self.rng.choice(choices)
        g = self.xs.geometry(self.window(title))
        if g:
            what = {WIN_CLOSE: "Close", WIN_ANOTHER: "Play Another Game", ABOUT_OK: "OK"}[(x, y, w, h)]
            self.click((g[0] + px(x) + self.rng.randrange(2, px(w) - 2), g[1] + px(y) + self.rng.randrange(2, px(h) - 2)),
                       f"{what} of {title}")

    def close_window(self, by_key):
        windows = self.windows()
        if not windows:
            return
        wid, title = self.rng.choice(windows)
        if by_key:
            self.xs.activate(wid)
            self.xs.pump(0.05)
            self.key("alt+F4", f"on {title}")
        else:
            self.xs.close(wid)
            self.note(f"the window manager's close of {title}")

    def close_main(self):
        wid = self.window("Quillmere")
        if wid is None:
            return
        if self.rng.random() < 0.5:
            self.key("alt+F4", "(the main window is active)")
        else:
            self.xs.close(wid)
            self.note("the window manager's close of the main window")

    def raise_window(self):
        windows = self.windows()
        if windows:
            wid, title = self.rng.choice(windows)
            self.xs.activate(wid)
            self.note(f"raise {title}")

    def screen_reader_press(self, cards_only=False):
        if not self.program_a11y:
            return
        if time.monotonic() - self.a11y.read_at > 3 or not self.a11y.targets:
            self.a11y.read(self.program.pid)
        targets = [t for t in self.a11y.targets if not cards_only or t[0].startswith("row ")]
        if targets:
            name, accessible = self.rng.choice(targets)
            self.a11y.press(accessible)
            if name.startswith("row "):
                self.unanswered_cards += 1
                self.card_clicks.append(time.monotonic())
            self.note(f"screen reader press on {name!r}")

    def start_stop(self, which):
        level = self.some_level()
        point = self.button_point(level, "cmdNew" if which == "Start" else "cmdExit")
        what = f"{which} of {level}"
        if which == "Start":
            if "tick" in self.config["bias"]:
                # Qt's coarse timers (an access key's animated click among them)
                # fire on 25 ms marks of the monotonic clock, which the program
                # and the monkey share. A Start given just before a mark puts
                # the clock's ticks just after marks, where such a click and a
                # tick can fall due together.
                mark = (int(time.monotonic() / COARSE_MARK) + 2) * COARSE_MARK
                offset = self.rng.uniform(-0.0025, 0.0005)
                self.xs.move(*point)
                while time.monotonic() < mark + offset:
                    pass
                what += f" {offset * 1000:+.1f} ms from a 25 ms mark"
        self.click(point, what)

    def new_game(self):
        how = self.rng.choice(["F2", "band", "menu"])
        if how == "F2":
            self.key("F2")
        elif how == "band":
            self.click(self.layout.band(self.rng), "the band")
        else:
            self.command("New game")
        self.front = getattr(self, "chosen", "Easy")
        if self.rng.random() < 0.5:
            self.xs.pump(0.1)
            self.start_stop("Start")

    # ---- key bursts: several keys given at once, read by the program in one go

    BURST_KEYS = ["space", "space", "Tab", "Down", "Up", "Right", "Left", "Return", "Escape", "alt+s", "alt+x",
                  "F2"]

    def burst(self, keys, why=""):
        self.xs.keys(keys)
        self.note(f"burst {', '.join(keys)} {why}".rstrip())

    def random_burst(self, why=""):
        keys = [self.rng.choice(self.BURST_KEYS) for _ in range(self.rng.randint(2, 6))]
        self.burst(keys, why)

    # The orders that close a board while keys are still queued behind its
    # Exit: Start focused on a board without a game (Easy), or Exit (Medium
    # and Hard), and Stop then Exit inside a miss's pause.
    NO_GAME_ORDERS = (["Tab", "space", "Down"], ["space", "Down", "Down"])
    PAUSE_ORDER = ["space", "space", "Down"]

    def no_game_order(self):
        """Tab, Space, Down (or Space, Down, Down) on a board without a game;
        now and then New game's key in the same batch."""
        keys = list(self.rng.choice(self.NO_GAME_ORDERS))
        if self.rng.random() < 0.3:
            keys.insert(0, "F2")
        self.burst(keys, "(no game)")

    def miss(self, level):
        """Clicks pairs of cards until two faces differ: a miss, whose pause
        starts at its second click. Returns whether one was seen."""
        for _ in range(6):
            first, second = self.rng.sample(range(self.boards[level]["cards"]), 2)
            a = self.click_card(level, first, "card for a miss")
            b = self.click_card(level, second, "card for a miss")
            if a is not None and b is not None and a != b:
                return True
        return False

    def exit_order(self):
        """Start, a miss, and inside its pause Space (Stop), Space (Exit), Down,
        given at once, sometimes with more keys behind them."""
        level, state = self.sense()
        if level is None:
            return self.no_game_order()
        if state != "playing":
            self.click(self.button_point(level, "cmdNew"), f"Start of {level}")
            self.xs.pump(0.15)
        if not self.miss(level):
            return
        time.sleep(self.rng.uniform(0.0, 0.6))
        keys = self.PAUSE_ORDER + [self.rng.choice(self.BURST_KEYS) for _ in range(self.rng.randint(0, 2))]
        self.burst(keys, "inside the pause")

    def wait(self):
        seconds = self.rng.uniform(0.05, 1.2)
        self.xs.pump(seconds)
        self.note(f"wait {seconds:.2f} s")

    ACTIONS = "actions"
    PAUSE_ACTIONS = "pause actions"

    def weights(self, which):
        bias = self.config["bias"]
        pause, tick = "pause" in bias, "tick" in bias
        # Closing the main window ends the program unless a dialog stays open.
        about = self.window("Form4") is not None
        if which == self.PAUSE_ACTIONS:
            return {
                "space": 3, "alt+s": 3, "alt+x": 3 + 2 * pause, "press card": 3 + 2 * pause,
                "release": 3 if self.held else 0, "click card": 3, "click Stop/Exit": 2 + 2 * pause,
                "band": 2 + 2 * pause, "alt+F4 main": 0.2 + (4 if about else 0.4) * pause,
                "close main": 0.15 + (3 if about else 0.3) * pause, "close any": 0.1 + 1 * pause, "F2": 1,
                "screen reader card": 4 + 4 * pause, "Escape": 1, "Tab": 1, "F5": 0.02,
                "burst": 2, "Stop, Exit, Down": 2,
            }
        front, state = self.sensed = self.sense()
        return {
            # A miss's pause moves the clock's ticks: fewer turns at ticks.
            "turn": 25 if state == "playing" and not tick else 5, "play on": 3 if state == "playing" else 0, "click card": 6, "press card": 4,
            "release": 6 if self.held else 0,
            "Start": 4 + (12 if state in ("opened", "stopped") else 0) - (3 if tick and state == "stopped" else 0),
            # In the tick bias the mouse starts and stops games (see start_stop()).
            "Stop/Exit": 3 + (8 * tick if state == "playing" else 0), "space": 3 - 2 * tick,
            "alt+s": 3 - 2 * tick, "alt+x": 2, "Tab": 2, "Escape": 1.5, "Return": 1 - 0.7 * tick,
            "F2": 3 + (6 if front is None else 0), "new game": 3 + (3 if front is None else 0),
            "menu": 1, "level": 2, "colour": 0.5, "About": 1 + (1 if about else 8) * pause, "dialog button": 2,
            "close any": 0.15 + 0.5 * pause, "alt+F4": 0.1 + 0.5 * pause, "raise": 2,
            "timed": 2 + (30 * tick if state == "stopped" else 6 * tick),
            "screen reader": 4 if self.program_a11y else 0,
            "wait": 2, "F5": 0.05, "Quit": 0.03,
            "burst": 3, "exit order": 1.5 if front else 0, "no-game order": 3 if state == "opened" else 0,
        }

    def act(self, which, why=""):
        weights = self.weights(which)
        names = list(weights)
        choice = self.rng.choices(names, [weights[n] for n in names])[0]
        suffix = f" {why}" if why else ""
        if choice == "turn":
            self.turn()
        elif choice == "play on":
            self.play_on()
        elif choice == "click card":
            self.click_card(*self.some_card(), why="card" + suffix)
        elif choice == "press card":
            level, card = self.some_card()
            self.press(self.card_point(level, card), f"card {card} of {level}{suffix}")
            self.unanswered_cards += 1
            self.card_clicks.append(time.monotonic())
        elif choice == "release":
            self.release(why)
        elif choice in ("Start", "Stop/Exit"):
            self.start_stop(choice)
        elif choice == "click Stop/Exit":
            level = self.some_level()
            self.click(self.button_point(level, "cmdExit"), f"Stop/Exit of {level}{suffix}")
        elif choice in ("space", "alt+s", "alt+x", "Tab", "Escape", "Return", "F2", "F5"):
            self.key(choice, why)
            if choice == "F2":
                self.front = getattr(self, "chosen", "Easy")
        elif choice == "new game":
            self.new_game()
        elif choice == "band":
            self.click(self.layout.band(self.rng), "the band" + suffix)
        elif choice == "menu":
            self.menu()
        elif choice == "level":
            self.command(self.rng.choice(["Easy", "Medium", "Hard"]))
        elif choice == "colour":
            self.command("Blue")
        elif choice == "About":
            self.command("About")
        elif choice == "Quit":
            self.command("Quit")
        elif choice == "dialog button":
            self.dialog_button()
        elif choice == "close any":
            self.close_window(by_key=False)
        elif choice == "alt+F4":
            self.close_window(by_key=True)
        elif choice == "alt+F4 main":
            self.key("alt+F4", why)
        elif choice == "close main":
            self.close_main()
        elif choice == "raise":
            self.raise_window()
        elif choice == "timed":
            self.timed()
        elif choice in ("screen reader", "screen reader card"):
            self.screen_reader_press(cards_only=choice.endswith("card"))
        elif choice == "wait":
            self.wait()
        elif choice == "burst":
            self.random_burst(why)
        elif choice == "Stop, Exit, Down":
            self.burst(self.PAUSE_ORDER, why)
        elif choice == "exit order":
            self.exit_order()
        elif choice == "no-game order":
            self.no_game_order()

    # ---- the run

    def play(self):
        """Plays until the budget is spent; returns the failures. The first
        one ends the run, unless the run keeps going (to count them)."""
        budget, most = self.config["seconds"], self.config["actions"]
        failures = []
        while time.monotonic() - self.started < budget and (most is None or self.actions < most):
            try:
                if self.program is None:
                    self.start_program()
                    continue
                self.new_layout()
                if self.layout is None:
                    # No main window (closed while a dialog stays open): the dialogs only.
                    self.act_without_main()
                else:
                    self.act(self.ACTIONS)
                self.xs.pump(self.rng.uniform(0.0, 0.08))
                self.alive()
                if self.program is not None:
                    self.win_dialogs.update((self.program.pid, wid) for wid, title in self.windows()
                                            if title == "VARMOLD")
            except Failure as failure:
                failures.append(self.report(failure))
                if not self.config["keep going"]:
                    return failures
                self.restart_after_failure()
        try:
            self.wind_down()
        except Failure as failure:
            failures.append(self.report(failure))
        return failures

    def report(self, failure):
        elapsed = time.monotonic() - self.started
        since = time.monotonic() - self.program.started if self.program else 0
        text = (f"FAIL: {failure}\nseed {self.config['seed']} ({self.config['rerun']}), after "
                f"{self.actions} actions and {elapsed:.1f} s ({self.actions - self.actions_at_start} actions "
                f"and {since:.1f} s since the program started); last actions:\n"
                + "\n".join("  " + line for line in self.trail))
        log(text)
        print(text, file=self.actions_log, flush=True)
        # What the screen showed, beside the logs (ImageMagick, when installed).
        if shutil.which("import"):
            shot = os.path.join(self.work, f"failure-{len(os.listdir(self.work))}.png")
            subprocess.run(["import", "-window", "root", shot], stderr=subprocess.DEVNULL)
        return text

    def restart_after_failure(self):
        if self.held:
            self.release("after the failure")
        if self.program:
            self.program.stop()
        self.program, self.layout = None, None

    def act_without_main(self):
        choice = self.rng.choice(["dialog", "dialog", "close", "raise", "wait", "key"])
        if choice == "dialog":
            self.dialog_button()
        elif choice == "close":
            self.close_window(by_key=self.rng.random() < 0.5)
        elif choice == "raise":
            self.raise_window()
        elif choice == "key":
            self.key(self.rng.choice(["space", "Escape", "Tab", "Return", "F2", "F5"]), "(no main window)")
        else:
            self.wait()
        if not self.windows():
            self.xs.pump(0.2)

    # ---- fixed orders, each once per level and screen-reader mode

    def board_in_front(self, level, seconds=3.0):
        """Waits for a board of the level without a game in front."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.xs.pump(0.1)
            if self.sense() == (level, "opened"):
                return True
        return False

    def menu_over_about(self):
        """About..., a screen reader's press on the menu title Options, and the
        main window activated while that menu is open: once the menu has
        closed, the window the program takes for active is the one with the
        keyboard focus, and F5 there ends the program. The About dialog's OK
        then closes it, if the program still runs."""
        what = "About..., a screen reader's press on Options, the main window activated"
        self.command("About")
        self.xs.pump(0.5)
        self.a11y.read(self.program.pid)
        options = [a for name, a in self.a11y.targets if name == "Options"]
        if not options or self.window("Form4") is None:
            self.fail(f"{what}: no About dialog or no menu title Options to press")
        before = self.xs.popups()
        self.a11y.press(options[0])
        self.note("screen reader press on 'Options'")
        end = time.monotonic() + 3
        while not self.xs.popups() - before:
            if time.monotonic() > end:
                self.fail(f"{what}: the menu did not open")
            self.xs.pump(0.05)
        self.xs.pump(0.2)
        self.xs.activate(self.window("Quillmere"))
        self.xs.pump(0.3)
        self.note(f"raise Quillmere, the menu Options open (the keyboard focus in {self.xs.focus_name()})")
        self.key("Escape", "(closes the menu)")
        self.xs.pump(0.5)
        focused = self.xs.focus_name()
        active = self.a11y.active_windows(self.program.pid)
        self.note(f"the keyboard focus in {focused}, the program's active window {active}")
        if [{"Quillmere": "Quillmere", "Form4": "About Quillmere"}.get(focused, focused)] != active:
            self.fail(f"{what}: the keyboard focus is in {focused}, the program's active window {active}")
        if focused == "Quillmere":
            self.key("F5", "(ends the program)")
            for _ in range(30):
                self.xs.pump(0.1)
                self.check()
                if self.program is None:
                    self.start_program()
                    return
            self.fail(f"{what}: F5 in the main window did not end the program")
        g = self.xs.geometry(self.window("Form4"))
        x, y, w, h = ABOUT_OK
        self.click((g[0] + px(x) + px(w) // 2, g[1] + px(y) + px(h) // 2), "OK of Form4")
        self.xs.pump(0.3)

    def choose_level(self, level):
        """The level's menu item, by the menu's keys given one by one (a
        submenu opens a moment after its key)."""
        title, keys, _ = self.COMMANDS[level]
        self.click(self.layout.title(title), "Options menu")
        self.xs.pump(0.3)
        for k in keys + ["Return"]:
            self.key(k, f"to {level}")
            self.xs.pump(0.2)
        self.chosen = level

    def expect_closed(self, what):
        """After an order: the program lives on with no board in front, the board closed by Exit."""
        self.xs.pump(1.2)
        self.alive()
        if self.program is None:
            self.fail(f"{what}: the program ended")
        if self.sense()[0] is not None:
            self.fail(f"{what}: a board is still in front ({self.sense()[0]})")
        self.note(f"{what}: the board closed, the program runs on")

    def orders(self):
        """Key orders given at once around Exit and the pause, on every level,
        without and with a screen reader's bus; then About..., a screen
        reader's press on the menu title Options and the main window
        activated while that menu is open, after which F5 must end the
        program. Returns the failures (the first one ends the run)."""
        try:
            for a11y in ("off", "on"):
                self.config["a11y"] = a11y
                self.start_program()
                if self.program is None:
                    self.fail("the program ended during its splash")
                if a11y == "on":
                    self.menu_over_about()
                for level in self.levels:
                    self.choose_level(level)
                    # Easy opens with Start focused, Medium and Hard with Exit.
                    no_game = self.NO_GAME_ORDERS[0 if level == "Easy" else 1]
                    for keys, when in ((no_game, "no game"), (self.PAUSE_ORDER, "in a miss's pause")):
                        what = (f"{level}, {when}: {', '.join(keys)} at once, "
                                f"{'with' if a11y == 'on' else 'without'} an accessibility bus")
                        self.key("F2", f"for {what}")
                        if not self.board_in_front(level):
                            self.fail(f"{what}: New game showed no {level} board")
                        if keys is self.PAUSE_ORDER:
                            self.click(self.button_point(level, "cmdNew"), f"Start of {level}")
                            self.xs.pump(0.15)
                            if not self.miss(level):
                                self.fail(f"{what}: no miss in six turns")
                        self.burst(keys, f"({what})")
                        self.expect_closed(what)
                self.key("F5", "(ends the program)")
                for _ in range(30):
                    self.xs.pump(0.1)
                    self.check()
                    if self.program is None:
                        break
                else:
                    self.fail(f"F5 did not end the program; its windows: {[t for _, t in self.windows()]}, "
                              f"the keyboard focus in: {self.xs.focus_name()}")
        except Failure as failure:
            return [self.report(failure)]
        return []

    def wind_down(self):
        """Ends the program as a player does: F5 in the main window, or
        closing its windows, and checks that it ends normally. Input given
        during a miss's pause is handled after it, in order, while the
        program answers pings all along: the clicks of a flood may still be
        waiting behind the pauses they make, at most one second for every
        two card clicks, and F5 comes after them."""
        now = time.monotonic()
        backlog = 0.55 * sum(1 for t in self.card_clicks if now - t < 240)
        deadline = now + self.config["hang"] + SPLASH_SECONDS + 10 + backlog
        while self.program is not None:
            if time.monotonic() > deadline:
                self.fail(f"the program did not end when told to at the end of the run; its windows: "
                          f"{[title for _, title in self.windows()]}, the keyboard focus in: {self.xs.focus_name()}")
            if self.held:
                self.release("to end")
            main = self.window("Quillmere")
            if main is not None:
                self.xs.activate(main)
                self.xs.pump(0.1)
                self.key("Escape", "to end")
                self.key("Escape", "to end")
                self.key("F5", "to end")
            else:
                for wid, title in self.windows():
                    if title != "Form6":
                        self.xs.close(wid)
                        self.note(f"the window manager's close of {title}, to end")
            for _ in range(20):
                self.xs.pump(0.1)
                self.check()
                if self.program is None:
                    break


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--design", required=True, help="design-tables.json from the build")
    parser.add_argument("--seconds", type=float, default=120, help="length of the run unless the environment says")
    parser.add_argument("--hang-seconds", type=float, default=5, help="how long an answer may take outside pauses")
    parser.add_argument("--logs", help="folder for the runs' logs, one folder per run "
                        "(default: a temporary folder, kept if the run fails)")
    parser.add_argument("--orders", action="store_true",
                        help="play the fixed orders of Monkey.orders() instead of random play")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)  # the program runs in the work folder

    if not os.environ.get("DISPLAY"):
        log("FAIL: DISPLAY is not set. The monkey needs an X display with a window manager; "
            "scripts/run-tests.sh starts one (Xvfb and openbox).")
        return 1
    for tool in ("dbus-daemon", "dbus-send", LAUNCHER):
        if not shutil.which(tool):
            log(f"FAIL: {tool} is missing (scripts/setup.sh --tests installs it)")
            return 1

    seed = environment_number("QUILLMERE_XMONKEY_SEED", DEFAULT_SEED)
    config = {
        "seconds": environment_number("QUILLMERE_XMONKEY_SECONDS", args.seconds),
        "actions": environment_number("QUILLMERE_XMONKEY_ACTIONS", None),
        "bias": [b.strip() for b in os.environ.get("QUILLMERE_XMONKEY_BIAS", "").split(",") if b.strip()],
        "a11y": os.environ.get("QUILLMERE_XMONKEY_A11Y", "mixed"),
        "hang": args.hang_seconds,
        "keep going": os.environ.get("QUILLMERE_XMONKEY_KEEP_GOING", "") not in ("", "0"),
        "seed": seed,
    }
    # How often a turn is followed by input inside its pause.
    config["burst"] = 1.0 if "pause" in config["bias"] else 0.1 if "tick" in config["bias"] else 0.35
    unknown = set(config["bias"]) - {"pause", "tick"}
    if unknown or config["a11y"] not in ("mixed", "on", "off"):
        log("FAIL: QUILLMERE_XMONKEY_BIAS takes pause and tick, QUILLMERE_XMONKEY_A11Y mixed, on or off")
        return 1
    rerun = (f"QUILLMERE_XMONKEY_SEED={seed} QUILLMERE_XMONKEY_SECONDS={config['seconds']:g}"
             + (f" QUILLMERE_XMONKEY_ACTIONS={config['actions']}" if config["actions"] else "")
             + (f" QUILLMERE_XMONKEY_BIAS={','.join(config['bias'])}" if config["bias"] else "")
             + f" QUILLMERE_XMONKEY_A11Y={config['a11y']}")
    config["rerun"] = rerun
    log(f"seed {seed}: {rerun}")

    # Stopped from outside (a test timeout): still stop what was started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("xmonkey: stopped by SIGTERM"))
    # Each run writes to a folder of its own, named by its time and seed,
    # which stays when the run fails and goes when it passes: no run's logs
    # ever take the place of another's.
    stamp = time.strftime("%Y%m%d-%H%M%S") + f"-seed{seed}" + ("-orders" if args.orders else "")
    if args.logs:
        os.makedirs(args.logs, exist_ok=True)
        work = os.path.join(args.logs, stamp)
        for n in range(2, 1000):
            try:
                os.mkdir(work)
                break
            except FileExistsError:
                work = os.path.join(args.logs, f"{stamp}-{n}")
    else:
        work = tempfile.mkdtemp(prefix=f"quillmere-xmonkey-{stamp}-")
    log(f"logs of this run: {work} (kept if it fails)")
    keep = False
    session = Session(work)
    xs = XServer()
    monkey = Monkey(args, random.Random(seed), xs, session, work, config)
    try:
        failures = monkey.orders() if args.orders else monkey.play()
        elapsed = time.monotonic() - monkey.started
        summary = (f"seed {seed}, {monkey.actions} actions in {elapsed:.0f} s, {monkey.starts} starts "
                   f"({monkey.a11y_starts} with an accessibility bus), {monkey.normal_ends} normal ends, "
                   f"{monkey.pauses_seen} pauses waited out, {monkey.timed_inputs} inputs at a tick, "
                   f"{len(monkey.win_dialogs)} win dialogs")
        if not failures:
            log(f"PASS: {summary}")
            return 0
        log(f"FAIL: {len(failures)} failure(s); {summary}; output of the program in {work}")
        keep = True
        return 1
    except BaseException:
        keep = True  # stopped from outside, or the monkey's own fault
        raise
    finally:
        if monkey.held:
            xs.button(False)
        if monkey.program:
            monkey.program.stop()
        session.stop()
        subprocess.run(["xprop", "-root", "-remove", "AT_SPI_BUS"], stderr=subprocess.DEVNULL)
        if keep:
            log(f"logs kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
