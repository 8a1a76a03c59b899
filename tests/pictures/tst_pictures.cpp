// The embedded pictures: stored sizes, colour counts and transparency as
// rendered from the SVG sources, the @2x copies for high-density screens, and
// which faces of a level are (and are not) the same picture.

#include "testsupport/levelrows.h"
#include "testsupport/fixture.h"
#include "platform/media/outsidefile.h"
#include "windows/boarddesign.h"
#include "windows/picturepreloads.h"
#include "windows/pictures.h"
#include "windows/storedpictures.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QScopeGuard>
#include <QSet>
#include <QSvgRenderer>
#include <QThreadPool>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <utility>
#include <vector>

using game::Level;


namespace {

// Pairs of imgChoice member indexes, lower index first.
using MemberPairs = QList<std::pair<int, int>>;

const QSize faceSize(32, 32);

QString resourcePath(const QString &name)
{
    return QStringLiteral(":/pictures/") + name;
}

QImage argb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage argb(const QPixmap &pixmap)
{
    return argb(pixmap.toImage());
}

int opaqueColourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

const char *levelName(Level level) { return game::levelInfo(level).name; }

const char *memberPicture(Level level, int index)
{
    for (const ChoiceMember &member : boardDesign(level).choices)
        if (member.index == index)
            return member.picture;
    qFatal("%s has no imgChoice member %d", levelName(level), index);
}

// A stand-in for a member index: the program icon as the title bars show it,
// and Medium's separate logo control.
constexpr int titleBarIcon = -1;
constexpr int mediumLogo = -2;

// What the game shows for `index` of `level`, as an image.
QImage shown(Level level, int index)
{
    if (index == titleBarIcon)
        return argb(programIcon().pixmap(faceSize, qApp->devicePixelRatio()));
    if (index == mediumLogo) {
        WindowFixture fixture;
        const platform::ImageControl *logo = loaded(Form2()).Image1();
        if (!logo)
            qFatal("Medium has no Image1 logo");
        return argb(logo->picture());
    }
    return argb(picture(memberPicture(level, index)));
}

// The SVG source of a stored picture (<name> or <name>@2x) drawn at `size`
// with antialiasing, as the build draws it before choosing colours.
QImage coverage(const QString &resource, QSize size)
{
    QString name = resource;
    name.remove(QStringLiteral("@2x"));
    QSvgRenderer svg(QStringLiteral(PICTURE_SOURCES "/%1.svg").arg(name));
    if (!svg.isValid())
        qFatal("cannot read the source of %s", qPrintable(resource));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return argb(image);
}

void addShareColumns()
{
    QTest::addColumn<Level>("level");
    QTest::addColumn<MemberPairs>("shares");
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    void storedPicture_data();
    void storedPicture();
    void banners_data();
    void banners();
    void cardBackIsOpaqueAndRed();
    void highDensityLookup_data();
    void highDensityLookup();
    void facesWithinLevelDiffer_data();
    void facesWithinLevelDiffer();
    void documentedShares_data();
    void documentedShares();
    void preloadedPictureIsTheStoredOne_data();
    void preloadedPictureIsTheStoredOne();
    void preloadSkipsWhatIsThere();
    void preloadHeldOnItsWorkerHoldsNothingUp();
};

void TestPictures::storedPicture_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("colours");
    QTest::addColumn<QString>("mode");
    for (const StoredPicture &p : storedPictures) {
        for (int scale : {1, 2}) {
            const QString name = QLatin1String(p.name) + (scale == 1 ? QString() : QStringLiteral("@2x"));
            const QSize size(p.width * scale, p.height * scale);
            QTest::addRow("%s is %dx%d %s, at most %d colours", qPrintable(name), size.width(), size.height(),
                          p.mode, p.colours)
                << name << size << p.colours << QString::fromLatin1(p.mode);
        }
    }
}

