#pragma once

class QWidget;

namespace platform {

// Keeps a top-level window out of the desktop's taskbar (and pager). Needs
// the window to exist natively; does nothing off X11.
void setSkipTaskbar(QWidget *window);

} // namespace platform
