#!/usr/bin/env python3
"""End-to-end scenarios of Quillmere: the real program on a real X display and sound server.

Run through ctest (test `e2e`), which scripts/run-tests.sh gives a private
Xvfb with openbox and a PulseAudio server with a null sink. See
e2e_support.py for how the screen, the windows and the sound are read.

The scenarios share runs of the program where they can; a scenario that
ends the program leaves the next one a fresh start (16 s of splash each).
"""

import argparse
import math
import os
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import (  # noqa: E402
    ABOUT_OK, ABOUT_SIZE, BOARDS, COLOURS, GREY, LEVEL_ITEM, PICTURE_SIZE, SPLASH_PICTURE, SPLASH_SIZE,
    WIN_ANOTHER, WIN_CLOSE, WIN_SIZE, CheckFailed, Suite, active_window, button_enabled, check, check_eq, click,
    focus_frame, frame_extents, grab, has_icon, key, load_design, load_picture, loud_span, overlaps, pairs_of, sleep_until, stacking,
    wait_until, window_types, wininfo, wm_state, xdo,
)

SILENT_PEAK = 0.003


# --------------------------------------------------------------------------
# Steps shared by the scenarios


def neutral_point(s):
    """A spot on the main window where a click does nothing: the bottom right of the client area."""
    c = s.app.layout.client
    return c["x"] + c["w"] - 30, c["y"] + c["h"] - 30


def raise_main(s):
    """Clicks the main window where nothing reacts; it comes to the front."""
    click(*neutral_point(s))
    main = s.app.main
    top = wait_until(lambda: stacking()[-1] == main, 2)
    check(top, "the main window did not come to the front when clicked")


def clock_starts_at_one(s, clock0, clock1, level):
    """After Start the clock differs from the undealt 00:00:00 in its last character cell only."""
    cells = clock0.glyph_cells()
    check_eq(len(cells), 8, f"{level}: character cells of the undealt clock 00:00:00")
    changed = clock0.differing_columns(clock1)
    check(changed, f"{level}: the clock still shows 00:00:00 after Start")
    check(min(changed) >= cells[-1][0] - 1,
          f"{level}: after Start the clock changed left of its last character (columns {changed[:5]}...)")
    refs = s.app.__dict__.setdefault("refs", {})
    if "clock1" in refs:
        check(clock1 == refs["clock1"], f"{level}: the clock after Start does not look like the first deal's 00:00:01")
    else:
        refs["clock1"] = clock1


def undealt_references(s, img, level):
    """Checks an undealt board against the first undealt board of the run; returns its label crops."""
    lay = s.app.layout
    area = img.crop(*lay.card_area(level))
    check(area.uniform() is not None, f"{level}: a card is drawn on the undealt board")
    zero = img.crop(*lay.label(level, "lblGuesses"))
    clock0 = img.crop(*lay.label(level, "label7"))
    refs = s.app.__dict__.setdefault("refs", {})
    if "zero" in refs:
        check(zero == refs["zero"], f"{level}: the Guesses label of the undealt board differs from \"0\"")
        check(clock0 == refs["clock0"], f"{level}: the clock of the undealt board differs from 00:00:00")
    else:
        refs["zero"], refs["clock0"] = zero, clock0
    return zero, clock0


def start_game(s, level):
    """Start on the board in front, whatever it showed before: returns (layout, back crop, shot).
    The run's references for "0" and 00:00:00 must be known (undealt_references)."""
    lay, refs = s.app.layout, s.app.refs
    layout = s.press_start(level)

    def dealt(img):
        cards = s.card_crops(img, level)
        if all(c == cards[0] for c in cards) and cards[0].count(lambda p: p[0] > 150 and p[1] < 90) > 1000 \
                and img.crop(*lay.label(level, "lblGuesses")) == refs["zero"]:
            return img
        return None

    img = wait_until(lambda: dealt(grab()), 2)
    check(img is not None, f"{level}: Start did not show every card's back and 0 guesses")
    back = s.check_dealt(img, level)
    clock1 = img.crop(*lay.label(level, "label7"))
    clock_starts_at_one(s, refs["clock0"], clock1, level)
    return layout, back, img