// Each stored picture has exactly its listed size, format and transparency,
// and no more than its listed colours; the @2x copy is twice as large. An
// icon is clear in its corners and its mask follows its SVG source.
void TestPictures::storedPicture()
{
    QFETCH(QString, resource);
    QFETCH(QSize, size);
    QFETCH(int, colours);
    QFETCH(QString, mode);

    QImageReader reader(resourcePath(resource));
    QCOMPARE(reader.format(), mode == QLatin1String("jpeg") ? QByteArray("jpeg") : QByteArray("png"));
    const QImage image = argb(reader.read());
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    if (mode == QLatin1String("jpeg"))
        return; // a photo-like picture: no palette, checked in banners()

    QVERIFY(opaqueColourCount(image) <= colours);
    int transparent = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            QVERIFY2(alpha == 0 || alpha == 255, qPrintable(QStringLiteral("alpha %1 at %2,%3").arg(alpha).arg(x).arg(y)));
            transparent += alpha == 0;
        }
    }
    if (mode == QLatin1String("icon")) {
        const int right = size.width() - 1, bottom = size.height() - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)})
            QCOMPARE(qAlpha(image.pixel(corner)), 0);
        // The mask is the drawing: opaque exactly where the source covers at
        // least half a pixel, with no pixel of the drawing lost to the mask.
        const QImage drawn = coverage(resource, size);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QVERIFY2((qAlpha(image.pixel(x, y)) == 255) == (qAlpha(drawn.pixel(x, y)) >= 128),
                         qPrintable(QStringLiteral("mask differs from the drawing at %1,%2").arg(x).arg(y)));
    } else {
        QCOMPARE(transparent, 0);
    }
}

void TestPictures::banners_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("main window's banner") << QStringLiteral("banner_main");
    QTest::newRow("splash banner") << QStringLiteral("banner_splash");
}

// The banners fill the design's 519x74 picture boxes: JPEGs at 96 dpi.
void TestPictures::banners()
{
    QFETCH(QString, name);
    for (int scale : {1, 2}) {
        const QString resource = scale == 1 ? name : name + QStringLiteral("@2x");
        QImageReader reader(resourcePath(resource));
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage image = reader.read();
        QCOMPARE(image.size(), QSize(519, 74) * scale);
        QVERIFY2(qAbs(image.dotsPerMeterX() - 3780) <= 1, qPrintable(QString::number(image.dotsPerMeterX())));
        QVERIFY2(qAbs(image.dotsPerMeterY() - 3780) <= 1, qPrintable(QString::number(image.dotsPerMeterY())));
    }
}

// The card back covers its whole card and reads as a red card.
void TestPictures::cardBackIsOpaqueAndRed()
{
    const QImage back = argb(picture("cardback"));
    QCOMPARE(back.deviceIndependentSize().toSize(), QSize(76, 100));
    int red = 0;
    for (int y = 0; y < back.height(); ++y) {
        for (int x = 0; x < back.width(); ++x) {
            const QRgb p = back.pixel(x, y);
            QCOMPARE(qAlpha(p), 255);
            red += qRed(p) >= 100 && qRed(p) > 2 * qGreen(p) && qRed(p) > 2 * qBlue(p);
        }
    }
    QVERIFY2(red * 10 >= back.width() * back.height() * 7, qPrintable(QStringLiteral("%1 red pixels").arg(red)));
}

void TestPictures::highDensityLookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    for (const StoredPicture &p : storedPictures)
        QTest::newRow(p.name) << QString::fromLatin1(p.name) << QSize(p.width, p.height);
}

// Qt finds <name>@2x next to <name> on a screen at ratio 2 and keeps the
// picture's logical size, so layouts do not change with the screen.
void TestPictures::highDensityLookup()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    const qreal ratio = qApp->devicePixelRatio();
    const QString expected = ratio > 1 ? name + QStringLiteral("@2x") : name;

    const QPixmap looked = QIcon(resourcePath(name)).pixmap(size);
    QCOMPARE(looked.devicePixelRatio(), ratio);
    QCOMPARE(looked.deviceIndependentSize(), QSizeF(size));
    QCOMPARE(argb(looked), argb(QImage(resourcePath(expected))));

    const QPixmap twice(resourcePath(name + QStringLiteral("@2x")));
    QCOMPARE(twice.devicePixelRatio(), 2.0);
    QCOMPARE(twice.deviceIndependentSize(), QSizeF(size));

    const QPixmap used = picture(name.toLatin1().constData());
    QCOMPARE(used.deviceIndependentSize(), QSizeF(size));
    QCOMPARE(used.devicePixelRatio(), ratio);
}

