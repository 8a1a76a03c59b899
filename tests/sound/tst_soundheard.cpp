// Plays sounds through the real back end and listens to what reaches the
// sound server's null sink: the WAV encodings are heard, broken files are
// not, a later call cuts short what plays, and the windows' own calls sound.
// Needs a PulseAudio server whose default sink is a null sink named "null"
// (scripts/run-tests.sh starts one).

#include "game/pause.h"
#include "testsupport/nullsinkrecorder.h"
#include "testsupport/wavvariants.h"

#include "platform/forms/look.h"
#include "platform/forms/testaccess.h"
#include "platform/media/programfolder.h"
#include "platform/sound/pulsesoundbackend.h"
#include "platform/sound/soundservice.h"
#include "windows/boardwindow.h"
#include "windows/mainframe.h"
#include "windows/program.h"
#include "windows/splashwindow.h"
#include "windows/windialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#ifndef QUILLMERE_BUILD_WIN_WAV
#error "QUILLMERE_BUILD_WIN_WAV must name the build's win.wav"
#endif
#ifndef QUILLMERE_BUILD_SOUND_MODULE
#error "QUILLMERE_BUILD_SOUND_MODULE must name the build's sound module"
#endif
#ifndef QUILLMERE_SLOWFS
#error "QUILLMERE_SLOWFS must name tests/support/slowfs.py"
#endif

