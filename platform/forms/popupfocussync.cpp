#include "platform/forms/popupfocussync.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

// The top-level widget a window belongs to, or nullptr (a window not ours).
QWidget *widgetOf(const QWindow *window)
{
    if (!window)
        return nullptr;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->windowHandle() == window)
            return widget;
    }
    return nullptr;
}

} // namespace

void PopupFocusSync::install()
{
    auto *sync = new PopupFocusSync(qApp);
    connect(qApp, &QGuiApplication::focusWindowChanged, sync, &PopupFocusSync::focusWindowChanged);
}

void PopupFocusSync::focusWindowChanged()
{
    // Outside popups Qt follows the focus itself; the popups' hiding is
    // watched only from a change it left behind until they have all gone.
    if (!QApplication::activePopupWidget() || m_watching)
        return;
    m_watching = true;
    qApp->installEventFilter(this);
}

bool PopupFocusSync::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->windowType() == Qt::Popup)
        QTimer::singleShot(0, this, &PopupFocusSync::sync);  // after Qt has closed the popup
    return false;
}

void PopupFocusSync::sync()
{
    if (!m_watching || QApplication::activePopupWidget())
        return;  // a menu of the chain is still open
    m_watching = false;
    qApp->removeEventFilter(this);
    QWidget *focused = widgetOf(QGuiApplication::focusWindow());
    if (focused == QApplication::activeWindow())
        return;
    // Qt's own way of following a focus change (deprecated from Qt 6.5 in
    // favour of QWidget::activateWindow(), which asks the window manager and
    // so changes nothing here: the window has the focus already).
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(focused);
    QT_WARNING_POP
}

} // namespace platform
