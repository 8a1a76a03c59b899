// A stretched image control draws its picture from a copy scaled once per
// picture and size: the same pixels as scaling it on every paint, over any
// background, and a repaint touches only the control's own rectangle.
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/imagecontrol.h"
#include "platform/pictures.h"
#include "testsupport/onscreen.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <memory>

using platform::ImageControl;

namespace {

// Draws a picture as stretched image controls did before they kept scaled
// copies: scaled with smoothing on every paint.
class ScaledEveryPaint : public QWidget
{
public:
    ScaledEveryPaint(const QPixmap &picture, QWidget *parent) : QWidget(parent), m_picture(picture) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), m_picture);
    }

private:
    QPixmap m_picture;
};

} // namespace

class TestImageControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { platform::Application::applyLook(); }
    void drawsAsScaledEveryPaint_data();
    void drawsAsScaledEveryPaint();
    void refreshRepaintsOnlyItsRectangle();
};

void TestImageControl::drawsAsScaledEveryPaint_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<quint32>("background");
    const QSize easyCard(81, 81), hardCard(65, 57), logo(41, 33);
    for (const char *name : {"cardback", "smiley", "ladybird", "lemon", "skunk", "newspaper"}) {
        QTest::addRow("%s on an Easy card, grey", name) << QString::fromLatin1(name) << easyCard << 0x00E0E0E0u;
        QTest::addRow("%s on a Hard card, grey", name) << QString::fromLatin1(name) << hardCard << 0x00E0E0E0u;
        QTest::addRow("%s on a Hard card, blue board", name) << QString::fromLatin1(name) << hardCard << 0x00FF0000u;
        QTest::addRow("%s on an Easy card, yellow board", name) << QString::fromLatin1(name) << easyCard
                                                                << 0x0000FFFFu;
    }
    QTest::newRow("program icon as the logo") << QStringLiteral("smiley") << logo << 0x00E0E0E0u;
}

void TestImageControl::drawsAsScaledEveryPaint()
{
    QFETCH(QString, picture);
    QFETCH(QSize, size);
    QFETCH(quint32, background);
    const QPixmap pixmap = platform::picture(picture.toLatin1().constData());

    QWidget window;
    window.resize(800, 200); // the offscreen screen grabs as many device pixels as this is wide
    platform::setBackColor(&window, background);
    ScaledEveryPaint before(pixmap, &window);
    before.setGeometry(QRect(QPoint(10, 10), size));
    auto *control = new ImageControl(ImageControl::Sizing::Stretch, &window);
    control->setGeometry(QRect(QPoint(120, 10), size));
    control->setPicture(pixmap);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(onScreen(&window, control), onScreen(&window, &before));
    control->refresh();
    QCOMPARE(onScreen(&window, control), onScreen(&window, &before));
}

// Turning a card: the control and, beneath its transparent parts, its
// container repaint its rectangle only, so only that goes to the screen.
void TestImageControl::refreshRepaintsOnlyItsRectangle()
{
    QWidget window;
    window.resize(400, 200);
    platform::setBackColor(&window, 0x00E0E0E0);
    auto *card = new ImageControl(ImageControl::Sizing::Stretch, &window);
    card->setGeometry(100, 50, 81, 81);
    card->setPicture(platform::picture("cardback"));
    auto *neighbour = new ImageControl(ImageControl::Sizing::Stretch, &window);
    neighbour->setGeometry(186, 50, 81, 81);
    neighbour->setPicture(platform::picture("cardback"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    PaintRecorder onWindow, onCard, onNeighbour;
    window.installEventFilter(&onWindow);
    card->installEventFilter(&onCard);
    neighbour->installEventFilter(&onNeighbour);
    card->setPicture(platform::picture("lemon"));
    card->refresh();
    QCoreApplication::processEvents();

    QCOMPARE(onCard.painted, QRegion(card->rect()));
    QCOMPARE(onWindow.painted, QRegion(card->geometry()));
    QVERIFY(onNeighbour.painted.isEmpty());
}

QTEST_MAIN(TestImageControl)
#include "tst_imagecontrol.moc"
