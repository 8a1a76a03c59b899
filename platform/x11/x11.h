#pragma once

class QWidget;

// What talks to the X server itself, through xcb: private to the window
// runtime (platform/forms), which alone links it.
namespace platform::x11 {

// Whether an X server answers at the display the environment names. Works
// before the application object exists.
bool serverAnswers();

// Keeps a top-level window out of the desktop's taskbar (and pager). Needs
// the window to exist natively; does nothing off X11.
void setSkipTaskbar(QWidget *window);

// The Motif hints for no decorations (platform::setNoDecorations says why).
void setNoDecorations(QWidget *window);

} // namespace platform::x11
