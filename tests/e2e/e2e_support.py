"""Helpers of the end-to-end suite of Quillmere on a real X display and sound server.

The suite starts the built program, drives it with xdotool as a player would
(mouse clicks, F2 and F5, Space), reads its windows with xprop, xwininfo and
xdotool, looks at the screen through ImageMagick's `import` and listens to the
null sink's monitor with `parec`. Every check compares something measured
(pixels, window properties, a recording, the process state) with what the game
must show.

What the text checks can and cannot tell (there is no OCR here):
  * A label showing a known value is compared with a crop taken while it
    showed that value: "0" guesses on an undealt board, "00:00:00" on the
    clock of an undealt board.
  * The clock right after Start differs from "00:00:00" only inside the last
    character cell ("00:00:01"), and it is the same picture on every board
    and every deal of a run.
  * The guess count changes on every second pick and never on a first pick,
    and the picture for n guesses is the same on all three boards (the labels
    have the same geometry), every value of a game looks different, and the
    final count has as many character cells as the expected number has digits.

The deal is repeatable from run to run, so the helper `e2e_dealer` (it links
the game library and deals from the program-wide generator exactly as the
boards do) tells the suite where the pairs lie; the screen then has to show
the same face on both cards of every pair, and a face that is not the card
back.

Needs DISPLAY (with a window manager) and the private PulseAudio server of
scripts/run-tests.sh (QUILLMERE_TEST_SOUND_SERVER=1, sink "null"); without
them every scenario fails with a clear message.
"""

import argparse
import array
import html
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zlib

# --------------------------------------------------------------------------
# Design data of the windows, in twips (15 twips = 1 pixel), as the program's
# window modules lay them out.

TWIPS = 15