namespace {

constexpr const char *withoutServerArgument = "--play-without-server";
constexpr const char *outsideFilesArgument = "--outside-files";
constexpr int block = NullSinkRecorder::blockMilliseconds;
// Enough sound to call it heard: 150 ms of it.
constexpr int heardBlocks = 15;
// RMS a heard sound must reach; the fanfare's is about 0.15.
constexpr double heardRms = 0.03;

enum class LaterCall { None, NullName, EmptyName, MissingFile, MemoryName, OtherSound };
enum class BadFile { Missing, Empty, TruncatedHeader, RandomBytes, Directory };
enum class OutsideKind { Fifo, LinkToFifo, Socket, Device, OverLimit };
enum class LyingSizes { HugeData, HugeRiffAndData, HugeDataCutMidSample, FmtPastEnd };
enum class GameWindow { Splash, WinDialog };
enum class Turn { Match, Miss };
enum class SilentListener { None, UnixSocket, Tcp };

// The longest closing the back end may take, whatever the server does.
constexpr double maxCloseMs = 300;

// A listening socket that never accepts, as a server that hangs would be; -1
// for None or on failure. For Tcp, *port is where it listens on 127.0.0.1.
int listenSilently(SilentListener kind, const QString &path, int *port)
{
    if (kind == SilentListener::None)
        return -1;
    const int fd = ::socket(kind == SilentListener::Tcp ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int bound = -1;
    if (kind == SilentListener::Tcp) {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        if (bound == 0 && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            *port = ntohs(address.sin_port);
    } else {
        const QByteArray name = QFile::encodeName(path);
        QFile::remove(path);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (static_cast<std::size_t>(name.size()) < sizeof address.sun_path) {
            std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
            bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        }
    }
    if (bound != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void putLe32(QByteArray &bytes, qsizetype at, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes.data() + at);
}

// Child process: plays with a back end that finds no server, then ends.
int playWithoutServer(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QByteArray path = argv[2];
    platform::SoundService::instance().setBackend(std::make_unique<platform::PulseSoundBackend>(platform::PulseSoundBackend::Load::Now, QUILLMERE_BUILD_SOUND_MODULE));
    auto timed = [](const char *what, const char *name, std::uint32_t flags) {
        QElapsedTimer timer;
        timer.start();
        const std::int32_t result = platform::sndPlaySoundA(name, flags);
        std::printf("%s returned %d after %.3f ms\n", what, static_cast<int>(result),
            static_cast<double>(timer.nsecsElapsed()) / 1e6);
        std::fflush(stdout);
    };
    timed("play", path.constData(), platform::SND_ASYNC);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    timed("play again", path.constData(), platform::SND_ASYNC);
    timed("play while the last one starts", path.constData(), platform::SND_ASYNC);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    timed("stop", nullptr, 0);
    QElapsedTimer timer;
    timer.start();
    platform::SoundService::instance().setBackend(nullptr);
    std::printf("back end closed after %.3f ms\ndone\n", static_cast<double>(timer.nsecsElapsed()) / 1e6);
    return 0;
}

} // namespace

Q_DECLARE_METATYPE(LaterCall)
Q_DECLARE_METATYPE(BadFile)
Q_DECLARE_METATYPE(OutsideKind)
Q_DECLARE_METATYPE(LyingSizes)
Q_DECLARE_METATYPE(GameWindow)
Q_DECLARE_METATYPE(Turn)
Q_DECLARE_METATYPE(SilentListener)

// What both test classes below share: the recording, the sound files, the
// back end, and a timed sound call.
class SoundCheck : public QObject {
protected:
    // For initTestCase: starts the recording, makes the sound files (and with
    // `variants`, every WAV encoding) and installs the real back end.
    void setUp(bool variants);
    // For cleanupTestCase.
    void tearDown();
    // For init: stops what plays and waits for the sink to fall quiet.
    void quietBefore();

    // Every call of the test goes through here so its return time is printed.
    std::int32_t call(const QByteArray &name, std::uint32_t flags = platform::SND_ASYNC);
    std::int32_t call(const char *name, std::uint32_t flags);
    // Fails the current test unless the sound started at `from` is heard.
    void expectHeard(std::int64_t from, const char *what);
    // After a call that must play nothing: nothing heard from `from` on for
    // 600 ms, and the back end still plays the clip after it.
    void expectSilenceThenClip(std::int64_t from);
    void expectClipHeard();
    void startProgram();
    void endProgram();
    // m_clip's header and sound, then silence up to `size` bytes (a sparse
    // file: it takes no room on disk), with chunk sizes that fit.
    bool writeClipPaddedTo(const QString &path, qint64 size);

    NullSinkRecorder m_recorder;
    QTemporaryDir m_dir;
    QString m_fanfare; // the build's 2-second win.wav
    QString m_clip; // its first half second, 16-bit PCM
    std::map<QString, QString> m_variants;
    std::vector<double> m_callMs;
    std::unique_ptr<Program> m_program;
};

class SoundHeardTest : public SoundCheck {
    Q_OBJECT

private slots:
    void initTestCase() { setUp(true); }
    void cleanupTestCase() { tearDown(); }
    void init() { quietBefore(); }

    void variantIsHeard_data();
    void variantIsHeard();
    void fileNameIsHeard_data();
    void fileNameIsHeard();
    void badFileIsNotHeard_data();
    void badFileIsNotHeard();
    void lyingChunkSizesEnd_data();
    void lyingChunkSizesEnd();
    void laterCallCutsShort_data();
    void laterCallCutsShort();
    void windowPlaysWinSound_data();
    void windowPlaysWinSound();
    void resolvedTurnStopsWinSound_data();
    void resolvedTurnStopsWinSound();
    void noServerStaysSilent_data();
    void noServerStaysSilent();
};

// What the service refuses to open, and the largest files it plays. A
// process of its own (the --outside-files run): with every row of both
// classes in one process, LeakSanitizer's final scan crashes reading a bogus
// dynamic TLS range of libjpeg (which Qt's JPEG plug-in loads) - a fault of
// the sanitizer run-time, not a leak.
class OutsideFileSoundTest : public SoundCheck {
    Q_OBJECT

private slots:
    void initTestCase() { setUp(false); }
    void cleanupTestCase() { tearDown(); }
    void init() { quietBefore(); }

    void notARegularFileIsRefused_data();
    void notARegularFileIsRefused();
    void overtakenWhileItsFileOpens_data();
    void overtakenWhileItsFileOpens();
    void fileAtTheLimitPlays();
    void hugeFilePlaysStreamed();
};

std::int32_t SoundCheck::call(const QByteArray &name, std::uint32_t flags)
{
    return call(name.constData(), flags);
}

std::int32_t SoundCheck::call(const char *name, std::uint32_t flags)
{
    QElapsedTimer timer;
    timer.start();
    const std::int32_t result = platform::sndPlaySoundA(name, flags);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    m_callMs.push_back(ms);
    qInfo("sndPlaySoundA(%s, %u) returned %d after %.3f ms",
        name ? qPrintable(QFileInfo(QString::fromLocal8Bit(name)).fileName()) : "null", flags, static_cast<int>(result),
        ms);
    return result;
}

void SoundCheck::expectHeard(std::int64_t from, const char *what)
{
    m_recorder.waitForLoud(from, heardBlocks, 2500);
    const NullSinkRecorder::Loudness heard = m_recorder.loudness(from);
    if (heard.loudBlocks < heardBlocks)
        QFAIL(qPrintable(QStringLiteral("%1 was not heard: %2 ms of sound in %3 ms")
                             .arg(QLatin1String(what))
                             .arg(heard.loudMilliseconds())
                             .arg(heard.blocks * block)));
    qInfo("%s: heard from %d ms after the call, RMS %.3f", what, heard.firstLoud * block, heard.loudRms);
    QVERIFY2(heard.loudRms > heardRms, qPrintable(QStringLiteral("%1 too quiet: RMS %2").arg(what).arg(heard.loudRms)));
}

void SoundCheck::expectSilenceThenClip(std::int64_t from)
{
    NullSinkRecorder::wait(600);
    const NullSinkRecorder::Loudness heard = m_recorder.loudness(from);
    QVERIFY2(heard.blocks >= 40, "the recording stalled");
    QCOMPARE(heard.loudBlocks, 0);
    expectClipHeard();
}

void SoundCheck::expectClipHeard()
{
    const std::int64_t next = m_recorder.blockCount();
    call(m_clip.toLocal8Bit());
    expectHeard(next, "the good file after it");
}

void SoundCheck::setUp(bool variants)
{
    QString error;
    if (!m_recorder.start("null.monitor", &error)) {
        const bool promised = qEnvironmentVariableIsSet("QUILLMERE_TEST_SOUND_SERVER");
        QFAIL(qPrintable(error
            + (promised ? QStringLiteral(". QUILLMERE_TEST_SOUND_SERVER is set, yet no sound server with a null sink "
                                         "named \"null\" answers.")
                        : QStringLiteral(". No sound server with a null sink named \"null\" answers and "
                                         "QUILLMERE_TEST_SOUND_SERVER is not set: run the tests through "
                                         "scripts/run-tests.sh, which starts one."))));
    }
    QVERIFY2(m_recorder.waitUntil([this] { return m_recorder.blockCount() >= 10; }, 3000),
        "the null sink's monitor records nothing");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty(), "sox is needed to make the WAV files");
    QVERIFY(m_dir.isValid());

    m_fanfare = m_dir.filePath(QStringLiteral("fanfare.wav"));
    QVERIFY(QFile::copy(QStringLiteral(QUILLMERE_BUILD_WIN_WAV), m_fanfare));
    m_clip = m_dir.filePath(QStringLiteral("clip.wav"));
    QVERIFY2(
        runSox(m_fanfare, {}, m_clip, { QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("0.5") }, &error),
        qPrintable(error));
    for (const WavVariant &variant : variants ? wavVariants() : std::vector<WavVariant>()) {
        const QString path = m_dir.filePath(QLatin1String(variant.fileName));
        QVERIFY2(runSox(m_fanfare, variant.soxOptions, path,
                     { QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("0.6") }, &error),
            qPrintable(error));
        m_variants[QLatin1String(variant.name)] = path;
    }
    QVERIFY2(QFileInfo::exists(QFile::decodeName(platform::programFilePath("win.wav"))),
        "win.wav must lie beside the test program");

    platform::applyLook();
    platform::TestAccess::setEndHandler([] {});
    platform::SoundService::instance().setBackend(std::make_unique<platform::PulseSoundBackend>(platform::PulseSoundBackend::Load::Now, QUILLMERE_BUILD_SOUND_MODULE));
}

void SoundCheck::tearDown()
{
    endProgram();
    platform::SoundService::instance().setBackend(nullptr);
    platform::TestAccess::setEndHandler(nullptr);
    m_recorder.stop();
    if (!m_callMs.empty()) {
        std::vector<double> sorted = m_callMs;
        std::sort(sorted.begin(), sorted.end());
        qInfo("sndPlaySoundA: %zu calls, median %.3f ms, slowest %.3f ms", sorted.size(), sorted[sorted.size() / 2],
            sorted.back());
    }
}

void SoundCheck::quietBefore()
{
    call(nullptr, 0);
    QVERIFY2(m_recorder.waitForQuiet(100, 3000), "the sink never fell quiet before the test");
}

void SoundCheck::startProgram()
{
    m_program = std::make_unique<Program>();
}

void SoundCheck::endProgram()
{
    if (!m_program)
        return;
    m_program.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void SoundHeardTest::variantIsHeard_data()
{
    QTest::addColumn<QString>("name");
    for (const WavVariant &variant : wavVariants())
        QTest::newRow(variant.name) << QString::fromLatin1(variant.name);
}

void SoundHeardTest::variantIsHeard()
{
    QFETCH(QString, name);
    const auto variant = std::find_if(
        wavVariants().begin(), wavVariants().end(), [&](const WavVariant &v) { return name == QLatin1String(v.name); });
    QVERIFY(variant != wavVariants().end());
    const QString path = m_variants.at(name);

    // The file must be what the row says, or the row proves nothing.
    const std::optional<WavFormat> format = readWavFormat(path);
    QVERIFY2(format.has_value(), "sox wrote no fmt chunk");
    QCOMPARE(format->tag, variant->expected.tag);
    QCOMPARE(format->subFormat, variant->expected.subFormat);
    QCOMPARE(format->channels, variant->expected.channels);
    QCOMPARE(format->rate, variant->expected.rate);
    QCOMPARE(format->bits, variant->expected.bits);

    const std::int64_t from = m_recorder.blockCount();
    QCOMPARE(call(path.toLocal8Bit()), 1);
    expectHeard(from, variant->name);
}

void SoundHeardTest::fileNameIsHeard_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("relative");
    QTest::newRow("spaces in the name") << QStringLiteral("you won.wav") << false;
    QTest::newRow("letters beyond ASCII") << QStringLiteral("fanfarenklänge é ü.wav") << false;
    QTest::newRow("percent and hash signs") << QStringLiteral("100% #1.wav") << false;
    QTest::newRow("relative to the working folder") << QStringLiteral("relative.wav") << true;
}

void SoundHeardTest::fileNameIsHeard()
{
    QFETCH(QString, fileName);
    QFETCH(bool, relative);
    const QString path = m_dir.filePath(fileName);
    QFile::remove(path);
    QVERIFY(QFile::copy(m_clip, path));
    const QString previous = QDir::currentPath();
    if (relative)
        QVERIFY(QDir::setCurrent(m_dir.path()));
    const std::int64_t from = m_recorder.blockCount();
    const std::int32_t result = call((relative ? fileName : path).toLocal8Bit());
    QDir::setCurrent(previous);
    QCOMPARE(result, 1);
    expectHeard(from, qPrintable(fileName));
}

void SoundHeardTest::badFileIsNotHeard_data()
{
    QTest::addColumn<BadFile>("kind");
    QTest::newRow("missing file") << BadFile::Missing;
    QTest::newRow("empty file") << BadFile::Empty;
    QTest::newRow("header cut after 10 bytes") << BadFile::TruncatedHeader;
    QTest::newRow("4 KB of random bytes") << BadFile::RandomBytes;
    QTest::newRow("directory named x.wav") << BadFile::Directory;
}

void SoundHeardTest::badFileIsNotHeard()
{
    QFETCH(BadFile, kind);
    const QString path = m_dir.filePath(QStringLiteral("bad-%1/x.wav").arg(static_cast<int>(kind)));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    switch (kind) {
    case BadFile::Missing:
        break;
    case BadFile::Empty:
        QVERIFY(writeAll(path, {}));
        break;
    case BadFile::TruncatedHeader:
        QVERIFY(writeAll(path, readAll(m_clip).left(10)));
        break;
    case BadFile::RandomBytes: {
        QByteArray bytes(4096, Qt::Uninitialized);
        QRandomGenerator random(20240611);
        random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        QVERIFY(writeAll(path, bytes));
        break;
    }
    case BadFile::Directory:
        QVERIFY(QDir().mkpath(path));
        break;
    }

    const std::int64_t from = m_recorder.blockCount();
    call(path.toLocal8Bit());
    expectSilenceThenClip(from);
}

void SoundHeardTest::lyingChunkSizesEnd_data()
{
    QTest::addColumn<LyingSizes>("lie");
    QTest::newRow("data chunk claims 2 GB") << LyingSizes::HugeData;
    QTest::newRow("RIFF and data chunks claim 4 GB") << LyingSizes::HugeRiffAndData;
    QTest::newRow("data chunk claims 2 GB, file cut mid-sample") << LyingSizes::HugeDataCutMidSample;
    QTest::newRow("fmt chunk claims to run past the end") << LyingSizes::FmtPastEnd;
}

void SoundHeardTest::lyingChunkSizesEnd()
{
    QFETCH(LyingSizes, lie);
    QByteArray bytes = readAll(m_clip);
    const qsizetype data = riffChunkOffset(bytes, "data");
    const qsizetype fmt = riffChunkOffset(bytes, "fmt ");
    QVERIFY(data > 0 && fmt > 0);
    switch (lie) {
    case LyingSizes::HugeData:
        putLe32(bytes, data + 4, 0x7FFFFF00u);
        putLe32(bytes, 4, 0x7FFFFF00u + static_cast<quint32>(data));
        break;
    case LyingSizes::HugeRiffAndData:
        putLe32(bytes, data + 4, 0xFFFFFFFFu);
        putLe32(bytes, 4, 0xFFFFFFFFu);
        break;
    case LyingSizes::HugeDataCutMidSample:
        putLe32(bytes, data + 4, 0x7FFFFF00u);
        putLe32(bytes, 4, 0x7FFFFF00u + static_cast<quint32>(data));
        bytes.truncate(data + 8 + 44100 * 4 / 4 + 3); // a quarter second and three bytes
        break;
    case LyingSizes::FmtPastEnd:
        putLe32(bytes, fmt + 4, 0x7FFFFFF0u);
        break;
    }
    const QString path = m_dir.filePath(QStringLiteral("lying-%1.wav").arg(static_cast<int>(lie)));
    QVERIFY(writeAll(path, bytes));

    const std::int64_t from = m_recorder.blockCount();
    call(path.toLocal8Bit());
    // It may play what the file holds (half a second), but then it ends.
    NullSinkRecorder::wait(300);
    QVERIFY2(m_recorder.waitForQuiet(300, 4000), "the sound never ended");
    const NullSinkRecorder::Loudness heard = m_recorder.loudness(from);
    qInfo("played %d ms of it", heard.loudMilliseconds());
    QVERIFY2(heard.loudMilliseconds() <= 800,
        qPrintable(QStringLiteral("%1 ms of sound from a file holding 500 ms").arg(heard.loudMilliseconds())));
    expectClipHeard();
}

bool SoundCheck::writeClipPaddedTo(const QString &path, qint64 size)
{
    QByteArray bytes = readAll(m_clip);
    const qsizetype data = riffChunkOffset(bytes, "data");
    if (data <= 0 || size < bytes.size())
        return false;
    putLe32(bytes, 4, static_cast<quint32>(size - 8));
    putLe32(bytes, data + 4, static_cast<quint32>(size - data - 8));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.resize(size);
}

void OutsideFileSoundTest::notARegularFileIsRefused_data()
{
    QTest::addColumn<OutsideKind>("kind");
    QTest::newRow("FIFO with no writer") << OutsideKind::Fifo;
    QTest::newRow("link to a FIFO") << OutsideKind::LinkToFifo;
    QTest::newRow("Unix socket") << OutsideKind::Socket;
    QTest::newRow("link to a device (/dev/zero)") << OutsideKind::Device;
    QTest::newRow("WAV one byte over the size limit") << OutsideKind::OverLimit;
}

void OutsideFileSoundTest::notARegularFileIsRefused()
{
    QFETCH(OutsideKind, kind);
    const QString folder = m_dir.filePath(QStringLiteral("outside-%1").arg(static_cast<int>(kind)));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/win.wav");
    const QString fifo = folder + QStringLiteral("/fifo");
    int listener = -1;
    switch (kind) {
    case OutsideKind::Fifo:
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case OutsideKind::LinkToFifo:
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QFile::link(fifo, path));
        break;
    case OutsideKind::Socket: {
        int port = 0;
        listener = listenSilently(SilentListener::UnixSocket, path, &port);
        QVERIFY(listener >= 0);
        break;
    }
    case OutsideKind::Device:
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    case OutsideKind::OverLimit:
        // A good sound at its start: played, it would be heard.
        QVERIFY(writeClipPaddedTo(path, platform::SoundService::maxFileBytes + 1));
        break;
    }
    auto cleanup = qScopeGuard([&] {
        if (listener >= 0)
            ::close(listener);
    });

    // The call must come back at once, and so must the back end's open of
    // the file on its own thread, or the clip after it would not be heard.
    // Should an open wait for a writer, a watchdog becomes one after two
    // seconds, so that the test fails instead of hanging. The call itself
    // stays on this thread, as the program's are.
    const std::int64_t from = m_recorder.blockCount();
    const QByteArray writerPath = QFile::encodeName(kind == OutsideKind::Fifo ? path : fifo);
    std::mutex mutex;
    std::condition_variable returnedOrLate;
    bool returned = false;
    bool watchdogFired = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (returnedOrLate.wait_for(lock, std::chrono::seconds(2), [&] { return returned; }))
            return;
        watchdogFired = true;
        const int writer = ::open(writerPath.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    });
    const std::int32_t result = call(path.toLocal8Bit());
    {
        std::lock_guard lock(mutex);
        returned = true;
    }
    returnedOrLate.notify_all();
    watchdog.join();
    QVERIFY2(!watchdogFired, "the call waited on the file");
    // Asked for: what the file is, the back end finds out.
    QCOMPARE(result, 1);
    expectSilenceThenClip(from);
}

