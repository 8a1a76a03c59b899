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
#include <QProcess>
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

// A progressive picture of the most pixels, the most memory and the most
// scans allowed: the slowest decode an accepted file can ask for.
QByteArray slowestAccepted()
{
    return hostile::progressiveJpeg(4096, 4096, 1, 256);
}

// What each way past a hand-written marker walker puts before the scans;
// libjpeg reads on through each of them.
const char *const lengthZero = "\xFF\xFE\x00\x00"; // a comment whose length word is 0
const char *const lengthOne = "\xFF\xE1\x00\x01";  // an application segment of length 1
const char *const strayBytes = "\x12\x34\x56";      // no marker where one must be
const char *const temJunk = "\xFF\x01junk bytes";    // a marker without a segment, then junk

// AddressSanitizer maps terabytes of shadow memory and keeps freed memory in
// quarantine: neither an address-space limit nor a peak measured under it
// says anything about the program.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif

// A figure of process `pid` from /proc/PID/status, in bytes, read from
// outside it: "VmHWM" (peak resident memory) or "VmPeak" (peak address space).
qint64 statusBytes(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// The decode of `path` in a child process (see picturechild.cpp): its answer,
// and how far its peak resident memory and its peak address space rose during
// the decode.
struct ChildDecode
{
    QByteArray answer;
    qint64 peakRise = -1;
    qint64 addressSpaceRise = -1;
    bool endedCleanly = false;
};

ChildDecode decodeInChild(const QString &path, int headroomMiB = 0)
{
    ChildDecode result;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{path};
    if (headroomMiB > 0)
        arguments << QString::number(headroomMiB);
    child.start(QStringLiteral(QUILLMERE_PICTURE_CHILD), arguments);
    if (!child.waitForStarted() || !child.waitForReadyRead(10000) || child.readLine().trimmed() != "ready")
        return result;
    const qint64 before = statusBytes(child.processId(), "VmHWM");
    const qint64 addressSpaceBefore = statusBytes(child.processId(), "VmPeak");
    child.write("go\n");
    while (!child.canReadLine() && child.waitForReadyRead(60000)) {
    }
    result.answer = child.readLine().trimmed();
    result.peakRise = statusBytes(child.processId(), "VmHWM") - before;
    result.addressSpaceRise = statusBytes(child.processId(), "VmPeak") - addressSpaceBefore;
    child.closeWriteChannel();
    result.endedCleanly = child.waitForFinished(10000) && child.exitStatus() == QProcess::NormalExit &&
                          child.exitCode() == 0;
    return result;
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
    void scanLimitHoldsWhateverComesBefore_data();
    void scanLimitHoldsWhateverComesBefore();
    void memoryStaysWithinTheBound_data();
    void memoryStaysWithinTheBound();
    void libjpegsLimitRefusesWhatTheEstimatePasses_data();
    void libjpegsLimitRefusesWhatTheEstimatePasses();
    void estimateLeavesOutBeforeThePictureIsAllocated_data();
    void estimateLeavesOutBeforeThePictureIsAllocated();
    void outOfAddressSpaceLeavesThePictureOut_data();
    void outOfAddressSpaceLeavesThePictureOut();
    void decodesOnlyWhatTheLimitsAllow_data();
    void decodesOnlyWhatTheLimitsAllow();
    void stopEndsALongDecodeSoon();
    void fileSizeLimit_data();
    void fileSizeLimit();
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

void TestOutsidePicture::scanLimitHoldsWhateverComesBefore_data()
{
    QTest::addColumn<QByteArray>("beforeScans");
    QTest::addColumn<int>("components");
    QTest::addColumn<int>("sampling"); // the first component's, across and down
    QTest::addColumn<int>("scans");
    QTest::addColumn<bool>("decodes");
    struct Kind
    {
        const char *name;
        int components;
        int sampling;
    };
    const Kind kinds[]{{"grey", 1, 1}, {"colour 4:4:4", 3, 1}, {"colour 4:2:0", 3, 2}, {"CMYK", 4, 1}};
    const QList<std::pair<const char *, QByteArray>> ways{
        {"nothing", QByteArray()},
        {"length-0 segment", QByteArray(lengthZero, 4)},
        {"length-1 segment", QByteArray(lengthOne, 4)},
        {"stray bytes before a marker", QByteArray(strayBytes)},
        {"FF 01 then junk", QByteArray(temJunk)},
    };
    for (const Kind &kind : kinds) {
        for (const auto &[name, bytes] : ways) {
            const auto row = [&](int scans, bool decodes) {
                QTest::addRow("%s, %s, %d scans", kind.name, name, scans)
                    << bytes << kind.components << kind.sampling << scans << decodes;
            };
            row(256, true);
            row(257, false);
            row(20000, false);
        }
    }
}

void TestOutsidePicture::scanLimitHoldsWhateverComesBefore()
{
    QFETCH(QByteArray, beforeScans);
    QFETCH(int, components);
    QFETCH(int, sampling);
    QFETCH(int, scans);
    QFETCH(bool, decodes);
    const QByteArray bytes =
        hostile::progressiveJpeg(1024, 1024, components, scans, beforeScans, sampling, sampling);
    const std::atomic<bool> stop{false};
    QElapsedTimer timer;
    timer.start();
    const QImage image = decodeOutsidePicture(bytes, stop);
    qInfo("%lld ms", timer.elapsed());
    QCOMPARE(!image.isNull(), decodes);
    if (decodes)
        QCOMPARE(image.size(), QSize(1024, 1024));
}

void TestOutsidePicture::memoryStaysWithinTheBound_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("decodes");
    // 32 MiB of comments with a small picture after them: each comment is
    // skipped as it is read, never kept.
    const QByteArray text = hostile::comments(511, 65533);
    QTest::newRow("4096 x 4096 colour progressive, 255 scans") << hostile::progressiveJpeg(4096, 4096, 3, 255) << false;
    QTest::newRow("4096 x 4096 CMYK progressive") << hostile::progressiveJpeg(4096, 4096, 4, 20) << false;
    QTest::newRow("64 x 64 after 32 MiB of comments") << hostile::progressiveJpeg(64, 64, 3, 10, text) << true;
    QTest::newRow("4096 x 4096 CMYK after 32 MiB of comments")
        << hostile::progressiveJpeg(4096, 4096, 4, 20, hostile::comments(509, 65533)) << false;
    QTest::newRow("8 million empty comments") << hostile::progressiveJpeg(64, 64, 3, 10, hostile::comments(8388000, 0))
                                              << true;
    // At every limit at once: 4096 x 4096 pixels, 256 scans, coefficients
    // kept for all of them, and a file of nearly 32 MiB.
    QTest::newRow("worst accepted: 4096 x 4096 grey progressive, 256 scans, 32 MiB")
        << hostile::progressiveJpeg(4096, 4096, 1, 256, hostile::comments((32 << 20) / 65537 - 2, 65533)) << true;
    QTest::newRow("widest: 65500 x 256 grey progressive") << hostile::progressiveJpeg(65500, 256, 1, 20) << true;
    QTest::newRow("4096 x 3584 colour progressive, 4:2:0")
        << hostile::progressiveJpeg(4096, 3584, 3, 20, {}, 2, 2) << false;
    QTest::newRow("3584 x 3072 colour progressive, 4:2:0")
        << hostile::progressiveJpeg(3584, 3072, 3, 20, {}, 2, 2) << true;
    // Where libjpeg's rows for each component, counted by libjpeg only, take
    // the most: the widest pictures with the first component sampled 1 x 4
    // or 2 x 2. The picture and its coefficients come to 93.7, 95.2 and 97.9
    // MiB; with libjpeg's rows to 97.7, 99.3 and 100.1 MiB.
    const QByteArray fill = hostile::comments((32 << 20) / 65537 - 3, 65533);
    QTest::newRow("worst accepted: 62000 x 200 CMYK progressive, 1 x 4, 256 scans, 32 MiB")
        << hostile::progressiveJpeg(62000, 200, 4, 256, fill, 1, 4) << true;
    QTest::newRow("63000 x 200 CMYK progressive, 1 x 4, 256 scans, 32 MiB")
        << hostile::progressiveJpeg(63000, 200, 4, 256, fill, 1, 4) << false;
    QTest::newRow("65500 x 224 colour progressive, 4:2:0, 256 scans, 32 MiB")
        << hostile::progressiveJpeg(65500, 224, 3, 256, fill, 2, 2) << false;
    // A sequential picture keeps no coefficients: the picture and libjpeg's
    // rows, which nothing but their own size bounds.
    QTest::newRow("widest sequential: 65500 x 256 CMYK, 1 x 4") << hostile::sequentialJpeg(65500, 256, 4, 1, 4) << true;
    QTest::newRow("widest sequential: 65500 x 256 colour, 4:2:0") << hostile::sequentialJpeg(65500, 256, 3, 2, 2)
                                                                   << true;
}

void TestOutsidePicture::memoryStaysWithinTheBound()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, decodes);
    if (underAddressSanitizer)
        QSKIP("memory is not measured under AddressSanitizer");
    QVERIFY(bytes.size() <= qint64{32} << 20);
    QTemporaryDir dir;
    const QByteArray path = writeFile(dir, bytes);
    const ChildDecode child = decodeInChild(QFile::decodeName(path));
    qInfo("%s; peak resident memory rose by %.1f MiB with a file of %.1f MiB", child.answer.constData(),
          double(child.peakRise) / (1 << 20), double(bytes.size()) / (1 << 20));
    QVERIFY(child.endedCleanly);
    QCOMPARE(child.answer.startsWith("decoded"), decodes);
    if (!decodes)
        QCOMPARE(child.answer, QByteArray("left out"));
    // The bound the README states: 100 MiB besides the file's own bytes.
    QVERIFY(child.peakRise > 0);
    QVERIFY2(child.peakRise <= bytes.size() + (qint64{100} << 20),
             qPrintable(QStringLiteral("%1 MiB").arg(double(child.peakRise) / (1 << 20))));
}