def win_game(s, level, route=None, expect_sound=None, name=None):
    """Opens (or brings forward) a board, deals and turns every pair; checks the win.
    Returns (dialog id, shot with the dialog, guess pictures)."""
    app, lay = s.app, s.app.layout
    name = name or level
    if app.level != level:
        s.choose_level(level)
    if route:
        img = s.open_board(level, route)
    else:
        img = grab()
    check_eq(s.visible_board(img), level, "the board in front")
    if level in app.undealt:
        undealt_references(s, img, level)
    layout, back, img = start_game(s, level)
    s.shot(img, f"{name}-dealt")
    pairs = pairs_of(layout)
    last_pair = list(pairs.values())[-1]
    rec = []
    first_win = app.wins == 0
    if expect_sound is None:
        expect_sound = first_win

    counts, before = s.play_perfect(level, layout, back, before_last=lambda: rec.append(s.record(f"win-{name}")))
    t_last = s.t_click
    wid, img, clock_win = s.after_win(level, counts, last_pair, first_win)
    t_dialog = s.app.t_dialog
    s.shot(img, f"{name}-won")
    s.log(f"{level}: win dialog {wid:#x} seen {t_dialog - t_last:.2f} s after the last pair")

    # Close has the focus on a fresh dialog (its dotted focus frame), Play Another Game not.
    if first_win:
        close_crop = img.crop(*s.dialog_button(WIN_CLOSE))
        another_crop = img.crop(*s.dialog_button(WIN_ANOTHER))
        check(focus_frame(close_crop), "the fresh win dialog's Close button shows no focus frame")
        check(not focus_frame(another_crop), "Play Another Game shows a focus frame on the fresh win dialog")
        check_eq(active_window(), wid, "the active window after the win")

    # The board behind: cards outside the dialog as before the last pair, the last pair turned.
    dialog = (wininfo(wid)["x"], wininfo(wid)["y"]) + WIN_SIZE
    for c in range(BOARDS[level]["cards"]):
        r = lay.card(level, c)
        if overlaps(r, dialog):
            continue
        crop = img.crop(*r)
        if c in last_pair:
            check(crop != back, f"{level}: card {c} of the last pair still shows the back")
        else:
            check(crop == before.crop(*r), f"{level}: card {c} changed when the win dialog came")

    # The clock has stopped; the win sound plays once (a fresh dialog) or not at all.
    sleep_until(t_dialog + 2.8)
    levels = rec[0].stop()
    img2 = grab()
    check(img2.crop(*lay.label(level, "label7")) == clock_win,
          f"{level}: the clock went on after the last pair ({img2.t - t_dialog:.1f} s later)")
    span = loud_span(levels)
    offset = t_last - rec[0].t0  # seconds of recording before the last pair
    if expect_sound:
        check(span is not None, f"{level}: no win sound heard after the last pair (peak {levels['peak']:.4f})")
        start, end = span[0] - offset, span[1] - offset
        s.log(f"{level}: win sound from {start:.2f} s to {end:.2f} s after the last pair")
        check(-0.3 <= start <= 1.0, f"{level}: the win sound started {start:.2f} s after the last pair")
        check(1.5 <= end - start <= 2.6, f"{level}: the win sound lasted {end - start:.2f} s, win.wav is 2 s")
    else:
        check(levels["peak"] < SILENT_PEAK,
              f"{level}: sound heard at a later win (peak {levels['peak']:.4f}, loud {span})")
        s.log(f"{level}: silent at this win (peak {levels['peak']:.5f})")
    s.check_counts(level, counts, expected_final=len(pairs))
    return wid, img, counts, layout, back


def all_pairs_face_up(s, img, level, layout, back):
    for face, (a, b) in pairs_of(layout).items():
        ca, cb = img.crop(*s.app.layout.card(level, a)), img.crop(*s.app.layout.card(level, b))
        check(ca == cb and ca != back, f"{level}: pair {a},{b} (face {face}) is not face up alike after the win")


def quit_by_f5(s):
    app = s.app
    check_eq(active_window(), app.main, "the active window before F5")
    key("F5")
    took = app.wait_exit(1.0)
    check(took is not None, "the program still runs 1 s after F5")
    s.log(f"F5: the program ended after {took:.2f} s")


# --------------------------------------------------------------------------
# 1. Start-up


