#include "platform/outsidepicture.h"
#include "platform/pictures.h"
#include "testsupport/fixture.h"
#include "testsupport/hostilejpeg.h"
#include "windows/splashwindow.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMainWindow>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString mediaFile(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// Writes a plain-coloured JPEG of the given size as the program's 1.jpg.
void writePicture(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(mediaFile(QStringLiteral("1.jpg")), "JPEG"));
}

void tick(int times)
{
    for (int i = 0; i < times; ++i)
        Form6().Timer2_Timer();
}

// 1.jpg is read on a worker: wait until it is done and its picture, if any,
// has been handed over.
void finishReading()
{
    QTRY_VERIFY_WITH_TIMEOUT(!Form6().isReadingPicture(), 10000);
    QCoreApplication::processEvents();
}

void writeMedia(const QString &name, const QByteArray &contents)
{
    QFile file(mediaFile(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// JPEG is lossy: a plain colour comes back close to, not exactly, itself.
bool near(const QColor &actual, const QColor &expected)
{
    return std::abs(actual.red() - expected.red()) < 16 && std::abs(actual.green() - expected.green()) < 16
           && std::abs(actual.blue() - expected.blue()) < 16;
}

qint64 bannerKey()
{
    return platform::picture("banner_splash").cacheKey();
}

} // namespace

class TestSplash : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void positionOnScreen_data();
    void positionOnScreen();
    void loadsInDesignState();
    void onlyTheFiftiethTickLoadsThePicture();
    void pictureTakesItsOwnSize();
    void unreadablePictureKeepsTheBanner_data();
    void unreadablePictureKeepsTheBanner();
    void formatComesFromTheContent();
    void pictureAfterTheSplashHasGoneIsDropped();
    void barStopsWhenFull();
    void handsOverToTheMainWindow();
    void closingTheSplashEndsTheProgram();
};

void TestSplash::cleanup()
{
    for (const char *name : {"1.jpg", "win.wav", "1.jpg.svg", "fifo"})
        QFile::remove(mediaFile(QLatin1String(name)));
    QDir(mediaFile(QStringLiteral("1.jpg"))).removeRecursively();
}

void TestSplash::positionOnScreen_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("1280 x 1024") << QRect(0, 0, 1280, 1024) << QPoint(313, 450);
    QTest::newRow("second screen to the right") << QRect(1920, 0, 1280, 1024) << QPoint(2233, 450);
    // Narrower than the window: the splash hangs over both edges.
    QTest::newRow("screen smaller than the window") << QRect(0, 0, 600, 100) << QPoint(-27, -12);
}

void TestSplash::positionOnScreen()
{
    QFETCH(QRect, screen);
    QFETCH(QPoint, position);
    QCOMPARE(splashPosition(screen, QSize(654, 124)), position);
}

