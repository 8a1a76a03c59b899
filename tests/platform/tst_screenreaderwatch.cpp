// The screen-reader watch against the real accessibility bus launcher on a
// session bus of the test's own (ctest runs this under dbus-run-session,
// whose bus can start the launcher on demand, as a desktop's does): the
// watch starts no launcher, reads one that comes later, follows
// ScreenReaderEnabled as it changes, with accessibility on (IsEnabled) not
// taken for a screen reader, and the launcher's end.

#include "platform/a11y/screenreaderwatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {

const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// Sets one of the launcher's org.a11y.Status properties, as a screen reader
// or a desktop setting does.
bool setStatus(const QString &property, bool value)
{
    QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << property << QVariant::fromValue(QDBusVariant(value));
    return QDBusConnection::sessionBus().call(set).type() == QDBusMessage::ReplyMessage;
}

} // namespace

class TestScreenReaderWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QFile::exists(launcher))
            QSKIP("at-spi-bus-launcher is missing (scripts/setup.sh --tests installs at-spi2-core)");
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus: run under dbus-run-session");
        const QStringList startable = QDBusConnection::sessionBus().interface()->activatableServiceNames();
        QVERIFY2(startable.contains(QStringLiteral("org.a11y.Bus")),
                 "the session bus cannot start the launcher (at-spi2-core's D-Bus service file)");
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")));
    }

    void cleanupTestCase()
    {
        m_launcher.terminate();
        m_launcher.waitForFinished(5000);
    }

    void startsNoLauncher()
    {
        QVERIFY(!platform::screenReaderRunning()); // nothing is known before the watch
        platform::watchScreenReader();
        // The watch's question goes out as the event loop runs; a started
        // launcher owns its name within a few milliseconds.
        QTest::qWait(1500);
        QVERIFY2(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")),
                 "the watch started the accessibility bus launcher");
        QVERIFY(!platform::screenReaderRunning());
    }

    void followsTheBus()
    {
        // A launcher that comes after the watch, a screen reader already
        // running: it says so only when asked.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Off the X display, where the launcher would leave its bus's address
        // on the root window for the programs the later tests start there.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // What is set here stays out of the user's desktop settings, where
        // the launcher keeps the two properties.
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        m_launcher.setProcessEnvironment(env);
        m_launcher.start(launcher, {QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1"),
                                    QStringLiteral("--screen-reader=1")});
        QVERIFY(m_launcher.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")), 10000);
        QTRY_VERIFY(platform::screenReaderRunning()); // read as the launcher came

        QVERIFY(setStatus(QStringLiteral("ScreenReaderEnabled"), false));
        QTRY_VERIFY(!platform::screenReaderRunning());
        QVERIFY(setStatus(QStringLiteral("IsEnabled"), true));
        QTest::qWait(300);
        QVERIFY(!platform::screenReaderRunning()); // accessibility alone is no screen reader

        QVERIFY(setStatus(QStringLiteral("ScreenReaderEnabled"), true));
        QTRY_VERIFY(platform::screenReaderRunning());

        // The launcher's end ends the screen reader's session.
        m_launcher.terminate();
        QVERIFY(m_launcher.waitForFinished(5000));
        QTRY_VERIFY(!platform::screenReaderRunning());
    }

private:
    QProcess m_launcher;
};

QTEST_GUILESS_MAIN(TestScreenReaderWatch)
#include "tst_screenreaderwatch.moc"
