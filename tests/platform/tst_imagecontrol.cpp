// A click on an image control is a left press and release both on it, as on
// a button. A stretched image control draws its picture from a copy scaled
// once per picture and size (and, for an opaque control, background colour):
// the same pixels as scaling it on every paint, over any background, and a
// repaint touches only the control's own rectangle (an opaque control's:
// only the control).
#include "platform/forms/controls.h"
#include "platform/forms/imagecontrol.h"
#include "platform/forms/look.h"
#include "testsupport/onscreen.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <memory>
#include <utility>

using platform::ImageControl;

namespace {

// Pictures of the kinds the windows show, drawn here: a card back (opaque,
// 76 x 100) and faces (32 x 32) whose outside is transparent, every pixel
// either fully transparent or opaque, as in the stored icons. On a screen
// at device pixel ratio 2 they have twice the pixels, as the stored @2x
// copies do.
enum class Drawn { CardBack, RoundFace, HoledFace };

QPixmap drawnPicture(Drawn kind)
{
    const int ratio = qGuiApp->devicePixelRatio() > 1 ? 2 : 1;
    const QSize size = kind == Drawn::CardBack ? QSize(76, 100) : QSize(32, 32);
    QImage image(size * ratio, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Detail in every pixel, so that any difference in scaling shows.
            const QColor colour = QColor::fromHsv((x * 37 + y * 11) % 360, 200, 120 + (x ^ y) % 120);
            const double dx = (x + 0.5) / image.width() - 0.5, dy = (y + 0.5) / image.height() - 0.5;
            const bool inside = kind == Drawn::CardBack
                                || (dx * dx + dy * dy < 0.2 && (kind == Drawn::RoundFace || (x / (2 * ratio) + y / (2 * ratio)) % 3 != 0));
            if (inside)
                image.setPixelColor(x, y, colour);
        }
    }
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(image);
}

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
    void clickIsPressAndReleaseOnIt_data();
    void clickIsPressAndReleaseOnIt();
};

void TestImageControl::drawsAsScaledEveryPaint_data()
{
    QTest::addColumn<int>("drawn"); // a Drawn, -1 for none
    QTest::addColumn<QSize>("size");
    QTest::addColumn<quint32>("background");
    QTest::addColumn<bool>("opaque");
    const QSize easyCard(81, 81), hardCard(65, 57), logo(41, 33);
    for (const bool opaque : {false, true}) {
        const char *kind = opaque ? "opaque" : "see-through";
        const std::pair<const char *, Drawn> pictures[] = {
            {"card back", Drawn::CardBack}, {"round face", Drawn::RoundFace}, {"face with holes", Drawn::HoledFace}};
        for (const auto &[name, drawn] : pictures) {
            const int picture = static_cast<int>(drawn);
            QTest::addRow("%s on an Easy card, grey, %s", name, kind) << picture << easyCard << 0x00E0E0E0u << opaque;
            QTest::addRow("%s on a Hard card, grey, %s", name, kind) << picture << hardCard << 0x00E0E0E0u << opaque;
            QTest::addRow("%s on a Hard card, blue board, %s", name, kind)
                << picture << hardCard << 0x00FF0000u << opaque;
            QTest::addRow("%s on an Easy card, yellow board, %s", name, kind)
                << picture << easyCard << 0x0000FFFFu << opaque;
        }
        QTest::addRow("a face as the logo, %s", kind) << static_cast<int>(Drawn::RoundFace) << logo << 0x00E0E0E0u
                                                      << opaque;
        QTest::addRow("no picture yet, %s", kind) << -1 << easyCard << 0x0000FFFFu << opaque;
    }
}

void TestImageControl::drawsAsScaledEveryPaint()
{
    QFETCH(int, drawn);
    QFETCH(QSize, size);
    QFETCH(quint32, background);
    QFETCH(bool, opaque);
    const QPixmap pixmap = drawn < 0 ? QPixmap() : drawnPicture(static_cast<Drawn>(drawn));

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
    const QPixmap pixmap = drawnPicture(Drawn::RoundFace);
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
    card->setPicture(drawnPicture(Drawn::CardBack));
    auto *neighbour = new ImageControl(ImageControl::Sizing::Stretch, &window);
    neighbour->setGeometry(186, 50, 81, 81);
    neighbour->setPicture(drawnPicture(Drawn::CardBack));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    PaintRecorder onWindow, onCard, onNeighbour;
    window.installEventFilter(&onWindow);
    card->installEventFilter(&onCard);
    neighbour->installEventFilter(&onNeighbour);
    card->setPicture(drawnPicture(Drawn::HoledFace));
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
    const QPixmap lemon = drawnPicture(Drawn::HoledFace);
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

// A press and a release given to the window, as the window system gives a
// player's: the release goes to the control that took the press, wherever it
// happens. Points are in the window's coordinates.
void TestImageControl::clickIsPressAndReleaseOnIt_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("pressAt");
    QTest::addColumn<QList<QPoint>>("movedThrough");
    QTest::addColumn<QPoint>("releasedAt");
    QTest::addColumn<int>("clicks");
    // The control covers (40, 30) to (115, 129).
    const QPoint middle(78, 80), corner(115, 129), right(140, 80), below(78, 150);
    QTest::newRow("pressed and released on it") << Qt::LeftButton << middle << QList<QPoint>() << middle << 1;
    QTest::newRow("pressed and released on its last pixel") << Qt::LeftButton << corner << QList<QPoint>() << corner << 1;
    QTest::newRow("pressed on it, released off it")
        << Qt::LeftButton << middle << QList<QPoint>{right} << right << 0;
    QTest::newRow("pressed on it, released just past its corner")
        << Qt::LeftButton << corner << QList<QPoint>{corner + QPoint(1, 1)} << corner + QPoint(1, 1) << 0;
    QTest::newRow("pressed on it, dragged off and back, released on it")
        << Qt::LeftButton << middle << QList<QPoint>{below, middle} << middle << 1;
    QTest::newRow("pressed off it, released on it")
        << Qt::LeftButton << right << QList<QPoint>{middle} << middle << 0;
    QTest::newRow("right button on it") << Qt::RightButton << middle << QList<QPoint>() << middle << 0;
}

void TestImageControl::clickIsPressAndReleaseOnIt()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, pressAt);
    QFETCH(QList<QPoint>, movedThrough);
    QFETCH(QPoint, releasedAt);
    QFETCH(int, clicks);
    QWidget window;
    window.resize(200, 200);
    auto *card = new ImageControl(ImageControl::Sizing::Stretch, &window);
    card->setGeometry(40, 30, 76, 100);
    card->setPicture(drawnPicture(Drawn::CardBack));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int clicked = 0;
    QObject::connect(card, &ImageControl::clicked, [&] { ++clicked; });

    QWindow *handle = window.windowHandle();
    QTest::mouseMove(handle, pressAt);
    QTest::mousePress(handle, button, {}, pressAt);
    for (const QPoint &at : movedThrough)
        QTest::mouseMove(handle, at);
    QTest::mouseRelease(handle, button, {}, releasedAt);
    QCoreApplication::processEvents();
    QCOMPARE(clicked, clicks);
}

QTEST_MAIN(TestImageControl)
#include "tst_imagecontrol.moc"