void TestSplash::loadsInDesignState()
{
    QFile wav(mediaFile(QStringLiteral("win.wav")));
    QVERIFY(wav.open(QIODevice::WriteOnly));
    wav.write("RIFF");
    wav.close();
    WindowFixture f;
    Form6().show();

    QWidget *splash = Form6().splash();
    QCOMPARE(splash->size(), QSize(654, 124));
    QVERIFY(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(splash->windowType(), Qt::Window);
    QCOMPARE(splash->windowTitle(), QStringLiteral("Form6"));
    // The offscreen screen is 800 x 800.
    QCOMPARE(splash->pos(), QPoint(73, 338));
    QCOMPARE(Form6().imgImage()->geometry(), QRect(80, 8, 519, 74));
    QCOMPARE(Form6().imgImage()->picture().cacheKey(), bannerKey());
    QCOMPARE(Form6().ProgressBar1()->geometry(), QRect(0, 88, 657, 33));
    QCOMPARE(Form6().ProgressBar1()->minimum(), 0);
    QCOMPARE(Form6().ProgressBar1()->maximum(), 100);
    QCOMPARE(Form6().ProgressBar1()->value(), 0);
    QVERIFY(Form6().Timer1()->isActive());
    QCOMPARE(Form6().Timer1()->interval(), 16000);
    QVERIFY(Form6().Timer2()->isActive());
    QCOMPARE(Form6().Timer2()->interval(), 130);
    QCOMPARE(f.sounds, QStringList{QStringLiteral("play ") + mediaFile(QStringLiteral("win.wav"))});
    QVERIFY(!MDIForm1().isLoaded());
}

void TestSplash::onlyTheFiftiethTickLoadsThePicture()
{
    writePicture(QSize(519, 74), Qt::red);
    WindowFixture f;
    Form6().show();
    tick(49);
    QCOMPARE(Form6().imgImage()->picture().cacheKey(), bannerKey());
    tick(1);
    QCOMPARE(Form6().ProgressBar1()->value(), 50);
    finishReading();
    QVERIFY(near(Form6().imgImage()->picture().toImage().pixelColor(10, 10), Qt::red));
    // A new 1.jpg after the fiftieth tick is never read.
    writePicture(QSize(519, 74), Qt::blue);
    tick(50);
    finishReading();
    QVERIFY(near(Form6().imgImage()->picture().toImage().pixelColor(10, 10), Qt::red));
}

void TestSplash::pictureTakesItsOwnSize()
{
    writePicture(QSize(800, 40), Qt::green);
    WindowFixture f;
    Form6().show();
    tick(50);
    finishReading();
    // The image control keeps its corner and takes the picture's size; the
    // window clips what lies beyond its edge.
    QCOMPARE(Form6().imgImage()->geometry(), QRect(80, 8, 800, 40));
    QCOMPARE(Form6().splash()->size(), QSize(654, 124));
}

void TestSplash::unreadablePictureKeepsTheBanner_data()
{
    QTest::addColumn<QByteArray>("contents"); // "dir": a folder named 1.jpg
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("not a picture") << QByteArray("this is no JPEG at all");
    QTest::newRow("folder of that name") << QByteArray("dir");
    QTest::newRow("dangling symlink") << QByteArray("link");
    QTest::newRow("file the user cannot read") << QByteArray("unreadable");
    // A JPEG header claiming 60000 x 60000 pixels must not be allocated.
    QByteArray huge = QByteArray::fromHex("FFD8FFE000104A46494600010100000100010000"
                                          "FFC0000B080EA60EA60101110000FFD9");
    QTest::newRow("header claims a gigantic picture") << huge;
    // Things that are no regular file: opening them must not wait, and
    // nothing may be read from them.
    QTest::newRow("FIFO") << QByteArray("fifo");
    QTest::newRow("link to a FIFO") << QByteArray("link to fifo");
    QTest::newRow("socket") << QByteArray("socket");
    QTest::newRow("link to a device") << QByteArray("link to device");
    QTest::newRow("over the size limit") << QByteArray("too large");
    // Each scan a pass over the picture: minutes of decoding if accepted.
    QTest::newRow("progressive JPEG of 20 000 scans") << hostile::progressiveJpeg(1024, 1024, 1, 20000);
    QTest::newRow("progressive JPEG of 257 scans, one past the limit") << hostile::progressiveJpeg(519, 74, 3, 257);
    // Only 1.jpg itself may be read, never a file of a longer name.
    QTest::newRow("1.jpg missing, 1.jpg.svg beside it") << QByteArray("svg beside");
    QTest::newRow("SVG named 1.jpg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"519\" height=\"74\">"
                                                   "<rect width=\"519\" height=\"74\" fill=\"red\"/></svg>");
    QImage red(519, 74, QImage::Format_RGB32);
    red.fill(Qt::red);
    QTest::newRow("XPM named 1.jpg") << encoded(red, "XPM");
}

void TestSplash::unreadablePictureKeepsTheBanner()
{
    QFETCH(QByteArray, contents);
    const QString path = mediaFile(QStringLiteral("1.jpg"));
    if (contents == "dir") {
        QVERIFY(QDir().mkpath(path));
    } else if (contents == "link") {
        QVERIFY(QFile::link(mediaFile(QStringLiteral("nowhere.jpg")), path));
    } else if (contents == "unreadable") {
        // Root reads any file; the test command runs this case again as an
        // unprivileged user.
        if (geteuid() == 0)
            QSKIP("root can read every file");
        writePicture(QSize(519, 74), Qt::red);
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    } else if (contents == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (contents == "link to fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(mediaFile(QStringLiteral("fifo"))).constData(), 0600), 0);
        QVERIFY(QFile::link(mediaFile(QStringLiteral("fifo")), path));
    } else if (contents == "socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        QVERIFY(name.size() < qsizetype(sizeof address.sun_path));
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
    } else if (contents == "link to device") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (contents == "too large") {
        // A valid picture at the start, then nothing (a sparse file).
        writePicture(QSize(519, 74), Qt::red);
        QFile file(path);
        QVERIFY(file.resize((qint64{32} << 20) + 1)); // 32 MiB and a byte
    } else if (contents == "svg beside") {
        QImage red(519, 74, QImage::Format_RGB32);
        red.fill(Qt::red);
        writeMedia(QStringLiteral("1.jpg.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"519\" height=\"74\">"
                                                "<rect width=\"519\" height=\"74\" fill=\"red\"/></svg>");
    } else if (!contents.isNull()) {
        writeMedia(QStringLiteral("1.jpg"), contents);
    }
    QImageReader::setAllocationLimit(platform::pictureMemoryLimitMB);
    WindowFixture f;
    Form6().show();
    tick(49);
    // The fiftieth tick only opens the file; whatever it is, it returns at once.
    QElapsedTimer fiftieth;
    fiftieth.start();
    tick(1);
    QVERIFY2(fiftieth.elapsed() < 500, qPrintable(QStringLiteral("%1 ms").arg(fiftieth.elapsed())));
    tick(50);
    finishReading();
    QCOMPARE(Form6().imgImage()->picture().cacheKey(), bannerKey());
    QCOMPARE(Form6().imgImage()->geometry(), QRect(80, 8, 519, 74));
    QCOMPARE(Form6().ProgressBar1()->value(), 100);
}

void TestSplash::formatComesFromTheContent()
{
    // A PNG named 1.jpg is still a picture.
    QImage green(300, 60, QImage::Format_RGB32);
    green.fill(Qt::green);
    writeMedia(QStringLiteral("1.jpg"), encoded(green, "PNG"));
    WindowFixture f;
    Form6().show();
    tick(50);
    finishReading();
    QCOMPARE(Form6().imgImage()->picture().toImage().pixelColor(10, 10), QColor(Qt::green));
    QCOMPARE(Form6().imgImage()->geometry(), QRect(80, 8, 300, 60));
}

void TestSplash::pictureAfterTheSplashHasGoneIsDropped()
{
    // Slow to decode (a large picture of many scans), but within the limits.
    writeMedia(QStringLiteral("1.jpg"), hostile::progressiveJpeg(2048, 2048, 3, 256));
    WindowFixture f;
    Form6().show();
    tick(50);
    QVERIFY(Form6().isReadingPicture());
    Form6().Timer1_Timer();
    QVERIFY(!Form6().isLoaded());
    finishReading();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Nothing brought the splash back to show the picture.
    QVERIFY(!Form6().isLoaded());
    QVERIFY(MDIForm1().isLoaded());
}

void TestSplash::barStopsWhenFull()
{
    WindowFixture f;
    Form6().show();
    tick(99);
    QVERIFY(Form6().Timer2()->isActive());
    tick(1);
    QCOMPARE(Form6().ProgressBar1()->value(), 100);
    QVERIFY(!Form6().Timer2()->isActive());
    QVERIFY(Form6().Timer1()->isActive());
}

void TestSplash::handsOverToTheMainWindow()
{
    WindowFixture f;
    Form6().show();
    tick(37);
    QPointer<QWidget> splash = Form6().splash();
    Form6().Timer1_Timer();

    QVERIFY(!Form6().isLoaded());
    QVERIFY(MDIForm1().isLoaded());
    QVERIFY(MDIForm1().frame()->isVisible());
    QVERIFY(MDIForm1().frame()->windowState().testFlag(Qt::WindowMaximized));
    QVERIFY(MDIForm1().menuItem("l1")->isChecked());
    QVERIFY(!frmMemory().isLoaded() && !Form2().isLoaded() && !Form3().isLoaded());
    // The check for a last closed window runs after the hand-over and finds
    // the main window: the program goes on.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(f.endCalls, 0);
    QVERIFY(splash.isNull());
}

void TestSplash::closingTheSplashEndsTheProgram()
{
    WindowFixture f;
    Form6().show();
    tick(20);
    Form6().splash()->close();
    QVERIFY(!Form6().isLoaded());
    QCoreApplication::processEvents();
    QCOMPARE(f.endCalls, 1);
    QVERIFY(!MDIForm1().isLoaded());
}

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