namespace {

// A FUSE mount of `source` (tests/support/slowfs.py) whose open of `name`
// sleeps `seconds`; taken away again when it goes.
class SlowMount
{
public:
    SlowMount(const QString &source, const QString &mountPoint, const QString &name, double seconds)
        : m_mountPoint(mountPoint)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(QUILLMERE_SLOWFS),
                        {source, mountPoint, QStringLiteral("--open-delay"), name, QString::number(seconds)});
        m_mounted = m_process.waitForStarted(5000) && NullSinkRecorder::waitUntil([&] {
            return QFileInfo::exists(mountPoint + QLatin1Char('/') + name);
        }, 5000);
    }
    // Asked to end, the file system's server unmounts itself (libfuse does on
    // SIGTERM, through fusermount3 for a user). Should it not, it is killed
    // and the mount taken away: by fusermount3 for the user who mounted it,
    // by umount2 for root. No mount and no server is left behind.
    ~SlowMount()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        if (isMountPoint(m_mountPoint)) {
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), m_mountPoint});
            if (isMountPoint(m_mountPoint) && ::geteuid() == 0)
                ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
        }
    }
    bool isMounted() const { return m_mounted; }
    // The server's own words, for a mount that failed.
    QString output() { return QString::fromLocal8Bit(m_process.readAll()); }

    // Whether a file system is mounted at `path` (its own mount, not the
    // one holding its folder), from /proc/self/mountinfo.
    static bool isMountPoint(const QString &path)
    {
        QFile mounts(QStringLiteral("/proc/self/mountinfo"));
        if (!mounts.open(QIODevice::ReadOnly))
            return false;
        const QByteArray wanted = QFile::encodeName(QFileInfo(path).absoluteFilePath());
        for (const QByteArray &line : mounts.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // The fifth field is the mount point, with spaces written as \040.
            if (fields.size() > 4 && fields.at(4) == QByteArray(wanted).replace(" ", "\\040"))
                return true;
        }
        return false;
    }

