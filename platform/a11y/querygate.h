#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>

class QDBusVirtualObject;

namespace platform {

// Stands between Qt's AT-SPI bridge and the accessibility bus, in the place
// of the bridge's own object for every accessible object of the program. A
// thread of its own takes each call a screen reader makes and hands it on to
// the bridge on the GUI thread, in order, as the bridge would have had it.
//
// While the GUI thread is held (the pause after a missed pair), answerFor()
// lets it answer the calls that only ask (names, roles, states, places,
// text) as they come; the calls that would change something (an action, the
// focus, a value, text or a selection, a window's place) are kept, and handed
// on in their order once the GUI thread handles events again.
class QueryGate
{
public:
    // The gate, put in the bridge's place the first time the bridge is found
    // on the accessibility bus; nullptr while it is not (no screen reader).
    static QueryGate *instance();

    // Waits at most `seconds` on the GUI thread, until calls arrive, and
    // answers those that only ask; returns once it has or when the time is up.
    void answerFor(float seconds);

    // The bridge's connection to the accessibility bus, for what the program
    // sends as the bridge would.
    QDBusConnection bus() const { return m_bus; }

    // Whether an AT-SPI call only asks, changing nothing in the program.
    static bool onlyAsks(const QDBusMessage &call);

    // The name of the connection Qt's AT-SPI bridge talks on: what the
    // program sends on another connection would come from a stranger.
    static const QString bridgeConnection;

    QueryGate(const QDBusConnection &bus, QDBusVirtualObject *bridge);
    ~QueryGate();
    QueryGate(const QueryGate &) = delete;
    QueryGate &operator=(const QueryGate &) = delete;

private:
    class Receiver;

    bool takeBridgePlace();
    void receive(const QDBusMessage &call); // on the gate's thread
    void handOn();                           // on the GUI thread, from its event loop
    void deliver(const QDBusMessage &call);

    QDBusConnection m_bus;
    QPointer<QDBusVirtualObject> m_bridge;
    QObject m_guiSide; // on the GUI thread: where handOn() is queued
    QThread m_thread;
    std::unique_ptr<Receiver> m_receiver; // lives on m_thread

    QMutex m_mutex;
    QWaitCondition m_arrived;
    QList<QDBusMessage> m_incoming; // guarded by m_mutex
    std::atomic<bool> m_handOnQueued = false;

    QList<QDBusMessage> m_kept; // GUI thread: held back during a pause
};

} // namespace platform
