// Starts the program's windows as the program itself does, with a hostile
// 1.jpg in the program's folder, and watches the splash on the real event
// loop: the bar keeps moving while the file is read, the main window comes at
// 16 s, and the program ends promptly when told to. hostile_start.sh runs
// each row in a fresh program folder of its own, under strace, and checks
// what was opened and read. The "slow ..." rows link win.wav and 1.jpg into a
// FUSE mount whose open or read of one of them sleeps (tests/support/slowfs.py);
// slow_open.sh mounts it and runs them with the real sound back end.

#include "platform/forms/look.h"
#include "platform/media/programfolder.h"
#include "platform/media/outsidepicture.h"
#include "platform/sound/soundservice.h"
#include "platform/forms/application.h"
#include "platform/sound/pulsesoundbackend.h"
#include "testsupport/fixture.h"
#include "testsupport/hostilejpeg.h"
#include "windows/mainframe.h"
#include "windows/program.h"
#include "windows/splashwindow.h"

#include <QAction>
#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMainWindow>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The program's folder as the test script made it, in its own bytes.
QByteArray folder()
{
    return qgetenv("QUILLMERE_TEST_FOLDER");
}

QByteArray inFolder(const char *name)
{
    return folder() + '/' + name;
}

// The slow file system's two folders, as slow_open.sh made them: what it
// serves, and where it is mounted.
QByteArray slowSource(const char *name)
{
    return qgetenv("QUILLMERE_TEST_SLOW_SOURCE") + '/' + name;
}

QByteArray slowMount(const char *name)
{
    return qgetenv("QUILLMERE_TEST_SLOW_MOUNT") + '/' + name;
}

bool writeRaw(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

// Tells the trace check that nothing may be read from `path`.
void forbidReading(const QByteArray &path)
{
    const QByteArray list = folder().left(folder().lastIndexOf('/')) + "/unreadable";
    const int fd = ::open(list.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, (path + '\n').constData(), static_cast<size_t>(path.size() + 1)) != path.size() + 1)
        qFatal("cannot write the list of unreadable files");
    ::close(fd);
}