void TestPictures::facesWithinLevelDiffer_data()
{
    addShareColumns();
    QTest::newRow("Easy: smiley face 2 is the logo 8, frog 9 is a copy of face 1")
        << Level::Easy << MemberPairs{{2, 8}, {1, 9}};
    QTest::newRow("Medium: fifteen different faces") << Level::Medium << MemberPairs{};
    QTest::newRow("Hard: 25 faces and the logo all different") << Level::Hard << MemberPairs{};
}

// Within a level, two imgChoice members show the same picture only where the
// design shares one on purpose; every face is a 32x32 picture.
void TestPictures::facesWithinLevelDiffer()
{
    QFETCH(Level, level);
    QFETCH(MemberPairs, shares);
    const std::vector<ChoiceMember> &members = boardDesign(level).choices;
    std::vector<QImage> images;
    for (const ChoiceMember &member : members) {
        images.push_back(argb(picture(member.picture)));
        QCOMPARE(images.back().deviceIndependentSize().toSize(), faceSize);
    }
    for (std::size_t a = 0; a < members.size(); ++a) {
        for (std::size_t b = a + 1; b < members.size(); ++b) {
            const std::pair<int, int> ids(members[a].index, members[b].index);
            const bool shared = shares.contains(ids);
            QVERIFY2((images[a] == images[b]) == shared,
                     qPrintable(QStringLiteral("%1 %2 and %3 %4 should %5 the same picture")
                                    .arg(ids.first).arg(QLatin1String(members[a].picture))
                                    .arg(ids.second).arg(QLatin1String(members[b].picture))
                                    .arg(shared ? QStringLiteral("be") : QStringLiteral("not be"))));
        }
    }
}

void TestPictures::documentedShares_data()
{
    QTest::addColumn<Level>("levelA");
    QTest::addColumn<int>("memberA");
    QTest::addColumn<Level>("levelB");
    QTest::addColumn<int>("memberB");
    QTest::addColumn<bool>("same");
    QTest::newRow("Easy face 2 is the program icon") << Level::Easy << 2 << Level::Easy << titleBarIcon << true;
    QTest::newRow("Medium face 2 is the program icon") << Level::Medium << 2 << Level::Easy << titleBarIcon << true;
    QTest::newRow("Easy logo imgChoice 8 is the program icon") << Level::Easy << 8 << Level::Easy << titleBarIcon << true;
    QTest::newRow("Hard logo imgChoice 88 is the program icon") << Level::Hard << 88 << Level::Easy << titleBarIcon << true;
    QTest::newRow("Medium logo Image1 is the program icon") << Level::Medium << mediumLogo << Level::Easy << titleBarIcon << true;
    QTest::newRow("Medium face 10 is the Easy hamburger") << Level::Medium << 10 << Level::Easy << 4 << true;
    QTest::newRow("Easy member 9 is the side frog of face 1") << Level::Easy << 9 << Level::Easy << 1 << true;
    QTest::newRow("Easy side frog and Hard front frog differ") << Level::Easy << 1 << Level::Hard << 8 << false;
}

void TestPictures::documentedShares()
{
    QFETCH(Level, levelA);
    QFETCH(int, memberA);
    QFETCH(Level, levelB);
    QFETCH(int, memberB);
    QFETCH(bool, same);
    const QImage a = shown(levelA, memberA);
    const QImage b = shown(levelB, memberB);
    QCOMPARE(a.deviceIndependentSize().toSize(), faceSize);
    QCOMPARE(b.deviceIndependentSize().toSize(), faceSize);
    QCOMPARE(a == b, same);
}

