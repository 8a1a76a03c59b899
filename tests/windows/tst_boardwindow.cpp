#include "testsupport/levelrows.h"
#include "testsupport/fixture.h"
#include "testsupport/xroundtrips.h"
#include "game/pause.h"
#include "game/turns.h"
#include "platform/forms/testaccess.h"
#include "platform/forms/units.h"
#include "windows/pictures.h"
#include "windows/windialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <map>
#include <thread>

using game::Level;
using platform::ImageControl;


namespace {

qint64 shownKey(BoardWindow &board, std::int16_t card)
{
    return board.imgHidden(card)->picture().cacheKey();
}

qint64 faceKey(BoardWindow &board, int face)
{
    return board.imgChoice(static_cast<std::int16_t>(face))->picture().cacheKey();
}

qint64 backKey(BoardWindow &board)
{
    return board.imgBack()->picture().cacheKey();
}

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

} // namespace

class TestBoardWindow : public QObject
{
    Q_OBJECT

private slots:
    void openedBoardIsInDesignState_data() { addLevelRows(); }
    void openedBoardIsInDesignState();
    void controlsStandWhereDesigned_data();
    void controlsStandWhereDesigned();
    void startDeals_data() { addLevelRows(); }
    void startDeals();
    void boardsDealFromTheOneProgramSequence();
    void clicksThatDoNothing_data();
    void clicksThatDoNothing();
    void missShowsBothFacesThenTurnsThemBack();
    void matchStaysFaceUp();
    void clickDuringPauseIsNextFirstPick();
    void lastPairEndsTheGame_data() { addLevelRows(); }
    void lastPairEndsTheGame();
    void stopKeepsTheClockRunning();
    void clockTicksEverySecond();
    void exitClosesAndReopensInDesignState_data();
    void exitClosesAndReopensInDesignState();
    void backgroundColourLeavesFramesGrey();
    void turnedCardIsAllThatRepaints_data() { addLevelRows(); }
    void turnedCardIsAllThatRepaints();
    void boardHoldsCardCopiesOfItsFacesOverItsColour();
    void cardClickLeavesTheFocus_data();
    void cardClickLeavesTheFocus();
    void pickDoesNotWaitForTheServer_data();
    void pickDoesNotWaitForTheServer();
};

void TestBoardWindow::openedBoardIsInDesignState()
{
    QFETCH(Level, level);
    WindowFixture f;
    BoardWindow &board = openBoard(level);
    const BoardDesign &d = board.design();

    QCOMPARE(board.cmdNew()->text(), QStringLiteral("&Start"));
    QVERIFY(board.cmdNew()->isEnabled());
    QCOMPARE(board.cmdExit()->text(), QStringLiteral("E&xit"));
    QCOMPARE(board.lblGuesses()->text(), QStringLiteral("0"));
    QCOMPARE(board.Label7()->text(), QStringLiteral("00:00:00"));
    QCOMPARE(board.Label1()->text(), QLatin1String(d.levelCaption));
    QCOMPARE(board.Frame1()->title(), QStringLiteral("Guesses"));
    QCOMPARE(board.Frame2()->title(), QStringLiteral("Time"));
    QCOMPARE(board.Frame3()->title(), QStringLiteral("Level of play"));
    QVERIFY(!board.Timer1()->isActive());
    QCOMPARE(board.Timer1()->interval(), 1000);
    QCOMPARE(board.Timer1()->timerType(), Qt::PreciseTimer); // ticks not moved to share a wake-up
    QCOMPARE(board.backColor(), platform::windowGrey);
    for (std::int16_t c = 0; c < game::levelInfo(level).cards; ++c) {
        QVERIFY(board.imgHidden(c)->isVisible());
        QVERIFY(board.imgHidden(c)->picture().isNull());
    }
    // Easy starts its tab order with Start, the others with Exit.
    QPushButton *focused = level == Level::Easy ? board.cmdNew() : board.cmdExit();
    QCOMPARE(board.surface()->focusWidget(), focused);
    // The logo is the program icon; on Easy and Medium face 2 is that same smiley.
    const ImageControl *logo = level == Level::Medium ? board.Image1() : board.imgChoice(d.logo.index);
    QVERIFY(logo->isVisible());
    QCOMPARE(logo->picture().toImage(), picture("smiley").toImage());
    if (level != Level::Hard)
        QCOMPARE(board.imgChoice(2)->picture().toImage(), logo->picture().toImage());
    QVERIFY(board.window()->isMaximized());
}

