// The program's sound as the sound server sees it: the stream and the client
// carry the program's name, desktop id, icon name and the game role; one
// connection serves every sound of a run; and when the server goes away and
// comes back, the next sound reaches the new one. Reads the server's own
// lists with pactl while sounds play. Needs the PulseAudio server that
// scripts/run-tests.sh starts, and starts private ones of its own.

#include "platform/sound/pulsesoundbackend.h"
#include "platform/sound/soundservice.h"
#include "support/desktopid.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#ifndef QUILLMERE_BUILD_SOUND_MODULE
#error "QUILLMERE_BUILD_SOUND_MODULE must name the build's sound module"
#endif

namespace {

QString ourPid()
{
    return QString::number(QCoreApplication::applicationPid());
}

// `pactl -f json list KIND` against `server` (empty: the default one).
std::optional<QJsonArray> pactlList(const QString &kind, const QString &server = {})
{
    QProcess pactl;
    QStringList arguments;
    if (!server.isEmpty())
        arguments << QStringLiteral("-s") << server;
    arguments << QStringLiteral("-f") << QStringLiteral("json") << QStringLiteral("list") << kind;
    pactl.start(QStringLiteral("pactl"), arguments);
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(pactl.readAllStandardOutput());
    if (!document.isArray())
        return std::nullopt;
    return document.array();
}

// The entries of KIND (sink-inputs, clients) this process owns and that name
// themselves by the program's desktop id.
std::vector<QJsonObject> ours(const QString &kind, const QString &server = {})
{
    std::vector<QJsonObject> found;
    const std::optional<QJsonArray> list = pactlList(kind, server);
    if (!list)
        return found;
    for (const QJsonValue &entry : *list) {
        const QJsonObject properties = entry.toObject().value(QLatin1String("properties")).toObject();
        if (properties.value(QLatin1String("application.process.id")).toString() == ourPid()
            && properties.value(QLatin1String("application.id")).toString() == QLatin1String(support::desktopId))
            found.push_back(entry.toObject());
    }
    return found;
}

// How often the sound worker thread has been switched to so far (voluntary
// and involuntary context switches), or -1 when it is not found.
long long soundThreadSwitches()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly)
            || comm.readAll().trimmed() != QByteArray(platform::PulseSoundBackend::soundThreadName))
            continue;
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        long long switches = 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        return switches;
    }
    return -1;
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A PulseAudio server of the test's own, with a null sink, listening on a
// socket in `folder`. It is given no session bus (a dead address): on the
// session's bus it would ask for the name the session's server holds and end.
class PrivateServer
{
public:
    explicit PrivateServer(const QString &folder) : m_folder(folder) {}
    ~PrivateServer() { stop(); }

    QString address() const { return QStringLiteral("unix:") + socket(); }

    bool start(QString *error)
    {
        QDir().mkpath(m_folder + QStringLiteral("/runtime"));
        QFile::setPermissions(m_folder + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder + QStringLiteral("/runtime"));
        environment.insert(QStringLiteral("HOME"), m_folder);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + m_folder + QStringLiteral("/no-bus"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("pulseaudio"),
            { QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--exit-idle-time=-1"),
                QStringLiteral("--disable-shm"), QStringLiteral("--use-pid-file=no"),
                QStringLiteral("--load=module-null-sink sink_name=private"),
                QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket() });
        if (!m_process.waitForStarted(5000)) {
            *error = QStringLiteral("cannot start pulseaudio: ") + m_process.errorString();
            return false;
        }
        // Until it answers, or ends (waitForFinished also takes in what it
        // wrote: with no event loop running nothing else reads it).
        QDeadlineTimer deadline(5000);
        bool answers = false;
        bool ended = false;
        while (!(answers = pactlList(QStringLiteral("sinks"), address()).has_value()) && !deadline.hasExpired())
            if ((ended = m_process.waitForFinished(50)))
                break;
        if (answers)
            return true;
        if (!ended)
            stop();
        *error = QStringLiteral("the private sound server does not answer (%1, exit code %2); it wrote: %3")
                     .arg(ended ? QStringLiteral("it ended") : QStringLiteral("stopped after 5 s"))
                     .arg(m_process.exitCode())
                     .arg(QString::fromLocal8Bit(m_process.readAll()).trimmed());
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

private:
    QString socket() const { return m_folder + QStringLiteral("/native"); }

    QString m_folder;
    QProcess m_process;
};

} // namespace

class SoundServerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void streamNamesTheGame_data();
    void streamNamesTheGame();
    void oneConnectionServesTheRun();
    void serverThatComesBackIsUsed();
    void idleWorkerSleeps();

private:
    void play(const QString &path);
    void useBackend();

    QTemporaryDir m_dir;
    QString m_long; // four seconds of tone
    QString m_short; // a quarter of a second
};

void SoundServerTest::play(const QString &path)
{
    const QByteArray name = path.toLocal8Bit();
    QCOMPARE(platform::sndPlaySoundA(name.constData(), platform::SND_ASYNC), 1);
}

void SoundServerTest::useBackend()
{
    platform::SoundService::instance().setBackend(std::make_unique<platform::PulseSoundBackend>(
        platform::PulseSoundBackend::Load::Now, QUILLMERE_BUILD_SOUND_MODULE));
}

void SoundServerTest::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty(), "pactl is needed to ask the server");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty(), "sox is needed to make the sounds");
    QVERIFY2(pactlList(QStringLiteral("sinks")).has_value(),
        "no sound server answers: run the tests through scripts/run-tests.sh, which starts one");
    QVERIFY(m_dir.isValid());
    m_long = m_dir.filePath(QStringLiteral("long.wav"));
    m_short = m_dir.filePath(QStringLiteral("short.wav"));
    for (const auto &[path, seconds] : { std::pair { m_long, "4" }, std::pair { m_short, "0.25" } }) {
        QProcess sox;
        sox.start(QStringLiteral("sox"),
            { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), path, QStringLiteral("synth"),
                QLatin1String(seconds), QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                QStringLiteral("0.3") });
        QVERIFY(sox.waitForFinished(10000));
        QCOMPARE(sox.exitCode(), 0);
    }
    useBackend();
}

void SoundServerTest::cleanupTestCase()
{
    platform::SoundService::instance().setBackend(nullptr);
}

void SoundServerTest::init()
{
    platform::sndPlaySoundA(nullptr, 0);
    QVERIFY2(waitFor([] { return ours(QStringLiteral("sink-inputs")).empty(); }, 3000),
        "a stream of ours is still there before the test");
}

void SoundServerTest::streamNamesTheGame_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    const QString id = QLatin1String(support::desktopId);
    const QString icon = QLatin1String(support::iconName);
    QTest::newRow("stream: role game") << "sink-inputs" << "media.role" << "game";
    QTest::newRow("stream: program name") << "sink-inputs" << "application.name" << "Quillmere";
    QTest::newRow("stream: desktop id") << "sink-inputs" << "application.id" << id;
    QTest::newRow("stream: icon") << "sink-inputs" << "application.icon_name" << icon;
    QTest::newRow("stream: its own name") << "sink-inputs" << "media.name" << "Game sound";
    QTest::newRow("client: program name") << "clients" << "application.name" << "Quillmere";
    QTest::newRow("client: desktop id") << "clients" << "application.id" << id;
    QTest::newRow("client: icon") << "clients" << "application.icon_name" << icon;
}

void SoundServerTest::streamNamesTheGame()
{
    QFETCH(QString, kind);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    play(m_long);
    // The filter of ours() already needs the desktop id; look at every entry of
    // this process, so that a wrong id shows as a wrong value, not as nothing.
    std::optional<QJsonObject> found;
    QVERIFY2(waitFor(
                 [&] {
                     const std::optional<QJsonArray> list = pactlList(QStringLiteral("sink-inputs"));
                     if (!list)
                         return false;
                     for (const QJsonValue &entry : *list) {
                         const QJsonObject properties = entry.toObject().value(QLatin1String("properties")).toObject();
                         if (properties.value(QLatin1String("application.process.id")).toString() == ourPid())
                             return true;
                     }
                     return false;
                 },
                 3000),
        "no stream of this process reached the server");
    const std::optional<QJsonArray> list = pactlList(kind);
    QVERIFY(list.has_value());
    int mine = 0;
    for (const QJsonValue &entry : *list) {
        const QJsonObject properties = entry.toObject().value(QLatin1String("properties")).toObject();
        if (properties.value(QLatin1String("application.process.id")).toString() != ourPid())
            continue;
        ++mine;
        found = properties;
    }
    QCOMPARE(mine, 1);
    QCOMPARE(found->value(key).toString(), expected);
}

