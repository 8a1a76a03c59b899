// Playing the cards from the keyboard, which the boards offer while an
// assistive technology is active (here: Qt told so, as its bridge tells it
// when a screen reader runs), and the design's focus, untouched, while none
// is.

#include "platform/a11y/accessibility.h"
#include "platform/a11y/testaccess.h"
#include "testsupport/fixture.h"
#include "testsupport/levelrows.h"
#include "testsupport/screenreaderon.h"
#include "windows/cardcontrol.h"
#include "windows/windialog.h"

#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <optional>

using game::Level;

namespace {

// The board of `level` open, its window active, the keyboard on its default
// button.
BoardWindow &activeBoard(Level level)
{
    BoardWindow &board = openBoard(level);
    QWidget *frame = MDIForm1().frame();
    frame->activateWindow();
    if (!QTest::qWaitForWindowActive(frame))
        qFatal("the main window never became active");
    return board;
}

QWidget *focused()
{
    return QApplication::focusWidget();
}

// Presses and releases `key` on whatever has the focus, and lets what the
// press posted run, as the event loop would.
void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(focused(), Qt::Key(key), modifiers);
    QCoreApplication::processEvents();
}

// Moves the keyboard from a card to card `c` as a player would: to the first
// card, then along the top row and down its column.
void goTo(const BoardWindow &board, std::int16_t c)
{
    key(Qt::Key_Home, Qt::ControlModifier);
    const CardCell target = cardCell(board.design(), c);
    for (int column = 0; column < target.column; ++column)
        key(Qt::Key_Right);
    for (int row = 0; row < target.row; ++row)
        key(Qt::Key_Down);
}

// A test's rows: once under a screen reader, once without one.
void addScreenReaderRows()
{
    QTest::addColumn<bool>("screenReader");
    QTest::newRow("under a screen reader") << true;
    QTest::newRow("without one") << false;
}

bool accessibleFocusable(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget)->state().focusable;
}

// Every change the program tells assistive technology of while this lives,
// in order: which object, what kind of change, and where the keyboard focus
// was as it was told.
class ToldChanges
{
public:
    struct Change
    {
        QObject *object;
        QAccessible::Event type;
        QWidget *focus;
    };

    ToldChanges()
    {
        platform::setChangeObserver([this](QObject *object, QAccessible::Event type) {
            told.append({object, type, QApplication::focusWidget()});
        });
    }
    ~ToldChanges() { platform::setChangeObserver({}); }

    // The changes of `type` told of `object`, from the `from`th change on.
    QList<Change> of(const QObject *object, QAccessible::Event type, qsizetype from = 0) const
    {
        QList<Change> found;
        for (qsizetype i = from; i < told.size(); ++i)
            if (told[i].object == object && told[i].type == type)
                found.append(told[i]);
        return found;
    }

    QList<Change> told;
};

} // namespace

class TestKeyboardPlay : public QObject
{
    Q_OBJECT

private slots:
    void withoutScreenReaderTheFocusIsTheDesigns_data() { addLevelRows(); }
    void withoutScreenReaderTheFocusIsTheDesigns();
    void keysMoveBetweenCards_data();
    void keysMoveBetweenCards();
    void downEntersTheGridAndTabLeavesIt();
    void keysTurnTheFocusedCard_data();
    void keysTurnTheFocusedCard();
    void keysAreIgnoredAsClicksAre_data();
    void keysAreIgnoredAsClicksAre();
    void keyDuringThePauseIsKeptForAfterIt();
    void focusedCardTurnedBackIsToldOnceThePlayerMovesOn_data();
    void focusedCardTurnedBackIsToldOnceThePlayerMovesOn();
    void focusedCardIsMarked();
    void winFocusesStartWithoutGoingBackToTheBoard_data() { addScreenReaderRows(); }
    void winFocusesStartWithoutGoingBackToTheBoard();
    void exitLeavesTheFocusOnAControlWithAName_data() { addScreenReaderRows(); }
    void exitLeavesTheFocusOnAControlWithAName();
    void accessibilityWithoutAScreenReaderKeepsTheDesignsKeys();
};