void TestBoardWindow::controlsStandWhereDesigned_data()
{
    QTest::addColumn<Level>("level");
    QTest::addColumn<int>("card"); // -1: Frame1
    QTest::addColumn<QRect>("pixels");
    QTest::newRow("Easy card 0") << Level::Easy << 0 << QRect(432, 80, 81, 81);
    QTest::newRow("Easy card 15, bottom right") << Level::Easy << 15 << QRect(696, 344, 81, 81);
    QTest::newRow("Easy Frame1") << Level::Easy << -1 << QRect(400, 8, 137, 49);
    QTest::newRow("Medium card 4 tops the fifth column") << Level::Medium << 4 << QRect(640, 72, 81, 81);
    QTest::newRow("Medium card 25 tops the sixth column") << Level::Medium << 25 << QRect(728, 72, 81, 81);
    QTest::newRow("Medium card 5 begins the second row") << Level::Medium << 5 << QRect(288, 160, 81, 81);
    QTest::newRow("Medium card 29 ends the sixth column") << Level::Medium << 29 << QRect(728, 424, 81, 81);
    QTest::newRow("Hard card 0 is not square") << Level::Hard << 0 << QRect(328, 88, 65, 57);
    QTest::newRow("Hard card 47, bottom right") << Level::Hard << 47 << QRect(888, 448, 65, 57);
    QTest::newRow("Hard Frame1") << Level::Hard << -1 << QRect(424, 16, 137, 49);
}

void TestBoardWindow::controlsStandWhereDesigned()
{
    QFETCH(Level, level);
    QFETCH(int, card);
    QFETCH(QRect, pixels);
    WindowFixture f;
    BoardWindow &board = openBoard(level);
    const QWidget *control = card < 0 ? static_cast<QWidget *>(board.Frame1())
                                      : board.imgHidden(static_cast<std::int16_t>(card));
    QCOMPARE(control->geometry(), pixels);
}

void TestBoardWindow::startDeals()
{
    QFETCH(Level, level);
    WindowFixture f;
    BoardWindow &board = openBoard(level);
    click(board.cmdNew());

    QCOMPARE(board.Label7()->text(), QStringLiteral("00:00:01"));
    QCOMPARE(board.lblGuesses()->text(), QStringLiteral("0"));
    QVERIFY(!board.cmdNew()->isEnabled());
    QCOMPARE(board.cmdExit()->text(), QStringLiteral("&Stop"));
    QVERIFY(board.Timer1()->isActive());
    QCOMPARE(board.state().pickState, std::int16_t{1});
    const auto info = game::levelInfo(level);
    for (std::int16_t c = 0; c < info.cards; ++c)
        QCOMPARE(shownKey(board, c), backKey(board));
    QCOMPARE(int(pairsOf(board).size()), int(info.pairs));
    QCOMPARE(board.state().cardFace[info.cards], board.state().cardFace[info.cards - 1]);
}

void TestBoardWindow::boardsDealFromTheOneProgramSequence()
{
    WindowFixture f; // the program's generator as a run starts
    game::RandomSource run;
    for (const Level level : {Level::Easy, Level::Hard, Level::Easy}) {
        BoardWindow &board = openBoard(level);
        if (!board.cmdNew()->isEnabled())
            click(board.cmdExit()); // Stop the game the first Easy deal began
        click(board.cmdNew());
        game::BoardState expected(level);
        game::deal(expected, level, run);
        QCOMPARE(board.state().cardFace.values(), expected.cardFace.values());
    }
}

void TestBoardWindow::clicksThatDoNothing_data()
{
    // What comes before the click on card A (the first card of face 0).
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("shows"); // what card A shows afterwards
    QTest::addColumn<QString>("guesses");
    QTest::addColumn<int>("pickState");
    QTest::newRow("before Start") << "" << "nothing" << "0" << 0;
    QTest::newRow("first pick clicked again") << "start A" << "face" << "0" << 2;
    QTest::newRow("matched card") << "start A A'" << "face" << "1" << 1;
    QTest::newRow("after Stop") << "start stop" << "back" << "0" << 1;
    QTest::newRow("after a cleared board") << "start win" << "face" << "8" << 1;
}

