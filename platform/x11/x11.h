#pragma once

// Behaviour of Qt that is not public API, relied on here and by the clock
// display (platform/forms/clockdisplay.cpp), checked with Qt 6.4.2 (Debian
// 12) and 6.8.2 (Debian 13):
// - QBackingStore::beginPaint() on the xcb platform waits for the X server
//   to have read every outstanding shared-memory flush of the area; that is
//   what settleAfterRepaint() uses it for. If it stops waiting (or waits
//   elsewhere), tst_flushsettle fails: the next paint waits again.
// - The widget's backing store paint device is the buffer Qt flushes from,
//   so pixels painted into it between beginPaint() and endPaint() are what
//   Qt's later flushes show; the clock display puts its changes there and
//   on screen itself. If not, tst_clockdisplay_x11 fails: the pixels read
//   back from the screen after a repaint differ from the text set.

class QImage;
class QPoint;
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

// Puts `image` (Format_RGB32, device pixels) straight onto the top-level
// `window` at `at`, the pixels carried in the request itself. Qt flushes
// through shared memory, and then must wait for the X server (a round trip,
// which also wakes its event thread) before it paints those pixels again;
// a small part that changes every second goes faster this way. Returns
// false, doing nothing, off X11 or where the window's pixels are not 24-bit
// colour in 32-bit words of this machine's byte order.
bool putPixels(QWidget *window, const QImage &image, const QPoint &at);

// Whether putPixels() can serve `window` at all.
bool canPutPixels(QWidget *window);

// Once `widget`'s pending repaint has been flushed (after the events at
// hand), waits for the X server to have read what Qt sent of the widget's
// area through shared memory. Qt waits for that, a round trip, before it
// next paints into those pixels; done here instead, while nothing else
// waits, the next change there (a card turned over) goes to the screen
// without it. Does nothing off X11.
void settleAfterRepaint(QWidget *widget);

} // namespace platform::x11