private:
    QString m_mountPoint;
    QProcess m_process;
    bool m_mounted = false;
};

} // namespace

void OutsideFileSoundTest::overtakenWhileItsFileOpens_data()
{
    QTest::addColumn<bool>("anotherSound"); // else a stop
    QTest::newRow("stopped while its file opens") << false;
    QTest::newRow("another sound while its file opens") << true;
}

// A sound whose file takes long to open (a stalled file system) never plays
// once a later call has come: neither after a stop nor after another sound,
// which plays at once instead of waiting for the first open.
void OutsideFileSoundTest::overtakenWhileItsFileOpens()
{
    QFETCH(bool, anotherSound);
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
        QSKIP("no /dev/fuse");
    // Where the FUSE device is root's alone (mode 0600), a user cannot mount.
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        QSKIP("/dev/fuse may not be opened by this user");
    constexpr int openMs = 1500;
    const QString source = m_dir.filePath(QStringLiteral("slow-source"));
    const QString mountPoint = m_dir.filePath(QStringLiteral("slow-mount"));
    QVERIFY(QDir().mkpath(source) && QDir().mkpath(mountPoint));
    QFile::remove(source + QStringLiteral("/slow.wav"));
    QVERIFY(QFile::copy(m_clip, source + QStringLiteral("/slow.wav")));
    SlowMount mount(source, mountPoint, QStringLiteral("slow.wav"), openMs / 1000.0);
    if (!mount.isMounted()) {
        const QString said = mount.output();
        // A user mounts through the set-user-id fusermount3, which a sandbox
        // with no_new_privs refuses; root needs no helper.
        if (::geteuid() != 0 && said.contains(QLatin1String("fusermount")))
            QSKIP(qPrintable(QStringLiteral("fusermount3 may not mount for this user here: ") + said.trimmed()));
        QFAIL(qPrintable(QStringLiteral("the slow file system did not mount: ") + said));
    }

    const std::int64_t from = m_recorder.blockCount();
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(call(QFile::encodeName(mountPoint + QStringLiteral("/slow.wav"))), 1);
    QVERIFY2(clock.elapsed() < 100, "the call waited for the open");
    // Long enough for the open to have begun (a call overtaken before that
    // is not opened at all).
    NullSinkRecorder::wait(300);
    if (anotherSound) {
        QCOMPARE(call(m_clip.toLocal8Bit()), 1);
        expectHeard(from, "the sound after the slow one");
        QVERIFY2(clock.elapsed() < openMs - 300, "the later sound waited for the slow open");
    } else {
        call(nullptr, 0);
    }
    // Past the end of any clip that plays now, before the slow open returns.
    NullSinkRecorder::wait(static_cast<int>(openMs - 300 - clock.elapsed()));
    const std::int64_t beforeOpened = m_recorder.blockCount();
    // The slow open has returned; had its sound been played, it would be
    // heard by now.
    NullSinkRecorder::wait(static_cast<int>(openMs + 1200 - clock.elapsed()));
    const NullSinkRecorder::Loudness heard = m_recorder.loudness(beforeOpened);
    QVERIFY2(heard.blocks >= 40, "the recording stalled");
    QVERIFY2(heard.loudBlocks == 0,
             qPrintable(QStringLiteral("the overtaken sound played: %1 ms").arg(heard.loudMilliseconds())));
}

