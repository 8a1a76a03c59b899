// A stretched image control draws its picture from a copy scaled once per
// picture and size (and, for an opaque control, background colour): the same
// pixels as scaling it on every paint, over any background, and a repaint
// touches only the control's own rectangle (an opaque control's: only the
// control).
#include "platform/forms/look.h"
#include "platform/forms/controls.h"
#include "platform/forms/imagecontrol.h"
#include "windows/pictures.h"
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
    void initTestCase() { platform::applyLook(); }
    void drawsAsScaledEveryPaint_data();
    void drawsAsScaledEveryPaint();
    void opaqueControlFollowsItsContainersColour();
    void refreshRepaintsOnlyItsRectangle_data();
    void refreshRepaintsOnlyItsRectangle();
    void copiesAreSharedAndLetGo();
};

void TestImageControl::drawsAsScaledEveryPaint_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<quint32>("background");
    QTest::addColumn<bool>("opaque");
    const QSize easyCard(81, 81), hardCard(65, 57), logo(41, 33);
    for (const bool opaque : {false, true}) {
        const char *kind = opaque ? "opaque" : "see-through";
        for (const char *name : {"cardback", "smiley", "ladybird", "lemon", "skunk", "newspaper"}) {
            const QString picture = QString::fromLatin1(name);
            QTest::addRow("%s on an Easy card, grey, %s", name, kind) << picture << easyCard << 0x00E0E0E0u << opaque;
            QTest::addRow("%s on a Hard card, grey, %s", name, kind) << picture << hardCard << 0x00E0E0E0u << opaque;
            QTest::addRow("%s on a Hard card, blue board, %s", name, kind)
                << picture << hardCard << 0x00FF0000u << opaque;
            QTest::addRow("%s on an Easy card, yellow board, %s", name, kind)
                << picture << easyCard << 0x0000FFFFu << opaque;
        }
        QTest::addRow("program icon as the logo, %s", kind) << QStringLiteral("smiley") << logo << 0x00E0E0E0u
                                                            << opaque;
        QTest::addRow("no picture yet, %s", kind) << QString() << easyCard << 0x0000FFFFu << opaque;
    }
}

void TestImageControl::drawsAsScaledEveryPaint()
{
    QFETCH(QString, picture);
    QFETCH(QSize, size);
    QFETCH(quint32, background);
    QFETCH(bool, opaque);
    const QPixmap pixmap = picture.isEmpty() ? QPixmap() : picture(picture.toLatin1().constData());

    QWidget window;
    window.resize(800, 200); // the offscreen screen grabs as many device pixels as this is wide
    platform::setBackColor(&window, background);
    ScaledEveryPaint before(pixmap, &window);
    before.setGeometry(QRect(QPoint(10, 10), size));
    auto *control = new ImageControl(ImageControl::Sizing::Stretch, &window);
    control->setGeometry(QRect(QPoint(120, 10), size));
    if (opaque)
        control->setOpaque();
    control->setPicture(pixmap);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(onScreen(&window, control), onScreen(&window, &before));
    control->refresh();
    QCOMPARE(onScreen(&window, control), onScreen(&window, &before));
}

// The colour commands change a board's colour while its cards show faces:
// an opaque control shows its picture over the new colour at once.
void TestImageControl::opaqueControlFollowsItsContainersColour()
{
    const QPixmap pixmap = picture("ladybird");
    QWidget window;
    window.resize(400, 200);
    platform::setBackColor(&window, 0x00E0E0E0);
    ScaledEveryPaint before(pixmap, &window);
    before.setGeometry(10, 10, 81, 81);
    auto *control = new ImageControl(ImageControl::Sizing::Stretch, &window);
    control->setGeometry(100, 10, 81, 81); // in the left half, for ratio 2
    control->setOpaque();
    control->setPicture(pixmap);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage grey = onScreen(&window, control);
    QCOMPARE(grey, onScreen(&window, &before));

    platform::setBackColor(&window, 0x00FF0000); // blue
    const QImage blue = onScreen(&window, control);
    QCOMPARE(blue, onScreen(&window, &before));
    QVERIFY(blue != grey);
    QCOMPARE(blue.pixelColor(0, 0), QColor(0, 0, 255)); // a transparent corner of the picture
}

void TestImageControl::refreshRepaintsOnlyItsRectangle_data()
{
    QTest::addColumn<bool>("opaque");
    QTest::newRow("see-through") << false;
    QTest::newRow("opaque") << true;
}

// Turning a card: the control and, beneath a see-through control, its
// container repaint its rectangle only, so only that goes to the screen. An
// opaque control repaints alone.
void TestImageControl::refreshRepaintsOnlyItsRectangle()
{
    QFETCH(bool, opaque);
    QWidget window;
    window.resize(400, 200);
    platform::setBackColor(&window, 0x00E0E0E0);
    auto *card = new ImageControl(ImageControl::Sizing::Stretch, &window);
    card->setGeometry(100, 50, 81, 81);
    if (opaque)
        card->setOpaque();
    card->setPicture(picture("cardback"));
    auto *neighbour = new ImageControl(ImageControl::Sizing::Stretch, &window);
    neighbour->setGeometry(186, 50, 81, 81);
    neighbour->setPicture(picture("cardback"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    PaintRecorder onWindow, onCard, onNeighbour;
    window.installEventFilter(&onWindow);
    card->installEventFilter(&onCard);
    neighbour->installEventFilter(&onNeighbour);
    card->setPicture(picture("lemon"));
    card->refresh();
    QCoreApplication::processEvents();

    QCOMPARE(onCard.painted, QRegion(card->rect()));
    QCOMPARE(onWindow.painted, opaque ? QRegion() : QRegion(card->geometry()));
    QVERIFY(onNeighbour.painted.isEmpty());
}

// One copy per picture, size, ratio and colour, whoever asks; it goes when
// the last holder lets it go.
void TestImageControl::copiesAreSharedAndLetGo()
{
    const QPixmap lemon = picture("lemon");
    const QColor grey(224, 224, 224);
    ImageControl::ScaledCopy first = ImageControl::stretched(lemon, QSize(65, 57), 1.0, grey);
    ImageControl::ScaledCopy again = ImageControl::stretched(lemon, QSize(65, 57), 1.0, grey);
    QCOMPARE(again.get(), first.get());
    QCOMPARE(first->deviceIndependentSize().toSize(), QSize(65, 57));
    QVERIFY(!first->hasAlphaChannel());
    QCOMPARE(first->depth(), 24); // three bytes a pixel
    QVERIFY(ImageControl::stretched(lemon, QSize(65, 57), 1.0, QColor(0, 0, 255)).get() != first.get());
    QVERIFY(ImageControl::stretched(lemon, QSize(81, 81), 1.0, grey).get() != first.get());
    QVERIFY(ImageControl::stretched(lemon, QSize(65, 57), 1.0).get() != first.get());
    QVERIFY(ImageControl::stretched(lemon, QSize(65, 57), 1.0)->hasAlphaChannel());

    const std::weak_ptr<const QImage> watch = first;
    first.reset();
    QVERIFY(!watch.expired()); // still held
    again.reset();
    QVERIFY(watch.expired());
}

QTEST_MAIN(TestImageControl)
#include "tst_imagecontrol.moc"