QByteArray smallPicture()
{
    QImage image(519, 74, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Slow to decode (about a second here) but within every limit.
QByteArray slowPicture()
{
    return hostile::progressiveJpeg(4096, 4096, 1, 256);
}

void makeMedia(const QByteArray &kind)
{
    const QByteArray picture = inFolder("1.jpg");
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(picture.constData(), 0600), 0);
        forbidReading(picture);
    } else if (kind == "link to fifo") {
        QCOMPARE(::mkfifo(inFolder("pipe").constData(), 0600), 0);
        QCOMPARE(::symlink(inFolder("pipe").constData(), picture.constData()), 0);
        forbidReading(inFolder("pipe"));
    } else if (kind == "socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(picture.size() < qsizetype(sizeof address.sun_path));
        std::memcpy(address.sun_path, picture.constData(), static_cast<size_t>(picture.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
        forbidReading(picture);
    } else if (kind == "link to device") {
        QCOMPARE(::symlink("/dev/zero", picture.constData()), 0);
        forbidReading("/dev/zero");
    } else if (kind == "too large") {
        QVERIFY(writeRaw(picture, smallPicture()));
        QCOMPARE(::truncate(picture.constData(), (off_t{32} << 20) + 1), 0); // 32 MiB and a byte
        forbidReading(picture);
    } else if (kind == "many scans") {
        QVERIFY(writeRaw(picture, hostile::progressiveJpeg(1024, 1024, 1, 20000)));
    } else if (kind == "svg beside") {
        QVERIFY(writeRaw(inFolder("1.jpg.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"519\" height=\"74\">"
                                                "<rect width=\"519\" height=\"74\" fill=\"red\"/></svg>"));
        forbidReading(inFolder("1.jpg.svg"));
    } else if (kind == "picture") {
        QVERIFY(writeRaw(picture, smallPicture()));
        // Any regular file is handed to the sound back end; the recording one
        // plays nothing.
        QVERIFY(writeRaw(inFolder("win.wav"), "RIFF"));
    } else if (kind == "slow picture") {
        QVERIFY(writeRaw(picture, slowPicture()));
    } else if (kind == "held sound open") {
        // hostile_start.sh wrote win.wav before the start and holds the
        // program's open of it in its tracer, on whatever thread opens it.
        QVERIFY2(QFileInfo::exists(QFile::decodeName(inFolder("win.wav"))), "run through hostile_start.sh");
        QVERIFY(writeRaw(picture, smallPicture()));
    } else if (kind.startsWith("slow file system")) {
        QVERIFY2(!qgetenv("QUILLMERE_TEST_SLOW_MOUNT").isEmpty(), "run through slow_open.sh, which mounts it");
        // Both files are served by the slow file system; slow_open.sh made
        // the open or the reads of one of them sleep.
        QVERIFY(writeRaw(slowSource("1.jpg"), smallPicture()));
        QVERIFY(writeRaw(slowSource("win.wav"), "RIFF"));
        QCOMPARE(::symlink(slowMount("1.jpg").constData(), picture.constData()), 0);
        QCOMPARE(::symlink(slowMount("win.wav").constData(), inFolder("win.wav").constData()), 0);
    } else {
        QFAIL(kind.constData());
    }
}

} // namespace

class TestHostileStart : public QObject
{
    Q_OBJECT

private slots:
    void startsOnTime_data();
    void startsOnTime();
};

void TestHostileStart::startsOnTime_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("showsPicture");
    QTest::addColumn<bool>("closeWhileReading"); // the splash is closed during the decode
    // For the slow file system rows (run by slow_open.sh) and the held sound
    // open: the real sound back end, which opens and reads win.wav itself.
    QTest::newRow("fifo") << QByteArray("fifo") << false << false;
    QTest::newRow("link to fifo") << QByteArray("link to fifo") << false << false;
    QTest::newRow("socket") << QByteArray("socket") << false << false;
    QTest::newRow("link to device") << QByteArray("link to device") << false << false;
    QTest::newRow("too large") << QByteArray("too large") << false << false;
    QTest::newRow("many scans") << QByteArray("many scans") << false << false;
    QTest::newRow("svg beside") << QByteArray("svg beside") << false << false;
    // Run in a folder named in Latin-1 bytes: the picture is still found.
    QTest::newRow("picture") << QByteArray("picture") << true << false;
    QTest::newRow("slow picture") << QByteArray("slow picture") << true << false;
    QTest::newRow("closed while reading") << QByteArray("slow picture") << false << true;
    // slow_open.sh gives each its delay: win.wav's open 17 s, its reads 30 s;
    // 1.jpg's open 30 s, its reads 30 s.
    // hostile_start.sh holds win.wav's open 17 s in its tracer (no FUSE
    // needed); the real sound back end opens it.
    QTest::newRow("held sound open") << QByteArray("held sound open") << true << false;
    QTest::newRow("slow sound open") << QByteArray("slow file system") << true << false;
    QTest::newRow("slow sound read") << QByteArray("slow file system") << true << false;
    QTest::newRow("slow picture open") << QByteArray("slow file system, picture") << false << false;
    QTest::newRow("slow picture read") << QByteArray("slow file system, picture") << false << false;
}

void TestHostileStart::startsOnTime()
{
    QFETCH(QByteArray, kind);
    QFETCH(bool, showsPicture);
    QFETCH(bool, closeWhileReading);
    QVERIFY2(!folder().isEmpty(), "run through hostile_start.sh, which makes the program folder");
    QCOMPARE(platform::programFolderPath(), folder());
    QCOMPARE(platform::programFilePath("win.wav"), inFolder("win.wav"));
    makeMedia(kind);
    if (QTest::currentTestFailed())
        return;

    QImageReader::setAllocationLimit(platform::pictureMemoryLimitMB);
    platform::applyLook();
    QStringList sounds;
    const bool slowFileSystem = kind.startsWith("slow file system");
    // A thread of the real sound back end is held in an open or a read.
    const bool heldSound = slowFileSystem || kind == "held sound open";
    if (heldSound) {
        platform::SoundService::instance().setBackend(std::make_unique<platform::PulseSoundBackend>(
            platform::PulseSoundBackend::Load::AfterFirstWindow, QUILLMERE_BUILD_SOUND_MODULE));
    } else {
        platform::SoundService::instance().setBackend(std::make_unique<RecordingSoundBackend>(&sounds));
    }

    QElapsedTimer clock;
    QList<qint64> ticks;
    int ticksWhileReading = 0;
    qint64 handover = -1;
    qint64 pictureAt = -1;
    qint64 quitAt = -1;
    bool readingAtQuit = false;
    qint64 loopEnded = -1;
    qint64 windowsGone = -1;
    auto quit = [&](auto &&how) {
        quitAt = clock.elapsed();
        std::printf("QUIT-REQUESTED %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stdout);
        how();
    };
    {
        Program program;
        clock.start();
        Form6().show();
        const qint64 banner = Form6().imgImage()->picture().cacheKey();
        QObject::connect(Form6().ProgressBar1(), &QProgressBar::valueChanged, [&](int value) {
            ticks.push_back(clock.elapsed());
            if (Form6().isReadingPicture())
                ++ticksWhileReading;
            if (closeWhileReading && value == 51) {
                readingAtQuit = Form6().isReadingPicture();
                // The system's close command on the splash ends the program.
                QTimer::singleShot(0, [&] { quit([] { Form6().splash()->close(); }); });
            }
        });
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (Form6().isLoaded() && pictureAt < 0 && Form6().imgImage()->picture().cacheKey() != banner)
                pictureAt = clock.elapsed();
            if (handover < 0 && MDIForm1().isLoaded() && MDIForm1().frame()->isVisible()) {
                handover = clock.elapsed();
                quit([] { MDIForm1().menuItem("q1")->trigger(); });
            }
        });
        watch.start();
        QApplication::exec();
        loopEnded = clock.elapsed();
    }
    windowsGone = clock.elapsed();
    platform::SoundService::instance().setBackend(nullptr);
    const qint64 soundGone = clock.elapsed();

    qint64 longestGap = ticks.isEmpty() ? clock.elapsed() : ticks.first();
    for (qsizetype i = 1; i < ticks.size(); ++i)
        longestGap = std::max(longestGap, ticks[i] - ticks[i - 1]);
    qInfo("%s: %lld ticks, longest gap %lld ms, %d ticks while 1.jpg was read, tick 50 at %lld ms, picture at %lld "
          "ms, main window at %lld ms, loop ended %lld ms, windows gone %lld ms and sound %lld ms after the quit",
          kind.constData(), static_cast<long long>(ticks.size()), longestGap, ticksWhileReading,
          ticks.size() >= 50 ? ticks[49] : -1LL, pictureAt, handover, loopEnded - quitAt, windowsGone - quitAt,
          soundGone - quitAt);

    // The splash never stood still.
    QVERIFY2(longestGap < 400, qPrintable(QStringLiteral("a tick came %1 ms after the one before").arg(longestGap)));
    QVERIFY(quitAt >= 0);
    QVERIFY2(loopEnded - quitAt < 300, qPrintable(QStringLiteral("%1 ms").arg(loopEnded - quitAt)));
    QVERIFY2(windowsGone - quitAt < 1000, qPrintable(QStringLiteral("%1 ms").arg(windowsGone - quitAt)));
    // With a thread held by the slow file system, the end waits for nothing
    // but the sound worker's short grace (a fraction of this).
    if (heldSound)
        QVERIFY2(soundGone - quitAt < 400,
                 qPrintable(QStringLiteral("sound gone %1 ms after the quit").arg(soundGone - quitAt)));
    if (closeWhileReading) {
        QVERIFY2(readingAtQuit, "the decode had ended before the splash was closed");
        QCOMPARE(handover, -1);
        QCOMPARE(pictureAt, -1);
        return;
    }
    QCOMPARE(ticks.size(), 100);
    QVERIFY2(handover >= 15500 && handover <= 16500, qPrintable(QStringLiteral("main window at %1 ms").arg(handover)));
    if (showsPicture) {
        QVERIFY2(pictureAt >= ticks[49], "the picture never replaced the banner");
    } else {
        QCOMPARE(pictureAt, -1);
    }
    // The splash asked for the folder's win.wav, whatever is there: the back
    // end opens it, on a thread of its own.
    if (!heldSound) {
        QCOMPARE(sounds.filter(QStringLiteral("play ")), QStringList{QStringLiteral("play ")
                                     + QFileInfo(QFile::decodeName(inFolder("win.wav"))).absoluteFilePath()});
    }
    if (kind == "slow picture" || kind == "slow file system, picture")
        QVERIFY2(ticksWhileReading >= 3, "the bar did not move on while the picture was decoded");
}

QTEST_MAIN(TestHostileStart)
#include "tst_hostilestart.moc"