def test_start_up(s):
    rec = s.record("startup")
    # Qt's coarse timers may fire up to 5 % early or late, and a 16 s one then lands on a whole
    # second of the monotonic clock: up to 0.8 s early. Starting the program just before half
    # past a whole second puts its splash timers' start near 0.65 s, so such a timer shows as
    # clearly early in every run instead of now and then; a precise timer is on time anyway.
    sleep_until(math.floor(time.monotonic()) + 1.45)
    app = s.fresh_app("startup")
    wid = wait_until(lambda: app.window("Form6"), 5, interval=0.02)
    check(wid is not None, "no splash window Form6 within 5 s of the start")
    t_splash = time.monotonic()
    info = s.centred(wid, SPLASH_SIZE, "the splash Form6")
    # An ordinary window the window manager can close, out of the taskbar and the pager.
    types = window_types(wid)
    check("_NET_WM_WINDOW_TYPE_NORMAL" in types and "_NET_WM_WINDOW_TYPE_SPLASH" not in types,
          f"the splash's window types are {types!r}, not a normal window's")
    s.no_decorations(wid, "the splash Form6")
    check("_NET_WM_STATE_SKIP_PAGER" in wm_state(wid), "the splash lacks _NET_WM_STATE_SKIP_PAGER")
    check(has_icon(wid), "the splash has no window icon (_NET_WM_ICON)")
    s.log(f"splash {wid:#x} at {info['x']},{info['y']} {time.monotonic() - app.t_launch:.2f} s after the start")
    picture = (info["x"] + SPLASH_PICTURE[0], info["y"] + SPLASH_PICTURE[1]) + PICTURE_SIZE
    photo = load_picture(os.path.join(os.path.dirname(s.program), "1.jpg"))
    check_eq((photo.w, photo.h), PICTURE_SIZE, "size of 1.jpg")

    sleep_until(t_splash + 5.5)
    img = s.shot(grab(), "splash-banner")
    banner = img.crop(*picture)
    check(banner.mean_diff(photo) > 20, "1.jpg is already on the splash 5.5 s after it opened")
    check(banner.count(lambda p: sum(p) < 150) > 500, "the splash banner shows no dark text at 5.5 s")
    # Watch the picture change: the swap came between the last grab showing the banner and
    # the first showing something else.
    last = grab(picture)
    check(last == banner, "the splash picture changed between 5.5 s and the next look")
    while True:
        now = grab(picture)
        if now != banner or now.t - t_splash > 9.0:
            break
        last = now
    check(now != banner, "the splash picture did not change by 9 s")
    early, late = last.t0 - t_splash, now.t - t_splash
    s.log(f"the splash picture changed between {early:.2f} s and {late:.2f} s after the splash opened")
    sleep_until(t_splash + 8.0)
    img = s.shot(grab(), "splash-photo")
    diff = img.crop(*picture).mean_diff(photo)
    check(diff < 4, f"the splash picture at 8 s is not 1.jpg (mean difference {diff:.1f})")
    check(early >= 5.7 and late <= 7.4,
          f"1.jpg replaced the banner between {early:.2f} s and {late:.2f} s after the splash opened, not at ~6.5 s")

    levels = rec.stop()
    span = loud_span(levels)
    check(span is not None, f"win.wav not heard at the start (peak {levels['peak']:.4f})")
    start, end = span[0] - (app.t_launch - rec.t0), span[1] - (app.t_launch - rec.t0)
    s.log(f"start-up sound from {start:.2f} s to {end:.2f} s after the program started")
    check(start <= 3.0, f"the start-up sound began {start:.2f} s after the program started")
    check(1.5 <= end - start <= 2.6, f"the start-up sound lasted {end - start:.2f} s, win.wav is 2 s")

    img = s.wait_main_window(app)
    t_main = app.t_main - t_splash
    s.log(f"main window {app.main:#x} {t_main:.2f} s after the splash opened")
    check(app.window("Form6") is None and all(wininfo(w)["map"] != "IsViewable" for w in app.all_windows_named("Form6")),
          "the splash is still on the screen with the main window")
    state = wm_state(app.main)
    check("_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state,
          f"the main window is not maximised: {state!r}")
    check(has_icon(app.main), "the main window has no window icon (_NET_WM_ICON)")
    s.shot(img, "main-window")
    check(s.mdi_empty(img), "a board is open at the start")
    img, marks = s.level_marks()
    s.shot(img, "levels-menu")
    check_eq(marks, ["Easy"], "checked items of Options > Levels at the start")
    check(s.mdi_empty(grab()), "a board opened from looking at the Levels menu")
    # Last, so that the checks above are made whatever this says; the run stays usable.
    if not 15.85 <= t_main <= 16.4:
        raise CheckFailed(f"the main window came {t_main:.2f} s after the splash opened, not at 16 s", clean=True)


# --------------------------------------------------------------------------
# 4. Stop and Exit


def fresh_frame(s, tag):
    """A run whose main window shows no board: the shared one when it is in that state."""
    app = s.app
    if app and app.alive() and app.main and not app.open_boards and not app.running:
        return app
    app = s.fresh_app(tag)
    s.wait_main_window(app)
    return app