// No screen reader: only the buttons ever take the focus, in the design's
// tab order, whatever key is pressed, before and during a game.
void TestKeyboardPlay::withoutScreenReaderTheFocusIsTheDesigns()
{
    QFETCH(Level, level);
    QVERIFY(!QAccessible::isActive());
    WindowFixture f;
    BoardWindow &board = activeBoard(level);
    const bool easy = level == Level::Easy;
    QCOMPARE(focused(), easy ? board.cmdNew() : board.cmdExit());
    key(Qt::Key_Tab);
    QCOMPARE(focused(), easy ? board.cmdExit() : board.cmdNew());
    key(Qt::Key_Tab);
    QCOMPARE(focused(), easy ? board.cmdNew() : board.cmdExit());

    board.cmdNew()->click();
    QCOMPARE(focused(), board.cmdExit()); // Start went disabled under it
    for (int k : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_End, Qt::Key_Tab}) {
        key(k);
        QCOMPARE(focused(), board.cmdExit());
    }
    for (std::int16_t c = 0; c < game::levelInfo(level).cards; ++c) {
        QCOMPARE(board.imgHidden(c)->focusPolicy(), Qt::NoFocus);
        QVERIFY(!accessibleFocusable(board.imgHidden(c)));
    }
    // Nothing was turned over by any of it.
    QCOMPARE(board.state().pickState, std::int16_t(1));
}

void TestKeyboardPlay::keysMoveBetweenCards_data()
{
    QTest::addColumn<Level>("level");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<int>("to");

    QTest::newRow("Easy, Right") << Level::Easy << 5 << int(Qt::Key_Right) << false << 6;
    QTest::newRow("Easy, Left at the row's start stays") << Level::Easy << 4 << int(Qt::Key_Left) << false << 4;
    QTest::newRow("Easy, Down") << Level::Easy << 1 << int(Qt::Key_Down) << false << 5;
    QTest::newRow("Easy, Up in the top row stays") << Level::Easy << 2 << int(Qt::Key_Up) << false << 2;
    QTest::newRow("Easy, Down in the bottom row stays") << Level::Easy << 13 << int(Qt::Key_Down) << false << 13;
    QTest::newRow("Easy, Home") << Level::Easy << 6 << int(Qt::Key_Home) << false << 4;
    QTest::newRow("Easy, End") << Level::Easy << 9 << int(Qt::Key_End) << false << 11;
    QTest::newRow("Easy, Ctrl+Home") << Level::Easy << 10 << int(Qt::Key_Home) << true << 0;
    QTest::newRow("Easy, Ctrl+End") << Level::Easy << 5 << int(Qt::Key_End) << true << 15;
    QTest::newRow("Medium, Right into the sixth column") << Level::Medium << 4 << int(Qt::Key_Right) << false << 25;
    QTest::newRow("Medium, Left out of the sixth column") << Level::Medium << 27 << int(Qt::Key_Left) << false << 14;
    QTest::newRow("Medium, Down the sixth column") << Level::Medium << 25 << int(Qt::Key_Down) << false << 26;
    QTest::newRow("Medium, End of the second row") << Level::Medium << 5 << int(Qt::Key_End) << false << 26;
    QTest::newRow("Medium, Up from the second row") << Level::Medium << 7 << int(Qt::Key_Up) << false << 2;
    QTest::newRow("Medium, Ctrl+End") << Level::Medium << 0 << int(Qt::Key_End) << true << 29;
    QTest::newRow("Hard, Right at the row's end stays") << Level::Hard << 15 << int(Qt::Key_Right) << false << 15;
    QTest::newRow("Hard, Down") << Level::Hard << 7 << int(Qt::Key_Down) << false << 15;
    QTest::newRow("Hard, End") << Level::Hard << 40 << int(Qt::Key_End) << false << 47;
    QTest::newRow("Hard, Ctrl+Home") << Level::Hard << 47 << int(Qt::Key_Home) << true << 0;
    QTest::newRow("Hard, Ctrl+End") << Level::Hard << 8 << int(Qt::Key_End) << true << 47;
}

