// The clock display against the plain-text label it stands in for: the same
// pixels on screen after every kind of change, only the changed character
// places repainted, the text drawn once for a minute's ticks, widgets above
// it left alone, no wait for the X server on a tick, and read by screen
// readers as the label was. Run offscreen and on the X display.
#include "platform/a11y/accessibility.h"
#include "platform/forms/clockdisplay.h"
#include "platform/forms/controls.h"
#include "platform/forms/fonts.h"
#include "platform/forms/look.h"
#include "platform/forms/testaccess.h"
#include "platform/forms/units.h"
#include "testsupport/onscreen.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QLabel>
#include <QPaintEvent>
#include <QPixmapCache>
#include <QScreen>
#include <QTest>

#include <memory>

using platform::ClockDisplay;

namespace {

// The clock's place in its frame and its font, as on every board.
constexpr platform::TwipsBox clockBox{240, 240, 1575, 375};

QFont clockFont()
{
    return platform::designFont(QStringLiteral("MS Sans Serif"), 18, true);
}

// "hh:mm:ss" of a count of seconds, wrapping every day.
QString reading(int seconds)
{
    seconds %= 24 * 3600;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Voluntary context switches so far of this process's thread named `name`,
// or -1 if there is none.
long long switchesOf(const QString &name)
{
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromLatin1(comm.readAll()).trimmed() != name)
            continue;
        QFile status(tasks + QLatin1Char('/') + tid + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return -1;
}

} // namespace

class TestClockDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void looksLikeTheLabel_data();
    void looksLikeTheLabel();
    void ticksLookLikeTheLabel_data();
    void ticksLookLikeTheLabel();
    void repaintsOnlyChangedPlaces_data();
    void repaintsOnlyChangedPlaces();
    void followsChangesOfLook();
    void drawsTheTextOnceAMinute();
    void keepsItsPicturesApart();
    void leavesWidgetsAboveAlone_data();
    void leavesWidgetsAboveAlone();
    void ticksDoNotWaitForTheServer();
    void readsAsTheLabel();

private:
    // What is on screen (the window's flushed pixels) where `widget` is.
    QImage onScreen(QWidget *widget) const;
    void show(const QString &text);

    std::unique_ptr<QWidget> m_window;
    QLabel *m_label = nullptr;
    ClockDisplay *m_clock = nullptr;
};

void TestClockDisplay::initTestCase()
{
    platform::applyLook();
    platform::installControlAccessibility();
}

void TestClockDisplay::init()
{
    // The label and the display side by side, each in a grey frame of its
    // own as on a board.
    m_window = std::make_unique<QWidget>();
    // Wide enough that both lie in the window's left half (see onScreen).
    m_window->resize(800, 100);
    QGroupBox *left = platform::makeFrame(m_window.get(), QStringLiteral("Time"), {0, 0, 2055, 735},
                                          platform::designFont(QStringLiteral("MS Sans Serif"), 9.75, true),
                                          std::nullopt);
    QGroupBox *right = platform::makeFrame(m_window.get(), QStringLiteral("Time"), {2400, 0, 2055, 735},
                                           platform::designFont(QStringLiteral("MS Sans Serif"), 9.75, true),
                                           std::nullopt);
    m_label = platform::makeLabel(left, QStringLiteral("00:00:00"), clockBox, clockFont(), platform::windowGrey);
    m_clock = platform::makeClockDisplay(right, QStringLiteral("00:00:00"), clockBox, clockFont(),
                                         platform::windowGrey);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestClockDisplay::cleanup()
{
    m_window.reset();
}

QImage TestClockDisplay::onScreen(QWidget *widget) const
{
    return ::onScreen(m_window.get(), widget);
}

void TestClockDisplay::show(const QString &text)
{
    m_label->setText(text);
    m_clock->setText(text);
}

void TestClockDisplay::looksLikeTheLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("as opened") << QStringLiteral("00:00:00");
    QTest::newRow("Start") << QStringLiteral("00:00:01");
    for (int digit = 0; digit < 10; ++digit) {
        const QString all = reading(digit * (3600 + 60 + 1) % 86400).replace(QRegularExpression(QStringLiteral("\\d")),
                                                                              QString::number(digit));
        QTest::addRow("every place shows %d", digit) << all;
    }
    QTest::newRow("every digit beside others") << QStringLiteral("01:23:45");
    QTest::newRow("the rest beside others") << QStringLiteral("67:89:98");
    QTest::newRow("last second of a day") << QStringLiteral("23:59:59");
    QTest::newRow("not a reading: shorter") << QStringLiteral("1:02:03");
    QTest::newRow("not a reading: letters") << QStringLiteral("ab:cd:ef");
    QTest::newRow("not a reading: empty") << QString();
}

// Each text shown after a tick has drawn the readings, and shown again after
// the window is painted whole (as when it is uncovered).
void TestClockDisplay::looksLikeTheLabel()
{
    QFETCH(QString, text);
    show(QStringLiteral("00:00:01"));
    show(text);
    const QImage expected = onScreen(m_label);
    QCOMPARE(onScreen(m_clock), expected);
    m_window->repaint();
    QCOMPARE(onScreen(m_clock), expected);
}

