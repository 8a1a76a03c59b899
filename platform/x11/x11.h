#pragma once

class QImage;
class QPoint;
class QWidget;

namespace platform {

// Called before the application object exists: on a Wayland desktop with an
// X server at hand (XWayland), run on X11 unless the user chose a platform,
// since only there can the program place its windows and keep dialogs out
// of the taskbar. Returns the platform chosen, or an empty string when Qt's
// own choice stands.
const char *preferX11Platform();

// Keeps a top-level window out of the desktop's taskbar (and pager). Needs
// the window to exist natively; does nothing off X11.
void setSkipTaskbar(QWidget *window);

// Asks the window manager for no decorations through the Motif hints. Qt
// leaves them off a splash screen, trusting the window type, which not every
// window manager heeds (XWayland's in weston frames it and moves it by the
// frame). Creates the native window; does nothing off X11.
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

} // namespace platform