void TestOutsidePicture::libjpegsLimitRefusesWhatTheEstimatePasses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("decodes");
    // Each picture and its coefficients fit in the 98 MiB that libjpeg and
    // the picture may take, so the early estimate, which counts nothing else,
    // lets each through; libjpeg's rows for each component (1 x 4 and 2 x 2
    // sampling at the widest) then take some past it, and only libjpeg's own
    // limit leaves those out. The CMYK one left out passes even an estimate
    // that keeps 4 MiB for libjpeg's rows (95.2 of 96 MiB).
    QTest::newRow("CMYK, 1 x 4, 60000 x 200: 90.6 MiB, 94.5 with libjpeg's rows")
        << hostile::progressiveJpeg(60000, 200, 4, 8, {}, 1, 4) << true;
    QTest::newRow("CMYK, 1 x 4, 63000 x 200: 95.2 MiB, 99.3 with libjpeg's rows")
        << hostile::progressiveJpeg(63000, 200, 4, 8, {}, 1, 4) << false;
    QTest::newRow("colour, 1 x 4, 65500 x 192: 84.0 MiB, 87.5 with libjpeg's rows")
        << hostile::progressiveJpeg(65500, 192, 3, 8, {}, 1, 4) << true;
    QTest::newRow("colour, 1 x 4, 65500 x 212: 95.0 MiB, 98.5 with libjpeg's rows")
        << hostile::progressiveJpeg(65500, 212, 3, 8, {}, 1, 4) << false;
    QTest::newRow("colour, 4:2:0, 65500 x 208: 91.0 MiB, 93.1 with libjpeg's rows")
        << hostile::progressiveJpeg(65500, 208, 3, 8, {}, 2, 2) << true;
    QTest::newRow("colour, 4:2:0, 65500 x 224: 97.9 MiB, 100.1 with libjpeg's rows")
        << hostile::progressiveJpeg(65500, 224, 3, 8, {}, 2, 2) << false;
}

