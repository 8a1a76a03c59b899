#pragma once

#include <QCursor>
#include <QString>
#include <QWidget>

namespace platform {

// A borderless top-level window of `width` x `height` twips that the user
// cannot move or resize, light grey, with the mouse pointer `pointer`,
// centred on the screen. It has no owner window.
QWidget *makeDialogWindow(const QString &objectName, const QString &windowText, int width, int height,
                          const QCursor &pointer);

// Moves a top-level window so that its present size is centred on the
// primary screen.
void centreOnScreen(QWidget *window);

// Shows a dialog window in front and keeps it out of the taskbar.
void showDialogWindow(QWidget *window);

} // namespace platform
