// The program's start on a real X display: the splash, its first window, is
// mapped before Qt starts its accessibility bridge. The bridge connects to
// the session bus on a thread of Qt's own ("QDBusConnection"), which takes
// milliseconds; started first, it would hold back the window's map.
//
// The test executable exports xcb_map_window (ENABLE_EXPORTS), so Qt's map
// requests come here first; each notes whether that thread is running yet.

#include "platform/forms/look.h"
#include "windows/pictures.h"
#include "windows/program.h"
#include "windows/splashwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTest>

#include <xcb/xcb.h>

#include <dlfcn.h>

#include <atomic>
#include <vector>

namespace {

// Whether Qt's D-Bus thread exists in this process.
bool busThreadRunning()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "QDBusConnection")
            return true;
    }
    return false;
}

struct MapRequest
{
    xcb_window_t window;
    bool busThreadRunning;
};

std::vector<MapRequest> &mapRequests()
{
    static std::vector<MapRequest> requests;
    return requests;
}

} // namespace

extern "C" xcb_void_cookie_t xcb_map_window(xcb_connection_t *connection, xcb_window_t window)
{
    using Call = xcb_void_cookie_t (*)(xcb_connection_t *, xcb_window_t);
    static const auto next = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "xcb_map_window"));
    mapRequests().push_back({window, busThreadRunning()});
    return next(connection, window);
}

class TestSplashStart : public QObject
{
    Q_OBJECT

private slots:
    void splashIsMappedBeforeTheAccessibilityBridgeStarts();
};

void TestSplashStart::splashIsMappedBeforeTheAccessibilityBridgeStarts()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the X11 platform");
    // Nothing in this process has touched accessibility or D-Bus yet.
    QVERIFY(!busThreadRunning());
    platform::applyLook();
    preloadPictures({"smiley", "banner_splash"});
    Program program;
    Form6().show();
    const auto window = static_cast<xcb_window_t>(Form6().splash()->winId());

    QVERIFY(!mapRequests().empty());
    QCOMPARE(mapRequests().front().window, window);
    QVERIFY2(!mapRequests().front().busThreadRunning, "the accessibility bridge started before the splash was mapped");
    // It does start, once the splash has been mapped: its controls are shown
    // then, and before the first paint.
    QVERIFY(busThreadRunning());
    QVERIFY(Form6().imgImage()->isVisible());
    QVERIFY(Form6().ProgressBar1()->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(Form6().splash()));
    Form6().unload();
}

QTEST_MAIN(TestSplashStart)
#include "tst_splashstart.moc"