void TestKeyboardPlay::keysMoveBetweenCards()
{
    QFETCH(Level, level);
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(bool, ctrl);
    QFETCH(int, to);
    ScreenReaderOn reader;
    WindowFixture f;
    BoardWindow &board = activeBoard(level);
    board.cmdNew()->click();
    ::key(Qt::Key_Down);
    QCOMPARE(focused(), board.imgHidden(0));
    goTo(board, std::int16_t(from));
    QCOMPARE(focused(), board.imgHidden(std::int16_t(from)));

    ::key(key, ctrl ? Qt::ControlModifier : Qt::NoModifier);
    QCOMPARE(focused(), board.imgHidden(std::int16_t(to)));
    QVERIFY(accessibleFocusable(board.imgHidden(std::int16_t(to))));
    QVERIFY(QAccessible::queryAccessibleInterface(board.imgHidden(std::int16_t(to)))->state().focused);
    // Moving turns nothing over.
    QCOMPARE(board.state().pickState, std::int16_t(1));
}

// Down from a button of a dealt board, and only of a dealt one; Tab and
// Shift+Tab back to the buttons that can be pressed, and Down again to the
// card the keyboard left from.
void TestKeyboardPlay::downEntersTheGridAndTabLeavesIt()
{
    ScreenReaderOn reader;
    WindowFixture f;
    BoardWindow &board = activeBoard(Level::Easy);
    key(Qt::Key_Down);
    QCOMPARE(focused(), board.cmdExit()); // the buttons' own arrow key: no cards before a deal
    board.cmdNew()->setFocus();
    key(Qt::Key_Space); // Start
    QCOMPARE(focused(), board.cmdExit());
    key(Qt::Key_Down);
    QCOMPARE(focused(), board.imgHidden(0));
    key(Qt::Key_Right);
    key(Qt::Key_Down);
    QCOMPARE(focused(), board.imgHidden(5));
    key(Qt::Key_Tab);
    QCOMPARE(focused(), board.cmdExit()); // Start is disabled while a game runs
    key(Qt::Key_Down);
    QCOMPARE(focused(), board.imgHidden(5));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focused(), board.cmdExit());
    key(Qt::Key_Space); // Stop
    key(Qt::Key_Down);
    key(Qt::Key_Tab);
    QCOMPARE(focused(), board.cmdNew()); // the first of the design's order that can be pressed
    key(Qt::Key_Tab);
    QCOMPARE(focused(), board.cmdExit());
    key(Qt::Key_Tab);
    QCOMPARE(focused(), board.cmdNew()); // the buttons alone, as ever
}

void TestKeyboardPlay::keysTurnTheFocusedCard_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter of the keypad") << int(Qt::Key_Enter);
}

// The focused card turns over as a click turns it: first pick, then a
// match with its guess counted.
void TestKeyboardPlay::keysTurnTheFocusedCard()
{
    QFETCH(int, key);
    ScreenReaderOn reader;
    WindowFixture f;
    BoardWindow &board = activeBoard(Level::Easy);
    board.cmdNew()->click();
    ::key(Qt::Key_Down);
    const auto [a, b] = pairsOf(board).at(board.state().cardFace[0]);
    QCOMPARE(a, std::int16_t(0));
    ::key(key);
    QCOMPARE(board.state().pickState, std::int16_t(2));
    QCOMPARE(board.state().firstPick, std::int16_t(0));
    QCOMPARE(board.imgHidden(0)->picture().cacheKey(), board.imgChoice(board.state().cardFace[0])->picture().cacheKey());
    goTo(board, b);
    QCOMPARE(focused(), board.imgHidden(b));
    ::key(key);
    QCOMPARE(board.state().guessCount, std::int16_t(1));
    QCOMPARE(board.state().cardFace[a], std::int16_t(-1));
    QCOMPARE(board.state().cardFace[b], std::int16_t(-1));
    QCOMPARE(board.lblGuesses()->text(), QStringLiteral("1"));
}