void TestBoardWindow::clicksThatDoNothing()
{
    QFETCH(QString, before);
    QFETCH(QString, shows);
    QFETCH(QString, guesses);
    QFETCH(int, pickState);
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Easy);
    std::pair<std::int16_t, std::int16_t> a{0, 0};
    for (const QString &step : before.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("start")) {
            click(board.cmdNew());
            a = pairsOf(board).at(0);
        } else if (step == QLatin1String("stop")) {
            click(board.cmdExit());
        } else if (step == QLatin1String("win")) {
            for (const auto &[face, cards] : pairsOf(board)) {
                click(board.imgHidden(cards.first));
                click(board.imgHidden(cards.second));
            }
        } else {
            click(board.imgHidden(step == QLatin1String("A") ? a.first : a.second));
        }
    }
    const auto stateBefore = board.state().cardFace.values();
    const auto firstBefore = board.state().firstPick;

    click(board.imgHidden(a.first));

    const qint64 key = shownKey(board, a.first);
    const qint64 expected = shows == QLatin1String("nothing") ? 0
                            : shows == QLatin1String("back")  ? backKey(board)
                                                              : faceKey(board, 0);
    QCOMPARE(key, expected);
    QCOMPARE(board.lblGuesses()->text(), guesses);
    QCOMPARE(int(board.state().pickState), pickState);
    QCOMPARE(board.state().cardFace.values(), stateBefore);
    QCOMPARE(board.state().firstPick, firstBefore);
}

void TestBoardWindow::missShowsBothFacesThenTurnsThemBack()
{
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Medium);
    click(board.cmdNew());
    const auto pairs = pairsOf(board);
    const std::int16_t first = pairs.at(3).first;
    const std::int16_t second = pairs.at(7).second;

    bool paused = false;
    board.setPauseRoutine([&](float seconds) {
        paused = true;
        QCOMPARE(seconds, 1.0f);
        // During the pause both faces are set and the second one is painted.
        QCOMPARE(shownKey(board, first), faceKey(board, 3));
        QCOMPARE(shownKey(board, second), faceKey(board, 7));
        QCOMPARE(platform::TestAccess::paintedPictureKey(*board.imgHidden(second)), faceKey(board, 7));
        QCOMPARE(board.lblGuesses()->text(), QStringLiteral("1"));
    });
    click(board.imgHidden(first));
    f.sounds.clear();
    click(board.imgHidden(second));

    QVERIFY(paused);
    QCOMPARE(shownKey(board, first), backKey(board));
    QCOMPARE(shownKey(board, second), backKey(board));
    QCOMPARE(board.lblGuesses()->text(), QStringLiteral("1"));
    QCOMPARE(board.state().pickState, std::int16_t{1});
    // The turn hands the sound service no sound: whatever plays stops.
    QCOMPARE(f.sounds, QStringList{QStringLiteral("stop")});
}

void TestBoardWindow::matchStaysFaceUp()
{
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Hard);
    click(board.cmdNew());
    bool paused = false;
    board.setPauseRoutine([&](float) { paused = true; });
    const auto [first, second] = pairsOf(board).at(20);
    click(board.imgHidden(first));
    f.sounds.clear();
    click(board.imgHidden(second));

    QVERIFY(!paused);
    QCOMPARE(shownKey(board, first), faceKey(board, 20));
    QCOMPARE(shownKey(board, second), faceKey(board, 20));
    QCOMPARE(board.state().cardFace[first], std::int16_t{-1});
    QCOMPARE(board.state().cardFace[second], std::int16_t{-1});
    QCOMPARE(board.state().pairsLeft, std::int16_t{23});
    QCOMPARE(board.lblGuesses()->text(), QStringLiteral("1"));
    QCOMPARE(f.sounds, QStringList{QStringLiteral("stop")});
}

void TestBoardWindow::clickDuringPauseIsNextFirstPick()
{
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Easy);
    click(board.cmdNew());
    const auto pairs = pairsOf(board);
    const std::int16_t first = pairs.at(1).first, second = pairs.at(2).first, third = pairs.at(5).second;
    ImageControl *target = board.imgHidden(third);
    const QPointF at(10, 10);

    // A real pause, with a click on a third card arriving from outside while
    // the board is frozen.
    board.setPauseRoutine([&](float) {
        std::thread player([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, at, target->mapToGlobal(at),
                                                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, at, target->mapToGlobal(at),
                                                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        });
        game::Pause(0.2f);
        player.join();
        // Nothing of the click has been handled yet.
        QCOMPARE(board.state().pickState, std::int16_t{1});
        QVERIFY(target->picture().cacheKey() == backKey(board));
    });
    click(board.imgHidden(first));
    click(board.imgHidden(second));
    QCoreApplication::processEvents();

    QCOMPARE(shownKey(board, first), backKey(board));
    QCOMPARE(shownKey(board, second), backKey(board));
    QCOMPARE(shownKey(board, third), faceKey(board, 5));
    QCOMPARE(board.state().pickState, std::int16_t{2});
    QCOMPARE(board.state().firstPick, third);
    QCOMPARE(board.lblGuesses()->text(), QStringLiteral("1"));
}

