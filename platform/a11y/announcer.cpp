/*
 * Speaks texts through a small accessible application served on a thread of its own, so that
 * questions about them are answered even while the caller's thread is held. Announcer forwards to
 * Worker, whose run() finds the accessibility bus, connects, registers one virtual object for the
 * whole path tree and then loops. say() stores a text under a new number and sends a signal that
 * it is showing; the calls that follow come through Objects to answer(), which looks the number up
 * again from the path. The caller and the thread share the notes, under a mutex, and an atomic
 * flag telling that the connection may be used.
 */
#include "platform/a11y/announcer.h"

#include "platform/a11y/atspinames.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <optional>

namespace {

// An AT-SPI object reference: the connection's bus name and the object's path.
struct ObjectRef
{
    QString service;
    QDBusObjectPath path;
};

// One relation of an object's relation set: its type and its targets.
struct RelationEntry
{
    uint type = 0;
    QList<ObjectRef> targets;
};

using StringMap = QMap<QString, QString>;

// The field order here is the wire format, a structure of string and object path, and the reading
// operator below must keep the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const ObjectRef &ref)
{
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ObjectRef &ref)
{
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

// Streams the targets through the ObjectRef operators above, so a relation travels as a number
// followed by an array of references.
QDBusArgument &operator<<(QDBusArgument &argument, const RelationEntry &relation)
{
    argument.beginStructure();
    argument << relation.type << relation.targets;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, RelationEntry &relation)
{
    argument.beginStructure();
    argument >> relation.type >> relation.targets;
    argument.endStructure();
    return argument;
}

} // namespace

// These stand outside the namespaces because the macro specialises a Qt template at global scope;
// QVariant::fromValue() and the D-Bus registration in run() rely on the types being known.
Q_DECLARE_METATYPE(ObjectRef)
Q_DECLARE_METATYPE(RelationEntry)

namespace platform {

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString applicationInterface = QStringLiteral("org.a11y.atspi.Application");
const QString &propertiesInterface = atspi::propertiesInterface;
const QString &pathPrefix = atspi::accessiblePath;
// Built from pathPrefix, so it must stay below it: constants at this level are initialised in the
// order they are written.
const QString rootPath = pathPrefix + QStringLiteral("/root");
const QString notePathPrefix = pathPrefix + QStringLiteral("/note");

// AT-SPI's numbers for the roles and states used here.
constexpr uint roleApplication = 75;
constexpr uint roleNotification = 101;
// The states are bit positions, not masks. GetState answers two 32-bit words, and all the states
// here are below 32, so they go into the first: bits 8, 24, 25 and 30 make 0x43000100 for the
// root, and bit 28 makes it 0x53000100 for a notification.
constexpr uint stateEnabled = 8;
constexpr uint stateSensitive = 24;
constexpr uint stateShowing = 25;
constexpr uint stateTransient = 28;
constexpr uint stateVisible = 30;

// How many recent notifications stay readable: a screen reader asks about a
// notification just after it is shown, and nothing reads older ones.
constexpr int notesKept = 16;

// Where the accessibility bus is: where the session says it is, unless the
// environment names it (as Qt's own bridge looks for it).
QString accessibilityBusAddress()
{
    // A non-empty variable settles it, and the session bus is then not asked at all.
    const QByteArray fromEnvironment = qgetenv("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return {};
    const QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // Blocks for up to 5 seconds, which is why it is called from run() and not from the
    // constructor. A failed call gives an empty address, at which run() ends and say() keeps
    // returning 0.
    const QDBusReply<QString> reply = session.call(ask, QDBus::Block, 5000);
    return reply.isValid() ? reply.value() : QString();
}

} // namespace

// The thread, its connection and the objects it serves: the application
// (root) and one notification per text said.
class Announcer::Worker : public QThread
{
public:
    Worker() { setObjectName(QStringLiteral("Announcer")); }

    ~Worker() override
    {
        // quit() ends the exec() in run(), and wait() keeps the members alive until run() has
        // finished with them. If the bus is still being looked for, this waits for that too.
        quit();
        wait();
    }

    bool isConnected() const { return m_connected.load(); }

    quint64 say(const QString &text, const QString &afterwards)
    {
        // Also guards m_connection and m_busName, which run() fills in before it sets the flag.
        if (!m_connected.load())
            return 0;
        quint64 id;
        {
            // The note is stored before the signal goes out, since the signal makes a screen
            // reader ask for it at once. The lock ends before the sending, so answers on the
            // thread are not held up by it.
            QMutexLocker lock(&m_mutex);
            // Counted up before use, so the first note is 1 and 0 stays free to mean that nothing
            // was said.
            id = ++m_lastNote;
            m_notes.insert(id, Note{text, afterwards, false});
            // The map is sorted by number, so its first entry is the oldest: storing note 17 drops
            // note 1 and leaves 2 to 17.
            while (m_notes.size() > notesKept)
                m_notes.erase(m_notes.begin());
        }
        // Shown: Orca speaks a notification as it becomes showing.
        QDBusMessage shown = QDBusMessage::createSignal(notePath(id), atspi::objectEventInterface,
                                                        QStringLiteral("StateChanged"));
        // In order: the state's name, 1 for set, an unused 0, an unused variant, and a reference
        // to the announcer's root as the application the event comes from.
        shown << QStringLiteral("showing") << 1 << 0 << QVariant::fromValue(QDBusVariant(0))
              << QVariant::fromValue(ObjectRef{m_busName, QDBusObjectPath(rootPath)});
        // send() only queues the signal and waits for no reply, so a number returned does not mean
        // that anyone has heard the text.
        return m_connection.send(shown) ? id : 0;
    }

