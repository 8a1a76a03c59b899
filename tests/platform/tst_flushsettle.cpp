// Settling a widget's shared-memory flushes on X: once settled, the next
// paint there goes to the screen without waiting for the server; an image
// control settles after its paints when asked to, opaque or not. Counts the
// waits themselves (testsupport/xroundtrips.h).
#include "platform/forms/imagecontrol.h"
#include "platform/x11/x11.h"
#include "testsupport/xroundtrips.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

using testsupport::resetXRoundTrips;
using testsupport::xRoundTrips;

class TestFlushSettle : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nextPaintDoesNotWait_data();
    void nextPaintDoesNotWait();
    void settlingTwiceWaitsOnce();
    void goneWidgetIsLeftAlone();
    void imageControlSettlesWhenAsked_data();
    void imageControlSettlesWhenAsked();

private:
    QWidget *m_window = nullptr;
    QWidget *m_card = nullptr;
};

void TestFlushSettle::init()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !testsupport::xSharedMemoryFlushes())
        QSKIP("only X11 with shared memory flushes wait for the server");
    m_window = new QWidget;
    m_window->setFixedSize(400, 300);
    m_window->setAutoFillBackground(true);
    m_card = new QWidget(m_window);
    m_card->setGeometry(40, 50, 60, 80);
    m_card->setAutoFillBackground(true);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QTest::qWait(100);
}

void TestFlushSettle::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

void TestFlushSettle::nextPaintDoesNotWait_data()
{
    QTest::addColumn<bool>("settled");
    QTest::addColumn<int>("waitsInPaint");
    QTest::newRow("after the whole window's repaint, settled") << true << 0;
    QTest::newRow("after the whole window's repaint, not settled") << false << 1;
}

// The whole window repainted (a board dealt), then one card changed.
void TestFlushSettle::nextPaintDoesNotWait()
{
    QFETCH(bool, settled);
    QFETCH(int, waitsInPaint);
    m_window->update();
    m_card->update();
    if (settled)
        platform::x11::settleAfterRepaint(m_card);
    QTest::qWait(50);
    resetXRoundTrips();
    QPalette red = m_card->palette();
    red.setColor(QPalette::Window, Qt::red);
    m_card->setPalette(red);
    m_card->repaint();
    QCOMPARE(xRoundTrips(), waitsInPaint);
}

// A settle with nothing outstanding makes no round trip of its own.
void TestFlushSettle::settlingTwiceWaitsOnce()
{
    m_card->repaint();
    resetXRoundTrips();
    platform::x11::settleAfterRepaint(m_card);
    platform::x11::settleAfterRepaint(m_card);
    QTest::qWait(50);
    QCOMPARE(xRoundTrips(), 1);
    platform::x11::settleAfterRepaint(m_card);
    QTest::qWait(50);
    QCOMPARE(xRoundTrips(), 1);
}

// A widget deleted before its settle is skipped: only Qt's own repaint of
// the place it leaves waits.
void TestFlushSettle::goneWidgetIsLeftAlone()
{
    int waits[2] = {};
    for (bool settled : {false, true}) {
        auto *card = new QWidget(m_window);
        card->setGeometry(200, 50, 60, 80);
        card->show();
        card->repaint();
        resetXRoundTrips();
        if (settled)
            platform::x11::settleAfterRepaint(card);
        delete card;
        QTest::qWait(50);
        waits[settled] = xRoundTrips();
    }
    QCOMPARE(waits[true], waits[false]);
}

void TestFlushSettle::imageControlSettlesWhenAsked_data()
{
    QTest::addColumn<bool>("opaque");
    QTest::addColumn<bool>("settles");
    QTest::addColumn<int>("waitsInPaint");
    QTest::newRow("opaque card, settles after paint") << true << true << 0;
    QTest::newRow("opaque, not asked to settle") << true << false << 1;
    QTest::newRow("see-through, settles after paint") << false << true << 0;
    QTest::newRow("see-through, not asked to settle") << false << false << 1;
}

// The whole window repainted with an image control on it, then the control
// shows another picture.
void TestFlushSettle::imageControlSettlesWhenAsked()
{
    QFETCH(bool, opaque);
    QFETCH(bool, settles);
    QFETCH(int, waitsInPaint);
    QPixmap blue(60, 80), red(60, 80);
    blue.fill(Qt::blue);
    red.fill(Qt::red);
    auto *control = new platform::ImageControl(platform::ImageControl::Sizing::Stretch, m_window);
    control->setGeometry(200, 50, 60, 80);
    if (opaque)
        control->setOpaque();
    if (settles)
        control->setSettleAfterPaint();
    control->setPicture(blue);
    control->show();
    m_window->update();
    QTest::qWait(50);
    resetXRoundTrips();
    control->setPicture(red);
    control->refresh();
    QCOMPARE(xRoundTrips(), waitsInPaint);
}

QTEST_MAIN(TestFlushSettle)
#include "tst_flushsettle.moc"
