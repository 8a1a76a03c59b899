#pragma once

class QWidget;

namespace platform {

// Called before the application object exists: on a Wayland desktop with an
// X server at hand (XWayland), run on X11 unless the user chose a platform,
// since only there can the program place its windows and keep dialogs out
// of the taskbar. Returns the platform chosen, or an empty string when Qt's
// own choice stands.
const char *preferX11Platform();

// Asks the window manager for no decorations through the Motif hints. Qt
// leaves them off a splash screen, trusting the window type, which not every
// window manager heeds (XWayland's in weston frames it and moves it by the
// frame). Creates the native window; does nothing off X11.
void setNoDecorations(QWidget *window);

// Keeps a top-level window out of the desktop's taskbar and pager, as the
// dialogs are. Needs the window to exist natively; does nothing off X11.
void setSkipTaskbar(QWidget *window);

} // namespace platform
