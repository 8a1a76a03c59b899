#include "platform/x11/x11.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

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

} // namespace

namespace {

// The connections of serverAnswers() that found a server, kept until
// releaseServerProbes().
std::vector<xcb_connection_t *> &probes()
{
    static std::vector<xcb_connection_t *> connections;
    return connections;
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

namespace {

// The X connection when the window's platform is X11, else null.
xcb_connection_t *x11Connection(QWidget *window)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!window || !x11 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return x11->connection();
}

// A graphics context for drawing on 24-bit windows of the default screen,
// made once per connection; 0 where the screen's windows are not 24-bit
// colour in 32-bit little- or big-endian words as QImage::Format_RGB32 is.
xcb_gcontext_t colourContext(xcb_connection_t *connection)
{
    static xcb_connection_t *madeFor = nullptr;
    static xcb_gcontext_t context = 0;
    if (connection == madeFor)
        return context;
    madeFor = connection;
    context = 0;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const auto order = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
    bool words = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        words = words || (it.data->depth == 24 && it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    if (!words || setup->image_byte_order != order || !screen || screen->root_depth != 24)
        return 0;
    context = xcb_generate_id(connection);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(connection, context, screen->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    return context;
}

} // namespace

bool canPutPixels(QWidget *window)
{
    // A translucent window has a 32-bit visual of its own.
    xcb_connection_t *connection = x11Connection(window);
    return connection && window->isWindow() && !window->testAttribute(Qt::WA_TranslucentBackground)
           && colourContext(connection) != 0;
}

bool putPixels(QWidget *window, const QImage &image, const QPoint &at)
{
    if (!canPutPixels(window) || image.format() != QImage::Format_RGB32 || image.isNull())
        return false;
    xcb_connection_t *connection = x11Connection(window);
    const auto bytes = static_cast<std::uint64_t>(image.sizeInBytes());
    // The longest request the server takes, in 4-byte units; the header is 24 bytes.
    if (bytes + 24 > std::uint64_t(xcb_get_maximum_request_length(connection)) * 4
        || image.bytesPerLine() != image.width() * 4)
        return false;
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_window_t>(window->winId()),
                  colourContext(connection), static_cast<std::uint16_t>(image.width()),
                  static_cast<std::uint16_t>(image.height()), static_cast<std::int16_t>(at.x()),
                  static_cast<std::int16_t>(at.y()), 0, 24, static_cast<std::uint32_t>(bytes), image.constBits());
    xcb_flush(connection);
    return true;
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
        for (const QPointer<QWidget> &pending : m_pending)
            if (pending == widget)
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
