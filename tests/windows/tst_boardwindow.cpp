#include "testsupport/levelrows.h"
#include "platform/a11y/testaccess.h"
#include "testsupport/fixture.h"
#include "testsupport/xroundtrips.h"
#include "game/pause.h"
#include "game/turns.h"
#include "platform/a11y/accessibility.h"
#include "platform/forms/testaccess.h"
#include "platform/forms/units.h"
#include "windows/pictures.h"
#include "windows/windialog.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QWindow>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <optional>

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

// Runs `during` from a timer due at once: inside the pause of the miss that
// the next click makes (the pause's wait handles timers).
void duringThePause(std::function<void()> during)
{
    QTimer::singleShot(0, qApp, std::move(during));
}

// A dealt Easy board on the X server, with the program's own pause.
BoardWindow &dealtOnTheXServer()
{
    game::setPauseScale(1.0f);
    BoardWindow &board = openBoard(Level::Easy);
    if (!QTest::qWaitForWindowExposed(board.window()))
        qFatal("the board was never exposed");
    QTest::qWait(200);
    click(board.cmdNew());
    return board;
}

// Lets the kept calls of an ended pause run.
void afterThePause()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Counts the mouse and key events that reach a widget while a pause holds.
class InputInPause : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (platform::InputHold::active() && (dynamic_cast<QMouseEvent *>(event) || dynamic_cast<QKeyEvent *>(event)))
            ++count;
        return false;
    }
};