void TestBoardWindow::lastPairEndsTheGame()
{
    QFETCH(Level, level);
    WindowFixture f;
    BoardWindow &board = openBoard(level);
    click(board.cmdNew());
    for (int tick = 0; tick < 75; ++tick)
        board.Timer1_Timer();
    const QString finalTime = QStringLiteral("00:01:16");
    QCOMPARE(board.Label7()->text(), finalTime);

    const auto pairs = pairsOf(board);
    for (const auto &[face, cards] : pairs) {
        QVERIFY(!Form1().isLoaded());
        click(board.imgHidden(cards.first));
        click(board.imgHidden(cards.second));
    }
    const auto info = game::levelInfo(level);
    QCOMPARE(board.lblGuesses()->text(), QString::number(info.pairs));
    QVERIFY(!board.Timer1()->isActive());
    QCOMPARE(board.Label7()->text(), finalTime);
    QCOMPARE(board.cmdExit()->text(), QStringLiteral("E&xit"));
    QVERIFY(board.cmdNew()->isEnabled());
    QCOMPARE(board.surface()->focusWidget(), board.cmdNew());
    QCOMPARE(board.state().clockSeconds + board.state().clockMinutes + board.state().clockHours, 0);
    QCOMPARE(board.state().elapsed, game::TimeValue());
    for (std::int16_t c = 0; c < info.cards; ++c)
        QVERIFY(shownKey(board, c) != backKey(board));
    QVERIFY(Form1().isLoaded());
    QVERIFY(Form1().dialog()->isVisible());
    QVERIFY(board.isLoaded());
}

// The real timer: its ticks reach Timer1_Timer, one second of the clock
// each, and a tick that the busy thread holds up comes once, not twice.
void TestBoardWindow::clockTicksEverySecond()
{
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Medium);
    click(board.cmdNew());
    QCOMPARE(board.Label7()->text(), QStringLiteral("00:00:01"));
    QTRY_COMPARE_WITH_TIMEOUT(board.Label7()->text(), QStringLiteral("00:00:02"), 3000);
    // Busy for 2.5 s, past two ticks' times, then free again.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    QCoreApplication::processEvents();
    QCOMPARE(board.Label7()->text(), QStringLiteral("00:00:03"));
    QTRY_COMPARE_WITH_TIMEOUT(board.Label7()->text(), QStringLiteral("00:00:04"), 3000);
}

void TestBoardWindow::stopKeepsTheClockRunning()
{
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Easy);
    click(board.cmdNew());
    const auto [first, second] = pairsOf(board).at(4);
    click(board.imgHidden(first));
    click(board.cmdExit());

    QCOMPARE(board.cmdExit()->text(), QStringLiteral("E&xit"));
    QVERIFY(board.cmdNew()->isEnabled());
    QVERIFY(board.Timer1()->isActive());
    board.Timer1_Timer();
    QCOMPARE(board.Label7()->text(), QStringLiteral("00:00:02"));
    click(board.imgHidden(second));
    QCOMPARE(shownKey(board, second), backKey(board));
    QCOMPARE(board.lblGuesses()->text(), QStringLiteral("0"));

    // Start again restarts the clock and turns the stopped game's cards down.
    click(board.cmdNew());
    QCOMPARE(board.Label7()->text(), QStringLiteral("00:00:01"));
    QCOMPARE(board.cmdExit()->text(), QStringLiteral("&Stop"));
    for (std::int16_t c = 0; c < 16; ++c)
        QCOMPARE(shownKey(board, c), backKey(board));
}

void TestBoardWindow::exitClosesAndReopensInDesignState_data()
{
    QTest::addColumn<bool>("played");
    QTest::newRow("never started") << false;
    QTest::newRow("stopped during a game") << true;
}