void TestClockDisplay::ticksLookLikeTheLabel_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("ticks");
    QTest::newRow("first hour") << 0 << 3600;
    QTest::newRow("into the tenth minute") << 9 * 60 + 55 << 10;
    QTest::newRow("into the second hour") << 3600 - 3 << 6;
    QTest::newRow("into the tenth hour") << 10 * 3600 - 3 << 6;
    QTest::newRow("over midnight") << 86400 - 5 << 10;
}

// A running clock, one second at a time: after every tick the display's
// pixels on screen are the label's.
void TestClockDisplay::ticksLookLikeTheLabel()
{
    QFETCH(int, from);
    QFETCH(int, ticks);
    for (int t = from; t <= from + ticks; ++t) {
        show(reading(t));
        QCOMPARE(onScreen(m_clock), onScreen(m_label));
    }
}

void TestClockDisplay::repaintsOnlyChangedPlaces_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("firstChanged");
    QTest::newRow("a second") << QStringLiteral("00:00:01") << QStringLiteral("00:00:02") << 7;
    QTest::newRow("ten seconds") << QStringLiteral("00:00:09") << QStringLiteral("00:00:10") << 6;
    QTest::newRow("a minute") << QStringLiteral("00:00:59") << QStringLiteral("00:01:00") << 4;
    QTest::newRow("ten hours") << QStringLiteral("09:59:59") << QStringLiteral("10:00:00") << 0;
}

// A change repaints from the first place whose character changed to the
// right-hand end, and nothing before it.
void TestClockDisplay::repaintsOnlyChangedPlaces()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, firstChanged);
    m_clock->setText(QStringLiteral("00:00:03")); // the readings are drawn at the first change
    m_clock->setText(before);
    QCoreApplication::processEvents();
    PaintRecorder recorder;
    m_clock->installEventFilter(&recorder);
    m_clock->setText(after);
    QCoreApplication::processEvents();
    m_clock->removeEventFilter(&recorder);

    // What stays begins where the label puts the first character that
    // changes; that character's edge may reach a pixel or two before it.
    const QFontMetrics metrics(m_clock->font());
    const int unchanged = metrics.horizontalAdvance(after.left(firstChanged));
    const QRect painted = (recorder.painted + platform::TestAccess::putAtOnce(*m_clock)).boundingRect();
    QVERIFY2(painted.left() >= unchanged - 2 && painted.left() <= unchanged + 1,
             qPrintable(QStringLiteral("painted from x = %1, the unchanged text ends at %2")
                            .arg(painted.left())
                            .arg(unchanged)));
    QCOMPARE(painted.right(), m_clock->width() - 1);
    QCOMPARE(painted.height(), m_clock->height());
}

// A new font, colour or size after readings were drawn: drawn anew, still
// as the label draws.
void TestClockDisplay::followsChangesOfLook()
{
    show(QStringLiteral("00:00:01"));
    show(QStringLiteral("00:00:02"));
    for (QWidget *w : {static_cast<QWidget *>(m_label), static_cast<QWidget *>(m_clock)})
        w->setFont(platform::designFont(QStringLiteral("MS Sans Serif"), 12, false));
    show(QStringLiteral("00:00:03"));
    QCOMPARE(onScreen(m_clock), onScreen(m_label));
    for (QWidget *w : {static_cast<QWidget *>(m_label), static_cast<QWidget *>(m_clock)}) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::WindowText, Qt::darkBlue);
        w->setPalette(palette);
    }
    show(QStringLiteral("00:00:04"));
    QCOMPARE(onScreen(m_clock), onScreen(m_label));
    for (QWidget *w : {static_cast<QWidget *>(m_label), static_cast<QWidget *>(m_clock)})
        w->resize(w->width() - 20, w->height());
    show(QStringLiteral("00:00:05"));
    QCOMPARE(onScreen(m_clock), onScreen(m_label));
}

// The first tick of a minute draws the text for all of the minute's
// readings; its other ticks only show kept pictures. In a look no other
// test uses, so that nothing is kept yet.
void TestClockDisplay::drawsTheTextOnceAMinute()
{
    for (QWidget *w : {static_cast<QWidget *>(m_label), static_cast<QWidget *>(m_clock)})
        w->setFont(platform::designFont(QStringLiteral("MS Sans Serif"), 16.5, true));
    show(QStringLiteral("00:00:00"));
    QCoreApplication::processEvents();
    for (int minute = 1; minute <= 3; ++minute) {
        const int before = platform::TestAccess::clockTextDrawings();
        show(reading(minute * 60));
        QCOMPARE(onScreen(m_clock), onScreen(m_label));
        QVERIFY2(platform::TestAccess::clockTextDrawings() > before, "the minute's first tick keeps new pictures");
        // At most the sixty readings of the minute and the text itself.
        QVERIFY(platform::TestAccess::clockTextDrawings() - before <= 61);
        const int drawn = platform::TestAccess::clockTextDrawings();
        for (int second = 1; second < 60; ++second) {
            show(reading(minute * 60 + second));
            QCoreApplication::processEvents();
        }
        QCOMPARE(onScreen(m_clock), onScreen(m_label));
        QCOMPARE(platform::TestAccess::clockTextDrawings(), drawn);
    }
}

