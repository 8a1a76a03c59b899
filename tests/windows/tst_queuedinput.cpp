// Input already on its way to a window when that window unloads: a mouse
// release, a key, a screen reader's press, a clock tick. Each reaches the
// event loop after the unload and must find no handler there; the other
// windows go on as before.

#include "testsupport/fixture.h"
#include "testsupport/screenreaderon.h"
#include "windows/aboutdialog.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPointer>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

using game::Level;

namespace {

// Runs `input` once the current handler is done, in its turn among the
// events already queued, as the toolkit delivers input that came meanwhile.
void queue(std::function<void()> input)
{
    QMetaObject::invokeMethod(qApp, std::move(input), Qt::QueuedConnection);
}

// Lets every queued event run, deferred deletions included.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QPoint middle(QWidget *widget)
{
    return widget->rect().center();
}

// Gives the focused control a key, as a press on the keyboard would.
void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Two cards of different faces on a dealt board.
std::pair<std::int16_t, std::int16_t> missPair(BoardWindow &board)
{
    const auto pairs = pairsOf(board);
    return {pairs.at(0).first, pairs.at(1).first};
}

// Opens the board of `level`, deals, and picks a missed pair; during the
// miss's pause (from a timer its wait handles) `duringPause` queues what the
// player does then, which reaches the windows while the pause lasts.
void missWith(BoardWindow &board, const std::function<void()> &duringPause)
{
    QTest::mouseClick(board.cmdNew(), Qt::LeftButton);
    const auto [first, second] = missPair(board);
    bool paused = false;
    QTimer::singleShot(0, qApp, [&] {
        paused = platform::InputHold::active();
        duringPause();
    });
    QTest::mouseClick(board.imgHidden(first), Qt::LeftButton);
    QTest::mouseClick(board.imgHidden(second), Qt::LeftButton);
    QVERIFY(paused);
}

Qt::Key keyNamed(const QString &name)
{
    static const std::map<QString, Qt::Key> keys = {
        {QStringLiteral("Tab"), Qt::Key_Tab},
        {QStringLiteral("Space"), Qt::Key_Space},
        {QStringLiteral("Down"), Qt::Key_Down},
        {QStringLiteral("Up"), Qt::Key_Up},
        {QStringLiteral("Return"), Qt::Key_Return},
    };
    return keys.at(name);
}

// Queues every key of `keys` at once, each for the control that has the
// focus when the key is handled, as the toolkit delivers a burst of keys.
void queueKeys(const QStringList &keys)
{
    for (const QString &name : keys) {
        const Qt::Key k = keyNamed(name);
        queue([k] {
            if (QWidget *focus = QApplication::focusWidget())
                QTest::keyClick(focus, k);
        });
    }
}

} // namespace

class TestQueuedInput : public QObject
{
    Q_OBJECT

private slots:
    // Exit unloads the board while its clock runs (Stop leaves it running):
    // the clock's timer stops with the window, before the widgets go.
    void unloadStopsTheClock()
    {
        WindowFixture f;
        BoardWindow &board = openBoard(Level::Hard);
        QTest::mouseClick(board.cmdNew(), Qt::LeftButton);
        QTest::mouseClick(board.cmdExit(), Qt::LeftButton);
        QPointer<QTimer> clock = board.Timer1();
        QVERIFY(clock->isActive());
        QTest::mouseClick(board.cmdExit(), Qt::LeftButton);
        QVERIFY(!board.isLoaded());
        QVERIFY(clock); // deleted only after the current event
        QVERIFY(!clock->isActive());
    }