void SoundServerTest::oneConnectionServesTheRun()
{
    // The connection is made before the first sound and kept while idle.
    QVERIFY2(waitFor([] { return ours(QStringLiteral("clients")).size() == 1; }, 3000),
        "the back end holds no connection to the server while idle");
    const std::vector<QJsonObject> clients = ours(QStringLiteral("clients"));
    QCOMPARE(clients.size(), std::size_t(1));
    const int client = clients.front().value(QLatin1String("index")).toInt(-1);
    QVERIFY(client >= 0);

    // Sounds that end by themselves, sounds cut short, a stop: the same client
    // plays them all, and each stream is gone once its sound is.
    const QString sounds[] = { m_short, m_long, m_long, m_short };
    for (const QString &sound : sounds) {
        play(sound);
        QVERIFY2(waitFor([] { return ours(QStringLiteral("sink-inputs")).size() == 1; }, 3000),
            qPrintable(QStringLiteral("no stream for %1").arg(QFileInfo(sound).fileName())));
        const std::vector<QJsonObject> streams = ours(QStringLiteral("sink-inputs"));
        if (!streams.empty())
            QCOMPARE(streams.front().value(QLatin1String("client")).toString().toInt(), client);
        const std::vector<QJsonObject> now = ours(QStringLiteral("clients"));
        QCOMPARE(now.size(), std::size_t(1));
        QCOMPARE(now.front().value(QLatin1String("index")).toInt(-1), client);
    }
    platform::sndPlaySoundA(nullptr, 0);
    QVERIFY2(waitFor([] { return ours(QStringLiteral("sink-inputs")).empty(); }, 2000),
        "the stream outlived the stop");
    play(m_short);
    QVERIFY2(waitFor([] { return ours(QStringLiteral("sink-inputs")).empty(); }, 3000),
        "a sound that ended left its stream behind");
    const std::vector<QJsonObject> after = ours(QStringLiteral("clients"));
    QCOMPARE(after.size(), std::size_t(1));
    QCOMPARE(after.front().value(QLatin1String("index")).toInt(-1), client);
}

void SoundServerTest::serverThatComesBackIsUsed()
{
    PrivateServer server(m_dir.filePath(QStringLiteral("private")));
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));

    // A back end of its own for the private server; the address is read when
    // a connection is made, so it stays set until the back end is gone.
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", server.address().toLocal8Bit());
    useBackend();
    auto restore = qScopeGuard([&] {
        platform::SoundService::instance().setBackend(nullptr);
        if (previous.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", previous);
        useBackend();
    });

    play(m_long);
    QVERIFY2(waitFor([&] { return ours(QStringLiteral("sink-inputs"), server.address()).size() == 1; }, 3000),
        "the first sound did not reach the private server");

    // The server goes away while the sound plays, and comes back.
    server.stop();
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY(ours(QStringLiteral("sink-inputs"), server.address()).empty());

    QElapsedTimer timer;
    timer.start();
    play(m_long);
    QVERIFY2(waitFor([&] { return ours(QStringLiteral("sink-inputs"), server.address()).size() == 1; }, 3000),
        "after the server came back, a new sound did not reach it");
    qInfo("the sound reached the new server %lld ms after the call", static_cast<long long>(timer.elapsed()));
    QCOMPARE(ours(QStringLiteral("clients"), server.address()).size(), std::size_t(1));
}

void SoundServerTest::idleWorkerSleeps()
{
    // After a sound has played out and after a stop, the worker sleeps until
    // the next request: nothing polls, no timer runs.
    play(m_short);
    QVERIFY2(waitFor([] { return ours(QStringLiteral("sink-inputs")).size() == 1; }, 3000), "the sound never started");
    QVERIFY2(waitFor([] { return ours(QStringLiteral("sink-inputs")).empty(); }, 3000), "the sound never ended");
    for (const char *after : { "a sound that played out", "a stop" }) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const long long before = soundThreadSwitches();
        QVERIFY2(before >= 0, "no sound worker thread found");
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const long long later = soundThreadSwitches();
        qInfo("after %s: the sound worker woke %lld times in 2 s", after, later - before);
        QCOMPARE(later, before);
        platform::sndPlaySoundA(nullptr, 0);
    }
}

QTEST_GUILESS_MAIN(SoundServerTest)

#include "tst_soundserver.moc"