// The clocks keep their pictures themselves, not in Qt's shared pixmap cache
// (each picture put there restarts that cache's flush timer, a wake-up of
// its own): with no room there at all a minute's ticks still draw the text
// once.
void TestClockDisplay::keepsItsPicturesApart()
{
    const int limit = QPixmapCache::cacheLimit();
    QPixmapCache::setCacheLimit(0);
    QPixmapCache::clear();
    for (QWidget *w : {static_cast<QWidget *>(m_label), static_cast<QWidget *>(m_clock)})
        w->setFont(platform::designFont(QStringLiteral("MS Sans Serif"), 15, true));
    show(QStringLiteral("00:07:00"));
    QCOMPARE(onScreen(m_clock), onScreen(m_label));
    QCoreApplication::processEvents(); // the rest of the minute, after the paint
    const int drawn = platform::TestAccess::clockTextDrawings();
    for (int second = 1; second < 60; ++second) {
        show(reading(7 * 60 + second));
        QCoreApplication::processEvents();
    }
    const int after = platform::TestAccess::clockTextDrawings();
    QPixmapCache::setCacheLimit(limit);
    QCOMPARE(after, drawn);
    QCOMPARE(onScreen(m_clock), onScreen(m_label));
}

void TestClockDisplay::leavesWidgetsAboveAlone_data()
{
    QTest::addColumn<double>("covered");
    QTest::newRow("seconds covered") << 0.25;
    QTest::newRow("wholly covered") << 1.0;
}

// A widget lying over the clock (as the board in front lies over the
// others) keeps its pixels through the ticks; the part left uncovered
// looks as the label does, and the whole once the clock comes forward.
void TestClockDisplay::leavesWidgetsAboveAlone()
{
    QFETCH(double, covered);
    show(QStringLiteral("00:00:01"));
    const QRect clock(m_clock->mapTo(m_window.get(), QPoint(0, 0)), m_clock->size());
    const int coverWidth = static_cast<int>(clock.width() * covered);
    auto *cover = new QWidget(m_window.get());
    QPalette palette = cover->palette();
    palette.setColor(QPalette::Window, Qt::red);
    cover->setPalette(palette);
    cover->setAutoFillBackground(true);
    cover->setGeometry(clock.right() + 1 - coverWidth, clock.top(), coverWidth, clock.height());
    cover->show();
    cover->raise();
    QCoreApplication::processEvents();
    QImage red = onScreen(cover);
    red.fill(Qt::red);
    const qreal ratio = m_window->devicePixelRatioF();
    const QRect open(0, 0, (clock.width() - coverWidth) * ratio, clock.height() * ratio);
    for (int t = 2; t < 25; ++t) {
        show(reading(t * 7));
        QCOMPARE(onScreen(cover), red);
        QCOMPARE(onScreen(m_clock).copy(open), onScreen(m_label).copy(open));
    }
    // Brought forward, as a board is, it shows the last reading.
    m_clock->parentWidget()->raise();
    QCOMPARE(onScreen(m_clock), onScreen(m_label));
}

// On X a tick that shows new seconds does not wait for the server: Qt's
// event thread, which wakes whenever the server answers, sleeps through.
void TestClockDisplay::ticksDoNotWaitForTheServer()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("only X11 flushes through shared memory");
    show(QStringLiteral("00:00:01"));
    QCOMPARE(onScreen(m_clock), onScreen(m_label));
    const long long before = switchesOf(QStringLiteral("QXcbEventQueue"));
    QVERIFY(before >= 0);
    constexpr int ticks = 10;
    for (int t = 2; t < 2 + ticks; ++t) {
        m_clock->setText(reading(t));
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
    // An unrelated event from the window manager may come meanwhile.
    const long long woken = switchesOf(QStringLiteral("QXcbEventQueue")) - before;
    QVERIFY2(woken <= 2, qPrintable(QStringLiteral("the X event thread woke %1 times in %2 ticks").arg(woken).arg(ticks)));
    m_label->setText(reading(1 + ticks));
    QCOMPARE(onScreen(m_clock), onScreen(m_label));
}

void TestClockDisplay::readsAsTheLabel()
{
    show(QStringLiteral("00:12:34"));
    QAccessibleInterface *label = QAccessible::queryAccessibleInterface(m_label);
    QAccessibleInterface *clock = QAccessible::queryAccessibleInterface(m_clock);
    QVERIFY(label && clock);
    QCOMPARE(clock->role(), label->role());
    QCOMPARE(clock->text(QAccessible::Name), label->text(QAccessible::Name));
    // With its frame's caption, as the label in the other frame, which is
    // then no label of it besides.
    QCOMPARE(clock->text(QAccessible::Name), QStringLiteral("Time 00:12:34"));
    for (QAccessibleInterface *value : {label, clock})
        for (const auto &[other, relation] : value->relations(QAccessible::Label))
            QVERIFY(other->object() != value->object()->parent());
}

QTEST_MAIN(TestClockDisplay)
#include "tst_clockdisplay.moc"