def test_stop_and_exit(s):
    app = fresh_frame(s, "shared")
    lay = app.layout
    if app.level != "easy":
        s.choose_level("easy")
    img = s.open_board("easy", "F2")
    s.shot(img, "easy-open")
    zero, clock0 = undealt_references(s, img, "easy")
    stop_rect, start_rect = lay.rect(BOARDS["easy"]["cmdExit"]), lay.rect(BOARDS["easy"]["cmdNew"])
    layout, back, img = start_game(s, "easy")
    s.shot(img, "dealt")
    playing_stop, playing_start = img.crop(*stop_rect), img.crop(*start_rect)

    s.press_exit("easy")  # Stop
    img = wait_until(lambda: (lambda i: i if i.crop(*stop_rect) != playing_stop else None)(grab()), 2)
    check(img is not None, "the Stop button did not change after Stop")
    check(img.crop(*start_rect) != playing_start, "Start still looks disabled after Stop")
    s.shot(img, "stopped")
    clock_a = img.crop(*lay.label("easy", "label7"))
    time.sleep(2.2)
    img = grab()
    check(img.crop(*lay.label("easy", "label7")) != clock_a, "the clock stood still for 2 s after Stop")
    s.shot(img, "stopped-2s-later")
    check(s.card_crops(img, "easy")[0] == back, "the cards changed after Stop")

    s.press_exit("easy")  # Exit
    img = wait_until(lambda: (lambda i: i if s.mdi_empty(i) else None)(grab()), 2)
    check(img is not None, "the board is still there after Exit (the area below the band is not empty grey)")
    s.shot(img, "exit")

    img = s.open_board("easy", "menu")
    s.shot(img, "new-game-again")
    check(img.crop(*lay.card_area("easy")).uniform() == GREY, "cards are drawn on the board New game reopened")
    check(img.crop(*lay.label("easy", "lblGuesses")) == zero, "the reopened board's guess count is not 0")
    check(img.crop(*lay.label("easy", "label7")) == clock0, "the reopened board's clock is not 00:00:00")


# --------------------------------------------------------------------------
# 3. The one-second pause after a miss