void OutsideFileSoundTest::fileAtTheLimitPlays()
{
    const QString path = m_dir.filePath(QStringLiteral("at-the-limit.wav"));
    QVERIFY(writeClipPaddedTo(path, platform::SoundService::maxFileBytes));
    const std::int64_t from = m_recorder.blockCount();
    QCOMPARE(call(path.toLocal8Bit()), 1);
    expectHeard(from, "a sound file of exactly the limit");
    QFile::remove(path);
}

void OutsideFileSoundTest::hugeFilePlaysStreamed()
{
    // 200 MiB of real sound (about 20 minutes): it plays at once, is decoded
    // as it plays rather than read whole, and stops like any other.
    const QString path = m_dir.filePath(QStringLiteral("huge.wav"));
    constexpr qint64 dataBytes = qint64(200) * 1024 * 1024;
    {
        QByteArray tone = readAll(m_clip);
        const qsizetype data = riffChunkOffset(tone, "data");
        QVERIFY(data > 0);
        QByteArray header = tone.left(data + 8);
        const QByteArray sound = tone.mid(data + 8);
        QVERIFY(!sound.isEmpty());
        putLe32(header, 4, static_cast<quint32>(header.size() - 8 + dataBytes));
        putLe32(header, data + 4, static_cast<quint32>(dataBytes));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(header) == header.size());
        for (qint64 written = 0; written < dataBytes;) {
            const qint64 size = std::min<qint64>(sound.size() & ~qsizetype(3), dataBytes - written);
            QCOMPARE(file.write(sound.constData(), size), size);
            written += size;
        }
    }
    auto cleanup = qScopeGuard([&] { QFile::remove(path); });

    const auto residentKib = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1L;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
        return -1L;
    };
    const long before = residentKib();
    const std::int64_t from = m_recorder.blockCount();
    QCOMPARE(call(path.toLocal8Bit()), 1);
    expectHeard(from, "the 200 MiB file");
    NullSinkRecorder::wait(1000);
    const long playing = residentKib();
    qInfo("resident memory %ld KiB before, %ld KiB while the 200 MiB file plays", before, playing);
    QVERIFY2(playing - before < 16 * 1024,
        qPrintable(QStringLiteral("memory grew by %1 KiB while it played").arg(playing - before)));

    const std::int64_t stopped = m_recorder.blockCount();
    call(nullptr, 0);
    QVERIFY2(m_recorder.waitForQuiet(300, 2000), "the 200 MiB file did not stop");
    const NullSinkRecorder::Loudness after = m_recorder.loudness(stopped);
    QVERIFY2(after.lastLoud * block <= 250,
        qPrintable(QStringLiteral("still heard %1 ms after the stop").arg(after.lastLoud * block)));
}

