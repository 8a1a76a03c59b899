/*
 * Ends the program, either on request or when a queued check finds no window showing. Both ways go
 * through End(), where a handler set through TestAccess takes the place of the whole shutdown.
 */
#include "platform/forms/application.h"

#include "platform/forms/testaccess.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <functional>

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
        return event->type() != QEvent::DeferredDelete;
    }
};

bool anyWindowOpen()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (const QWidget *widget : widgets) {
        // An open menu or tooltip is a top-level widget too, but must not keep the program
        // running.
        if (widget->isVisible() && widget->isWindow()
            && !(widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip))
            return true;
    }
    return false;
}

} // namespace

void Application::End()
{
    if (endHandler()) {
        endHandler()();
        return;
    }
    qApp->installEventFilter(new SwallowEverything(qApp));
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets)
        widget->hide();
    // Only tells the event loop to return: the code that called End() still runs on to its own
    // end.
    QCoreApplication::exit(0);
}

void TestAccess::setEndHandler(std::function<void()> handler)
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

} // namespace platform
