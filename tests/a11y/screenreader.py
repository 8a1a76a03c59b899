#!/usr/bin/python3
"""Reads the running program through AT-SPI, the way a screen reader does.

Starts a private D-Bus session bus and the AT-SPI bus launcher (with
accessibility switched on, the bus's IsEnabled property, which is what Qt
looks at), starts the real program on the X display that the test command
provides (DISPLAY), and checks what the accessibility tree says: the splash's
progress, the main window, the Easy board's 16 cards by position, its
Guesses, Time and Level of play frames, that after Start every card reads
"face down" and nothing on the board names a face, what one turn
announces, and that during the pause of a miss the program answers what it
is asked (the second card reads its face) while what it is asked to do (a
menu command, a card's press action) waits until the pause is over. Stops
everything it started.

Needs Debian's at-spi2-core, dbus-daemon, python3-pyatspi (gir1.2-atspi-2.0)
and xdotool; run it with Debian's own python3, which sees those bindings.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SPLASH_SECONDS = 16
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

Atspi = None  # imported once the buses are up
GLib = None


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def log(message):
    print(message, flush=True)


# --------------------------------------------------------------------------
# The buses and the program


class Session:
    """The processes this script starts, each in a process group of its own."""

    def __init__(self, work):
        self.work = work
        self.processes = []

    def start(self, name, command, env, **kwargs):
        out = open(os.path.join(self.work, name + ".log"), "wb")
        process = subprocess.Popen(command, env=env, stdout=kwargs.pop("stdout", out), stderr=out,
                                   stdin=subprocess.DEVNULL, start_new_session=True, **kwargs)
        self.processes.append((name, process))
        return process

    def stop(self):
        for name, process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait(5)

    def log_tail(self, name, lines=20):
        path = os.path.join(self.work, name + ".log")
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        return ""


def start_session_bus(session, env):
    """A private session bus; returns its address."""
    daemon = session.start("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--print-address=1"], env,
                           stdout=subprocess.PIPE)
    address = daemon.stdout.readline().decode().strip()
    daemon.stdout.close()
    check(address, "dbus-daemon printed no bus address:\n" + session.log_tail("dbus-daemon"))
    return address


def start_accessibility_bus(session, env, screen_reader=False):
    """The AT-SPI bus launcher with accessibility on; waits until it answers.
    With `screen_reader`, the bus also says a screen reader runs
    (ScreenReaderEnabled), as the desktop's screen-reader setting makes it
    say: Orca sets only IsEnabled itself."""
    # The launcher keeps its two properties in memory, not in the user's
    # desktop settings (GSettings), where a launcher leaves them for the next.
    launcher_env = dict(env, GSETTINGS_BACKEND="memory")
    launcher = session.start("at-spi-bus-launcher", [LAUNCHER, "--launch-immediately", "--a11y=1"], launcher_env)
    # Asked before the launcher owns its name, the session bus would start
    # another launcher of its own (the name is activatable), with
    # accessibility off, and this one would give up: ask the bus itself
    # first, which starts nothing.
    owned = ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"]
    ask = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
           "org.freedesktop.DBus.Properties.Get", "string:org.a11y.Status", "string:IsEnabled"]
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and launcher.poll() is None:
        reply = subprocess.run(owned, env=env, capture_output=True, text=True)
        if reply.returncode == 0 and "boolean true" in reply.stdout:
            reply = subprocess.run(ask, env=env, capture_output=True, text=True)
            if reply.returncode == 0 and "boolean true" in reply.stdout:
                if screen_reader:
                    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                                    "string:ScreenReaderEnabled", "variant:boolean:true"],
                                   env=env, check=True, capture_output=True)
                return
        time.sleep(0.1)
    raise CheckFailed("the AT-SPI bus did not come up with IsEnabled true:\n"
                      + session.log_tail("at-spi-bus-launcher"))


def ready_to_run(*tools):
    """Whether the display and the tools (besides the buses' own) are there; says what is missing."""
    if not os.environ.get("DISPLAY"):
        log("FAIL: DISPLAY is not set. This test needs an X display with a window manager; "
            "scripts/run-tests.sh starts one (Xvfb and openbox).")
        return False
    for tool in ("dbus-daemon", "dbus-send", "xdotool", LAUNCHER, *tools):
        if not shutil.which(tool):
            log(f"FAIL: {tool} is missing (scripts/setup.sh --tests installs it)")
            return False
    return True


def start_buses(session, env, screen_reader=False):
    """A private session bus and the AT-SPI bus on it, for the programs started
    with `env` and for this script, whose AT-SPI bindings it then imports."""
    env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(session, env)
    start_accessibility_bus(session, env, screen_reader)
    os.environ.update({k: env[k] for k in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)

    global Atspi, GLib
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi as atspi, GLib as glib
    Atspi, GLib = atspi, glib


# --------------------------------------------------------------------------
# Reading the tree


def pump(seconds):
    """Lets events arrive for `seconds`."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_for(what, seconds, message):
    end = time.monotonic() + seconds
    while True:
        result = what()
        if result:
            return result
        if time.monotonic() >= end:
            raise CheckFailed(message)
        pump(0.2)


def fresh_name(accessible):
    accessible.clear_cache()
    return accessible.get_name() or ""


def descendants(accessible):
    found = []
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        if child is not None:
            found.append(child)
            found.extend(descendants(child))
    return found


def program_application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find(root, role, name):
    """The first object below `root` (or root) with this role and name, or None.
    An object that goes away while it looks (the splash closing) is passed over."""
    stack = [root]
    while stack:
        accessible = stack.pop()
        try:
            if accessible.get_role() == role and fresh_name(accessible) == name:
                return accessible
            children = [accessible.get_child_at_index(i) for i in range(accessible.get_child_count())]
        except GLib.Error:
            continue
        stack.extend(reversed([child for child in children if child is not None]))
    return None


def texts_of(accessible):
    """Every text a screen reader could read about an object."""
    accessible.clear_cache()
    texts = [accessible.get_name() or "", accessible.get_description() or ""]
    for getter in ("get_help_text", "get_accessible_id"):
        if hasattr(accessible, getter):
            texts.append(getattr(accessible, getter)() or "")
    attributes = accessible.get_attributes() or {}
    texts.extend(f"{key}:{value}" for key, value in attributes.items())
    return texts


def reading(board, caption):
    """What the value in the frame `caption` reads as, its caption in its name: "Guesses 0"."""
    for accessible in descendants(board):
        if accessible.get_role() != Atspi.Role.LABEL:
            continue
        name = fresh_name(accessible)
        if name.startswith(caption + " "):
            return name
    return None


def face_names(design):
    """Every face name, from the design tables the build writes."""
    with open(design, encoding="utf-8") as f:
        names = json.load(f)["faceNames"]
    check(len(names) >= 40, f"only {len(names)} face names found in {design}")
    return names


class Announcements:
    """What the program tells assistive technology, in order."""

    TYPES = ("object:property-change:accessible-name", "object:property-change:accessible-value", "window:activate")

    def __init__(self):
        self.heard = []
        self.listener = Atspi.EventListener.new(self._heard)
        for kind in self.TYPES:
            self.listener.register(kind)

    def _heard(self, event):
        # Read as a screen reader reads it: when the event arrives. Roles are
        # kept as values: their names differ between AT-SPI versions.
        try:
            role = event.source.get_role()
            name = fresh_name(event.source)
        except GLib.Error:
            # The object went, or the program did not answer in time.
            role, name = None, "(no answer)"
        self.heard.append((event.type.split(":")[-1], role, name))

    def since(self, mark):
        return self.heard[mark:]


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, stdout=subprocess.DEVNULL)


def click(accessible):
    box = accessible.get_extents(Atspi.CoordType.SCREEN)
    check(box.width > 0 and box.height > 0, f"{fresh_name(accessible)!r} has no size on screen")
    xdotool("mousemove", "--sync", str(box.x + box.width // 2), str(box.y + box.height // 2), "click", "1")


def start_to_main_window(session, program, env):
    """Starts the program, waits through its splash for the main window and
    makes that the active window; returns the process and its AT-SPI application."""
    process = session.start("quillmere", [program], env, cwd=session.work)
    app = wait_for(lambda: program_application(process.pid), 20,
                   "the program never showed up on the AT-SPI bus:\n" + session.log_tail("quillmere"))
    wait_for(lambda: find(app, Atspi.Role.PUSH_BUTTON, "Click Here to Play"),
             SPLASH_SECONDS + 30, "the main window never appeared")
    windows = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quillmere$"],
                             env=env, capture_output=True, text=True, timeout=30).stdout.split()
    check(windows, "xdotool finds no visible window titled Quillmere")
    subprocess.run(["xdotool", "windowactivate", "--sync", windows[0]], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return process, app


# --------------------------------------------------------------------------
# The checks


def run(program, faces, session, env):
    pid = session.start("quillmere", [program], env, cwd=session.work).pid
    app = wait_for(lambda: program_application(pid), 10,
                   "the program never showed up on the AT-SPI bus:\n" + session.log_tail("quillmere"))
    log(f"program on the bus as {app.get_name()!r}")
    announcements = Announcements()

    # The splash: its progress bar is read with its value.
    progress = wait_for(lambda: find(app, Atspi.Role.PROGRESS_BAR, "Loading"), 5, "no progress bar 'Loading' on the splash")
    wait_for(lambda: Atspi.Value.get_current_value(progress) > 0, 5, "the splash's progress never moved")
    log(f"splash progress reads {Atspi.Value.get_current_value(progress):.0f}")

    # The main window, once the splash has handed over.
    wait_for(lambda: find(app, Atspi.Role.FRAME, "Quillmere") and find(app, Atspi.Role.PUSH_BUTTON, "Click Here to Play"),
             SPLASH_SECONDS + 15, "the main window with its 'Click Here to Play' band never appeared")
    windows = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quillmere$"],
                             env=env, capture_output=True, text=True).stdout.split()
    check(windows, "xdotool finds no visible window titled Quillmere")
    xdotool("windowactivate", "--sync", windows[0])
    xdotool("key", "--clearmodifiers", "F2")

    board = wait_for(lambda: find(app, Atspi.Role.FRAME, "Easy board"), 10, "F2 opened no 'Easy board'")
    cards = wait_for(lambda: [a for a in descendants(board)
                              if a.get_role() == Atspi.Role.PUSH_BUTTON and fresh_name(a).startswith("row ")],
                     5, "the Easy board has no cards")
    expected = {f"row {r}, column {c}, no card" for r in range(1, 5) for c in range(1, 5)}
    check({fresh_name(card) for card in cards} == expected and len(cards) == 16,
          f"the Easy board's cards read {sorted(fresh_name(c) for c in cards)}")
    for caption, value in (("Guesses", "0"), ("Time", "00:00:00"), ("Level of play", "Easy")):
        read = reading(board, caption)
        check(read == f"{caption} {value}", f"the value in the {caption!r} frame reads {read!r}")
    for label in ("Guesses 0", "Time 00:00:00"):
        check(find(board, Atspi.Role.LABEL, label), f"no label reading {label!r} on the Easy board")
    log("Easy board: 16 cards by position, Guesses, Time and Level of play frames")

    # Start is the focused button.
    mark = len(announcements.heard)
    xdotool("key", "--clearmodifiers", "space")
    wait_for(lambda: all(fresh_name(card).endswith(", face down") for card in cards), 5,
             f"after Start the cards read {[fresh_name(c) for c in cards]}")
    wait_for(lambda: reading(board, "Time") == "Time 00:00:02", 5, "the Time frame does not count on")
    for accessible in [board] + descendants(board):
        for text in texts_of(accessible):
            for face in faces:
                check(face.lower() not in text.lower(),
                      f"after Start the {accessible.get_role_name()} {fresh_name(accessible)!r} says {text!r}")
    announced = {name for kind, role, name in announcements.since(mark) if kind == "accessible-name"}
    missing = {name.replace("no card", "face down") for name in expected} - announced
    check(not missing, f"Start announced no new name for {sorted(missing)}")
    check("Time 00:00:01" in announced, "the clock's change was not announced")
    log("after Start: every card reads 'face down', nothing on the board names a face")

    # One turn: the first pick is announced with its face; after the second
    # pick the pair is either found or, after the pause, turned back.
    mark = len(announcements.heard)
    click(cards[0])
    first = wait_for(lambda: [fresh_name(cards[0])] if not fresh_name(cards[0]).endswith("face down") else None,
                     5, "the first pick still reads 'face down'")[0]
    face = first.split(", ", 2)[2]
    check(face in faces, f"the first pick reads {first!r}, not a face name")
    click(cards[1])
    pump(2.0)
    second = fresh_name(cards[1])
    first_now = fresh_name(cards[0])
    if second.endswith(", matched"):
        check(first_now == first + ", matched", f"a found pair reads {first_now!r} and {second!r}")
    else:
        check(first_now.endswith(", face down") and second.endswith(", face down"),
              f"a missed pair reads {first_now!r} and {second!r} after the pause")
    check(reading(board, "Guesses") == "Guesses 1", "the Guesses frame does not read 'Guesses 1'")
    log("one turn, as announced (clock ticks left out):")
    turn = [(kind, role, name) for kind, role, name in announcements.since(mark)
            if not name.startswith("Time ")]
    for kind, role, name in turn:
        log(f"  {kind}  {role.value_nick if role is not None else '?'}  {name!r}")
    check(("accessible-name", Atspi.Role.PUSH_BUTTON, first) in turn, f"the first pick was not announced as {first!r}")
    check(("accessible-name", Atspi.Role.LABEL, "Guesses 1") in turn, "the guess was not announced")
    check_pause(app, board, cards, env)


def accessibility_bus_address(env):
    reply = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
                            "org.a11y.Bus.GetAddress"], env=env, capture_output=True, text=True, check=True)
    return reply.stdout.strip()


def menu_item(app, name):
    return wait_for(lambda: next((a for a in descendants(app) if fresh_name(a) == name
                                  and a.get_role() in (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM,
                                                       Atspi.Role.RADIO_MENU_ITEM)), None),
                    5, f"no menu item {name!r}")


def checked(accessible):
    return accessible.get_state_set().contains(Atspi.StateType.CHECKED)


def do_action_later(bus, accessible):
    """Asks for `accessible`'s first action from another process, so that this
    one can read on while the program keeps the request."""
    return subprocess.Popen(["dbus-send", f"--bus={bus}", "--print-reply", "--reply-timeout=5000",
                             f"--dest={accessible.app.bus_name}", accessible.path,
                             "org.a11y.atspi.Action.DoAction", "int32:0"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def check_pause(app, board, cards, env):
    """During the pause of a miss the program answers what it is asked, but
    does nothing it is asked to do: a menu command chosen through its action
    then is carried out once the pause is over, and a card pressed then is
    picked after it, as a click given during it is."""
    bus = accessibility_bus_address(env)
    medium = menu_item(app, "Medium")
    check(not checked(medium), "the Medium level is checked before it was chosen")
    for _ in range(6):
        down = [card for card in cards if fresh_name(card).endswith(", face down")]
        check(len(down) >= 3, "no three face-down cards left to try a miss with")
        first, second, pressed = down[0], down[1], down[-1]
        guesses = reading(board, "Guesses")
        click(first)
        wait_for(lambda: not fresh_name(first).endswith(", face down"), 5, "the first pick still reads 'face down'")
        picked = time.monotonic()
        xdotool("mousemove", "--sync", *center(second), "click", "1")
        # Read while the program holds the pair: the second card's face.
        seen = ""
        while time.monotonic() - picked < 0.6:
            seen = fresh_name(second)
            if not seen.endswith(", face down"):
                break
        read = time.monotonic() - picked
        if seen.endswith(", matched"):
            pump(0.5)
            continue
        check(not seen.endswith(", face down"),
              f"during the pause the second card read {seen!r} ({read:.3f} s after the click), not its face")
        # Chosen and pressed during the pause: both wait until it is over.
        actions = [do_action_later(bus, medium), do_action_later(bus, pressed)]
        time.sleep(0.15)
        pressed_reads, second_reads, medium_checked = fresh_name(pressed), fresh_name(second), checked(medium)
        during = time.monotonic() - picked
        check(during < 0.9, f"the reads during the pause took until {during:.3f} s after the click")
        check(second_reads == seen, f"during the pause the second card read {second_reads!r}, then {seen!r}")
        check(not medium_checked, f"the Medium level was chosen during the pause ({during:.3f} s after the click)")
        check(pressed_reads.endswith(", face down"),
              f"a card pressed during the pause read {pressed_reads!r} {during:.3f} s after the click")
        for action in actions:
            action.wait(10)
        wait_for(lambda: checked(medium), 5, "the Medium level chosen during the pause was not chosen after it")
        wait_for(lambda: not fresh_name(pressed).endswith(", face down"), 5,
                 "the card pressed during the pause was not picked after it")
        pump(0.3)
        check(fresh_name(first).endswith(", face down") and fresh_name(second).endswith(", face down"),
              f"after the pause the missed pair reads {fresh_name(first)!r} and {fresh_name(second)!r}")
        check(reading(board, "Guesses") == f"Guesses {int(guesses.split()[-1]) + 1}",
              f"one missed turn took the guesses from {guesses!r} to {reading(board, 'Guesses')!r}")
        log(f"the pause of a miss: the second card read {seen!r} {read:.3f} s after the click; a card pressed"
            f" and a menu item chosen {during - 0.15:.3f} s after it waited until the pause was over")
        return
    raise CheckFailed("six turns in a row found a pair; no miss to look at")


def center(accessible):
    box = accessible.get_extents(Atspi.CoordType.SCREEN)
    return str(box.x + box.width // 2), str(box.y + box.height // 2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--design", required=True, help="design-tables.json from the build")
    args = parser.parse_args()

    if not ready_to_run():
        return 1

    work = tempfile.mkdtemp(prefix="quillmere-a11y-")
    session = Session(work)
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    if not env.get("XDG_RUNTIME_DIR"):
        env["XDG_RUNTIME_DIR"] = os.path.join(work, "runtime")
        os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
    try:
        start_buses(session, env)
        run(args.program, face_names(args.design), session, env)
        log("PASS: the program reads to a screen reader as it shows")
        return 0
    except CheckFailed as failure:
        log(f"FAIL: {failure}")
        return 1
    finally:
        session.stop()
        subprocess.run(["xprop", "-root", "-remove", "AT_SPI_BUS"], stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