def px(value):
    """Twips to pixels, rounded like the program's platform layer."""
    return (value + TWIPS // 2) // TWIPS


def box(left, top, width, height):
    return (px(left), px(top), px(width), px(height))


# The boards' geometry in pixels, from the design tables the build writes
# (design-tables.json): filled by load_design() before the suite runs.
BOARDS = {}
LEVELS = ("easy", "medium", "hard")
# The item of Options > Levels that chooses each level.
LEVEL_ITEM = {}


def load_design(path):
    """Reads the boards' geometry and names from the build's design tables."""
    import json
    with open(path, encoding="utf-8") as f:
        tables = json.load(f)
    check_twips = tables["twipsPerPixel"]
    assert check_twips == TWIPS, f"the design tables use {check_twips} twips a pixel, the suite {TWIPS}"
    for board in tables["boards"]:
        level = board["level"].lower()
        controls = board["controls"]
        BOARDS[level] = {
            "frame1": tuple(controls["Frame1"]), "lblGuesses": tuple(controls["lblGuesses"]),
            "frame2": tuple(controls["Frame2"]), "label7": tuple(controls["Label7"]),
            "frame3": tuple(controls["Frame3"]),
            "cmdNew": tuple(controls["cmdNew"]), "cmdExit": tuple(controls["cmdExit"]),
            "cards": board["cards"], "cardRects": [tuple(r) for r in board["cardRects"]],
        }
        LEVEL_ITEM[level] = board["level"]
    assert tuple(BOARDS) == LEVELS, f"the design tables hold the levels {tuple(BOARDS)}"

SPLASH_SIZE = (px(9810), px(1860))       # 654 x 124
SPLASH_PICTURE = (px(1200), px(120))     # +80, +8
PICTURE_SIZE = (519, 74)
WIN_SIZE = (px(6135), px(1230))          # 409 x 82
WIN_CLOSE = box(3360, 720, 855, 375)
WIN_ANOTHER = box(1200, 720, 1695, 375)
ABOUT_SIZE = (px(5790), px(4095))        # 386 x 273
ABOUT_OK = box(2520, 3120, 855, 495)
BAND_HEIGHT = px(975)                    # 65

GREY = (224, 224, 224)
# 0x00BBGGRR colours of Options > Background Color, as RGB.
COLOURS = {
    "Default": (0x00, 0x80, 0x00), "Blue": (0x00, 0x00, 0xC0), "Red": (0xFF, 0x00, 0x00),
    "Yellow": (0xFF, 0xFF, 0x00), "Green": (0x00, 0xC0, 0x00), "Black": (0x00, 0x00, 0x00),
}

# The menus as the main frame builds them: (caption, submenu items or None);
# "-" is a separator.
MENUS = {
    "File": ["New game", "-", "Quit"],
    "Options": ["Levels", "-", "Background Color"],
    "About": ["About..."],
    "Levels": ["Easy", "Medium", "Hard"],
    "Background Color": ["Default", "Blue", "Red", "Yellow", "Green", "Black"],
}
# Item geometry of the toolkit's menus (Windows style, the program's font),
# measured once from a screenshot: popup padding, item and separator heights.
MENU_PAD, MENU_ITEM, MENU_SEP = 3, 18, 9


def card_rect(level, card):
    """A card's rectangle relative to the board's top left."""
    return BOARDS[level]["cardRects"][card]


def pairs_of(layout):
    """{face: (card, card)} of a dealt layout."""
    where = {}
    for card, face in enumerate(layout):
        where.setdefault(face, []).append(card)
    for face, cards in where.items():
        if len(cards) != 2:
            raise RuntimeError(f"face {face} is on {len(cards)} cards in {layout}")
    return {face: tuple(cards) for face, cards in where.items()}


# --------------------------------------------------------------------------
# Checks


class CheckFailed(Exception):
    def __init__(self, message, clean=False):
        super().__init__(message)
        self.clean = clean  # the program is left in a state the next scenario can use


class Checks:
    """Counts the checks of the running scenario."""

    count = 0


def check(condition, message):
    Checks.count += 1
    if not condition:
        raise CheckFailed(message)


def check_eq(actual, expected, message):
    check(actual == expected, f"{message}: expected {expected!r}, got {actual!r}")


# --------------------------------------------------------------------------
# Images


class Image:
    def __init__(self, width, height, data, x0=0, y0=0):
        self.w, self.h, self.data = width, height, data
        self.x0, self.y0 = x0, y0  # where it was on the screen
        self.t = self.t0 = time.monotonic()  # the grab happened between t0 and t

    @classmethod
    def from_ppm(cls, blob):
        fields, i = [], 0
        while len(fields) < 4:
            while blob[i:i + 1].isspace():
                i += 1
            if blob[i:i + 1] == b"#":
                while blob[i:i + 1] != b"\n":
                    i += 1
                continue
            j = i
            while not blob[j:j + 1].isspace():
                j += 1
            fields.append(blob[i:j])
            i = j
        if fields[0] != b"P6" or fields[3] != b"255":
            raise RuntimeError(f"not an 8-bit PPM: {fields}")
        width, height = int(fields[1]), int(fields[2])
        data = blob[i + 1:i + 1 + width * height * 3]
        if len(data) != width * height * 3:
            raise RuntimeError("PPM cut short")
        return cls(width, height, data)

    def pixel(self, x, y):
        """The pixel at screen position x, y."""
        return self.local_pixel(x - self.x0, y - self.y0)

    def local_pixel(self, x, y):
        o = (y * self.w + x) * 3
        return tuple(self.data[o:o + 3])

    def crop(self, x, y, w, h):
        """The piece at screen position x, y (the image knows where on the screen it was taken)."""
        lx, ly = x - self.x0, y - self.y0
        if lx < 0 or ly < 0 or lx + w > self.w or ly + h > self.h:
            raise RuntimeError(f"crop {w}x{h}+{x}+{y} outside {self.w}x{self.h}+{self.x0}+{self.y0}")
        rows = [self.data[((ly + r) * self.w + lx) * 3:((ly + r) * self.w + lx + w) * 3] for r in range(h)]
        img = Image(w, h, b"".join(rows), x, y)
        img.t, img.t0 = self.t, self.t0
        return img

    def crop_rect(self, rect):
        return self.crop(*rect)

    def __eq__(self, other):
        return isinstance(other, Image) and (self.w, self.h, self.data) == (other.w, other.h, other.data)

    def __hash__(self):
        return hash((self.w, self.h, self.data))

    def mean_diff(self, other):
        if (self.w, self.h) != (other.w, other.h):
            raise RuntimeError("sizes differ")
        return sum(abs(a - b) for a, b in zip(self.data, other.data)) / len(self.data)

    def pixels(self):
        d = self.data
        return (tuple(d[i:i + 3]) for i in range(0, len(d), 3))

    def count(self, predicate):
        return sum(1 for p in self.pixels() if predicate(p))

    def uniform(self):
        """The colour when every pixel has it, else None."""
        first = self.data[:3]
        return tuple(first) if self.data == first * (self.w * self.h) else None

    def dark_columns(self, limit=128):
        """Per column: does any pixel have a channel sum below limit * 3."""
        cols = []
        for x in range(self.w):
            dark = False
            for y in range(self.h):
                o = (y * self.w + x) * 3
                if self.data[o] + self.data[o + 1] + self.data[o + 2] < limit * 3:
                    dark = True
                    break
            cols.append(dark)
        return cols

    def glyph_cells(self):
        """Column ranges [start, end) of the runs of columns that hold text."""
        cells, start = [], None
        for x, dark in enumerate(self.dark_columns() + [False]):
            if dark and start is None:
                start = x
            elif not dark and start is not None:
                cells.append((start, x))
                start = None
        return cells

    def differing_columns(self, other):
        cols = []
        for x in range(self.w):
            for y in range(self.h):
                o = (y * self.w + x) * 3
                if self.data[o:o + 3] != other.data[o:o + 3]:
                    cols.append(x)
                    break
        return cols

    def png(self):
        stride = self.w * 3
        raw = b"".join(b"\x00" + self.data[y * stride:(y + 1) * stride] for y in range(self.h))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 3)) + chunk(b"IEND", b""))


def is_red(p):
    return p[0] > 150 and p[1] < 90 and p[2] < 90


# --------------------------------------------------------------------------
# X and processes


def run(cmd, check_rc=True, timeout=20):
    result = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    if check_rc and result.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def grab(region=None):
    """The screen, or the region (x, y, w, h) of it. The picture was taken between
    the image's t0 and t (time.monotonic)."""
    cmd = ["import", "-window", "root"]
    if region:
        cmd += ["-crop", "{2}x{3}+{0}+{1}".format(*region)]
    t0 = time.monotonic()
    blob = subprocess.run(cmd + ["-depth", "8", "ppm:-"], capture_output=True, check=True, timeout=20).stdout
    img = Image.from_ppm(blob)
    img.t0, img.t = t0, time.monotonic()
    if region:
        img.x0, img.y0 = region[0], region[1]
        if (img.w, img.h) != (region[2], region[3]):
            raise RuntimeError(f"import gave {img.w}x{img.h} for {region}")
    return img


def xdo(*args):
    run(["xdotool", *map(str, args)])


_pointer = [None]  # where the suite last put the pointer


def move_pointer(x, y):
    # --sync waits for the pointer to move, which it never does when it is there already.
    if _pointer[0] != (x, y):
        xdo("mousemove", "--sync", x, y)
        _pointer[0] = (x, y)