void TestOutsidePicture::libjpegsLimitRefusesWhatTheEstimatePasses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, decodes);
    const std::atomic<bool> stop{false};
    const QImage image = decodeOutsidePicture(bytes, stop);
    QCOMPARE(!image.isNull(), decodes);
}

void TestOutsidePicture::estimateLeavesOutBeforeThePictureIsAllocated_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The picture and its coefficients alone past the bound (160, 160 and
    // 192 MiB): libjpeg's limit would refuse each too, but only once the
    // picture and libjpeg's rows were allocated.
    QTest::newRow("4096 x 4096 colour progressive") << hostile::progressiveJpeg(4096, 4096, 3, 20);
    QTest::newRow("65500 x 256 colour progressive") << hostile::progressiveJpeg(65500, 256, 3, 20);
    QTest::newRow("4096 x 4096 CMYK progressive") << hostile::progressiveJpeg(4096, 4096, 4, 20);
}

void TestOutsidePicture::estimateLeavesOutBeforeThePictureIsAllocated()
{
    QFETCH(QByteArray, bytes);
    if (underAddressSanitizer)
        QSKIP("address space is not measured under AddressSanitizer");
    QTemporaryDir dir;
    const QByteArray path = writeFile(dir, bytes);
    const ChildDecode child = decodeInChild(QFile::decodeName(path));
    qInfo("%s; peak address space rose by %.1f MiB", child.answer.constData(),
          double(child.addressSpaceRise) / (1 << 20));
    QVERIFY(child.endedCleanly);
    QCOMPARE(child.answer, QByteArray("left out"));
    // The worker's stack and little else: the smallest of these pictures
    // would take 64 MiB.
    QVERIFY(child.addressSpaceRise >= 0);
    QVERIFY2(child.addressSpaceRise <= qint64{16} << 20,
             qPrintable(QStringLiteral("%1 MiB").arg(double(child.addressSpaceRise) / (1 << 20))));
}