def test_pause_after_miss(s):
    app = s.app if (s.app and s.app.alive() and s.app.main and s.app.open_boards in ([], ["easy"])
                    and not s.app.running) else fresh_frame(s, "shared")
    lay = app.layout
    if app.level != "easy":
        s.choose_level("easy")
    img = s.open_board("easy", "F2")
    if "easy" in app.undealt:
        undealt_references(s, img, "easy")
    layout, back, img = start_game(s, "easy")
    time_rect = lay.label("easy", "label7")
    guesses_rect = lay.label("easy", "lblGuesses")
    region = bounding(lay.card_area("easy"), time_rect, guesses_rect)
    pairs = pairs_of(layout)
    hidden = set(range(16))
    zero = img.crop(*guesses_rect)

    def card(i, c):
        return i.crop(*lay.card("easy", c))

    judged = proven = False
    for attempt in range(1, 5):
        a = min(hidden)
        b = min(x for x in hidden if layout[x] != layout[a])
        c = min(x for x in hidden - {a, b} if not set(pairs[layout[x]]) & {a, b})
        d = next(x for x in pairs[layout[c]] if x != c)
        count_before = grab(guesses_rect)
        s.click_card("easy", a)
        # Date a tick of the clock (it came between prev's and tick's grabs) and turn the second
        # card so that the next tick is due between the two shots taken during the pause.
        prev = grab(time_rect)
        while True:
            tick = grab(time_rect)
            if tick != prev or tick.t - prev.t > 3:
                break
            prev = tick
        check(tick != prev, "the clock did not tick for 3 s during a game")
        sleep_until(tick.t + 0.33)
        click(*lay.card_centre("easy", b))
        t_b = time.monotonic()
        during = wait_until(lambda: (lambda i: i if card(i, b) != back else None)(grab(region)), 0.5, interval=0)
        check(during is not None, f"the second card {b} of the miss did not turn face up")
        sleep_until(t_b + 0.4)
        click(*lay.card_centre("easy", c))  # given during the pause
        t_c = time.monotonic()
        sleep_until(max(t_b + 0.62, tick.t + 1.07))
        late = grab(region)
        after = wait_until(lambda: (lambda i: i if card(i, a) == back else None)(grab(region)), 2.5, interval=0)
        check(after is not None, f"the missed cards {a},{b} were not turned back")
        # The next tick was surely due between the shots when the first one ended before the
        # earliest and the second began after the latest time it can have been due (timers may
        # be 50 ms off). Judge only when the second shot ended well inside the pause.
        proven = during.t < prev.t0 + 0.95 and late.t0 > tick.t + 1.05
        timing = (f"tick between {prev.t0 - t_b:+.2f} and {tick.t - t_b:+.2f} s, shots {during.t0 - t_b:.2f}.."
                  f"{during.t - t_b:.2f} s and {late.t0 - t_b:.2f}..{late.t - t_b:.2f} s, click {t_c - t_b:.2f} s, "
                  f"backs by {after.t - t_b:.2f} s after the miss; next tick "
                  f"{'surely' if proven else 'probably'} due between the shots")
        if late.t > t_b + 0.95 or t_c > t_b + 0.9:
            s.log(f"attempt {attempt}: the second shot came too late to judge ({timing})")
            # The pick given during the pause is a first pick: finish it with its partner, once
            # the program has taken it (see click()).
            taken = wait_until(lambda: (lambda i: i if card(i, c) != back else None)(grab(region)), 2, interval=0)
            check(taken is not None, f"card {c}, clicked during the pause, is not face up after it")
            s.click_card("easy", d)
            hidden -= {c, d}
            continue
        s.log(f"attempt {attempt}: miss {a},{b}, click on {c} during the pause: {timing}")
        s.shot(during, f"pause-start-{attempt}")
        s.shot(late, f"pause-end-{attempt}")
        for i, when in ((during, "at the start"), (late, "at the end")):
            check(card(i, a) != back and card(i, b) != back, f"the missed pair is not face up {when} of the pause")
            check(card(i, a) != card(i, b), f"the missed cards {a},{b} show the same face")
            check(card(i, c) == back, f"card {c}, clicked during the pause, was handled {when} of it")
        check(late.crop(*time_rect) == during.crop(*time_rect),
              "the clock advanced during the pause (the Time area differs between its start and end)")
        check(late.t0 - t_b >= 0.6 and after.t - t_b <= 1.5,
              f"the missed pair was not shown for about a second ({timing})")
        # After the pause: the missed two are backs, the click given during it was a first pick.
        after = wait_until(lambda: (lambda i: i if card(i, c) != back else None)(grab(region)), 1.0)
        check(after is not None, f"card {c}, clicked during the pause, is not face up after it")
        s.shot(after, f"after-pause-{attempt}")
        check(card(after, a) == back and card(after, b) == back, "the missed cards are not both backs after the pause")
        one = after.crop(*guesses_rect)
        check(one != count_before, "the miss did not count as a guess")
        time.sleep(0.3)
        check(grab(guesses_rect) == one, "the click given during the pause counted as a turn")
        check(grab(time_rect) != late.crop(*time_rect), "the clock did not go on after the pause")
        click(*lay.card_centre("easy", d))
        matched = wait_until(lambda: (lambda i: i if i.crop(*guesses_rect) != one else None)(grab(region)), 2)
        check(matched is not None, "the turn begun during the pause did not end with its second card")
        check(card(matched, c) == card(matched, d) != back,
              f"cards {c},{d} of the turn begun during the pause do not stay face up alike")
        s.shot(matched, f"pair-after-pause-{attempt}")
        if attempt == 1:
            s.check_counts("easy", [zero, one, matched.crop(*guesses_rect)])
        hidden -= {c, d}
        judged = True
        # Once more when the shots may have missed the tick (at most three misses in all).
        proven = late.t0 > tick.t + 1.05 and during.t < prev.t0 + 0.95
        if proven or attempt >= 3:
            break
    check(judged, "four attempts at timing the pause were all too slow to judge")
    s.log("a tick was " + ("surely" if proven else "probably") + " due between the two shots of a judged pause")

    s.press_exit("easy")  # Stop
    s.press_exit("easy")  # Exit
    img = wait_until(lambda: (lambda i: i if s.mdi_empty(i) else None)(grab()), 2)
    check(img is not None, "the board did not close on Exit")


def bounding(*rects):
    x0 = min(r[0] for r in rects)
    y0 = min(r[1] for r in rects)
    x1 = max(r[0] + r[2] for r in rects)
    y1 = max(r[1] + r[3] for r in rects)
    return x0, y0, x1 - x0, y1 - y0


# --------------------------------------------------------------------------
# 2. A whole game on each level


def test_whole_games(s):
    app = s.app if (s.app and s.app.alive() and s.app.main and not s.app.open_boards) else fresh_frame(s, "shared")
    for level, route in (("easy", "F2"), ("medium", "band"), ("hard", "menu")):
        wid, img, counts, layout, back = win_game(s, level, route)
        raise_main(s)
        img = grab()
        s.shot(img, f"{level}-board-after-win")
        all_pairs_face_up(s, img, level, layout, back)
        start = img.crop(*s.app.layout.rect(BOARDS[level]["cmdNew"]))
        check(button_enabled(start), f"{level}: Start is not enabled after the win")
        check(focus_frame(start), f"{level}: Start has no focus frame after the win")
        check(wininfo(wid)["map"] == "IsViewable" and wid in stacking(), "the win dialog closed when the main window came forward")


