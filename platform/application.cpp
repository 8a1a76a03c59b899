/*
 * Sets the program-wide look, decides when the program ends and builds paths beside the program
 * file. A closed window queues a check for windows still showing; if there are none, control
 * passes to End(), which either calls the stored handler or shuts the windows and the event loop
 * down.
 */
#include "platform/application.h"

#include "platform/fonts.h"
#include "platform/lookstyle.h"
#include "platform/units.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QPalette>
#include <QStyle>
#include <QTimer>
#include <QWidget>

namespace platform {

namespace {

std::function<void()> &endHandler()
{
    static std::function<void()> handler;
    return handler;
}

// Once the program is ending, no event reaches any window any more.
class SwallowEverything : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // True stops an event here; deferred deletes pass, so objects given to deleteLater() can
        // still be destroyed.
        return event->type() != QEvent::DeferredDelete;
    }
};

bool anyWindowOpen()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (const QWidget *widget : widgets) {
        // A hidden window does not count as open, but a minimized one does, since Qt still calls
        // it visible.
        if (widget->isVisible() && widget->isWindow()
            && !(widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip))
            return true;
    }
    return false;
}

} // namespace

void Application::applyLook()
{
    // The style goes in first because the palette below is read back from it before its two greys
    // are replaced.
    QApplication::setStyle(new LookStyle);
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, bgrColor(windowGrey));
    palette.setColor(QPalette::Button, bgrColor(windowGrey));
    QApplication::setPalette(palette);
    // The toolkit's ordinary font for menus, buttons and anything else the
    // design leaves to it.
    QApplication::setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, false));
}

void Application::End()
{
    if (endHandler()) {
        endHandler()();
        return;
    }
    // Installed before the hiding, so the hide events are swallowed too and no window's handler
    // sees them.
    qApp->installEventFilter(new SwallowEverything(qApp));
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets)
        widget->hide();
    QCoreApplication::exit(0);
}

void Application::setEndHandler(std::function<void()> handler)
{
    endHandler() = std::move(handler);
}

void Application::windowClosed()
{
    QTimer::singleShot(0, qApp, [] {
        if (!anyWindowOpen())
            End();
    });
}

QString Application::programFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath());
}

QString Application::programFile(const QString &fileName)
{
    return programFolder() + QLatin1Char('/') + fileName;
}

} // namespace platform
