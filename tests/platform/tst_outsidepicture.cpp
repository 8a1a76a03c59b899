#include "platform/media/outsidefile.h"
#include "platform/media/outsidepicture.h"
#include "platform/media/picturedecode.h"
#include "testsupport/hostilejpeg.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using namespace platform;

namespace {

QByteArray encoded(const char *format, QSize size = QSize(40, 20))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        qFatal("cannot write %s", format);
    return bytes;
}

const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
                       "<rect width=\"40\" height=\"20\" fill=\"red\"/></svg>";

// A picture of the largest size the memory limit allows, with the most scans
// the limit allows: the slowest decode an accepted file can ask for.
QByteArray slowestAccepted()
{
    return hostile::progressiveJpeg(4096, 4096, 3, maxJpegScans);
}

// Writes `bytes` to a file in `dir` and returns its path.
QByteArray writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("picture"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return QFile::encodeName(path);
}

} // namespace

class TestOutsidePicture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formatFromContent_data();
    void formatFromContent();
    void scansAreCounted_data();
    void scansAreCounted();
    void decodesOnlyWhatTheLimitsAllow_data();
    void decodesOnlyWhatTheLimitsAllow();
    void stopEndsALongDecodeSoon();
    void decodeDeliversOnTheStartingThread();
    void cancelledDecodeDeliversNothing();
    void endingDuringADecodeDoesNotWaitForIt();

private:
    // How long the slowest accepted picture takes to decode undisturbed on
    // this machine now; the stop tests measure against it.
    qint64 m_undisturbedMs = 0;
};

void TestOutsidePicture::initTestCase()
{
    QImageReader::setAllocationLimit(pictureMemoryLimitMB);
    const std::atomic<bool> stop{false};
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!decodeOutsidePicture(slowestAccepted(), stop).isNull());
    m_undisturbedMs = timer.elapsed();
    qInfo("the slowest accepted picture decodes in %lld ms", m_undisturbedMs);
}

void TestOutsidePicture::formatFromContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("JPEG") << encoded("JPEG") << QByteArray("jpeg");
    QTest::newRow("PNG") << encoded("PNG") << QByteArray("png");
    QTest::newRow("BMP") << encoded("BMP") << QByteArray("bmp");
    QTest::newRow("GIF") << QByteArray("GIF89a\x01\x00\x01\x00", 10) << QByteArray("gif");
    QTest::newRow("SVG") << svg << QByteArray();
    QTest::newRow("XPM") << encoded("XPM") << QByteArray();
    QTest::newRow("PPM") << encoded("PPM") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("text") << QByteArray("this is no picture") << QByteArray();
}

void TestOutsidePicture::formatFromContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, format);
    QCOMPARE(rasterFormatOf(bytes), format);
}

void TestOutsidePicture::scansAreCounted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("scans");
    QTest::newRow("sequential JPEG") << encoded("JPEG", QSize(300, 200)) << 1;
    QTest::newRow("progressive, 10 scans") << hostile::progressiveJpeg(64, 64, 3, 10) << 10;
    QTest::newRow("progressive, 20 000 scans") << hostile::progressiveJpeg(64, 64, 1, 20000) << 20000;
    // Markers inside a metadata segment (an embedded thumbnail, say) are no scans.
    QByteArray withThumbnail = encoded("JPEG");
    QByteArray app1("\xFF\xE1\x00\x08\xFF\xDA\xFF\xDA\xFF\xDA", 10);
    withThumbnail.insert(2, app1);
    QTest::newRow("scan markers inside metadata") << withThumbnail << 1;
    QTest::newRow("not a JPEG") << encoded("PNG") << 0;
    QByteArray cut = hostile::progressiveJpeg(64, 64, 1, 50);
    // Cut inside the 26th scan's header: 25 scans remain.
    qsizetype at = 0;
    for (int marker = 0; marker < 26; ++marker)
        at = cut.indexOf("\xFF\xDA", at) + 2;
    cut.truncate(at + 3);
    QTest::newRow("cut off half-way") << cut << 25;
}

void TestOutsidePicture::scansAreCounted()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, scans);
    QCOMPARE(jpegScanCount(bytes), scans);
}