def click(x, y):
    """A left click at x, y, given through the X server (XTEST); xdotool has sent it when it ends.

    The pointer must not move on before the program has handled the release: Qt 6.4 (xcb,
    XInput 2) gives a release the position of a pointer motion it has read before delivering
    the release, so a release followed within milliseconds by the move to the next click lands
    there, outside the card or button that was pressed, which then takes no click (seen in the
    Qt input log and an event filter: press and release on one card, the release delivered to
    it 264 px away).
    Whoever clicks therefore waits for what the click shows before the next one: click_card(),
    press_start(), press_exit() and the waits after the other clicks."""
    move_pointer(x, y)
    xdo("click", "1")


def key(name):
    xdo("key", name)


def wininfo(wid, frame=False):
    cmd = ["xwininfo"] + (["-frame"] if frame else []) + ["-id", str(wid)]
    out = run(cmd, check_rc=False)
    info = {}
    for label, name in (("Absolute upper-left X", "x"), ("Absolute upper-left Y", "y"),
                        ("Width", "w"), ("Height", "h")):
        m = re.search(rf"{label}:\s+(-?\d+)", out)
        if m:
            info[name] = int(m.group(1))
    m = re.search(r"Map State:\s+(\w+)", out)
    info["map"] = m.group(1) if m else None
    m = re.search(r"Override Redirect State:\s+(\w+)", out)
    info["override"] = (m.group(1) == "yes") if m else None
    return info


def xprop(wid, prop):
    """The value text of one property, or None when the window lacks it."""
    out = run(["xprop", "-id", str(wid), prop], check_rc=False)
    if "not found" in out or "no such atom" in out or "=" not in out and ":" not in out:
        return None
    return out.split("=", 1)[1].strip() if "=" in out else out.split(":", 1)[1].strip()


def root_windows(prop):
    out = run(["xprop", "-root", prop], check_rc=False)
    return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out.split("#", 1)[-1])]


def stacking():
    """Managed windows, bottom to top."""
    return root_windows("_NET_CLIENT_LIST_STACKING")


def active_window():
    ids = root_windows("_NET_ACTIVE_WINDOW")
    return ids[0] if ids else None


def has_icon(wid):
    """Whether the window's _NET_WM_ICON is the program's icon alone, the 32 x 32 smiley (xprop
    draws each picture it holds; without an icon of the program's, Qt gives the window one of 48 x 48)."""
    return re.findall(r"Icon \((\d+) x (\d+)\)", xprop(wid, "_NET_WM_ICON") or "") == [("32", "32")]


def wm_state(wid):
    return xprop(wid, "_NET_WM_STATE") or ""


def progress(line):
    """Writes one line to the descriptor named by QUILLMERE_PROGRESS_FD, if any: ctest shows a
    test's own output only when it ends, the test command passes that descriptor through."""
    fd = os.environ.get("QUILLMERE_PROGRESS_FD", "")
    if fd.isdigit():
        try:
            os.write(int(fd), (line + "\n").encode())
        except OSError:
            pass


def window_types(wid):
    """The _NET_WM_WINDOW_TYPE atoms of a window, most preferred first."""
    return re.findall(r"_[A-Z_]+", xprop(wid, "_NET_WM_WINDOW_TYPE") or "")


def frame_extents(wid):
    value = xprop(wid, "_NET_FRAME_EXTENTS")
    return tuple(int(v) for v in re.findall(r"\d+", value)) if value else None


def window_name(wid):
    value = xprop(wid, "WM_NAME")
    m = re.match(r'"(.*)"', value or "")
    return m.group(1) if m else None


def window_pid(wid):
    value = xprop(wid, "_NET_WM_PID")
    return int(value) if value and value.isdigit() else None


def popups(pid_name="Quillmere"):
    """Mapped override-redirect windows of the program (its open menus)."""
    out = run(["xwininfo", "-root", "-children"], check_rc=False)
    found = []
    for m in re.finditer(r"(0x[0-9a-f]+) \"([^\"]*)\":.*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", out):
        if m.group(2) != pid_name:
            continue
        wid = int(m.group(1), 16)
        info = wininfo(wid)
        if info["map"] == "IsViewable" and info["override"]:
            found.append({"id": wid, "x": info["x"], "y": info["y"], "w": info["w"], "h": info["h"]})
    return found