void TestKeyboardPlay::keysAreIgnoredAsClicksAre_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("the first pick again") << "first pick again";
    QTest::newRow("a matched card") << "matched";
    QTest::newRow("after Stop") << "stopped";
}

void TestKeyboardPlay::keysAreIgnoredAsClicksAre()
{
    QFETCH(QString, moment);
    ScreenReaderOn reader;
    WindowFixture f;
    BoardWindow &board = activeBoard(Level::Easy);
    board.cmdNew()->click();
    key(Qt::Key_Down);
    QWidget *card = focused();
    QCOMPARE(card, board.imgHidden(0));
    const auto [a, b] = pairsOf(board).at(board.state().cardFace[0]);
    if (moment == QLatin1String("first pick again")) {
        key(Qt::Key_Space);
    } else if (moment == QLatin1String("matched")) {
        QTest::mouseClick(board.imgHidden(a), Qt::LeftButton);
        QTest::mouseClick(board.imgHidden(b), Qt::LeftButton);
    } else {
        board.cmdExit()->click();
        card->setFocus();
    }
    const game::BoardState before = board.state();
    const qint64 shown = board.imgHidden(0)->picture().cacheKey();
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    QCOMPARE(board.state().pickState, before.pickState);
    QCOMPARE(board.state().guessCount, before.guessCount);
    QCOMPARE(board.imgHidden(0)->picture().cacheKey(), shown);
    QCOMPARE(focused(), card);
}

// A key given while the pause holds the faces of a miss is handled after it,
// as a click is: the card it turns is the first pick of the next turn.
void TestKeyboardPlay::keyDuringThePauseIsKeptForAfterIt()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("keys through the X server need the X11 platform (tst_keyboardplay_x11)");
    ScreenReaderOn reader;
    WindowFixture f;
    game::setPauseScale(1.0f); // the program's own second
    BoardWindow &board = activeBoard(Level::Easy);
    board.cmdNew()->click();
    key(Qt::Key_Down);
    // Card 0, then the first card of another face: a miss.
    std::int16_t other = 1;
    while (board.state().cardFace[other] == board.state().cardFace[0])
        ++other;
    key(Qt::Key_Space);
    goTo(board, other);
    QCOMPARE(focused(), board.imgHidden(other));
    QWidget *card = focused();
    bool paused = false;
    // Due at every pass of the event loop; acts once, in the pause.
    QTimer inPause;
    inPause.setInterval(0);
    QObject::connect(&inPause, &QTimer::timeout, [&] {
        if (!platform::InputHold::active())
            return;
        inPause.stop();
        paused = true;
        // Given during the pause through the X server (XTEST, by xdotool):
        // Left, then Space, to the window, which hands each to what has the
        // focus when it comes to it.
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Left"), QStringLiteral("space")});
        QEventLoop wait; // the pause's own way: the player's input waits
        QObject::connect(&xdotool, &QProcess::finished, &wait, &QEventLoop::quit);
        QObject::connect(&xdotool, &QProcess::errorOccurred, &wait, &QEventLoop::quit);
        QTimer::singleShot(5000, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        QTimer::singleShot(100, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        paused = paused && platform::InputHold::active() && xdotool.exitCode() == 0;
        // Nothing of it happens while the pause lasts.
        QCOMPARE(focused(), card);
    });
    inPause.start();
    key(Qt::Key_Space);
    QTRY_VERIFY(paused);
    QCOMPARE(board.state().guessCount, std::int16_t(1));
    // After the pause: the focus moved left, and that card is the new first pick.
    QTRY_COMPARE(board.state().pickState, std::int16_t(2));
    QCOMPARE(focused(), board.imgHidden(std::int16_t(other - 1)));
    QCOMPARE(board.state().firstPick, std::int16_t(other - 1));
}

void TestKeyboardPlay::focusedCardTurnedBackIsToldOnceThePlayerMovesOn_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("focusMoves");
    QTest::newRow("Right: to the next card") << int(Qt::Key_Right) << true;
    QTest::newRow("Left at the row's start: the focus stays") << int(Qt::Key_Left) << false;
    QTest::newRow("Tab: out of the grid") << int(Qt::Key_Tab) << true;
}