void TestOutsidePicture::outOfAddressSpaceLeavesThePictureOut_data()
{
    QTest::addColumn<int>("headroomMiB"); // address space allowed beyond what the child has mapped
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("no room for the file") << 24 << QByteArray("left out");
    QTest::newRow("room enough") << 160 << QByteArray("decoded 64x64");
}

void TestOutsidePicture::outOfAddressSpaceLeavesThePictureOut()
{
    QFETCH(int, headroomMiB);
    QFETCH(QByteArray, answer);
    if (underAddressSanitizer)
        QSKIP("no address-space limit under AddressSanitizer");
    // 512 comments of 64 000 bytes before a small picture: a reader that
    // keeps them runs out of memory.
    QTemporaryDir dir;
    const QByteArray path = writeFile(dir, hostile::progressiveJpeg(64, 64, 3, 10, hostile::comments(512, 64000)));
    const ChildDecode child = decodeInChild(QFile::decodeName(path), headroomMiB);
    QVERIFY2(child.endedCleanly, child.answer.constData());
    QCOMPARE(child.answer, answer);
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
    QTest::newRow("sequential at the pixel limit, 4096 x 4096") << encoded("JPEG", QSize(4096, 4096))
                                                                 << QSize(4096, 4096);
    QTest::newRow("sequential over the pixel limit, 4097 x 4096") << encoded("JPEG", QSize(4097, 4096)) << QSize();
    QTest::newRow("PNG at the pixel limit, 4096 x 4096") << encoded("PNG", QSize(4096, 4096)) << QSize(4096, 4096);
    QTest::newRow("PNG over the pixel limit, 4096 x 4097") << encoded("PNG", QSize(4096, 4097)) << QSize();
    // Colour progressive, the picture and its coefficients (libjpeg's rows
    // add 0.1 MiB): 97.7 MiB fits in the 98 MiB libjpeg and the picture may
    // take, 98.6 MiB does not.
    QTest::newRow("progressive in memory, 3200 x 3200") << hostile::progressiveJpeg(3200, 3200, 3, 4)
                                                        << QSize(3200, 3200);
    QTest::newRow("progressive over memory, 3216 x 3216") << hostile::progressiveJpeg(3216, 3216, 3, 4) << QSize();
    QTest::newRow("CMYK") << hostile::progressiveJpeg(64, 48, 4, 8) << QSize(64, 48);
    QTest::newRow("20 000 scans") << hostile::progressiveJpeg(1024, 1024, 1, 20000) << QSize();
    QTest::newRow("SVG, which Qt could draw") << svg << QSize();
    QTest::newRow("XPM, which Qt could read") << encoded("XPM") << QSize();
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

void TestOutsidePicture::fileSizeLimit_data()
{
    QTest::addColumn<qint64>("fileBytes"); // a small JPEG, then zeros up to this size
    QTest::addColumn<bool>("decodes");
    QTest::newRow("32 MiB") << qint64{33554432} << true;
    QTest::newRow("32 MiB and one byte") << qint64{33554433} << false;
}

void TestOutsidePicture::fileSizeLimit()
{
    QFETCH(qint64, fileBytes);
    QFETCH(bool, decodes);
    QTemporaryDir dir;
    const QByteArray path = writeFile(dir, encoded("JPEG"));
    QVERIFY(QFile::resize(QFile::decodeName(path), fileBytes));
    // Opened and read as the splash does.
    PictureDecode decode;
    bool delivered = false;
    decode.start(path, [&](QImage) { delivered = true; });
    QTRY_VERIFY(!decode.isRunning());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(delivered, decodes);
}

void TestOutsidePicture::decodeDeliversOnTheStartingThread()
{
    QTemporaryDir dir;
    const QByteArray path = writeFile(dir, encoded("PNG"));
    PictureDecode decode;
    QImage delivered;
    QThread *deliveredOn = nullptr;
    decode.start(path, [&](QImage image) {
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
    decode.start(path, [&](QImage) { ++deliveries; });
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
        decode.start(path, [](QImage) { QFAIL("delivered after the end"); });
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