// A click at `widget`'s centre through the X server (XTEST, by xdotool): input
// the toolkit receives from the window system, as a player's. Returns whether
// xdotool did it.
bool xClick(QWidget *widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                              QString::number(at.x()), QString::number(at.y()),
                                              QStringLiteral("click"), QStringLiteral("1")});
    // Waited for in the pause's own wait: its finish is no user input.
    QEventLoop wait;
    QObject::connect(&xdotool, &QProcess::finished, &wait, &QEventLoop::quit);
    QObject::connect(&xdotool, &QProcess::errorOccurred, &wait, &QEventLoop::quit);
    QTimer::singleShot(5000, &wait, &QEventLoop::quit);
    if (xdotool.state() != QProcess::NotRunning)
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0
           && xdotool.state() == QProcess::NotRunning;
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
    void missHoldsTheFacesTheWholeSecond();
    void keptDuringThePauseAndHandledAfter_data();
    void keptDuringThePauseAndHandledAfter();
    void keptMissPausesInItsTurn();
    void heldClickBehindAKeptCallPausesInItsTurn();
    void heldInputIsTheNextTurnsPicks();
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
    duringThePause([&] {
        paused = platform::InputHold::active();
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
    const auto [first, second] = pairsOf(board).at(20);
    click(board.imgHidden(first));
    f.sounds.clear();
    std::optional<bool> paused;
    duringThePause([&] { paused = platform::InputHold::active(); });
    click(board.imgHidden(second));
    QCoreApplication::processEvents();

    QCOMPARE(paused, std::optional<bool>(false)); // run after the click, in no pause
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

    // A click on a third card posted to it during the pause: the card takes
    // it, its window keeps the click until the pause is over.
    bool paused = false;
    duringThePause([&] {
        paused = platform::InputHold::active();
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, at, target->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, at, target->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        QCoreApplication::sendPostedEvents();
        // Nothing of the click has been handled yet.
        QCOMPARE(board.state().pickState, std::int16_t{1});
        QVERIFY(target->picture().cacheKey() == backKey(board));
    });
    click(board.imgHidden(first));
    click(board.imgHidden(second));
    afterThePause();

    QVERIFY(paused);
    QCOMPARE(shownKey(board, first), backKey(board));
    QCOMPARE(shownKey(board, second), backKey(board));
    QCOMPARE(shownKey(board, third), faceKey(board, 5));
    QCOMPARE(board.state().pickState, std::int16_t{2});
    QCOMPARE(board.state().firstPick, third);
    QCOMPARE(board.lblGuesses()->text(), QStringLiteral("1"));
}

// The program's pause at its own length: the faces stay up a whole second,
// no clock ticks meanwhile (a tick that fell due comes after it, once), and
// the wait spends no processor time on it.
void TestBoardWindow::missHoldsTheFacesTheWholeSecond()
{
    WindowFixture f;
    game::setPauseScale(1.0f);
    BoardWindow &board = openBoard(Level::Easy);
    click(board.cmdNew());
    const auto pairs = pairsOf(board);
    const std::int16_t first = pairs.at(2).first, second = pairs.at(4).second;
    click(board.imgHidden(first));

    const std::int64_t before = board.state().elapsed.secondOfDay();
    int ticksInPause = 0;
    QList<std::int64_t> elapsedAtTicks;
    // Connected after the board's handler: sees what that handler did.
    QObject::connect(board.Timer1(), &QTimer::timeout, [&] {
        if (platform::InputHold::active()) {
            ++ticksInPause;
            elapsedAtTicks.append(board.state().elapsed.secondOfDay());
        }
    });
    bool facesUp = false;
    duringThePause([&] {
        facesUp = platform::InputHold::active() && shownKey(board, first) == faceKey(board, 2)
                  && shownKey(board, second) == faceKey(board, 4);
    });
    QElapsedTimer took;
    took.start();
    const std::clock_t cpuStart = std::clock();
    click(board.imgHidden(second));
    const qint64 pauseMs = took.elapsed();
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;

    QVERIFY(facesUp);
    QVERIFY2(pauseMs >= 1000, qPrintable(QString::number(pauseMs)));
    QVERIFY2(cpu < 0.25, qPrintable(QString::number(cpu)));
    QCOMPARE(shownKey(board, first), backKey(board));
    QCOMPARE(shownKey(board, second), backKey(board));
    QCOMPARE(elapsedAtTicks, QList<std::int64_t>(ticksInPause, before));
    afterThePause();
    QCOMPARE(board.state().elapsed.secondOfDay() - before, std::int64_t(ticksInPause > 0 ? 1 : 0));
}

void TestBoardWindow::keptDuringThePauseAndHandledAfter_data()
{
    QTest::addColumn<QString>("given");
    QTest::newRow("a screen reader's press on a card") << "press";
    QTest::newRow("a queued call that clicks Stop") << "queued Stop";
    QTest::newRow("the window manager's close of the main window") << "close";
    QTest::newRow("Down on Stop, the key its window filters") << "Down";
}

// What reaches a board during the pause by other ways than the player's own
// input is kept by its window and handled once the pause is over.
void TestBoardWindow::keptDuringThePauseAndHandledAfter()
{
    QFETCH(QString, given);
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Easy);
    click(board.cmdNew());
    const auto pairs = pairsOf(board);
    const std::int16_t first = pairs.at(1).first, second = pairs.at(2).first, third = pairs.at(5).second;
    click(board.imgHidden(first));

    // Whether what was given has been handled.
    std::function<bool()> handled;
    if (given == QLatin1String("press"))
        handled = [&] { return board.state().pickState == 2 && board.state().firstPick == third; };
    else if (given == QLatin1String("queued Stop"))
        handled = [&] { return board.cmdNew()->isEnabled(); };
    else if (given == QLatin1String("close"))
        handled = [&] { return !MDIForm1().isLoaded(); };
    else
        handled = [&] { return QApplication::focusWidget() == board.imgHidden(0); };

    bool paused = false;
    bool handledInPause = true;
    duringThePause([&] {
        paused = platform::InputHold::active();
        if (given == QLatin1String("press")) {
            QAccessibleInterface *card = QAccessible::queryAccessibleInterface(board.imgHidden(third));
            card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else if (given == QLatin1String("queued Stop")) {
            QPushButton *stop = board.cmdExit();
            QMetaObject::invokeMethod(stop, [stop] { stop->click(); }, Qt::QueuedConnection);
        } else if (given == QLatin1String("close")) {
            MDIForm1().frame()->windowHandle()->close();
        } else {
            // keyboard play of the grid is for a screen reader
            platform::installAccessibility();
            platform::setScreenReaderRunning(true);
            QAccessible::setActive(true);
            board.cmdExit()->setFocus();
            QTest::keyClick(board.cmdExit(), Qt::Key_Down);
        }
        QCoreApplication::sendPostedEvents();
        handledInPause = handled();
    });
    click(board.imgHidden(second));
    QVERIFY(paused);
    QVERIFY(!handledInPause);
    if (given != QLatin1String("close"))
        QCOMPARE(shownKey(board, second), backKey(board)); // the turn was resolved first
    afterThePause();
    QVERIFY(handled());
    QAccessible::setActive(false);
    platform::setScreenReaderRunning(std::nullopt);
}

// Two presses kept during a miss's pause make another miss once it is over:
// that miss pauses in its turn, and ends, and whatever comes after it is
// handled too.
void TestBoardWindow::keptMissPausesInItsTurn()
{
    WindowFixture f;
    game::setPauseScale(1.0f); // the program's own pause
    BoardWindow &board = openBoard(Level::Easy);
    click(board.cmdNew());
    const auto pairs = pairsOf(board);
    const std::int16_t third = pairs.at(3).first, fourth = pairs.at(4).first;
    click(board.imgHidden(pairs.at(1).first));
    const auto press = [&](std::int16_t card) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(board.imgHidden(card));
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    duringThePause([&] {
        press(third);
        press(fourth);
        QPushButton *stop = board.cmdExit();
        QMetaObject::invokeMethod(stop, [stop] { stop->click(); }, Qt::QueuedConnection);
    });
    click(board.imgHidden(pairs.at(2).first));
    QTRY_COMPARE_WITH_TIMEOUT(board.state().guessCount, std::int16_t(2), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!platform::InputHold::keeping(), 5000);
    QCOMPARE(shownKey(board, third), backKey(board));
    QCOMPARE(shownKey(board, fourth), backKey(board));
    QVERIFY(board.cmdNew()->isEnabled()); // the Stop given after the presses
}

// Clicks given through the X server during the pause: the toolkit keeps them
// from every window until the pause is over; then they are the next turn's
// picks, in the order given.
void TestBoardWindow::heldInputIsTheNextTurnsPicks()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("input through the X server needs the X11 platform");
    WindowFixture f;
    BoardWindow &board = dealtOnTheXServer();
    const auto pairs = pairsOf(board);
    const std::int16_t first = pairs.at(1).first, second = pairs.at(2).first;
    const std::int16_t third = pairs.at(3).first, fourth = pairs.at(4).first;
    InputInPause seen;
    for (std::int16_t c : {third, fourth})
        board.imgHidden(c)->installEventFilter(&seen);
    click(board.imgHidden(first));

    bool given = false;
    duringThePause([&] {
        given = platform::InputHold::active() && xClick(board.imgHidden(third)) && xClick(board.imgHidden(fourth))
                && platform::InputHold::active();
        // Let the X server's events reach the program while the pause lasts.
        QEventLoop wait;
        QTimer::singleShot(100, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        QCOMPARE(board.state().pickState, std::int16_t{1});
    });
    click(board.imgHidden(second));
    QVERIFY2(given, "xdotool did not click within the pause");
    QCOMPARE(seen.count, 0);
    QCOMPARE(shownKey(board, second), backKey(board));
    // The third card first, the fourth second: a miss of its own.
    QTRY_COMPARE(board.state().guessCount, std::int16_t{2});
    QCOMPARE(board.state().firstPick, third);
    QCOMPARE(board.state().secondPick, fourth);
}

// A screen reader's press kept during the pause, then a click through the X
// server held by the toolkit: after the pause the click waits behind the
// press, makes a miss there and pauses in its turn; a click given during
// that second pause is the first pick after it.
void TestBoardWindow::heldClickBehindAKeptCallPausesInItsTurn()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("input through the X server needs the X11 platform");
    WindowFixture f;
    BoardWindow &board = dealtOnTheXServer();
    const auto pairs = pairsOf(board);
    const std::int16_t third = pairs.at(3).first, fourth = pairs.at(4).first, fifth = pairs.at(5).first;
    click(board.imgHidden(pairs.at(1).first));
    bool given = false;
    duringThePause([&] {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(board.imgHidden(third));
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        given = xClick(board.imgHidden(fourth));
        QEventLoop wait;
        QTimer::singleShot(100, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    });
    // In the second pause, which the press and the held click make: a click.
    bool clickedInSecondPause = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!clickedInSecondPause && platform::InputHold::active() && board.state().guessCount == 2) {
            clickedInSecondPause = true;
            given = given && xClick(board.imgHidden(fifth));
        }
    });
    watch.start(20);
    click(board.imgHidden(pairs.at(2).first));
    QTRY_COMPARE_WITH_TIMEOUT(board.state().guessCount, std::int16_t{2}, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(board.state().pickState == 2 && board.state().firstPick == fifth, 5000);
    QVERIFY2(given && clickedInSecondPause, "xdotool did not click within the pauses");
    QVERIFY(!platform::InputHold::keeping());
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
