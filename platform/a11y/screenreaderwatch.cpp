// QDBusConnection::connect takes a slot by its name only (no overload for a
// function object in Qt 6.4 or 6.8), hence the one SLOT() below.

#include "platform/a11y/screenreaderwatch.h"

#include "platform/a11y/testaccess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <optional>

namespace platform {

namespace {

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString screenReaderProperty = QStringLiteral("ScreenReaderEnabled");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

bool &busSays()
{
    static bool running = false;
    return running;
}

std::optional<bool> &testSays()
{
    static std::optional<bool> running;
    return running;
}

class Watch : public QObject
{
    Q_OBJECT

public:
    explicit Watch(QObject *parent) : QObject(parent)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        bus.connect(busService, busPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        // The launcher may come after the program and go before it: asked
        // again as it comes, and no screen reader once it is gone.
        auto *launcher = new QDBusServiceWatcher(
            busService, bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
            this);
        connect(launcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { ask(); });
        connect(launcher, &QDBusServiceWatcher::serviceUnregistered, this, [] { busSays() = false; });
        ask();
    }

private:
    // Asks the launcher for ScreenReaderEnabled, without starting one: the
    // name is activatable wherever at-spi2-core is installed, and a desktop
    // that runs no launcher runs no screen reader. A launcher started by the
    // question would stay for the rest of the session, and could start an
    // accessibility bus and put its address on the X root window for every
    // program after.
    void ask()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(busService, busPath, propertiesInterface,
                                                          QStringLiteral("Get"));
        get << statusInterface << screenReaderProperty;
        get.setAutoStartService(false);
        auto *answer = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
        connect(answer, &QDBusPendingCallWatcher::finished, this, [answer] {
            const QDBusPendingReply<QDBusVariant> reply = *answer;
            if (reply.isValid())
                busSays() = reply.value().variant().toBool();
            answer->deleteLater();
        });
    }

private slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        if (interface == statusInterface && changed.contains(screenReaderProperty))
            busSays() = changed.value(screenReaderProperty).toBool();
    }
};

} // namespace

bool screenReaderRunning()
{
    return testSays().value_or(busSays());
}

void watchScreenReader()
{
    static bool watching = false;
    if (watching || !QCoreApplication::instance())
        return;
    watching = true;
    // Once the event loop runs: connecting to the session bus starts Qt's
    // D-Bus thread, which has no place before the first window is mapped.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { new Watch(QCoreApplication::instance()); });
}

void setScreenReaderRunning(std::optional<bool> running)
{
    testSays() = running;
}

} // namespace platform

#include "screenreaderwatch.moc"
