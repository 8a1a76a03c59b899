/*
 * Counts calls to xcb_get_input_focus by defining that function here, ahead of libxcb's, and
 * passing each call on. The count is atomic because calls may come from any thread. A separate
 * query tells whether the X server offers shared memory.
 */
#include "testsupport/xroundtrips.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> roundTrips{0};

} // namespace

extern "C" xcb_get_input_focus_cookie_t xcb_get_input_focus(xcb_connection_t *connection)
{
    using Call = xcb_get_input_focus_cookie_t (*)(xcb_connection_t *);
    // RTLD_NEXT looks past this definition; an ordinary lookup could find this function again and
    // recurse without end.
    static const auto next = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "xcb_get_input_focus"));
    ++roundTrips;
    return next(connection);
}

namespace testsupport {

int xRoundTrips() { return roundTrips.load(); }

void resetXRoundTrips() { roundTrips = 0; }

bool xSharedMemoryFlushes()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb")
        || qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        return false;
    const char name[] = "MIT-SHM";
    xcb_connection_t *c = x11->connection();
    xcb_query_extension_reply_t *reply = xcb_query_extension_reply(
        c, xcb_query_extension(c, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}

} // namespace testsupport