void SoundHeardTest::laterCallCutsShort_data()
{
    QTest::addColumn<LaterCall>("later");
    QTest::addColumn<int>("listenMs"); // from the first call
    QTest::addColumn<int>("minLoudMs");
    QTest::addColumn<int>("maxLoudMs");
    QTest::addColumn<int>("lastLoudMs"); // nothing heard after this, from the first call
    // The fanfare alone sounds for about 1.9 s.
    QTest::newRow("no later call: the fanfare plays out") << LaterCall::None << 2600 << 1700 << 2300 << 2300;
    QTest::newRow("null name at 300 ms") << LaterCall::NullName << 1300 << 150 << 600 << 650;
    QTest::newRow("empty name at 300 ms") << LaterCall::EmptyName << 1300 << 150 << 600 << 650;
    QTest::newRow("missing file at 300 ms") << LaterCall::MissingFile << 1300 << 150 << 600 << 650;
    QTest::newRow("memory name at 300 ms") << LaterCall::MemoryName << 1300 << 150 << 600 << 650;
    // 300 ms of fanfare, then the half-second clip in its place.
    QTest::newRow("new sound at 300 ms replaces it") << LaterCall::OtherSound << 1700 << 600 << 1150 << 1150;
}

void SoundHeardTest::laterCallCutsShort()
{
    QFETCH(LaterCall, later);
    QFETCH(int, listenMs);
    QFETCH(int, minLoudMs);
    QFETCH(int, maxLoudMs);
    QFETCH(int, lastLoudMs);

    const std::int64_t from = m_recorder.blockCount();
    QElapsedTimer clock;
    clock.start();
    call(m_fanfare.toLocal8Bit());
    NullSinkRecorder::waitUntil([&] { return clock.elapsed() >= 300; }, 1000);
    switch (later) {
    case LaterCall::None:
        break;
    case LaterCall::NullName:
        call(nullptr, 0);
        break;
    case LaterCall::EmptyName:
        call("", platform::SND_ASYNC);
        break;
    case LaterCall::MissingFile:
        call(m_dir.filePath(QStringLiteral("no such sound.wav")).toLocal8Bit());
        break;
    case LaterCall::MemoryName:
        call("SystemExclamation", platform::SND_ASYNC | platform::SND_MEMORY);
        break;
    case LaterCall::OtherSound:
        call(m_clip.toLocal8Bit());
        break;
    }
    NullSinkRecorder::waitUntil([&] { return m_recorder.blockCount() - from >= listenMs / block; }, listenMs + 2000);
    const NullSinkRecorder::Loudness heard = m_recorder.loudness(from, from + listenMs / block);
    qInfo("loud for %d ms, from %d ms to %d ms after the first call", heard.loudMilliseconds(), heard.firstLoud * block,
        heard.lastLoud * block);
    QVERIFY2(heard.loudMilliseconds() >= minLoudMs,
        qPrintable(
            QStringLiteral("loud for %1 ms, expected at least %2").arg(heard.loudMilliseconds()).arg(minLoudMs)));
    QVERIFY2(heard.loudMilliseconds() <= maxLoudMs,
        qPrintable(QStringLiteral("loud for %1 ms, expected at most %2").arg(heard.loudMilliseconds()).arg(maxLoudMs)));
    QVERIFY2(heard.lastLoud * block <= lastLoudMs,
        qPrintable(QStringLiteral("still heard %1 ms after the first call").arg(heard.lastLoud * block)));
}