    void expire(quint64 id)
    {
        // A number that is 0 or already dropped from the map is simply not found, and nothing
        // happens. No signal is sent either: the note only reads differently when next asked.
        QMutexLocker lock(&m_mutex);
        if (auto note = m_notes.find(id); note != m_notes.end())
            note->expired = true;
    }

protected:
    void run() override
    {
        // Without registration QtDBus cannot marshal these types. It also gives the lists and the
        // map their signatures when they are empty, as in the answers to GetRelationSet,
        // GetChildren and GetAttributes.
        qDBusRegisterMetaType<ObjectRef>();
        qDBusRegisterMetaType<QList<ObjectRef>>();
        qDBusRegisterMetaType<RelationEntry>();
        qDBusRegisterMetaType<QList<RelationEntry>>();
        qDBusRegisterMetaType<StringMap>();

        const QString address = accessibilityBusAddress();
        if (address.isEmpty())
            return;
        const QString name = QStringLiteral("quillmere-announcer");
        {
            // The inner block makes this handle go away before disconnectFromBus() is called by
            // name below.
            QDBusConnection connection = QDBusConnection::connectToBus(address, name);
            if (connection.isConnected()) {
                // Created here so that it belongs to this thread, and its calls are handled by the
                // exec() below.
                Objects objects(*this);
                // SubPath sends calls for the paths below the prefix to the same object, so new
                // notes need no registration of their own.
                if (connection.registerVirtualObject(pathPrefix, &objects, QDBusConnection::SubPath)) {
                    m_busName = connection.baseService();
                    m_connection = connection;
                    // Set last, once the bus name and the connection are in place, because say()
                    // may run on another thread as soon as it sees the flag.
                    m_connected.store(true);
                    exec();
                    m_connected.store(false);
                    // Lets go of the member's hold on the connection, which would otherwise
                    // outlast the disconnect.
                    m_connection = QDBusConnection(QString());
                }
                // Done while `objects` still exists, so that no call can reach it after it is
                // destroyed.
                connection.unregisterObject(pathPrefix, QDBusConnection::UnregisterTree);
            }
        }
        QDBusConnection::disconnectFromBus(name);
    }

private:
    // Answers what a screen reader asks about the announcer's objects.
    class Objects : public QDBusVirtualObject
    {
    public:
        explicit Objects(Worker &worker) : m_worker(worker) {}
        QString introspect(const QString &) const override { return {}; }
        bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
        {
            // A false result leaves the call to QtDBus, which replies with an error.
            return m_worker.answer(message, connection);
        }

    private:
        Worker &m_worker;
    };

    static QString notePath(quint64 id) { return notePathPrefix + QString::number(id); }

    ObjectRef ref(const QString &path) const { return {m_busName, QDBusObjectPath(path)}; }

    // The text of a notification still kept, if `path` is one.
    std::optional<QString> noteText(const QString &path)
    {
        if (!path.startsWith(notePathPrefix))
            return std::nullopt;
        bool ok = false;
        // The number is what follows the prefix: a path ending in "/note12" gives 12. A tail that
        // is no number clears `ok` and is refused below.
        const quint64 id = QStringView(path).mid(notePathPrefix.size()).toULongLong(&ok);
        QMutexLocker lock(&m_mutex);
        const auto note = m_notes.constFind(id);
        if (!ok || note == m_notes.cend())
            return std::nullopt;
        // Returns a copy, which stays usable after the lock is released even if the note is
        // dropped meanwhile.
        return note->expired ? note->afterwards : note->text;
    }

