/*
 * Makes, centres and shows frameless top-level windows. The size is fixed before centring, which
 * reads it. The window has no parent, so the caller must see to its deletion.
 */
#include "platform/forms/dialogwindow.h"

#include "platform/forms/controls.h"
#include "platform/forms/units.h"
#include "platform/forms/windowsystem.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {

QWidget *makeDialogWindow(const QString &objectName, const QString &windowText, int width, int height,
                          const QCursor &pointer)
{
    auto *window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setObjectName(objectName);
    window->setWindowTitle(windowText);
    window->setFixedSize(pixelsFromTwips(width), pixelsFromTwips(height));
    setBackColor(window, windowGrey);
    window->setCursor(pointer);
    centreOnScreen(window);
    return window;
}

void centreOnScreen(QWidget *window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // The screen's own origin counts: on a screen starting at x = 1920 and 1280 wide, a 400
        // wide window goes to 1920 + 440 = 2360.
        const QRect area = screen->geometry();
        window->move(area.left() + (area.width() - window->width()) / 2,
                     area.top() + (area.height() - window->height()) / 2);
    }
}

void showDialogWindow(QWidget *window)
{
    // The taskbar setting is applied before show(), and not again for a window already visible,
    // which is just brought to the front.
    if (!window->isVisible())
        setSkipTaskbar(window);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace platform