void TestPictures::preloadedPictureIsTheStoredOne_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("program icon, PNG") << QByteArray("smiley");
    QTest::newRow("splash banner, JPEG") << QByteArray("banner_splash");
    QTest::newRow("card back, opaque PNG") << QByteArray("cardback");
}

void TestPictures::preloadedPictureIsTheStoredOne()
{
    QFETCH(QByteArray, name);
    QPixmapCache::clear();
    bool ready = false;
    preloadPictures({name.constData()}, [&ready] { ready = true; });
    QVERIFY(isPicturePreloaded(name.constData()));
    // Back from its worker, by a queued call.
    QTRY_VERIFY(ready);
    const QPixmap preloaded = picture(name.constData());
    // Taken, not decoded again beside the preload.
    QVERIFY(!isPicturePreloaded(name.constData()));

    QPixmapCache::clear();
    const QPixmap decodedHere = picture(name.constData());
    QCOMPARE(preloaded.size(), decodedHere.size());
    QCOMPARE(preloaded.devicePixelRatio(), decodedHere.devicePixelRatio());
    QCOMPARE(preloaded.toImage(), decodedHere.toImage());
}

void TestPictures::preloadSkipsWhatIsThere()
{
    QPixmapCache::clear();
    // Already made: nothing to decode.
    picture("pointer");
    preloadPictures({"pointer"});
    QVERIFY(!isPicturePreloaded("pointer"));
    // Asked twice while pending: one preload, taken once.
    preloadPictures({"lemon"});
    preloadPictures({"lemon"});
    QVERIFY(isPicturePreloaded("lemon"));
    QVERIFY(!picture("lemon").isNull());
    QVERIFY(!isPicturePreloaded("lemon"));
}

namespace {

// A pool task that holds its thread until the test opens it.
class WorkerGate
{
public:
    // On the worker: waits until opened. Opens itself after `limit`, so that
    // a picture() that waits for the pool ends the test instead of hanging it.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_reached = true;
        m_forced = !m_changed.wait_for(lock, limit, [this] { return m_open; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool reached() { std::lock_guard lock(m_mutex); return m_reached; }
    bool forced() { std::lock_guard lock(m_mutex); return m_forced; }

private:
    static constexpr std::chrono::seconds limit{10};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false, m_reached = false, m_forced = false;
};

} // namespace

void TestPictures::preloadHeldOnItsWorkerHoldsNothingUp()
{
    QPixmapCache::clear();
    // The pool's one thread is held, so the preload's task waits behind it.
    QThreadPool &pool = platform::workPool();
    const int threads = pool.maxThreadCount();
    QVERIFY(pool.waitForDone(10000));
    pool.setMaxThreadCount(1);
    const auto gate = std::make_shared<WorkerGate>();
    const auto restore = qScopeGuard([&] {
        gate->open();
        pool.waitForDone(10000);
        pool.setMaxThreadCount(threads);
    });
    pool.start([gate] { gate->pass(); });
    QTRY_VERIFY(gate->reached());
    bool ready = false;
    preloadPictures({"ladybird"}, [&ready] { ready = true; });
    QVERIFY(isPicturePreloaded("ladybird"));

    // The event loop turns while the decode is held.
    bool turned = false;
    QTimer::singleShot(0, this, [&turned] { turned = true; });
    QTRY_VERIFY(turned);
    QVERIFY(!ready);

    // picture() does not wait for the worker: it decodes the picture itself,
    // and those waiting for the preload are told.
    const QPixmap here = picture("ladybird");
    QVERIFY2(!gate->forced(), "picture() waited for the held preload");
    QVERIFY(!here.isNull());
    QVERIFY(ready);
    QVERIFY(!isPicturePreloaded("ladybird"));

    // What the worker brings afterwards changes nothing.
    gate->open();
    // Its result is posted before its task ends.
    QVERIFY(pool.waitForDone(10000));
    QCoreApplication::processEvents();
    QVERIFY(!isPicturePreloaded("ladybird"));
    QCOMPARE(picture("ladybird").cacheKey(), here.cacheKey());
}

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