    // The value of property `property` of `interface` for the object at
    // `path` (`text` is its notification text; none for the root).
    QVariant property(const QString &interface, const QString &property, const std::optional<QString> &text) const
    {
        // Having no text can stand for the root because answer() has already refused every other
        // path without one.
        const bool root = !text;
        if (interface == accessibleInterface) {
            if (property == QLatin1String("Name"))
                return root ? QStringLiteral("Quillmere announcer") : *text;
            if (property == QLatin1String("Description") || property == QLatin1String("HelpText")
                || property == QLatin1String("AccessibleId"))
                return QString();
            if (property == QLatin1String("Locale"))
                return QStringLiteral("C");
            // The root reports no children even while notes name it as their parent; they are
            // found through the signal's path.
            if (property == QLatin1String("ChildCount"))
                return 0;
            if (property == QLatin1String("Parent")) {
                const ObjectRef parent = root ? ObjectRef{QStringLiteral("org.a11y.atspi.Registry"), QDBusObjectPath(rootPath)}
                                              : ref(rootPath);
                return QVariant::fromValue(parent);
            }
        } else if (interface == applicationInterface && root) {
            if (property == QLatin1String("ToolkitName"))
                return QStringLiteral("Quillmere");
            if (property == QLatin1String("Version") || property == QLatin1String("AtspiVersion"))
                return QStringLiteral("2.1");
            if (property == QLatin1String("Id"))
                return 0;
        }
        // An invalid value means that the object has no such property: Get then refuses the call,
        // and GetAll leaves the name out.
        return {};
    }

    bool answer(const QDBusMessage &message, const QDBusConnection &connection)
    {
        const QString path = message.path();
        // Looked up once for the whole call, so the answer stays consistent if the note expires or
        // is dropped while it is being put together.
        const std::optional<QString> text = noteText(path);
        if (path != rootPath && !text)
            return false;
        const bool root = !text;
        const QString interface = message.interface();
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        QList<QVariant> out;

        if (interface == propertiesInterface && member == QLatin1String("Get") && arguments.size() == 2) {
            const QVariant value = property(arguments.at(0).toString(), arguments.at(1).toString(), text);
            if (!value.isValid())
                return false;
            // Get must return a variant, hence the wrapper; the map of GetAll needs none, as its
            // values are sent as variants anyway.
            out << QVariant::fromValue(QDBusVariant(value));
        } else if (interface == propertiesInterface && member == QLatin1String("GetAll") && arguments.size() == 1) {
            QVariantMap all;
            const QString of = arguments.at(0).toString();
            for (const char *name : {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "HelpText",
                                     "ToolkitName", "Version", "AtspiVersion", "Id"}) {
                const QVariant value = property(of, QLatin1String(name), text);
                if (value.isValid())
                    all.insert(QLatin1String(name), value);
            }
            out << all;
        } else if (interface == accessibleInterface) {
            if (member == QLatin1String("GetRole"))
                out << (root ? roleApplication : roleNotification);
            else if (member == QLatin1String("GetRoleName") || member == QLatin1String("GetLocalizedRoleName"))
                out << (root ? QStringLiteral("application") : QStringLiteral("notification"));
            else if (member == QLatin1String("GetState"))
                out << QVariant::fromValue(QList<uint>{(1u << stateEnabled) | (1u << stateSensitive) | (1u << stateShowing)
                                                           | (1u << stateVisible) | (root ? 0u : 1u << stateTransient),
                                                       0u});
            else if (member == QLatin1String("GetAttributes"))
                out << QVariant::fromValue(StringMap());
            else if (member == QLatin1String("GetRelationSet"))
                out << QVariant::fromValue(QList<RelationEntry>());
            else if (member == QLatin1String("GetInterfaces"))
                out << (root ? QStringList{accessibleInterface, applicationInterface} : QStringList{accessibleInterface});
            else if (member == QLatin1String("GetChildren"))
                out << QVariant::fromValue(QList<ObjectRef>());
            else if (member == QLatin1String("GetIndexInParent"))
                out << -1;
            else if (member == QLatin1String("GetApplication"))
                out << QVariant::fromValue(ref(rootPath));
            else
                return false;
        } else if (interface == applicationInterface && root && member == QLatin1String("GetLocale")) {
            out << QStringLiteral("C");
        } else {
            return false;
        }
        QDBusMessage reply = message.createReply(out);
        return connection.send(reply);
    }

    std::atomic<bool> m_connected{false};
    // An unconnected placeholder, since QDBusConnection has no default constructor; run() puts the
    // real one in.
    QDBusConnection m_connection{QString()};
    QString m_busName;
    QMutex m_mutex;
    struct Note
    {
        QString text;
        QString afterwards;
        // Chooses between the two texts, so an expired note still answers at its path until newer
        // ones push it out.
        bool expired;
    };
    QMap<quint64, Note> m_notes; // guarded by m_mutex
    quint64 m_lastNote = 0;         // guarded by m_mutex
};

Announcer::Announcer() : m_worker(std::make_unique<Worker>())
{
    // Returns without waiting for the bus, so a say() right after construction may well return 0.
    m_worker->start();
}

// Defined here because destroying the unique_ptr needs the complete Worker, which the header only
// declares.
Announcer::~Announcer() = default;

bool Announcer::isConnected() const
{
    return m_worker->isConnected();
}

quint64 Announcer::say(const QString &text, const QString &afterwards)
{
    return m_worker->say(text, afterwards);
}

void Announcer::expire(quint64 note)
{
    m_worker->expire(note);
}

} // namespace platform
