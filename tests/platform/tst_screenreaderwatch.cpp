// The screen-reader watch against the real accessibility bus launcher on a
// session bus of the test's own (ctest runs this under dbus-run-session):
// what the launcher says of ScreenReaderEnabled at the start and as it
// changes, with accessibility on (IsEnabled) not taken for a screen reader.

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
        // Off the X display, where the launcher would leave its bus's address
        // on the root window for the programs the later tests start there.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_launcher.setProcessEnvironment(env);
        m_launcher.start(launcher, {QStringLiteral("--launch-immediately")});
        QVERIFY(m_launcher.waitForStarted());
        // Asked before the launcher owns its name, the bus would start another.
        QTRY_VERIFY_WITH_TIMEOUT(
            QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")), 10000);
        // Accessibility on before the watch starts, and a screen reader
        // already running.
        QVERIFY(setStatus(QStringLiteral("IsEnabled"), true));
        QVERIFY(setStatus(QStringLiteral("ScreenReaderEnabled"), true));
    }

    void cleanupTestCase()
    {
        m_launcher.terminate();
        m_launcher.waitForFinished(5000);
    }

    void followsTheBus()
    {
        QVERIFY(!platform::screenReaderRunning()); // nothing is known before the watch
        platform::watchScreenReader();
        QTRY_VERIFY(platform::screenReaderRunning()); // read at the start

        QVERIFY(setStatus(QStringLiteral("ScreenReaderEnabled"), false));
        QTRY_VERIFY(!platform::screenReaderRunning());
        QVERIFY(setStatus(QStringLiteral("IsEnabled"), true));
        QTest::qWait(300);
        QVERIFY(!platform::screenReaderRunning()); // accessibility alone is no screen reader

        QVERIFY(setStatus(QStringLiteral("ScreenReaderEnabled"), true));
        QTRY_VERIFY(platform::screenReaderRunning());
    }

private:
    QProcess m_launcher;
};

QTEST_GUILESS_MAIN(TestScreenReaderWatch)
#include "tst_screenreaderwatch.moc"