    // Stop leaves the clock running; Alt+X clicks Exit a tenth of a second
    // later (the button shows itself pressed first), and the tick falls due
    // just after that click, before the toolkit could deliver either.
    void clockTickDueAsTheBoardExits()
    {
        WindowFixture f;
        BoardWindow &board = openBoard(Level::Easy);
        QVERIFY(QTest::qWaitForWindowActive(MDIForm1().frame()));
        QTest::mouseClick(board.cmdNew(), Qt::LeftButton);
        QTest::mouseClick(board.cmdExit(), Qt::LeftButton);
        QVERIFY(board.Timer1()->isActive());
        const auto due = std::chrono::steady_clock::now() + board.Timer1()->remainingTimeAsDuration();
        queue([due] {
            std::this_thread::sleep_until(due - std::chrono::milliseconds(130));
            key(Qt::Key_X, Qt::AltModifier);
            std::this_thread::sleep_until(due + std::chrono::milliseconds(50));
        });
        settle();
        QTest::qWait(200);
        QVERIFY(!board.isLoaded());
        // The tick that was due never reached the closed board.
        QCOMPARE(board.state().elapsed.secondOfDay(), std::int64_t(1));
        QCOMPARE(f.endCalls, 0);
    }

    // During the pause: Space (Stop), a press on a card, Space (Exit), the
    // release on that card.
    void cardReleasedAfterTheBoardExits()
    {
        WindowFixture f;
        BoardWindow &board = openBoard(Level::Medium);
        QVERIFY(QTest::qWaitForWindowActive(MDIForm1().frame()));
        std::int16_t pressed = -1;
        missWith(board, [&] {
            pressed = board.state().firstPick == 5 ? 6 : 5;
            QWidget *card = board.imgHidden(pressed);
            const QPoint at = middle(card);
            queue([] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); });
            queue([card, at] { QTest::mousePress(card, Qt::LeftButton, {}, at); });
            queue([] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); });
            queue([card, at] { QTest::mouseRelease(card, Qt::LeftButton, {}, at); });
        });
        settle();
        QVERIFY(!board.isLoaded());
        QCOMPARE(board.state().guessCount, std::int16_t(1));
        QCOMPARE(f.endCalls, 0);
    }

    // With the About dialog open, the main window is closed by the window
    // manager during a pause; a press on a card or the banner band that comes
    // with it is released on a window that has gone. The program runs on.
    void frameClosedUnderQueuedInput_data()
    {
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<bool>("pressBeforeClose");
        QTest::newRow("banner band clicked after the close") << "banner" << false;
        QTest::newRow("card pressed before the close, released after") << "card" << true;
    }

    void frameClosedUnderQueuedInput()
    {
        QFETCH(QString, pressed);
        QFETCH(bool, pressBeforeClose);
        WindowFixture f;
        Form4().show();
        BoardWindow &board = openBoard(Level::Easy);
        QVERIFY(QTest::qWaitForWindowActive(MDIForm1().frame()));
        missWith(board, [&] {
            QWidget *target = pressed == QLatin1String("banner") ? static_cast<QWidget *>(MDIForm1().Picture1())
                                                                  : board.imgHidden(15);
            const QPoint at = middle(target);
            QWidget *frame = MDIForm1().frame();
            if (pressBeforeClose)
                queue([target, at] { QTest::mousePress(target, Qt::LeftButton, {}, at); });
            queue([frame] { frame->windowHandle()->close(); });
            if (!pressBeforeClose)
                queue([target, at] { QTest::mousePress(target, Qt::LeftButton, {}, at); });
            queue([target, at] { QTest::mouseRelease(target, Qt::LeftButton, {}, at); });
        });
        settle();
        QVERIFY(!MDIForm1().isLoaded());
        QVERIFY(!board.isLoaded());
        QVERIFY(Form4().isLoaded());
        QCOMPARE(f.endCalls, 0);
    }

    // A burst of keys that Exit closes the board in the middle of: the keys
    // behind Exit reach whatever has the focus then, never the closed board.
    void keysQueuedBehindExit_data()
    {
        QTest::addColumn<Level>("level");
        QTest::addColumn<bool>("inPause");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("screenReader");
        const QStringList inPause{QStringLiteral("Space"), QStringLiteral("Space"), QStringLiteral("Down")};
        // Easy opens with Start focused, Medium and Hard with Exit.
        const QStringList fromStart{QStringLiteral("Tab"), QStringLiteral("Space"), QStringLiteral("Down")};
        const QStringList fromExit{QStringLiteral("Space"), QStringLiteral("Down"), QStringLiteral("Down")};
        const struct
        {
            Level level;
            const char *name;
            QStringList noGame;
        } levels[] = {{Level::Easy, "Easy", fromStart}, {Level::Medium, "Medium", fromExit},
                      {Level::Hard, "Hard", fromExit}};
        for (const auto &l : levels) {
            for (const bool reader : {false, true}) {
                const char *mode = reader ? "under a screen reader" : "without a screen reader";
                QTest::addRow("%s, in a miss's pause: %s, %s", l.name, qPrintable(inPause.join(", ")), mode)
                    << l.level << true << inPause << reader;
                QTest::addRow("%s, no game: %s, %s", l.name, qPrintable(l.noGame.join(", ")), mode)
                    << l.level << false << l.noGame << reader;
            }
        }
    }

    void keysQueuedBehindExit()
    {
        QFETCH(Level, level);
        QFETCH(bool, inPause);
        QFETCH(QStringList, keys);
        QFETCH(bool, screenReader);
        const std::optional<ScreenReaderOn> reader = screenReaderIf(screenReader);
        WindowFixture f;
        BoardWindow &board = openBoard(level);
        QVERIFY(QTest::qWaitForWindowActive(MDIForm1().frame()));
        if (inPause)
            missWith(board, [&] { queueKeys(keys); });
        else
            queueKeys(keys);
        settle();
        QVERIFY(!board.isLoaded());
        QVERIFY(MDIForm1().isLoaded());
        QCOMPARE(f.endCalls, 0);
    }

    // What is already posted to a control when its window unloads is dropped
    // with the window: the control itself never acts on it, whatever would
    // still listen to it.
    void postedClickDroppedWithTheWindow()
    {
        WindowFixture f;
        BoardWindow &board = openBoard(Level::Easy);
        QTest::mouseClick(board.cmdNew(), Qt::LeftButton);
        QWidget *card = board.imgHidden(3);
        int clicks = 0;
        QObject::connect(static_cast<platform::ImageControl *>(card), &platform::ImageControl::clicked,
                         [&clicks] { ++clicks; });
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(card);
        QVERIFY(face && face->actionInterface());
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTest::mouseClick(board.cmdExit(), Qt::LeftButton);
        QTest::mouseClick(board.cmdExit(), Qt::LeftButton);
        QVERIFY(!board.isLoaded());
        settle();
        QCOMPARE(clicks, 0);
        QCOMPARE(f.endCalls, 0);
    }

    // During the pause a screen reader presses a face-down card; Stop and
    // Exit, clicked meanwhile, are handled before its click.
    void screenReaderPressAfterTheBoardExits()
    {
        WindowFixture f;
        BoardWindow &board = openBoard(Level::Easy);
        QVERIFY(QTest::qWaitForWindowActive(MDIForm1().frame()));
        missWith(board, [&] {
            QPushButton *stopExit = board.cmdExit();
            queue([stopExit] { QTest::mouseClick(stopExit, Qt::LeftButton); });
            queue([stopExit] { QTest::mouseClick(stopExit, Qt::LeftButton); });
            const std::int16_t card = board.state().firstPick == 9 ? 10 : 9;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(board.imgHidden(card));
            QVERIFY(face && face->actionInterface());
            face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        });
        settle();
        QVERIFY(!board.isLoaded());
        QCOMPARE(board.state().guessCount, std::int16_t(1));
        QCOMPARE(f.endCalls, 0);
    }
};

QTEST_MAIN(TestQueuedInput)
#include "tst_queuedinput.moc"