// At the end of a miss's pause both cards turn face down. The one the player
// is not on is told at once; the focused one, whose news a screen reader
// would speak at once over the miss's own, only with the player's next key
// (after the focus moved, where it moves), and reads face down meanwhile.
void TestKeyboardPlay::focusedCardTurnedBackIsToldOnceThePlayerMovesOn()
{
    QFETCH(int, key);
    QFETCH(bool, focusMoves);
    ScreenReaderOn reader;
    WindowFixture f;
    BoardWindow &board = activeBoard(Level::Easy);
    board.cmdNew()->click();
    ::key(Qt::Key_Down);
    // Card 0, then a card at the start of a lower row with another face: a miss.
    std::int16_t other = 4;
    while (board.state().cardFace[other] == board.state().cardFace[0])
        other += 4;
    ::key(Qt::Key_Space);
    goTo(board, other);
    QWidget *first = board.imgHidden(0);
    QWidget *second = board.imgHidden(other);
    QCOMPARE(focused(), second);

    ToldChanges changes;
    ::key(Qt::Key_Space);
    QCOMPARE(board.state().guessCount, std::int16_t(1));
    QCOMPARE(board.state().pickState, std::int16_t(1)); // the pause is over
    // Since the pick: the first card told of its turn down, the focused one only of its turn up.
    QCOMPARE(changes.of(first, QAccessible::NameChanged).size(), 1);
    QCOMPARE(changes.of(second, QAccessible::NameChanged).size(), 1);
    QCOMPARE(QAccessible::queryAccessibleInterface(second)->text(QAccessible::Name),
             qobject_cast<CardControl *>(second)->position() + QStringLiteral(", face down"));

    const qsizetype before = changes.told.size();
    ::key(key);
    const QList<ToldChanges::Change> down = changes.of(second, QAccessible::NameChanged, before);
    QVERIFY2(down.size() == 1, "the card turned back was not told once the player moved on");
    QCOMPARE(focused() != second, focusMoves);
    // Told after the focus had moved, where it moved.
    QCOMPARE(down.first().focus, focused());
}

// The focused card carries a mark (black frame, white inside it) that no
// other card shows, and loses it with the focus.
void TestKeyboardPlay::focusedCardIsMarked()
{
    ScreenReaderOn reader;
    WindowFixture f;
    BoardWindow &board = activeBoard(Level::Easy);
    board.cmdNew()->click();
    const QImage unfocused = board.imgHidden(0)->grab().toImage();
    key(Qt::Key_Down);
    const QImage marked = board.imgHidden(0)->grab().toImage();
    QCOMPARE(marked.pixelColor(1, 1), QColor(Qt::black));
    QCOMPARE(marked.pixelColor(4, marked.height() / 2), QColor(Qt::white));
    QCOMPARE(board.imgHidden(1)->grab().toImage(), unfocused);
    key(Qt::Key_Right);
    QCOMPARE(board.imgHidden(0)->grab().toImage(), unfocused);
    QVERIFY(board.imgHidden(1)->grab().toImage() != unfocused);
}

// Exit by the keyboard from the only board: under a screen reader the focus
// goes to the main window's band ("Click Here to Play"), where Space opens
// the board again; without one it goes where it always went.
void TestKeyboardPlay::exitLeavesTheFocusOnAControlWithAName()
{
    QFETCH(bool, screenReader);
    const std::optional<ScreenReaderOn> reader = screenReaderIf(screenReader);
    WindowFixture f;
    BoardWindow &board = activeBoard(Level::Easy);
    key(Qt::Key_Tab);
    QCOMPARE(focused(), board.cmdExit());
    key(Qt::Key_Space);
    QVERIFY(!board.isLoaded());
    QWidget *band = MDIForm1().Picture1();
    if (!screenReader) {
        QVERIFY(focused() != band);
        return;
    }
    QCOMPARE(focused(), band);
    QCOMPARE(QAccessible::queryAccessibleInterface(band)->text(QAccessible::Name), QStringLiteral("Click Here to Play"));
    key(Qt::Key_Space);
    QVERIFY(board.isLoaded());
    QCOMPARE(focused(), board.cmdNew());
}

