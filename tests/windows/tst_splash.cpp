#include "testsupport/fixture.h"
#include "platform/pictures.h"
#include "windows/splashwindow.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMainWindow>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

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
    void barStopsWhenFull();
    void handsOverToTheMainWindow();
    void closingTheSplashEndsTheProgram();
};

void TestSplash::cleanup()
{
    QFile::remove(mediaFile(QStringLiteral("1.jpg")));
    QDir(mediaFile(QStringLiteral("1.jpg"))).removeRecursively();
    QFile::remove(mediaFile(QStringLiteral("win.wav")));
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
    QCOMPARE(splash->windowType(), Qt::SplashScreen);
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
    QVERIFY(near(Form6().imgImage()->picture().toImage().pixelColor(10, 10), Qt::red));
    // A new 1.jpg after the fiftieth tick is never read.
    writePicture(QSize(519, 74), Qt::blue);
    tick(50);
    QVERIFY(near(Form6().imgImage()->picture().toImage().pixelColor(10, 10), Qt::red));
}

void TestSplash::pictureTakesItsOwnSize()
{
    writePicture(QSize(800, 40), Qt::green);
    WindowFixture f;
    Form6().show();
    tick(50);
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
    } else if (!contents.isNull()) {
        QFile file(mediaFile(QStringLiteral("1.jpg")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    QImageReader::setAllocationLimit(64);
    WindowFixture f;
    Form6().show();
    tick(100);
    QCOMPARE(Form6().imgImage()->picture().cacheKey(), bannerKey());
    QCOMPARE(Form6().imgImage()->geometry(), QRect(80, 8, 519, 74));
    QCOMPARE(Form6().ProgressBar1()->value(), 100);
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