void TestBoardWindow::exitClosesAndReopensInDesignState()
{
    QFETCH(bool, played);
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Hard);
    QPointer<QWidget> oldWindow = board.window();
    if (played) {
        click(board.cmdNew());
        click(board.imgHidden(0));
        board.setBackColor(0x0000FF);
        click(board.cmdExit()); // Stop
    }
    click(board.cmdExit()); // Exit
    QVERIFY(!board.isLoaded());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(oldWindow.isNull());
    QVERIFY(MDIForm1().isLoaded());

    board.show();
    QCOMPARE(board.cmdNew()->text(), QStringLiteral("&Start"));
    QVERIFY(board.cmdNew()->isEnabled());
    QCOMPARE(board.cmdExit()->text(), QStringLiteral("E&xit"));
    QCOMPARE(board.Label7()->text(), QStringLiteral("00:00:00"));
    QCOMPARE(board.lblGuesses()->text(), QStringLiteral("0"));
    QVERIFY(!board.Timer1()->isActive());
    QVERIFY(board.imgHidden(0)->picture().isNull());
    QCOMPARE(board.backColor(), platform::windowGrey);
    // Card clicks wait for the next Start.
    click(board.imgHidden(0));
    QVERIFY(board.imgHidden(0)->picture().isNull());
}

void TestBoardWindow::backgroundColourLeavesFramesGrey()
{
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Easy);
    click(board.cmdNew());
    const auto [first, second] = pairsOf(board).at(0);
    click(board.imgHidden(first));
    board.setBackColor(0x00FFFF); // yellow

    const QImage shot = board.surface()->grab().toImage();
    const QColor yellow(255, 255, 0), grey(224, 224, 224);
    // A gap between the first two cards of the top row.
    const QRect card0 = board.imgHidden(0)->geometry();
    QCOMPARE(shot.pixelColor(card0.right() + 3, card0.center().y()), yellow);
    // A corner of the face-up card is transparent in its picture.
    const QRect up = board.imgHidden(first)->geometry();
    QCOMPARE(shot.pixelColor(up.left(), up.top()), yellow);
    // Inside Frame1, below its caption, left of the count.
    const QRect frame = board.Frame1()->geometry();
    QCOMPARE(shot.pixelColor(frame.left() + 20, frame.bottom() - 6), grey);
    QCOMPARE(board.Frame2()->palette().color(QPalette::Window), grey);
}

namespace {

// The widgets that get a paint event while it watches, by object name or
// class.
class PaintedWidgets : public QObject
{
public:
    QStringList names;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const QString name = watched->objectName();
            names.append(name.isEmpty() ? QLatin1String(watched->metaObject()->className()) : name);
        }
        return false;
    }
};

} // namespace

// With every board open, one behind the other, turning a card paints that
// card and nothing under it or beside it.
void TestBoardWindow::turnedCardIsAllThatRepaints()
{
    QFETCH(Level, level);
    WindowFixture f;
    for (BoardWindow *other : f.boards())
        if (other->level() != level)
            openBoard(other->level());
    BoardWindow &board = openBoard(level);
    click(board.cmdNew());
    const auto [first, second] = pairsOf(board).at(1);
    ImageControl *card = board.imgHidden(first);
    card->setObjectName(QStringLiteral("turned card"));
    QCoreApplication::processEvents();

    PaintedWidgets painted;
    qApp->installEventFilter(&painted);
    click(card);
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&painted);

    QCOMPARE(platform::TestAccess::paintedPictureKey(*card), faceKey(board, 1));
    QCOMPARE(painted.names, QStringList{QStringLiteral("turned card")});
}

// Whether a copy of `picture` at the card size of `board` over `colour` is
// held by anything but this check.
bool copyHeld(BoardWindow &board, const QPixmap &picture, QColor colour)
{
    const QSize size = board.imgHidden(0)->size();
    std::weak_ptr<const QImage> copy =
        ImageControl::stretched(picture, size, board.surface()->devicePixelRatioF(), colour);
    return !copy.expired();
}