// The last pair found, Start has the focus, as the design has it. Under a
// screen reader the keyboard never goes back to the board's window for it
// while that window is still active: the focus lands there once the win
// dialog is up, and is on Start when the player comes back to the board.
// Without one it moves at once, before the dialog is shown.
void TestKeyboardPlay::winFocusesStartWithoutGoingBackToTheBoard()
{
    QFETCH(bool, screenReader);
    const std::optional<ScreenReaderOn> reader = screenReaderIf(screenReader);
    WindowFixture f;
    BoardWindow &board = activeBoard(Level::Easy);
    board.cmdNew()->click();
    QWidget *boardWindow = MDIForm1().frame();
    // Whether the keyboard went to Start while the dialog was not up yet.
    bool focusedBeforeTheDialog = false;
    QPushButton *start = board.cmdNew();
    QObject::connect(qApp, &QApplication::focusChanged, start, [&](QWidget *, QWidget *now) {
        if (now == start && (!Form1().isLoaded() || !Form1().dialog()->isVisible()))
            focusedBeforeTheDialog = true;
    });
    const auto pairs = pairsOf(board);
    if (screenReader) {
        ::key(Qt::Key_Down);
        for (const auto &[face, cards] : pairs) {
            goTo(board, cards.first);
            ::key(Qt::Key_Space);
            goTo(board, cards.second);
            ::key(Qt::Key_Space);
        }
    } else {
        for (const auto &[face, cards] : pairs) {
            QTest::mouseClick(board.imgHidden(cards.first), Qt::LeftButton);
            QTest::mouseClick(board.imgHidden(cards.second), Qt::LeftButton);
        }
    }
    QVERIFY(Form1().isLoaded());
    QVERIFY(QTest::qWaitForWindowActive(Form1().dialog()));
    QCoreApplication::processEvents();
    // The board's window keeps Start as the widget its focus goes back to.
    QCOMPARE(boardWindow->focusWidget(), board.cmdNew());
    QCOMPARE(focusedBeforeTheDialog, !screenReader);
    if (screenReader) {
        boardWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(boardWindow));
        QCOMPARE(focused(), board.cmdNew());
    }
}

// Accessibility on for some other assistive client, or by a desktop
// setting, with no screen reader running: every key does what the design
// says. The mode comes on as the bus says a screen reader runs, and goes
// with it.
void TestKeyboardPlay::accessibilityWithoutAScreenReaderKeepsTheDesignsKeys()
{
    ScreenReaderOn accessibility(false);
    WindowFixture f;
    BoardWindow &board = activeBoard(Level::Easy);
    board.cmdNew()->click();
    QCOMPARE(focused(), board.cmdExit());
    key(Qt::Key_Down);
    QCOMPARE(focused(), board.cmdExit());
    QVERIFY(!accessibleFocusable(board.imgHidden(0)));

    platform::setScreenReaderRunning(true);
    key(Qt::Key_Down);
    QCOMPARE(focused(), board.imgHidden(0));
    key(Qt::Key_Tab);
    platform::setScreenReaderRunning(false);
    key(Qt::Key_Down);
    QVERIFY(focused() != board.imgHidden(0));

    // Stop, then Exit, by keys: the focus is not put on the band, so a
    // further Space opens no board.
    QCOMPARE(focused(), board.cmdExit());
    key(Qt::Key_Space);
    key(Qt::Key_Space);
    QVERIFY(!board.isLoaded());
    QVERIFY(focused() != MDIForm1().Picture1());
    key(Qt::Key_Space);
    QVERIFY(!board.isLoaded());
}

QTEST_MAIN(TestKeyboardPlay)
#include "tst_keyboardplay.moc"
