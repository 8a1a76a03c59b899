#pragma once

// Behaviour of Qt that is not public API, relied on by settleAfterRepaint(),
// checked with Qt 6.4.2 (Debian 12) and 6.8.2 (Debian 13):
// - QBackingStore::beginPaint() on the xcb platform waits for the X server
//   to have read every outstanding shared-memory flush of the area (a
//   GetInputFocus round trip); that is what the settle uses it for. If it
//   stops waiting (or waits elsewhere), tst_flushsettle fails: the next
//   paint waits again.
// - Qt posts a window's update request (the repaint and flush that
//   QWidget::update() asks for) as an event of low priority (seen with
//   6.4.2 only; not yet run on 6.8), so that the
//   settle, posted after it at the same priority, runs once that flush has
//   gone. If the repaint came later, the settle would find nothing to wait
//   for and the next paint would wait: tst_flushsettle's row "after the
//   whole window's repaint, settled" fails (seen with the settle posted at
//   high priority).
//
// Kept because the goal on a click fails without it: the first pick right
// after Start waited for the server to have read the whole dealt board.
// Measured without it against the bare window clicked at the same moment
// (19 December, 2 runs of 200 such clicks per level, pooled): medians
// +0.29 ms (Easy), +0.29 ms (Medium), +0.60 ms (Hard), 99th percentiles
// +2.1, −0.4 and +1.9 ms; with it, in the same run: −0.25, −0.15 and
// −0.05 ms, −4.3, +0.06 and −2.7 ms (docs/performance.md).

class QWidget;

// What talks to the X server itself, through xcb: private to the window
// runtime (platform/forms), which alone links it.
namespace platform::x11 {

// Whether an X server answers at `display`, or with null at the one the
// environment names (DISPLAY). Works before the application object exists.
// A connection that found a server stays open until releaseServerProbes():
// an X server whose last client leaves resets itself (unless started with
// -noreset) and drops the connections that come meanwhile, which would be
// Qt's own where the program is its only client.
bool serverAnswers(const char *display = nullptr);

// Closes the connections serverAnswers() kept; once Qt has its own.
void releaseServerProbes();

// Keeps a top-level window out of the desktop's taskbar (and pager). Needs
// the window to exist natively; does nothing off X11.
void setSkipTaskbar(QWidget *window);

// The Motif hints for no decorations (platform::setNoDecorations says why).
void setNoDecorations(QWidget *window);

// Once `widget`'s pending repaint has been flushed (after the events at
// hand), waits for the X server to have read what Qt sent of the widget's
// area through shared memory. Qt waits for that, a round trip, before it
// next paints into those pixels; done here instead, while nothing else
// waits, the next change there (a card turned over) goes to the screen
// without it. Does nothing off X11.
void settleAfterRepaint(QWidget *widget);

} // namespace platform::x11