// The board keeps the card back and every face a deal can use scaled to its
// cards over its colour, and nothing else: not the spare members, not
// copies over a colour it no longer has; nothing once it is closed.
void TestBoardWindow::boardHoldsCardCopiesOfItsFacesOverItsColour()
{
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Hard);
    const QColor grey(224, 224, 224), yellow(255, 255, 0);
    QVERIFY(copyHeld(board, board.imgBack()->picture(), grey));
    for (std::int16_t face = 0; face < 24; ++face)
        QVERIFY(copyHeld(board, board.imgChoice(face)->picture(), grey));
    QVERIFY(!copyHeld(board, board.imgChoice(24)->picture(), grey)); // the skunk, never dealt
    QVERIFY(!copyHeld(board, board.imgChoice(88)->picture(), grey)); // the logo
    QVERIFY(!copyHeld(board, board.imgChoice(3)->picture(), yellow));

    board.setBackColor(0x0000FFFF);
    QVERIFY(copyHeld(board, board.imgChoice(3)->picture(), yellow));
    QVERIFY(!copyHeld(board, board.imgChoice(3)->picture(), grey));

    const QPixmap house = board.imgChoice(3)->picture();
    const QSize size = board.imgHidden(0)->size();
    click(board.cmdExit());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!board.isLoaded());
    std::weak_ptr<const QImage> copy = ImageControl::stretched(house, size, 1.0, yellow);
    QVERIFY(copy.expired());
}

void TestBoardWindow::cardClickLeavesTheFocus_data()
{
    QTest::addColumn<Level>("level");
    QTest::addColumn<bool>("started");
    for (Level level : game::levels) {
        const char *name = game::levelInfo(level).name;
        QTest::addRow("%s, before Start", name) << level << false;
        QTest::addRow("%s, game running", name) << level << true;
    }
}

// Only the buttons take the focus: a click on a card, played or ignored,
// leaves it on the button that had it, so Space still presses that button.
void TestBoardWindow::cardClickLeavesTheFocus()
{
    QFETCH(Level, level);
    QFETCH(bool, started);
    WindowFixture f;
    BoardWindow &board = openBoard(level);
    QWidget *frame = MDIForm1().frame();
    frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame));
    if (started)
        board.cmdNew()->click();
    // Stop while a game runs, Start before.
    QPushButton *button = started ? board.cmdExit() : board.cmdNew();
    button->setFocus();
    QCOMPARE(QApplication::focusWidget(), button);

    // Every widget the focus goes to, also for a moment.
    QStringList focused;
    const auto watch = connect(qApp, &QApplication::focusChanged, [&](QWidget *, QWidget *now) {
        focused.append(now ? now->metaObject()->className() + QStringLiteral(" ") + now->objectName()
                           : QStringLiteral("none"));
    });
    const auto [first, second] = started ? pairsOf(board).at(0) : std::pair<std::int16_t, std::int16_t>(0, 1);
    click(board.imgHidden(first));
    QCOMPARE(QApplication::focusWidget(), button);
    click(board.imgHidden(second));
    QCOMPARE(QApplication::focusWidget(), button);
    disconnect(watch);
    QCOMPARE(focused, QStringList());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    if (started) {
        // Stop: the game is over, Start can be pressed again.
        QCOMPARE(board.cmdExit()->text(), QStringLiteral("E&xit"));
        QVERIFY(board.cmdNew()->isEnabled());
    } else {
        // Start: a game is dealt.
        QVERIFY(!board.cmdNew()->isEnabled());
    }
}

void TestBoardWindow::pickDoesNotWaitForTheServer_data()
{
    QTest::addColumn<bool>("afterMiss");
    QTest::newRow("first pick right after Start") << false;
    QTest::newRow("a card of the missed pair picked again") << true;
}

// On X, a card turned over goes to the screen without first waiting for the
// server to have read what was flushed there before (Start's deal, a missed
// pair turned back): the board has that wait done as soon as it has flushed.
void TestBoardWindow::pickDoesNotWaitForTheServer()
{
    if (!testsupport::xSharedMemoryFlushes())
        QSKIP("only X11 with shared memory flushes waits for the server");
    QFETCH(bool, afterMiss);
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Easy);
    QVERIFY(QTest::qWaitForWindowExposed(board.window()));
    QTest::qWait(200);
    click(board.cmdNew());
    QTest::qWait(50);
    const auto pairs = pairsOf(board);
    const std::int16_t card = pairs.at(0).first;
    if (afterMiss) {
        click(board.imgHidden(card));
        QTest::qWait(50);
        click(board.imgHidden(pairs.at(1).first));
        QTest::qWait(50);
        QCOMPARE(shownKey(board, card), backKey(board));
    }
    testsupport::resetXRoundTrips();
    click(board.imgHidden(card)); // turned over and painted before this returns
    QCOMPARE(platform::TestAccess::paintedPictureKey(*board.imgHidden(card)), faceKey(board, 0));
    QCOMPARE(testsupport::xRoundTrips(), 0);
}

QTEST_MAIN(TestBoardWindow)
#include "tst_boardwindow.moc"
