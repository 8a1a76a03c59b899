#include "platform/a11y/querygate.h"

#include "platform/a11y/atspinames.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QMutexLocker>

#include <chrono>
#include <utility>

namespace platform {

namespace {

// Qt's AT-SPI bridge serves every accessible object under this path with one
// object of its own.
const QString &accessiblePath = atspi::accessiblePath;

const QString &propertiesInterface = atspi::propertiesInterface;
const QString introspectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString atspiPrefix = QStringLiteral("org.a11y.atspi.");
const QString editableTextInterface = QStringLiteral("org.a11y.atspi.EditableText");

std::unique_ptr<QueryGate> &gateSlot()
{
    static std::unique_ptr<QueryGate> gate;
    return gate;
}

} // namespace

const QString QueryGate::bridgeConnection = QStringLiteral("a11y");

// Takes the calls on the gate's thread, so that they can reach a GUI thread
// that is held.
class QueryGate::Receiver : public QDBusVirtualObject
{
public:
    explicit Receiver(QueryGate *gate) : m_gate(gate) {}

    // Never asked for: every call is taken, Introspect included.
    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        m_gate->receive(message);
        return true;
    }

private:
    QueryGate *m_gate;
};

QueryGate *QueryGate::instance()
{
    std::unique_ptr<QueryGate> &gate = gateSlot();
    if (gate || !QAccessible::isActive() || !QCoreApplication::instance())
        return gate.get();
    QDBusConnection bus(bridgeConnection);
    if (!bus.isConnected())
        return nullptr;
    auto *bridge = qobject_cast<QDBusVirtualObject *>(bus.objectRegisteredAt(accessiblePath));
    if (!bridge)
        return nullptr; // the bridge registers once it has found the bus
    gate = std::make_unique<QueryGate>(bus, bridge);
    if (!gate->takeBridgePlace()) {
        gate.reset();
        return nullptr;
    }
    qAddPostRoutine([] { gateSlot().reset(); });
    return gate.get();
}

QueryGate::QueryGate(const QDBusConnection &bus, QDBusVirtualObject *bridge)
    : m_bus(bus), m_bridge(bridge), m_receiver(std::make_unique<Receiver>(this))
{
    m_thread.setObjectName(QStringLiteral("AT-SPI calls"));
}

QueryGate::~QueryGate()
{
    if (m_bus.objectRegisteredAt(accessiblePath) == m_receiver.get())
        m_bus.unregisterObject(accessiblePath);
    m_thread.quit();
    m_thread.wait();
}

bool QueryGate::takeBridgePlace()
{
    m_bus.unregisterObject(accessiblePath);
    // Registered here and then moved, with what the registration hangs on it,
    // to its thread; a call that comes meanwhile moves with it.
    if (!m_bus.registerVirtualObject(accessiblePath, m_receiver.get(), QDBusConnection::SubPath)) {
        m_bus.registerVirtualObject(accessiblePath, m_bridge, QDBusConnection::SubPath);
        return false;
    }
    m_receiver->moveToThread(&m_thread);
    m_thread.start();
    return true;
}

bool QueryGate::onlyAsks(const QDBusMessage &call)
{
    const QString interface = call.interface();
    const QString member = call.member();
    if (call.type() != QDBusMessage::MethodCallMessage)
        return false;
    if (interface == propertiesInterface)
        return member == QLatin1String("Get") || member == QLatin1String("GetAll");
    if (interface == introspectableInterface)
        return member == QLatin1String("Introspect");
    // Everything of EditableText changes the text or the clipboard.
    if (!interface.startsWith(atspiPrefix) || interface == editableTextInterface)
        return false;
    // The AT-SPI interfaces' questions; their other members (DoAction,
    // GrabFocus, SetExtents, SetCaretOffset, AddSelection, ScrollTo ...) act.
    return member.startsWith(QLatin1String("Get")) || member.startsWith(QLatin1String("Is"))
           || member == QLatin1String("Contains");
}

void QueryGate::receive(const QDBusMessage &call)
{
    {
        QMutexLocker lock(&m_mutex);
        m_incoming.append(call);
    }
    m_arrived.wakeAll();
    // One hand-on at a time is queued; it takes every call there is then.
    if (!m_handOnQueued.exchange(true))
        QMetaObject::invokeMethod(&m_guiSide, [this] { handOn(); }, Qt::QueuedConnection);
}

void QueryGate::handOn()
{
    // Calls that come from now on queue another hand-on.
    m_handOnQueued = false;
    // One call at a time, taken off the lists before it is handed on: a call
    // may run a handler that waits in its turn.
    for (;;) {
        QDBusMessage call;
        if (!m_kept.isEmpty()) {
            call = m_kept.takeFirst();
        } else {
            QMutexLocker lock(&m_mutex);
            if (m_incoming.isEmpty())
                return;
            call = m_incoming.takeFirst();
        }
        deliver(call);
    }
}

void QueryGate::answerFor(float seconds)
{
    QList<QDBusMessage> arrived;
    {
        QMutexLocker lock(&m_mutex);
        if (m_incoming.isEmpty()) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<float>(seconds));
            m_arrived.wait(&m_mutex, QDeadlineTimer(left, Qt::PreciseTimer));
        }
        arrived = std::exchange(m_incoming, {});
    }
    for (const QDBusMessage &call : std::as_const(arrived)) {
        if (onlyAsks(call))
            deliver(call);
        else
            m_kept.append(call); // a hand-on is queued since it came
    }
}

void QueryGate::deliver(const QDBusMessage &call)
{
    if (m_bridge && m_bridge->handleMessage(call, m_bus))
        return;
    // What Qt does with a call the bridge leaves: introspection from the
    // bridge's own description, otherwise there is no such object.
    if (!call.isReplyRequired())
        return;
    if (m_bridge && call.interface() == introspectableInterface && call.member() == QLatin1String("Introspect")) {
        const QString xml = QStringLiteral(
                                "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                                "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n")
                            + m_bridge->introspect(call.path()) + QStringLiteral("</node>\n");
        m_bus.send(call.createReply(xml));
        return;
    }
    m_bus.send(call.createErrorReply(QDBusError::UnknownObject,
                                     QStringLiteral("No such object path '%1'").arg(call.path())));
}

} // namespace platform
