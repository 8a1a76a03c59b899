#include "platform/x11/x11.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::x11 {

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

// The connections of serverAnswers() that found a server, kept until
// releaseServerProbes().
std::vector<xcb_connection_t *> &probes()
{
    static std::vector<xcb_connection_t *> connections;
    return connections;
}

// The X connection when the window's platform is X11, else null.
xcb_connection_t *x11Connection(QWidget *window)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!window || !x11 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return x11->connection();
}

} // namespace

bool serverAnswers(const char *display)
{
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(display, &screen);
    const bool reachable = connection && xcb_connection_has_error(connection) == 0;
    if (reachable)
        probes().push_back(connection);
    else if (connection)
        xcb_disconnect(connection);
    return reachable;
}

void releaseServerProbes()
{
    for (xcb_connection_t *connection : probes())
        xcb_disconnect(connection);
    probes().clear();
}

void setSkipTaskbar(QWidget *window)
{
    xcb_connection_t *connection = x11Connection(window);
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t netWmState = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = atom(connection, "_NET_WM_STATE_SKIP_PAGER");
    if (netWmState == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
        return;

    if (!window->isVisible()) {
        // Before mapping, the property itself is what the window manager reads.
        const xcb_atom_t states[] = {skipTaskbar, skipPager};
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, netWmState, XCB_ATOM_ATOM, 32, 2,
                            states);
    } else {
        // A mapped window asks the window manager through the root window.
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = netWmState;
        message.data.data32[0] = 1; // _NET_WM_STATE_ADD
        message.data.data32[1] = skipTaskbar;
        message.data.data32[2] = skipPager;
        message.data.data32[3] = 1; // source: a normal application
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&message));
    }
    xcb_flush(connection);
}

void setNoDecorations(QWidget *window)
{
    xcb_connection_t *connection = x11Connection(window);
    if (!connection)
        return;
    const xcb_atom_t motifHints = atom(connection, "_MOTIF_WM_HINTS");
    if (motifHints == XCB_ATOM_NONE)
        return;
    // flags (decorations given), functions, decorations (none), input mode, status
    constexpr std::uint32_t decorationsGiven = 2;
    const std::uint32_t hints[] = {decorationsGiven, 0, 0, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), motifHints,
                        motifHints, 32, 5, hints);
    xcb_flush(connection);
}

namespace {

// Runs the settles asked for once the repaints posted before them are done:
// Qt posts a window's repaint at low priority, and so is this, after it.
class FlushSettler : public QObject
{
public:
    // Owned by the application, so it goes with it; null without one.
    static FlushSettler *instance()
    {
        static QPointer<FlushSettler> settler;
        if (!settler && qApp)
            settler = new FlushSettler(qApp);
        return settler;
    }

    void add(QWidget *widget)
    {
        if (std::find(m_pending.begin(), m_pending.end(), widget) != m_pending.end())
            return;
        m_pending.emplace_back(widget);
        if (m_pending.size() == 1)
            QCoreApplication::postEvent(this, new QEvent(eventType()), Qt::LowEventPriority);
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != eventType())
            return QObject::event(event);
        const std::vector<QPointer<QWidget>> pending = std::move(m_pending);
        m_pending.clear();
        for (const QPointer<QWidget> &widget : pending)
            if (widget)
                settle(widget);
        return true;
    }

private:
    using QObject::QObject;

    static QEvent::Type eventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    // Beginning a paint of the area is where Qt's X11 back end waits for the
    // server whenever shared-memory flushes there are outstanding; nothing is
    // drawn, and the next paint or flush does as it would have.
    static void settle(QWidget *widget)
    {
        QWidget *top = widget->window();
        const QWindow *handle = top->windowHandle();
        QBackingStore *store = top->backingStore();
        QPaintDevice *buffer = store ? store->paintDevice() : nullptr;
        if (!x11Connection(top) || !handle || !handle->isExposed() || !widget->isVisible() || !buffer
            || buffer->paintingActive() || store->size() != top->size())
            return;
        store->beginPaint(QRegion(QRect(widget->mapTo(top, QPoint(0, 0)), widget->size())));
        store->endPaint();
    }

    std::vector<QPointer<QWidget>> m_pending;
};

} // namespace

void settleAfterRepaint(QWidget *widget)
{
    if (widget && x11Connection(widget))
        if (FlushSettler *settler = FlushSettler::instance())
            settler->add(widget);
}

} // namespace platform::x11
