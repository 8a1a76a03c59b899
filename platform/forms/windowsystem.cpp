#include "platform/forms/windowsystem.h"

#include "platform/x11/x11.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// Whether a Wayland compositor takes a connection where the Wayland client
// library would look for it (WAYLAND_DISPLAY, by default "wayland-0", in
// XDG_RUNTIME_DIR unless it is a path). `tried` is told where that was.
bool waylandAnswers(QByteArray *tried)
{
    // A socket handed down by the compositor cannot be probed without
    // spending it.
    if (qEnvironmentVariableIsSet("WAYLAND_SOCKET")) {
        *tried = "Wayland (WAYLAND_SOCKET)";
        return true;
    }
    QByteArray path = qgetenv("WAYLAND_DISPLAY");
    if (path.isEmpty())
        path = "wayland-0";
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) {
            *tried = "Wayland display \"" + path + "\", XDG_RUNTIME_DIR not set";
            return false;
        }
        path = runtime + '/' + path;
    }
    *tried = "Wayland display \"" + path + '"';
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

// Run as the application object is built, once Qt has made its connection
// to the window system (the X server's probes were kept open until then).
void releaseServerProbes()
{
    x11::releaseServerProbes();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(releaseServerProbes)

const char *preferX11Platform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsSet("DISPLAY") || !x11::serverAnswers())
        return "";
    qputenv("QT_QPA_PLATFORM", "xcb");
    return "xcb";
}

bool windowSystemReachable(int argc, char **argv)
{
    // As Qt reads them (QGuiApplicationPrivate::createPlatformIntegration and
    // the xcb platform, Qt 6.4 and 6.8): "-platform" or "--platform" beats
    // the environment; the X display may come from "-display".
    QByteArray names = qgetenv("QT_QPA_PLATFORM");
    QByteArray xDisplay = qgetenv("DISPLAY");
    bool xDisplaySet = qEnvironmentVariableIsSet("DISPLAY");
    for (int i = 1; i + 1 < argc; ++i) {
        const char *argument = argv[i];
        if (argument == nullptr || argument[0] != '-')
            continue;
        if (argument[1] == '-')
            ++argument;
        if (std::strcmp(argument, "-platform") == 0) {
            names = argv[++i];
        } else if (std::strcmp(argument, "-display") == 0) {
            xDisplay = argv[++i];
            xDisplaySet = true;
        }
    }
    QList<QByteArray> platforms;
    if (names.isEmpty()) {
        if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
            platforms << "wayland";
        platforms << "xcb";
    } else {
        // Tried in turn; each may carry options after a colon.
        for (const QByteArray &entry : names.split(';')) {
            if (!entry.isEmpty())
                platforms << entry.split(':').constFirst();
        }
    }

    QByteArray tried;
    for (const QByteArray &name : platforms) {
        QByteArray what;
        if (name == "xcb") {
            if (xDisplaySet && x11::serverAnswers(xDisplay.constData()))
                return true;
            what = xDisplaySet ? "X11 display \"" + xDisplay + '"' : QByteArray("X11, DISPLAY not set");
        } else if (name.startsWith("wayland")) {
            if (waylandAnswers(&what))
                return true;
        } else {
            return true;
        }
        tried += (tried.isEmpty() ? "" : "; ") + what;
    }
    if (tried.isEmpty())
        return true;
    std::fprintf(stderr, "quillmere: no display could be opened (tried: %s)\n", tried.constData());
    return false;
}

void setNoDecorations(QWidget *window)
{
    x11::setNoDecorations(window);
}

void setSkipTaskbar(QWidget *window)
{
    x11::setSkipTaskbar(window);
}

} // namespace platform