def wait_until(predicate, timeout, interval=0.05):
    """Polls until predicate() gives a true value; returns it, or None at the timeout."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(interval)


# --------------------------------------------------------------------------
# Sound


class Recorder:
    """Records the null sink's monitor into a WAV file until stopped."""

    def __init__(self, path):
        self.path = path
        self.proc = subprocess.Popen(["parec", "-d", "null.monitor", "--latency-msec=20",
                                      "--file-format=wav", path],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.t0 = time.monotonic()
        time.sleep(0.3)  # connected and streaming
        if self.proc.poll() is not None:
            raise RuntimeError(f"parec ended at once: {self.proc.stderr.read().decode().strip()}")

    def stop(self):
        """Stops and returns (rate, per-10-ms RMS list, peak), values scaled to 1.0."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return read_wav_levels(self.path)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def read_wav_levels(path, chunk_ms=10):
    """RMS per chunk and the peak of a 16-bit PCM WAV, read to its end whatever its header says."""
    blob = open(path, "rb").read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise RuntimeError(f"{path} is no WAV file")
    pos, channels, rate, bits, data = 12, 2, 44100, 16, b""
    while pos + 8 <= len(blob):
        kind, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = pos + 8
        if kind == b"fmt ":
            _, channels, rate, _, _, bits = struct.unpack("<HHIIHH", blob[body:body + 16])
        elif kind == b"data":
            data = blob[body:]
            break
        pos = body + size + (size & 1)
    if bits != 16:
        raise RuntimeError(f"{path}: {bits}-bit samples")
    samples = array.array("h")
    samples.frombytes(data[:len(data) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    per_chunk = rate * channels * chunk_ms // 1000
    levels = []
    for i in range(0, len(samples) - per_chunk + 1, per_chunk):
        chunk = samples[i:i + per_chunk]
        levels.append(math.sqrt(sum(v * v for v in chunk) / per_chunk) / 32768.0)
    peak = max((abs(v) for v in samples), default=0) / 32768.0
    return {"levels": levels, "chunk": chunk_ms / 1000.0, "peak": peak, "seconds": len(samples) / rate / channels}


LOUD = 0.01


def loud_span(levels):
    """(first, last) chunk times in seconds of the chunks louder than LOUD, or None."""
    loud = [i for i, v in enumerate(levels["levels"]) if v > LOUD]
    if not loud:
        return None
    return loud[0] * levels["chunk"], (loud[-1] + 1) * levels["chunk"]


# --------------------------------------------------------------------------
# The program


class App:
    """One run of the program, with the dealer that mirrors its deals."""

    def __init__(self, suite, tag):
        self.suite = suite
        self.tag = tag
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        # Named by the scenario that started the run: a later run with the same tag has a log of its own.
        number = suite.scenario["no"] if suite.scenario else 0
        self.log_name = f"program-{number:02d}-{tag}.log"
        self.log = open(os.path.join(suite.shots, self.log_name), "w")
        self.proc = subprocess.Popen([suite.program], env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                     cwd=tempfile.gettempdir())
        self.t_launch = time.monotonic()
        self.dealer = subprocess.Popen([suite.dealer], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.main = None
        self.deals = []
        self.known = {}  # window id: (pid, title); neither changes in a window's life
        # What the suite has done to the program, for the scenarios that follow.
        self.open_boards = []    # in the order they came to the front, the front one last
        self.front = None        # the board in front
        self.running = set()     # boards whose game is on (Start disabled)
        self.undealt = set()     # open boards not dealt since they opened
        self.level = "easy"      # the checked level
        self.wins = 0
        self.win_dialog = None
        self.layout = None

    @property
    def pid(self):
        return self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def deal(self, level):
        self.dealer.stdin.write(level + "\n")
        self.dealer.stdin.flush()
        line = self.dealer.stdout.readline().strip()
        if not line or line.startswith("error"):
            raise RuntimeError(f"dealer: {line!r}")
        layout = [int(v) for v in line.split()]
        self.deals.append((level, layout))
        return layout

    def windows(self):
        """The program's managed windows: [(id, name)], bottom to top."""
        result = []
        for wid in stacking():
            if wid not in self.known:
                self.known[wid] = (window_pid(wid), window_name(wid))
            pid, name = self.known[wid]
            if pid == self.pid:
                result.append((wid, name))
        return result

    def window(self, name):
        """The id of the program's mapped managed window with that title, or None."""
        ids = [wid for wid, n in self.windows() if n == name]
        ids = [wid for wid in ids if wininfo(wid)["map"] == "IsViewable"]
        return ids[-1] if ids else None

    def all_windows_named(self, name):
        """Every X window of the program with that title, mapped or not, managed or not."""
        out = run(["xdotool", "search", "--name", f"^{re.escape(name)}$"], check_rc=False)
        ids = [int(v) for v in out.split()]
        return [wid for wid in ids if window_pid(wid) == self.pid]

    def wait_exit(self, timeout):
        """Seconds until the process ended, or None when it still runs after timeout."""
        start = time.monotonic()
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        return time.monotonic() - start

    def stop(self):
        if self.alive():
            self.proc.terminate()
            try:
                self.proc.wait(timeout=3)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.dealer.poll() is None:
            self.dealer.stdin.close()
            self.dealer.wait(timeout=3)
        self.log.close()


class Layout:
    """Where the main frame put things on the screen."""

    def __init__(self, img, client):
        self.client = client
        # The band starts below the menu bar: the first white row at the left edge.
        band_top = next((y for y in range(client["y"], client["y"] + 80)
                         if img.pixel(2, y) == (255, 255, 255)), None)
        check(band_top is not None, "no banner band below the menu bar")
        board_y = next((y for y in range(band_top, band_top + 120) if img.pixel(2, y) != (255, 255, 255)), None)
        check_eq(board_y - band_top, BAND_HEIGHT, "height of the banner band")
        self.band_top = band_top
        self.board = (client["x"], board_y)
        self.mdi = (client["x"], board_y, client["w"], client["y"] + client["h"] - board_y)
        # Menu titles: runs of dark columns in the menu bar, apart by more than a letter gap.
        bar = img.crop(0, client["y"] + 1, 400, band_top - client["y"] - 3)
        runs, start, gap = [], None, 0
        for x, dark in enumerate(bar.dark_columns() + [False] * 8):
            if dark:
                if start is None:
                    start = x
                gap, last = 0, x
            elif start is not None:
                gap += 1
                if gap > 5:
                    runs.append((start, last + 1))
                    start = None
        check_eq(len(runs), 3, "number of menu titles in the menu bar")
        y = client["y"] + (band_top - client["y"]) // 2
        self.titles = {name: ((a + b) // 2, y) for name, (a, b) in zip(("File", "Options", "About"), runs)}

    def at(self, x, y):
        return self.board[0] + x, self.board[1] + y

    def rect(self, r):
        return (self.board[0] + r[0], self.board[1] + r[1], r[2], r[3])

    def centre(self, r):
        return self.board[0] + r[0] + r[2] // 2, self.board[1] + r[1] + r[3] // 2

    def card(self, level, c):
        return self.rect(card_rect(level, c))

    def card_centre(self, level, c):
        return self.centre(card_rect(level, c))

    def card_area(self, level):
        """The rectangle around all cards of a board."""
        rects = BOARDS[level]["cardRects"]
        left, top = min(r[0] for r in rects), min(r[1] for r in rects)
        right, bottom = max(r[0] + r[2] for r in rects), max(r[1] + r[3] for r in rects)
        return self.rect((left, top, right - left, bottom - top))

    def label(self, level, which):
        d = BOARDS[level]
        frame = d["frame1"] if which == "lblGuesses" else d["frame2"]
        lab = d[which]
        return self.rect((frame[0] + lab[0], frame[1] + lab[1], lab[2], lab[3]))


# --------------------------------------------------------------------------
# The suite


class Suite:
    def __init__(self, args):
        self.program = os.path.abspath(args.program)
        self.dealer = os.path.abspath(args.dealer)
        # The last run's screenshots, recordings and logs; a failed scenario's are also copied
        # to a folder of its own under `failures`, which no later run touches.
        self.shots = os.path.abspath(args.shots)
        self.failures = os.path.abspath(args.failures or os.path.join(os.path.dirname(self.shots), "e2e-failures"))
        os.makedirs(self.shots, exist_ok=True)
        for name in os.listdir(self.shots):
            if name.endswith((".png", ".wav", ".log", ".html", ".txt")):
                os.remove(os.path.join(self.shots, name))
        self.started = time.strftime("%Y%m%d-%H%M%S")
        self.transcript = open(os.path.join(self.shots, "suite.log"), "w")
        self.kept = {}  # scenario name: the folder its evidence was copied to
        self.app = None
        self.results = []
        self.scenario = None
        self.step = 0
        self.screen = None
        self.recorders = []
        self.t_click = None  # when click_card() last clicked

    # ---- output for people

    def shot(self, img, name):
        self.step += 1
        file = f"{self.scenario['no']:02d}-{self.step:02d}-{name}.png"
        with open(os.path.join(self.shots, file), "wb") as f:
            f.write(img.png())
        self.scenario["shots"].append((file, name))
        return img

    def say(self, line):
        """Prints a line of the suite's output and keeps it in suite.log."""
        print(line, flush=True)
        self.transcript.write(line + "\n")
        self.transcript.flush()

    def log(self, text):
        line = f"[{time.strftime('%H:%M:%S')}] {self.scenario['name'] if self.scenario else '-'}: {text}"
        self.say(line)
        if self.scenario:
            self.scenario["notes"].append(text)

    def keep_evidence(self, r):
        """Copies a failed scenario's screenshots, recordings and the logs of the program runs it
        used to a folder of its own; returns the folder."""
        base = os.path.join(self.failures, f"{self.started}-{r['no']:02d}-{r['name']}")
        folder, n = base, 1
        while os.path.exists(folder):
            n += 1
            folder = f"{base}-{n}"
        os.makedirs(folder)
        prefix = f"{r['no']:02d}-"
        for name in sorted(os.listdir(self.shots)):
            if name.startswith(prefix) or name in r["program_logs"] or name in ("index.html", "suite.log"):
                shutil.copy2(os.path.join(self.shots, name), folder)
        with open(os.path.join(folder, "failure.txt"), "w") as f:
            f.write(f"{r['no']}. {r['title']} ({r['name']})\n{r['message']}\n\n")
            if r.get("traceback"):
                f.write(r["traceback"] + "\n")
            f.write("Notes:\n" + "".join(f"  {n}\n" for n in r["notes"]))
            f.write(f"Program runs: {', '.join(r['program_logs']) or 'none'}\n")
        return folder

    # ---- program lifecycle

    def fresh_app(self, tag):
        """Ends the current run (if any) and starts the program anew; returns before the splash shows."""
        self.end_app()
        self.app = App(self, tag)
        if self.scenario:
            self.scenario["program_logs"].append(self.app.log_name)
        return self.app

    def end_app(self):
        if self.app:
            self.app.stop()
            self.app = None

    def wait_main_window(self, app, timeout=25):
        wid = wait_until(lambda: app.window("Quillmere"), timeout, interval=0.02)
        check(wid is not None, f"the main window did not open within {timeout} s of the start")
        app.main = wid
        app.t_main = time.monotonic()
        # Wait for it to be maximised and painted with its band.
        def ready():
            if "_NET_WM_STATE_MAXIMIZED_HORZ" not in wm_state(wid):
                return None
            img = grab()
            info = wininfo(wid)
            if img.pixel(2, info["y"] + 30) == (255, 255, 255):
                return img
            return None
        img = wait_until(ready, 5, interval=0.1)
        check(img is not None, "the main window was not maximised with its band painted")
        app.layout = Layout(img, wininfo(wid))
        return img

    def running_app(self, tag):
        """The shared run when it is usable, else a fresh one up to its main window."""
        if self.app and self.app.alive() and self.app.main:
            return self.app
        app = self.fresh_app(tag)
        self.wait_main_window(app)
        return app

    # ---- driving

    def menu(self, *path):
        """Chooses a menu item by clicking: menu("Options", "Levels", "Medium")."""
        app = self.app
        title = path[0]
        before = {p["id"] for p in popups()}
        click(*app.layout.titles[title])
        popup = wait_until(lambda: next((p for p in popups() if p["id"] not in before), None), 3)
        check(popup is not None, f"the {title} menu did not open")
        items = MENUS[title]
        for item in path[1:]:
            expected_h = 2 * MENU_PAD + sum(MENU_SEP if i == "-" else MENU_ITEM for i in items)
            check_eq(popup["h"], expected_h, f"height of the {title} menu (item layout)")
            index = items.index(item)
            y = popup["y"] + MENU_PAD + sum(MENU_SEP if i == "-" else MENU_ITEM for i in items[:index]) + MENU_ITEM // 2
            x = popup["x"] + popup["w"] // 2
            if item not in MENUS:
                click(x, y)
                gone = wait_until(lambda: not popups(), 3)
                check(gone, f"the menu stayed open after choosing {item}")
                move_pointer(app.layout.client["x"] + app.layout.client["w"] - 40, app.layout.band_top + 30)
                return None
            before = {p["id"] for p in popups()}
            click(x, y)
            sub = wait_until(lambda: next((p for p in popups() if p["id"] not in before), None), 3)
            check(sub is not None, f"the {item} submenu did not open")
            popup, title, items = sub, item, MENUS[item]
        return popup

    def close_menus(self):
        for _ in range(3):
            if not popups():
                break
            key("Escape")
            time.sleep(0.15)
        check(not popups(), "a menu stayed open after Escape")

    def visible_board(self, img):
        """The level whose board is in front, judged by its frames' borders; None when none is."""
        lay = self.app.layout
        for level in LEVELS:
            ok = True
            for frame in ("frame1", "frame2", "frame3"):
                x, y, w, h = lay.rect(BOARDS[level][frame])
                for yy in range(y + 12, y + h - 3):
                    p = img.pixel(x, yy)
                    if sum(p) > 3 * 150:
                        ok = False
                        break
                if not ok:
                    break
            if ok:
                return level
        return None

    def mdi_empty(self, img):
        return img.crop(*self.app.layout.mdi).uniform() == GREY

    def press_start(self, level):
        """Start on the board in front; the caller waits for the deal to show (start_game)."""
        app = self.app
        check(level not in app.running, f"Start pressed on the running {level} board (suite error)")
        click(*app.layout.centre(BOARDS[level]["cmdNew"]))
        app.running.add(level)
        app.undealt.discard(level)
        layout = app.deal(level)
        return layout

    def press_exit(self, level):
        """Exit (or Stop while a game runs) of the board in front; returns once the program shows
        that it took the click: Start enabled again after Stop, the board gone after Exit."""
        app, lay = self.app, self.app.layout
        click(*lay.centre(BOARDS[level]["cmdExit"]))
        if level in app.running:
            start = lay.rect(BOARDS[level]["cmdNew"])
            done = wait_until(lambda: button_enabled(grab(start)), 2, interval=0)
            check(done, f"{level}: Stop did not reach the program (Start not enabled 2 s after the click)")
            app.running.discard(level)
        else:
            done = wait_until(lambda: self.visible_board(grab()) != level, 2, interval=0)
            check(done, f"{level}: Exit did not reach the program (the board still in front 2 s after the click)")
            # The frame then brings forward the board that was in front before this one.
            app.open_boards.remove(level)
            app.undealt.discard(level)
            app.front = app.open_boards[-1] if app.open_boards else None

    def click_card(self, level, card, timeout=2):
        """Clicks a face-down card of the board in front and returns the card's picture once the
        program has turned it, i.e. has handled the click (see click())."""
        rect = self.app.layout.card(level, card)
        before = grab(rect)
        click(*self.app.layout.card_centre(level, card))
        self.t_click = time.monotonic()  # when the click was given, for timing what it causes
        turned = wait_until(lambda: (lambda i: i if i != before else None)(grab(rect)), timeout, interval=0)
        check(turned is not None,
              f"{level}: the click on card {card} did not reach the program (not turned {timeout} s after it)")
        return turned

    def open_board(self, level, route):
        """Opens (or brings forward) the board of the checked level by F2, the band or File > New game."""
        app = self.app
        check_eq(app.level, level, "checked level before New game (suite error)")
        if route == "F2":
            key("F2")
        elif route == "band":
            click(app.layout.client["x"] + 250, app.layout.band_top + 30)
        else:
            self.menu("File", "New game")
        if level in app.open_boards:
            app.open_boards.remove(level)
        else:
            app.undealt.add(level)
        app.open_boards.append(level)
        app.front = level
        img = wait_until(lambda: (lambda i: i if self.visible_board(i) == level else None)(grab()), 3)
        check(img is not None, f"the {level} board is not in front after {route}")
        return img

    def colour(self, name):
        """Options > Background Color > name: opens the boards that are not open, Medium, Hard, Easy."""
        self.menu("Options", "Background Color", name)
        app = self.app
        for level in ("medium", "hard", "easy"):
            if level not in app.open_boards:
                app.undealt.add(level)
                app.open_boards.append(level)
                app.front = level

    def choose_level(self, level):
        self.menu("Options", "Levels", LEVEL_ITEM[level])
        self.app.level = level

    def level_marks(self):
        """Which Levels items show a check mark: opens Options > Levels, reads, closes."""
        sub = self.menu("Options", "Levels")
        time.sleep(0.2)
        img = grab()
        marks = []
        for i, item in enumerate(MENUS["Levels"]):
            y = sub["y"] + MENU_PAD + i * MENU_ITEM
            cell = img.crop(sub["x"] + MENU_PAD, y + 2, 18, MENU_ITEM - 4)
            dark = cell.count(lambda p: sum(p) < 200)
            marks.append(dark > 8)
        self.close_menus()
        return img, [item for item, m in zip(MENUS["Levels"], marks) if m]

    def wait_window(self, name, timeout=3):
        wid = wait_until(lambda: self.app.window(name), timeout)
        check(wid is not None, f"no {name} window appeared within {timeout} s")
        return wid

    def record(self, name):
        rec = Recorder(os.path.join(self.shots, f"{self.scenario['no']:02d}-{name}.wav"))
        self.recorders.append(rec)
        return rec

    def centred(self, wid, size, what):
        info = wininfo(wid)
        sw, sh = self.screen
        check_eq((info["w"], info["h"]), size, f"size of {what}")
        check(abs(info["x"] - (sw - size[0]) / 2) <= 1 and abs(info["y"] - (sh - size[1]) / 2) <= 1,
              f"{what} at {info['x']},{info['y']} is not centred on the {sw}x{sh} screen")
        return info

    def no_decorations(self, wid, what):
        state = wm_state(wid)
        check("_NET_WM_STATE_SKIP_TASKBAR" in state, f"{what} lacks _NET_WM_STATE_SKIP_TASKBAR (state: {state!r})")
        check_eq(frame_extents(wid), (0, 0, 0, 0), f"_NET_FRAME_EXTENTS of {what}")
        inner, outer = wininfo(wid), wininfo(wid, frame=True)
        check_eq((outer["x"], outer["y"], outer["w"], outer["h"]), (inner["x"], inner["y"], inner["w"], inner["h"]),
                 f"frame geometry of {what} (a title bar would make it larger)")

    # ---- game play

    def card_crops(self, img, level):
        lay = self.app.layout
        return [img.crop(*lay.card(level, c)) for c in range(BOARDS[level]["cards"])]

    def check_dealt(self, img, level):
        """All cards show the red card back; returns the back's crop."""
        cards = self.card_crops(img, level)
        back = cards[0]
        check(back.count(is_red) > back.w * back.h // 2, f"the {level} card back is not mostly red")
        for c, crop in enumerate(cards):
            check(crop == back, f"{level} card {c} does not show the card back after Start")
        return back

    def play_perfect(self, level, layout, back, before_last=None):
        """Turns every pair once. Checks after each turn that both cards show one face, not
        the back, and that the guess count changed. Returns (guess crops by count, the shot
        before the last pair); self.t_click is then when the last card was clicked.
        before_last() runs just before the last pair is turned."""
        app, lay = self.app, self.app.layout
        guesses_rect = lay.label(level, "lblGuesses")
        area = lay.card_area(level)
        region = (min(area[0], guesses_rect[0]), guesses_rect[1],
                  max(area[0] + area[2], guesses_rect[0] + guesses_rect[2]) - min(area[0], guesses_rect[0]),
                  area[1] + area[3] - guesses_rect[1])
        img = grab(region)
        counts = [img.crop(*guesses_rect)]
        pairs = list(pairs_of(layout).items())
        shot_before_last = None
        for n, (face, (a, b)) in enumerate(pairs, start=1):
            if n == len(pairs):
                shot_before_last = grab()
                if before_last:
                    before_last()
            self.click_card(level, a)
            self.click_card(level, b)
            if n == len(pairs):
                break
            img = wait_until(lambda: (lambda i: i if i.crop(*guesses_rect) != counts[-1] else None)(grab(region)), 2)
            check(img is not None, f"{level}: the guess count did not change after turn {n}")
            ca, cb = img.crop(*lay.card(level, a)), img.crop(*lay.card(level, b))
            check(ca == cb, f"{level}: cards {a} and {b} (face {face}) do not show the same picture")
            check(ca != back, f"{level}: card {a} (face {face}) still shows the card back")
            counts.append(img.crop(*guesses_rect))
        return counts, shot_before_last

    def check_counts(self, level, counts, expected_final=None):
        """The guess count pictures of one game: distinct, and the same on every board."""
        check_eq(len(set(counts)), len(counts), f"{level}: distinct pictures of the guess counts 0..{len(counts) - 1}")
        known = self.app.__dict__.setdefault("count_pictures", {})
        for n, crop in enumerate(counts):
            if n in known:
                check(crop == known[n], f"{level}: the picture of {n} guesses differs from another board's")
            else:
                known[n] = crop
        if expected_final is not None:
            cells = counts[-1].glyph_cells()
            check_eq(len(cells), len(str(expected_final)),
                     f"{level}: character cells of the final guess count {expected_final}")

    def after_win(self, level, counts, last_pair, first_win):
        """Waits for the win dialog after the last pair and checks it and the board behind."""
        app, lay = self.app, self.app.layout
        wid = self.wait_window("VARMOLD")
        app.t_dialog = time.monotonic()
        if app.win_dialog is not None:
            check_eq(wid, app.win_dialog, "the win dialog window (the same dialog again)")
        app.win_dialog = wid
        app.wins += 1
        app.running.discard(level)
        self.centred(wid, WIN_SIZE, "the win dialog")
        time.sleep(0.3)
        check_eq(stacking()[-1], wid, "the window on top of the stack after the win")
        img = grab()
        guesses = img.crop(*lay.label(level, "lblGuesses"))
        counts.append(guesses)
        clock = img.crop(*lay.label(level, "label7"))
        return wid, img, clock

    def dialog_button(self, rect):
        info = wininfo(self.app.win_dialog)
        return info["x"] + rect[0], info["y"] + rect[1], rect[2], rect[3]

    # ---- running scenarios

    def run(self, scenarios, only=None):
        self.check_environment()
        for no, (func, title) in enumerate(scenarios, start=1):
            if only and func.__name__ not in only:
                continue
            self.scenario = {"no": no, "name": func.__name__, "title": title, "shots": [], "notes": [],
                             "status": None, "message": "", "traceback": "",
                             "program_logs": [self.app.log_name] if self.app and self.app.alive() else []}
            self.step = 0
            Checks.count = 0
            start = time.monotonic()
            clean = False
            self.say(f"=== {func.__name__}: {title}")
            try:
                if self.env_error:
                    raise CheckFailed(self.env_error)
                func(self)
                self.scenario["status"] = "PASS"
            except CheckFailed as e:
                self.scenario["status"] = "FAIL"
                self.scenario["message"] = str(e)
                clean = e.clean
            except Exception as e:  # a broken step is a failure too, never a skip
                self.scenario["status"] = "FAIL"
                self.scenario["message"] = f"{type(e).__name__}: {e}"
                self.scenario["traceback"] = traceback.format_exc()
                self.say(self.scenario["traceback"].rstrip())
            finally:
                for rec in self.recorders:
                    rec.kill()
                self.recorders = []
            self.scenario["seconds"] = time.monotonic() - start
            self.scenario["checks"] = Checks.count
            if self.scenario["status"] == "FAIL":
                self.say(f"FAIL {func.__name__}: {self.scenario['message']}")
                if not self.env_error:
                    try:
                        self.shot(grab(), "at-failure")
                    except Exception:
                        pass
                # Leave no half-played run to the next scenario.
                if not clean:
                    self.end_app()
            else:
                self.say(f"PASS {func.__name__} ({Checks.count} checks, {self.scenario['seconds']:.1f} s)")
            self.results.append(self.scenario)
            progress(f"e2e {no}/{len(scenarios)} {self.scenario['status']} {func.__name__} "
                     f"({self.scenario['seconds']:.0f} s): {title}")
        self.end_app()
        self.write_summary()
        for r in self.results:
            if r["status"] == "FAIL":
                self.kept[r["name"]] = folder = self.keep_evidence(r)
                self.say(f"evidence of the failed {r['name']} kept in {folder}")
                progress(f"e2e: evidence of the failed {r['name']} kept in {folder}")
        return all(r["status"] == "PASS" for r in self.results)

    def check_environment(self):
        self.env_error = None
        problems = []
        if not os.environ.get("DISPLAY"):
            problems.append("DISPLAY is not set: run the suite through scripts/run-tests.sh "
                            "(it starts Xvfb, openbox and PulseAudio)")
        if not os.environ.get("QUILLMERE_TEST_SOUND_SERVER"):
            problems.append("QUILLMERE_TEST_SOUND_SERVER is not set: no private sound server to listen to")
        for tool in ("xdotool", "xprop", "xwininfo", "import", "parec", "pactl"):
            if subprocess.run(["sh", "-c", f"command -v {tool}"], capture_output=True).returncode != 0:
                problems.append(f"{tool} is not installed")
        if not problems:
            geometry = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True)
            if geometry.returncode != 0:
                problems.append(f"the X display {os.environ['DISPLAY']} does not answer: {geometry.stderr.strip()}")
            else:
                self.screen = tuple(int(v) for v in geometry.stdout.split())
                if not root_windows("_NET_SUPPORTING_WM_CHECK"):
                    problems.append("no window manager runs on the display")
            sources = subprocess.run(["pactl", "list", "short", "sources"], capture_output=True, text=True)
            if sources.returncode != 0:
                problems.append(f"the sound server does not answer: {sources.stderr.strip()}")
            elif "null.monitor" not in sources.stdout:
                problems.append("the sound server has no null sink (null.monitor)")
        for path in (self.program, self.dealer):
            if not os.access(path, os.X_OK):
                problems.append(f"{path} is missing")
        if problems:
            self.env_error = "; ".join(problems)
            self.say("ENVIRONMENT: " + self.env_error)

    def write_summary(self):
        rows = []
        for r in self.results:
            thumbs = "".join(
                f'<a href="{html.escape(f)}"><img src="{html.escape(f)}" title="{html.escape(n)}" '
                f'alt="{html.escape(n)}" width="200"></a>' for f, n in r["shots"])
            notes = "<br>".join(html.escape(n) for n in r["notes"])
            colour = "#2a2" if r["status"] == "PASS" else "#c22"
            rows.append(f"<tr><td><b>{r['no']}. {html.escape(r['title'])}</b><br><code>{r['name']}</code></td>"
                        f"<td style='color:{colour}'><b>{r['status']}</b><br>{r['checks']} checks, "
                        f"{r['seconds']:.0f} s</td><td>{html.escape(r['message'])}<br><small>{notes}</small></td>"
                        f"<td>{thumbs}</td></tr>")
        passed = sum(r["status"] == "PASS" for r in self.results)
        page = ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Quillmere end-to-end run</title>"
                "<style>body{font-family:sans-serif}td{vertical-align:top;border-top:1px solid #ccc;padding:4px}"
                "img{margin:2px;border:1px solid #888}</style></head><body>"
                f"<h1>Quillmere end-to-end run</h1><p>{time.strftime('%Y-%m-%d %H:%M:%S')}: "
                f"{passed} of {len(self.results)} scenarios passed.</p><table>"
                + "".join(rows) + "</table></body></html>")
        with open(os.path.join(self.shots, "index.html"), "w") as f:
            f.write(page)


def focus_frame(crop):
    """Does a button's crop show the dotted focus frame (a row of alternating dots near its top)?"""
    best = 0
    for y in range(1, min(8, crop.h)):
        dark = [sum(crop.local_pixel(x, y)) < 300 for x in range(4, crop.w - 4)]
        flips = sum(1 for a, b in zip(dark, dark[1:]) if a != b)
        best = max(best, flips)
    return best >= 0.7 * (crop.w - 9)


def button_enabled(crop):
    """Does a button's crop show black caption text (a disabled one draws it grey)?"""
    inner = crop.crop(crop.x0 + 5, crop.y0 + 5, crop.w - 10, crop.h - 10)
    return inner.count(lambda p: sum(p) < 200) > 15


def load_picture(path):
    """A picture file decoded by ImageMagick."""
    blob = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    return Image.from_ppm(blob)


def sleep_until(t):
    delay = t - time.monotonic()
    if delay > 0:
        time.sleep(delay)


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]