void SoundHeardTest::windowPlaysWinSound_data()
{
    QTest::addColumn<GameWindow>("window");
    QTest::newRow("start-up splash (Form6)") << GameWindow::Splash;
    QTest::newRow("win dialog (Form1)") << GameWindow::WinDialog;
}

void SoundHeardTest::windowPlaysWinSound()
{
    QFETCH(GameWindow, window);
    startProgram();
    const std::int64_t from = m_recorder.blockCount();
    QElapsedTimer timer;
    timer.start();
    if (window == GameWindow::Splash)
        Form6().show();
    else
        Form1().show();
    qInfo("showing the window took %.3f ms, its sound call included", static_cast<double>(timer.nsecsElapsed()) / 1e6);
    expectHeard(from, "the win sound");
    endProgram();
}

void SoundHeardTest::resolvedTurnStopsWinSound_data()
{
    QTest::addColumn<Turn>("turn");
    QTest::newRow("matching pair") << Turn::Match;
    QTest::newRow("missed pair") << Turn::Miss;
}

void SoundHeardTest::resolvedTurnStopsWinSound()
{
    QFETCH(Turn, turn);
    startProgram();
    MDIForm1().show();
    BoardWindow &board = frmMemory();
    board.show();
    game::setPauseScale(0.0f); // a miss turns back at once
    const std::unique_ptr<void, void (*)(void *)> fullPause(&board, [](void *) { game::setPauseScale(1.0f); });
    board.cmdNew()->click();

    // Two cards of one face, or of two faces.
    const game::BoardState &state = board.state();
    const std::int16_t cards = game::levelInfo(board.level()).cards;
    std::int16_t first = 0;
    std::int16_t second = -1;
    for (std::int16_t c = 1; c < cards && second < 0; ++c) {
        if ((state.cardFace[c] == state.cardFace[first]) == (turn == Turn::Match))
            second = c;
    }
    QVERIFY(second > 0);

    const std::int64_t from = m_recorder.blockCount();
    call(m_fanfare.toLocal8Bit());
    expectHeard(from, "the win sound");

    // A first pick leaves the sound playing.
    board.imgHidden_Click(first);
    const std::int64_t afterFirst = m_recorder.blockCount();
    NullSinkRecorder::wait(200);
    QVERIFY2(m_recorder.loudness(afterFirst).loudBlocks >= 15, "the first pick cut the sound short");

    // The second pick resolves the turn, and its call stops the sound.
    const std::int64_t resolved = m_recorder.blockCount();
    board.imgHidden_Click(second);
    QCOMPARE(state.guessCount, std::int16_t(1));
    NullSinkRecorder::waitUntil([&] { return m_recorder.blockCount() - resolved >= 80; }, 3000);
    const NullSinkRecorder::Loudness heard = m_recorder.loudness(resolved, resolved + 80);
    qInfo("after the turn: loud for %d ms, last at %d ms", heard.loudMilliseconds(), heard.lastLoud * block);
    QVERIFY2(heard.lastLoud * block <= 250,
        qPrintable(QStringLiteral("the win sound went on %1 ms after the turn").arg(heard.lastLoud * block)));
    endProgram();
}