void TestOutsidePicture::decodesOnlyWhatTheLimitsAllow_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size"); // invalid: no picture
    QTest::newRow("JPEG") << encoded("JPEG") << QSize(40, 20);
    QTest::newRow("PNG") << encoded("PNG") << QSize(40, 20);
    QTest::newRow("PNG larger than a piece") << encoded("PNG", QSize(300, 200)) << QSize(300, 200);
    QTest::newRow("BMP larger than a piece") << encoded("BMP", QSize(300, 200)) << QSize(300, 200);
    QTest::newRow("BMP") << encoded("BMP") << QSize(40, 20);
    // The smallest GIF: one red pixel (Qt writes no GIF).
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\x00"
                         ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 35);
    QTest::newRow("GIF") << gif << QSize(1, 1);
    QTest::newRow("progressive at the scan limit") << hostile::progressiveJpeg(64, 48, 3, maxJpegScans) << QSize(64, 48);
    QTest::newRow("progressive past the scan limit") << hostile::progressiveJpeg(64, 48, 3, maxJpegScans + 1) << QSize();
    QTest::newRow("20 000 scans") << hostile::progressiveJpeg(1024, 1024, 1, 20000) << QSize();
    QTest::newRow("SVG, which Qt could draw") << svg << QSize();
    QTest::newRow("XPM, which Qt could read") << encoded("XPM") << QSize();
    // 4097 x 4096 pixels at four bytes each is just over 64 MB.
    QTest::newRow("header over the memory limit") << hostile::progressiveJpeg(4097, 4096, 3, 2) << QSize();
    QTest::newRow("damaged") << encoded("JPEG").left(30) << QSize();
}

void TestOutsidePicture::decodesOnlyWhatTheLimitsAllow()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    const std::atomic<bool> stop{false};
    const QImage image = decodeOutsidePicture(bytes, stop);
    QCOMPARE(image.isNull(), !size.isValid());
    if (size.isValid())
        QCOMPARE(image.size(), size);
}

void TestOutsidePicture::stopEndsALongDecodeSoon()
{
    const QByteArray bytes = slowestAccepted();
    std::atomic<bool> stop{false};
    QElapsedTimer whole;
    whole.start();
    QImage image;
    std::thread worker([&] { image = decodeOutsidePicture(bytes, stop); });
    // Well into the scans.
    QThread::msleep(static_cast<unsigned long>(m_undisturbedMs * 2 / 5));
    QElapsedTimer afterStop;
    afterStop.start();
    stop.store(true);
    worker.join();
    qInfo("stopped after %lld ms, returned %lld ms later", whole.elapsed() - afterStop.elapsed(),
          afterStop.elapsed());
    QVERIFY(image.isNull());
    // Stopped, it ends within a few scans, long before the rest of the
    // picture would have been decoded.
    QVERIFY2(afterStop.elapsed() < m_undisturbedMs / 4,
             qPrintable(QStringLiteral("%1 ms of %2").arg(afterStop.elapsed()).arg(m_undisturbedMs)));
}

void TestOutsidePicture::decodeDeliversOnTheStartingThread()
{
    QTemporaryDir dir;
    const QByteArray path = writeFile(dir, encoded("PNG"));
    PictureDecode decode;
    QImage delivered;
    QThread *deliveredOn = nullptr;
    decode.start(OutsideFile::open(path, maxPictureFileBytes), [&](QImage image) {
        delivered = std::move(image);
        deliveredOn = QThread::currentThread();
    });
    QTRY_VERIFY(!delivered.isNull());
    QCOMPARE(deliveredOn, QThread::currentThread());
    QCOMPARE(delivered.size(), QSize(40, 20));
    QVERIFY(!decode.isRunning());
}

void TestOutsidePicture::cancelledDecodeDeliversNothing()
{
    QTemporaryDir dir;
    const QByteArray path = writeFile(dir, encoded("PNG"));
    PictureDecode decode;
    int deliveries = 0;
    decode.start(OutsideFile::open(path, maxPictureFileBytes), [&](QImage) { ++deliveries; });
    decode.cancel();
    QTRY_VERIFY(!decode.isRunning());
    QTest::qWait(50);
    QCOMPARE(deliveries, 0);
}

void TestOutsidePicture::endingDuringADecodeDoesNotWaitForIt()
{
    QTemporaryDir dir;
    const QByteArray path = writeFile(dir, slowestAccepted());
    QElapsedTimer timer;
    {
        PictureDecode decode;
        decode.start(OutsideFile::open(path, maxPictureFileBytes), [](QImage) { QFAIL("delivered after the end"); });
        QThread::msleep(static_cast<unsigned long>(m_undisturbedMs * 2 / 5));
        QVERIFY(decode.isRunning());
        timer.start();
    }
    qInfo("ending during the decode took %lld ms", timer.elapsed());
    QVERIFY2(timer.elapsed() < m_undisturbedMs / 4,
             qPrintable(QStringLiteral("%1 ms of %2").arg(timer.elapsed()).arg(m_undisturbedMs)));
}

QTEST_MAIN(TestOutsidePicture)
#include "tst_outsidepicture.moc"