# --------------------------------------------------------------------------
# 5. Main frame


def test_main_frame(s):
    app = s.app if (s.app and s.app.alive() and s.app.main) else fresh_frame(s, "frame")
    lay = app.layout
    for level in ("medium", "hard", "easy"):
        s.choose_level(level)
        img, marks = s.level_marks()
        s.shot(img, f"checked-{level}")
        check_eq(marks, [LEVEL_ITEM[level]], f"checked items of Options > Levels after choosing {LEVEL_ITEM[level]}")

    # A game in progress on Easy: one pair found, a first pick waiting.
    img = s.open_board("easy", "F2")
    if "easy" in app.undealt:
        undealt_references(s, img, "easy")
    layout, back, img = start_game(s, "easy")
    pairs = list(pairs_of(layout).values())
    (a, b), (c, d) = pairs[0], pairs[1]
    for card in (a, b, c):
        s.click_card("easy", card)
    game = grab()
    s.shot(game, "easy-in-progress")
    cards_before = game.crop(*lay.card_area("easy"))
    guesses_before = game.crop(*lay.label("easy", "lblGuesses"))
    check(s.card_crops(game, "easy")[c] != back, "the first pick is not face up")

    s.choose_level("medium")
    img = s.open_board("medium", "menu")
    s.shot(img, "medium-in-front")
    s.choose_level("easy")
    img = s.open_board("easy", "menu")
    s.shot(img, "easy-in-front-again")
    check(img.crop(*lay.card_area("easy")) == cards_before, "New game changed the cards of the open Easy board")
    check(img.crop(*lay.label("easy", "lblGuesses")) == guesses_before, "New game changed the guess count")
    s.click_card("easy", d)
    img = wait_until(lambda: (lambda i: i if i.crop(*lay.label("easy", "lblGuesses")) != guesses_before else None)(grab()), 2)
    check(img is not None, "the waiting first pick was lost when the board came forward")
    check(s.card_crops(img, "easy")[c] == s.card_crops(img, "easy")[d] != back,
          "the turn begun before New game did not end as a pair")

    # Close every board: Stop and Exit each in front.
    s.press_exit("easy")  # Stop
    while app.open_boards:
        top = app.front
        img = grab()
        check_eq(s.visible_board(img), top, "the board in front")
        if top in app.running:
            s.press_exit(top)
        s.press_exit(top)
    img = wait_until(lambda: (lambda i: i if s.mdi_empty(i) else None)(grab()), 2)
    check(img is not None, "boards are still open after Exit on each")

    # A colour with no board open: Medium, Hard and Easy open in that order, Easy in front.
    # Exit on the board in front brings forward the one that was in front before it, so
    # Exit on Easy, then on the next board, shows Hard and then Medium.
    s.colour("Blue")
    check_eq(app.open_boards, ["medium", "hard", "easy"], "boards opened by the colour command (suite model)")
    blue = COLOURS["Blue"]
    for level in ("easy", "hard", "medium"):
        img = wait_until(lambda: (lambda i: i if s.visible_board(i) == level else None)(grab()), 2) or grab()
        s.shot(img, f"blue-{level}-in-front")
        check_eq(s.visible_board(img), level, "the board in front (after the colour command, then after each Exit)")
        check_eq(img.crop(*lay.card_area(level)).uniform(), blue, f"{level}: background of the card area")
        for frame in ("frame1", "frame2", "frame3"):
            x, y, w, h = lay.rect(BOARDS[level][frame])
            for point in ((x + 4, y + h - 5), (x + w - 5, y + h - 5), (x + w - 5, y + h // 2)):
                check_eq(img.pixel(*point), GREY, f"{level}: {frame} at {point}")
        if level == "easy":
            undealt_references(s, img, "easy")
            layout, back, img = start_game(s, "easy")
            r0 = lay.card("easy", 0)
            gap = (r0[0] + r0[2] + 3, r0[1] + r0[3] // 2)
            check_eq(img.pixel(*gap), blue, "colour in the gap between the first two cards")
            gap = (r0[0] + r0[2] // 2, r0[1] + r0[3] + 3)
            check_eq(img.pixel(*gap), blue, "colour in the gap below the first card")
            s.shot(img, "blue-easy-dealt")
            s.press_exit("easy")  # Stop
        s.press_exit(level)
    img = wait_until(lambda: (lambda i: i if s.mdi_empty(i) else None)(grab()), 2)
    check(img is not None, "boards are still open after Exit on each")

    # Default is dark green, on every board again.
    s.colour("Default")
    img = wait_until(lambda: (lambda i: i if s.visible_board(i) == "easy" else None)(grab()), 2)
    check(img is not None, "Easy is not in front after Default")
    check_eq(img.crop(*lay.card_area("easy")).uniform(), COLOURS["Default"], "the Default background")
    s.shot(img, "default-colour")

    if stacking()[-1] != app.main:
        raise_main(s)
    quit_by_f5(s)


# --------------------------------------------------------------------------
# 6. Dialogs


def test_dialogs(s):
    app = s.fresh_app("dialogs")
    s.wait_main_window(app)
    lay = app.layout

    # About: one dialog however often it is asked for; behind the main window when that is clicked.
    s.menu("About", "About...")
    about = s.wait_window("Form4")
    time.sleep(0.2)
    s.centred(about, ABOUT_SIZE, "the About dialog")
    check_eq(stacking()[-1], about, "the window on top after About...")
    s.no_decorations(about, "the About dialog")
    s.shot(grab(), "about")
    s.menu("About", "About...")
    time.sleep(0.3)
    check_eq(app.all_windows_named("Form4"), [about], "Form4 windows after About... twice")
    check_eq(stacking()[-1], about, "the window on top after About... again")
    raise_main(s)
    st = stacking()
    check(about in st and st.index(about) < st.index(app.main), "About is not behind the main window")
    check_eq(wininfo(about)["map"], "IsViewable", "map state of About behind the main window")
    s.shot(grab(), "about-behind")
    s.menu("About", "About...")
    top = wait_until(lambda: stacking()[-1] == about, 2)
    check(top, "About... did not bring the About dialog forward")
    check_eq(app.all_windows_named("Form4"), [about], "Form4 windows after About... a third time")
    info = wininfo(about)
    click(info["x"] + ABOUT_OK[0] + ABOUT_OK[2] // 2, info["y"] + ABOUT_OK[1] + ABOUT_OK[3] // 2)
    gone = wait_until(lambda: app.window("Form4") is None, 2)
    check(gone, "the About dialog is still open after OK")
    check(app.alive(), "the program ended with the About dialog")
    s.shot(grab(), "about-closed")

    # The first win: a fresh dialog with its sound.
    wid, img, counts, layout, back = win_game(s, "easy", "F2", name="first-win")
    s.no_decorations(wid, "the win dialog")

    # Play Another Game: the main window comes forward, the dialog stays open behind it.
    b = s.dialog_button(WIN_ANOTHER)
    click(b[0] + b[2] // 2, b[1] + b[3] // 2)
    top = wait_until(lambda: stacking()[-1] == app.main, 2)
    check(top, "Play Another Game did not bring the main window to the front")
    check_eq(active_window(), app.main, "the active window after Play Another Game")
    st = stacking()
    check(wid in st and st.index(wid) < st.index(app.main), "the win dialog is not behind the main window")
    check_eq(wininfo(wid)["map"], "IsViewable", "map state of the win dialog after Play Another Game")
    img = grab()
    s.shot(img, "play-another-game")
    all_pairs_face_up(s, img, "easy", layout, back)

    # A later win brings the same dialog back, silently.
    wid2, img, counts, layout, back = win_game(s, "easy", None, expect_sound=False, name="second-win")
    check_eq(wid2, wid, "the win dialog of the second win")
    check_eq(stacking()[-1], wid, "the window on top after the second win")

    # Close ends the program at once.
    b = s.dialog_button(WIN_CLOSE)
    click(b[0] + b[2] // 2, b[1] + b[3] // 2)
    took = app.wait_exit(1.0)
    check(took is not None, "the program still runs 1 s after Close")
    s.log(f"Close: the program ended after {took:.2f} s")

    # Space on a fresh win dialog presses Close.
    app = s.fresh_app("space")
    s.wait_main_window(app)
    wid, img, counts, layout, back = win_game(s, "easy", "F2", name="fresh-win")
    check_eq(active_window(), wid, "the active window with the fresh win dialog")
    key("space")
    took = app.wait_exit(1.0)
    check(took is not None, "the program still runs 1 s after Space on the fresh win dialog")
    s.log(f"Space: the program ended after {took:.2f} s")


# --------------------------------------------------------------------------
# 7. Lifecycle


def close_button(s):
    """Where openbox draws the close button of the maximised main window: measured once, the
    rightmost button of the title bar, 10 px in from the right edge."""
    ext = frame_extents(s.app.main)
    info = wininfo(s.app.main)
    return info["x"] + info["w"] - 10, info["y"] - ext[2] // 2 - 1


def test_lifecycle(s):
    # The system's close command on the splash ends the program; the main window never opens.
    app = s.fresh_app("lifecycle-splash-close")
    splash = wait_until(lambda: app.window("Form6"), 5, interval=0.02)
    check(splash is not None, "no splash window Form6 within 5 s of the start")
    time.sleep(1.0)
    xdo("windowactivate", "--sync", str(splash))
    key("alt+F4")
    took = app.wait_exit(2.0)
    check(took is not None, "the program still runs 2 s after Alt+F4 on the splash")
    s.log(f"Alt+F4 on the splash: the program ended after {took:.2f} s")
    check(app.window("Quillmere") is None, "the main window opened after the splash was closed")

    # Closing the frame from its title bar leaves the program running while About is open.
    app = s.fresh_app("lifecycle-about")
    s.wait_main_window(app)
    s.menu("About", "About...")
    about = s.wait_window("Form4")
    img = grab()
    s.shot(img, "about-open")
    click(*close_button(s))
    gone = wait_until(lambda: app.window("Quillmere") is None, 2)
    check(gone, "the main window did not close from its title bar")
    time.sleep(1.5)
    check(app.alive(), "the program ended when the main window closed with About open")
    check_eq(wininfo(about)["map"], "IsViewable", "map state of About after the main window closed")
    img = s.shot(grab(), "main-closed-about-left")
    info = wininfo(about)
    check(img.crop(info["x"], info["y"], info["w"], info["h"]).uniform() is None, "About is not drawn on the screen")
    click(info["x"] + ABOUT_OK[0] + ABOUT_OK[2] // 2, info["y"] + ABOUT_OK[1] + ABOUT_OK[3] // 2)
    took = app.wait_exit(1.0)
    check(took is not None, "the program still runs 1 s after OK closed the last window")
    s.log(f"OK: the program ended after {took:.2f} s")

    # Close in the win dialog ends everything at once: three boards and About open.
    app = s.fresh_app("lifecycle-close")
    s.wait_main_window(app)
    s.colour("Default")
    s.menu("About", "About...")
    about = s.wait_window("Form4")
    raise_main(s)
    wid, img, counts, layout, back = win_game(s, "easy", None, name="win-with-about")
    check_eq(wininfo(about)["map"], "IsViewable", "map state of About at the win")
    names = sorted(n for _, n in app.windows())
    s.log(f"windows at the win: {names}")
    b = s.dialog_button(WIN_CLOSE)
    click(b[0] + b[2] // 2, b[1] + b[3] // 2)
    took = app.wait_exit(1.0)
    check(took is not None, "the program still runs 1 s after Close with three boards and About open")
    s.log(f"Close: the program ended after {took:.2f} s")
    img = s.shot(grab(), "all-gone")
    check(all(wininfo(w)["map"] in (None, "IsUnMapped") for w in (about, wid, app.main)),
          "windows of the program are still on the screen after Close")


SCENARIOS = [
    (test_start_up, "Start-up: splash, sound, 1.jpg, main window"),
    (test_stop_and_exit, "Stop and Exit"),
    (test_pause_after_miss, "The one-second pause after a miss"),
    (test_whole_games, "A whole game on each level"),
    (test_main_frame, "Main frame: levels, New game, colours, F5"),
    (test_dialogs, "Dialogs: About, Play Another Game, later wins, Space"),
    (test_lifecycle, "Lifecycle: closing with About open, Close with everything open"),
]


def main():
    parser = argparse.ArgumentParser(description="Quillmere end-to-end scenarios")
    parser.add_argument("--program", required=True)
    parser.add_argument("--dealer", required=True)
    parser.add_argument("--shots", required=True, help="folder for the screenshots, recordings and logs of this run")
    parser.add_argument("--failures", help="folder that keeps a failed scenario's evidence in a folder of its own "
                                           "(default: e2e-failures beside --shots)")
    parser.add_argument("--design", required=True, help="design-tables.json from the build")
    parser.add_argument("--only", nargs="*", help="run only these scenario functions (while developing)")
    args = parser.parse_args()
    load_design(args.design)
    suite = Suite(args)
    start = time.monotonic()
    ok = suite.run(SCENARIOS, only=args.only)
    failed = [r["name"] for r in suite.results if r["status"] != "PASS"]
    took = f"{time.monotonic() - start:.0f} s"
    if ok:
        suite.say(f"PASSED: all {len(suite.results)} scenarios in {took}; "
                  f"screenshots and summary in {suite.shots}/index.html")
    else:
        suite.say(f"FAILED: {len(failed)} of {len(suite.results)} scenarios ({', '.join(failed)}), "
                  f"{len(suite.results) - len(failed)} passed, in {took}; "
                  f"the failed ones' screenshots and logs are kept in {suite.failures}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
