#pragma once

class QWidget;

namespace platform {

// Called before the application object exists: on a Wayland desktop with an
// X server at hand (XWayland), run on X11 unless the user chose a platform,
// since only there can the program place its windows and keep dialogs out
// of the taskbar. Returns the platform chosen, or an empty string when Qt's
// own choice stands.
const char *preferX11Platform();

// Called before the application object exists, after preferX11Platform():
// whether Qt will find a window system. The platforms Qt tries are those
// named by -platform or QT_QPA_PLATFORM, else Wayland (where WAYLAND_DISPLAY
// or the session type says so) and then X11; of these only X11 and Wayland
// are checked, any other (offscreen, vnc ...) is left to Qt. When none of
// them answers, writes one line on standard error naming what was tried and
// returns false: the program ends with status 1, where Qt would abort it.
bool windowSystemReachable(int argc, char **argv);

// Asks the window manager for no decorations through the Motif hints. Qt
// leaves them off a splash screen, trusting the window type, which not every
// window manager heeds (XWayland's in weston frames it and moves it by the
// frame). Creates the native window; does nothing off X11.
void setNoDecorations(QWidget *window);

// Keeps a top-level window out of the desktop's taskbar and pager, as the
// dialogs are. Needs the window to exist natively; does nothing off X11.
void setSkipTaskbar(QWidget *window);

} // namespace platform