void SoundHeardTest::noServerStaysSilent_data()
{
    QTest::addColumn<QString>("server"); // %1: the test's folder, %2: the silent listener's port
    QTest::addColumn<SilentListener>("listener");
    QTest::newRow("socket that does not exist") << QStringLiteral("unix:%1/no-server/native") << SilentListener::None;
    QTest::newRow("socket path that is a plain file") << QStringLiteral("unix:%1/plain-file") << SilentListener::None;
    QTest::newRow("TCP port nobody listens on") << QStringLiteral("tcp:127.0.0.1:1") << SilentListener::None;
    QTest::newRow("socket that accepts and never answers")
        << QStringLiteral("unix:%1/silent-server") << SilentListener::UnixSocket;
    QTest::newRow("TCP server that accepts and never answers")
        << QStringLiteral("tcp:127.0.0.1:%2") << SilentListener::Tcp;
}

void SoundHeardTest::noServerStaysSilent()
{
    QFETCH(QString, server);
    QFETCH(SilentListener, listener);
    // A server that takes the connection (the kernel completes it from the
    // listen queue) and never says a word.
    int port = 0;
    const int silent = listenSilently(listener, m_dir.filePath(QStringLiteral("silent-server")), &port);
    QVERIFY(listener == SilentListener::None || silent >= 0);
    auto closeListener = qScopeGuard([silent] {
        if (silent >= 0)
            ::close(silent);
    });
    const QString runtime = m_dir.filePath(QStringLiteral("empty-runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(writeAll(m_dir.filePath(QStringLiteral("plain-file")), "not a socket"));
    const QString clientConfig = m_dir.filePath(QStringLiteral("client.conf"));
    QVERIFY(writeAll(clientConfig, "autospawn = no\n"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"),
        QString(server).replace(QLatin1String("%1"), m_dir.path()).replace(QLatin1String("%2"), QString::number(port)));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("PULSE_CLIENTCONFIG"), clientConfig);
    environment.remove(QStringLiteral("DISPLAY")); // no server address from the X root window either
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);

    const std::int64_t from = m_recorder.blockCount();
    child.start(QCoreApplication::applicationFilePath(), { QLatin1String(withoutServerArgument), m_fanfare });
    QVERIFY2(child.waitForStarted(5000), qPrintable(child.errorString()));
    const bool finished = NullSinkRecorder::waitUntil([&] { return child.state() == QProcess::NotRunning; }, 10000);
    if (!finished) {
        child.kill();
        child.waitForFinished(2000);
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    qInfo("%s", qPrintable(output.trimmed()));
    QVERIFY2(finished, "the program hung without a sound server");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(output.contains(QLatin1String("\ndone")), qPrintable(output));
    QCOMPARE(m_recorder.loudness(from).loudBlocks, 0);
    if (silent >= 0) {
        // The row proves something only if the program did connect and wait.
        const int taken = ::accept4(silent, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        QVERIFY2(taken >= 0, "the program never connected to the silent server");
        ::close(taken);
    }
    // Ending never waits on the server: the worker leaves at once, even while
    // a connection attempt hangs.
    const QRegularExpression closed(QStringLiteral("back end closed after ([0-9.]+) ms"));
    const QRegularExpressionMatch match = closed.match(output);
    QVERIFY2(match.hasMatch(), qPrintable(output));
    QVERIFY2(match.captured(1).toDouble() < maxCloseMs,
        qPrintable(QStringLiteral("closing the back end took %1 ms").arg(match.captured(1))));
}

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], withoutServerArgument) == 0)
        return playWithoutServer(argc, argv);
    QApplication app(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], outsideFilesArgument) == 0) {
        OutsideFileSoundTest test;
        argv[1] = argv[0];
        return QTest::qExec(&test, argc - 1, argv + 1);
    }
    SoundHeardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soundheard.moc"
