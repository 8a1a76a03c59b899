#pragma once

#include <QString>
#include <QWidget>

namespace platform {

// A borderless top-level window of `width` x `height` twips that the user
// cannot move or resize, light grey, with the hand pointer, centred on the
// screen. It has no owner window.
QWidget *makeDialogWindow(const QString &objectName, const QString &windowText, int width, int height);

// Shows a dialog window in front and keeps it out of the taskbar.
void showDialogWindow(QWidget *window);

} // namespace platform
