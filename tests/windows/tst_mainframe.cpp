// The main frame MDIForm1: its first look, menu tree, level choice, New game,
// background colours, About and Quit.

#include "testsupport/levelrows.h"
#include "testsupport/fixture.h"
#include "platform/forms/testaccess.h"
#include "platform/forms/units.h"
#include "windows/aboutdialog.h"
#include "windows/windialog.h"

#include <QAction>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <utility>

using game::Level;
using platform::bgrColor;
using platform::windowGrey;


namespace {

// What a running game shows and keeps; compared before and after a command
// that must leave the game alone.
struct GameSnapshot
{
    // Held by value, so a snapshot taken before a command keeps its numbers while the board's own
    // state moves on.
    std::int16_t guessCount, pickState, firstPick, pairsLeft;
    QString guesses, clock;
    bool startEnabled;

    // The braces fill the fields in declaration order. The first four share one type, so swapping
    // two of them here or above would still compile and mix up the values.
    static GameSnapshot of(BoardWindow &board)
    {
        const game::BoardState &s = board.state();
        return {s.guessCount, s.pickState, s.firstPick, s.pairsLeft,
                board.lblGuesses()->text(), board.Label7()->text(), board.cmdNew()->isEnabled()};
    }

    // The defaulted comparison goes field by field, so a field added to the struct takes part
    // without a change here.
    bool operator==(const GameSnapshot &) const = default;
};

// Deals a game, misses a pair and makes one first pick: the game is half-way
// through a turn.
void playPartOfAGame(BoardWindow &board)
{
    // click() does nothing on a disabled button, so the board must be loaded with Start still
    // enabled. The faces are read only after this deal.
    board.cmdNew()->click();
    const game::BoardState &s = board.state();
    std::int16_t other = 1;
    // Finds the first card whose face differs from card 0, so that picking both is a sure miss.
    // With faces 7, 7, 3 the loop passes card 1 and stops with other at 2. It has no upper bound
    // and relies on a deal with at least two different faces.
    while (s.cardFace[other] == s.cardFace[0])
        ++other;
    board.imgHidden_Click(0);
    board.imgHidden_Click(other);
    // The new turn's first pick is neither card of the missed pair: card 2 when other is 1,
    // otherwise card 1. One card is then open, which the running-board test confirms as pickState
    // 2.
    board.imgHidden_Click(other == 1 ? 2 : 1);
}

// menuItem() takes a C string; the temporary byte array behind it lives until the call has
// returned. An unknown name gives null, and the tests use the result at once, so the name must be
// that of a real menu entry.
QAction *item(const QString &name)
{
    return MDIForm1().menuItem(name.toLatin1().constData());
}

// Takes the entry's name from the level's board design, so tests that work by level need not spell
// out l1, l2 or l3.
QAction *levelItem(Level level)
{
    return MDIForm1().menuItem(boardDesign(level).levelItem);
}

// The cast is unchecked: it holds because a board's window is a subwindow of the frame's MDI area.
// Call it for a loaded board only, as asking an unloaded one for its window stops the program.
QMdiSubWindow *subWindowOf(BoardWindow &board)
{
    return static_cast<QMdiSubWindow *>(board.window());
}

// Gives the frame a key press; the frame must become the active window.
bool pressKey(Qt::Key key)
{
    // Menu shortcuts fire only in the active window, so a key sent earlier would be lost. The
    // failure goes back as false because a QVERIFY in here could not end the calling test.
    if (!QTest::qWaitForWindowActive(MDIForm1().frame()))
        return false;
    QTest::keyClick(MDIForm1().frame(), key);
    return true;
}

} // namespace

// Windows are reached through global accessors, so every test first makes a WindowFixture and then
// loads or shows the frame. frmMemory is the Easy board, Form2 Medium and Form3 Hard. A slot
// ending in _data supplies the rows for the slot of the same name without that ending, which runs
// once per row.
class TestMainFrame : public QObject
{
    Q_OBJECT

private slots:
    void firstShowIsMaximizedWithEasyChosen()
    {
        WindowFixture f;
        MDIForm1().show();
        QMainWindow *frame = MDIForm1().frame();
        QCOMPARE(frame->windowTitle(), QStringLiteral("Quillmere"));
        QVERIFY(frame->isVisible());
        QVERIFY2(frame->windowState().testFlag(Qt::WindowMaximized), "the frame did not open maximized");
        QVERIFY(item("l1")->isChecked());
        QVERIFY(!item("l2")->isChecked());
        QVERIFY(!item("l3")->isChecked());
        // Showing the frame must not load a board; the tests below open boards with New game or a
        // colour command.
        for (BoardWindow *board : WindowFixture::boards())
            QVERIFY2(!board->isLoaded(), "a board opened with the frame");
    }

    void bannerShowsPictureAtNaturalSize()
    {
        WindowFixture f;
        MDIForm1().show();
        QCoreApplication::processEvents(); // the maximized layout
        platform::ImageControl *banner = MDIForm1().Picture1();
        // At 96 dots per inch a pixel is 15 twips, so 975 twips make 65 pixels. The next line
        // states the number itself, so a changed conversion cannot satisfy both checks.
        QCOMPARE(banner->height(), platform::pixelsFromTwips(975));
        QCOMPARE(banner->height(), 65);
        QCOMPARE(banner->width(), MDIForm1().frame()->centralWidget()->width());
        const QPixmap &picture = banner->picture();
        // The picture is 74 pixels high and the band 65, so at natural size the lowest 9 rows are
        // cut off. Squeezing the picture to fit would be the error.
        QCOMPARE(picture.deviceIndependentSize().toSize(), QSize(519, 74));
        QVERIFY2(banner->width() > 519, "the band should be wider than its picture here");

        const QImage shown = banner->grab().toImage();
        const QImage natural = picture.toImage();
        // A scaled copy would be a new pixmap with its own cache key, so equal keys show that the
        // picture itself was painted.
        QCOMPARE(platform::TestAccess::paintedPictureKey(*banner), picture.cacheKey());
        // The points lie near the left edge, in the middle and near the right edge, inside both
        // the 519-pixel picture and the 65-pixel band. Stretching shifts the far point most, so it
        // would show there first.
        for (const QPoint p : {QPoint(5, 5), QPoint(260, 32), QPoint(510, 60)})
            QVERIFY2(shown.pixelColor(p) == natural.pixelColor(p),
                     qPrintable(QStringLiteral("band pixel (%1,%2) is %3, the picture's is %4: scaled or moved")
                                    .arg(p.x()).arg(p.y())
                                    .arg(shown.pixelColor(p).name(), natural.pixelColor(p).name())));
        const QColor right = shown.pixelColor(banner->width() - 5, 30);
        QVERIFY2(right == bgrColor(windowGrey),
                 qPrintable("right of the picture the band is " + right.name() + ", not the window grey"));
    }

    // Each menu's entries in order: "-" for a separator, ">" and the caption
    // for a submenu, otherwise "name=caption", then the shortcut in brackets
    // and "[check]" for a checkable item.
    void menuEntries_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("entries");
        // An empty menu name stands for the menu bar itself, whose title is not compared.
        QTest::newRow("menu bar") << QString() << QString() << QStringList{">File", ">Options", ">About"};
        QTest::newRow("File") << "f1" << "File" << QStringList{"n1=New game [F2]", "-", "q1=Quit [F5]"};
        QTest::newRow("Options") << "o1" << "Options" << QStringList{">Levels", "-", ">Background Color"};
        QTest::newRow("Levels") << "l" << "Levels"
                                << QStringList{"l1=Easy [check]", "l2=Medium [check]", "l3=Hard [check]"};
        QTest::newRow("Background Color")
            << "c" << "Background Color"
            << QStringList{"dd=Default", "b=Blue", "r=Red", "y=Yellow", "g=Green", "bl=Black"};
        QTest::newRow("About") << "h" << "About" << QStringList{"a=About..."};
    }

    // Turns each action into one line of text and compares the whole list, so a missing, extra or
    // misplaced entry fails as well as a wrong caption. load() is enough here, since the menus
    // exist before the frame is shown.
    void menuEntries()
    {
        QFETCH(QString, menu);
        QFETCH(QString, title);
        QFETCH(QStringList, entries);
        WindowFixture f;
        MDIForm1().load();
        QList<QAction *> actions = MDIForm1().frame()->menuBar()->actions();
        if (!menu.isEmpty()) {
            // findChild() searches all levels below the menu bar's window by object name, so the
            // submenus l and c are found the same way as the top menus.
            auto *m = MDIForm1().frame()->findChild<QMenu *>(menu);
            QVERIFY2(m, qPrintable("no menu named " + menu));
            QCOMPARE(m->title(), title);
            actions = m->actions();
        }
        QStringList found;
        for (QAction *action : std::as_const(actions)) {
            // Separators and submenus are sorted out first, because only the remaining actions are
            // commands with a name to look up.
            if (action->isSeparator()) {
                found << QStringLiteral("-");
            } else if (action->menu()) {
                found << QLatin1Char('>') + action->text();
            } else {
                // For New game this gives n1=New game, and the shortcut then makes it n1=New game
                // [F2].
                QString entry = action->objectName() + QLatin1Char('=') + action->text();
                if (!action->shortcut().isEmpty())
                    entry += QStringLiteral(" [%1]").arg(action->shortcut().toString());
                if (action->isCheckable())
                    entry += QStringLiteral(" [check]");
                found << entry;
                // Looking the action up by its own name must give the same object, which ties the
                // visible menu to the lookup the other tests rely on.
                QCOMPARE(MDIForm1().menuItem(action->objectName().toLatin1().constData()), action);
            }
        }
        QCOMPARE(found, entries);
        QVERIFY(!MDIForm1().menuItem("nosuchitem"));
    }

    void levelChoiceKeepsOneChecked_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("checked");
        QTest::newRow("nothing chosen") << QStringList{} << "l1";
        QTest::newRow("Medium") << QStringList{"l2"} << "l2";
        QTest::newRow("Hard") << QStringList{"l3"} << "l3";
        // This row and the next choose a level that is already checked. A plain checkable action
        // would switch itself off on that click; the level must stay checked.
        QTest::newRow("Easy again") << QStringList{"l1"} << "l1";
        QTest::newRow("Medium twice") << QStringList{"l2", "l2"} << "l2";
        QTest::newRow("Hard then Medium") << QStringList{"l3", "l2"} << "l2";
        QTest::newRow("Hard, Medium, Easy") << QStringList{"l3", "l2", "l1"} << "l1";
    }

    void levelChoiceKeepsOneChecked()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QString, checked);
        WindowFixture f;
        MDIForm1().show();
        for (const QString &click : std::as_const(clicks))
            item(click)->trigger();
        // Looks at all three entries, not just the expected one, so a second check mark left
        // behind fails too.
        for (const QString name : {"l1", "l2", "l3"})
            QVERIFY2(item(name)->isChecked() == (name == checked),
                     qPrintable(QStringLiteral("%1 is %2checked; only %3 should be")
                                    .arg(name, item(name)->isChecked() ? "" : "not ", checked)));
    }

    void newGameOpensCheckedLevelUndealt_data()
    {
        QTest::addColumn<Level>("level");
        QTest::addColumn<QString>("how");
        QTest::newRow("Easy by menu") << Level::Easy << "menu";
        QTest::newRow("Medium by menu") << Level::Medium << "menu";
        QTest::newRow("Hard by menu") << Level::Hard << "menu";
        QTest::newRow("Easy by banner click") << Level::Easy << "banner";
        QTest::newRow("Hard by banner click") << Level::Hard << "banner";
        QTest::newRow("Easy by F2") << Level::Easy << "F2";
        QTest::newRow("Medium by F2") << Level::Medium << "F2";
    }

    void newGameOpensCheckedLevelUndealt()
    {
        QFETCH(Level, level);
        QFETCH(QString, how);
        WindowFixture f;
        MDIForm1().show();
        // Easy is already checked when the frame first shows, so its rows also prove that New game
        // works without any level having been chosen.
        if (level != Level::Easy)
            levelItem(level)->trigger();
        if (how == QLatin1String("banner"))
            QTest::mouseClick(MDIForm1().Picture1(), Qt::LeftButton);
        else if (how == QLatin1String("F2"))
            QVERIFY2(pressKey(Qt::Key_F2), "the frame never became active");
        else
            item("n1")->trigger();

        BoardWindow &board = boardWindow(level);
        QVERIFY(board.isLoaded());
        QVERIFY(board.window()->isVisible());
        QCOMPARE(MDIForm1().mdiArea()->activeSubWindow(), board.window());
        for (BoardWindow *other : WindowFixture::boards())
            QVERIFY2(other == &board || !other->isLoaded(), "New game opened a board of another level");
        // Start is disabled once a game is dealt, so an enabled button shows that New game opened
        // the board and left the deal to the player.
        QVERIFY2(board.cmdNew()->isEnabled(), "New game dealt the cards");
        QCOMPARE(board.cmdNew()->text(), QStringLiteral("&Start"));
        QCOMPARE(board.lblGuesses()->text(), QStringLiteral("0"));
        QCOMPARE(board.Label7()->text(), QStringLiteral("00:00:00"));
        QCOMPARE(f.endCalls, 0);
    }

    void newGameOnRunningBoardOnlyBringsItForward_data()
    {
        QTest::addColumn<Level>("level");
        QTest::addColumn<Level>("behind");
        QTest::addColumn<bool>("byBanner");
        QTest::newRow("Easy running, Hard behind, menu") << Level::Easy << Level::Hard << false;
        QTest::newRow("Easy running, Hard behind, banner") << Level::Easy << Level::Hard << true;
        QTest::newRow("Medium running, Easy behind, menu") << Level::Medium << Level::Easy << false;
        QTest::newRow("Hard running, Medium behind, menu") << Level::Hard << Level::Medium << false;
    }

    void newGameOnRunningBoardOnlyBringsItForward()
    {
        QFETCH(Level, level);
        QFETCH(Level, behind);
        QFETCH(bool, byBanner);
        WindowFixture f;
        MDIForm1().show();
        // Both boards are opened through the menu, the one to stay behind first. The level under
        // test is chosen last and so stays checked, which is what New game goes by later.
        levelItem(behind)->trigger();
        item("n1")->trigger();
        levelItem(level)->trigger();
        item("n1")->trigger();
        BoardWindow &board = boardWindow(level);
        BoardWindow &other = boardWindow(behind);
        playPartOfAGame(board);
        // These checks guard the setup: a turn must be half done and a guess counted, or the
        // comparison below would say little about a running game.
        QCOMPARE(board.state().pickState, 2);
        QVERIFY(board.state().guessCount >= 1);
        const GameSnapshot before = GameSnapshot::of(board);
        QVERIFY(!before.startEnabled);

        // Puts the other board in front without touching the checked level. Without this step the
        // board under test would already be active, and the check after New game would pass even
        // if the command did nothing.
        MDIForm1().mdiArea()->setActiveSubWindow(subWindowOf(other));
        if (byBanner)
            QTest::mouseClick(MDIForm1().Picture1(), Qt::LeftButton);
        else
            item("n1")->trigger();

        QCOMPARE(MDIForm1().mdiArea()->activeSubWindow(), board.window());
        QVERIFY2(GameSnapshot::of(board) == before, "New game changed the running game");
        QCOMPARE(board.cmdExit()->text(), QStringLiteral("&Stop"));
        QVERIFY2(other.isLoaded() && other.window()->isVisible(), "the board behind was closed");
        // Still two subwindows: New game neither opened a second copy of the board nor removed the
        // other one.
        QCOMPARE(MDIForm1().mdiArea()->subWindowList().size(), 2);
    }

    void newGameAfterExitOpensBoardAgain_data()
    {
        QTest::addColumn<bool>("playFirst");
        QTest::newRow("Exit before any game") << false;
        QTest::newRow("Exit after stopping a game") << true;
    }

    void newGameAfterExitOpensBoardAgain()
    {
        QFETCH(bool, playFirst);
        WindowFixture f;
        MDIForm1().show();
        item("n1")->trigger();
        // QPointer turns null when the widget is destroyed, which lets the test tell a board that
        // is really gone from one merely marked as not loaded.
        QPointer<QWidget> oldBoard = frmMemory().window();
        if (playFirst) {
            playPartOfAGame(frmMemory());
            frmMemory().cmdExit()->click(); // Stop
        }
        // One button has two jobs: it reads Stop during a game and Exit otherwise. After a game it
        // takes one click to stop and a second to close, so the caption is checked before the
        // closing click.
        QCOMPARE(frmMemory().cmdExit()->text(), QStringLiteral("E&xit"));
        frmMemory().cmdExit()->click();
        QVERIFY(!frmMemory().isLoaded());
        // The board counts as unloaded at once, but its widget waits for a deferred delete. That
        // event is sent by hand here, because the test never returns to an event loop that would
        // deliver it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(oldBoard.isNull());

        item("n1")->trigger();
        QVERIFY(frmMemory().isLoaded());
        QVERIFY(frmMemory().window()->isVisible());
        QCOMPARE(MDIForm1().mdiArea()->activeSubWindow(), frmMemory().window());
        QVERIFY(frmMemory().cmdNew()->isEnabled());
        QCOMPARE(frmMemory().cmdNew()->text(), QStringLiteral("&Start"));
        QCOMPARE(frmMemory().lblGuesses()->text(), QStringLiteral("0"));
        QCOMPARE(frmMemory().Label7()->text(), QStringLiteral("00:00:00"));
        // Lets queued events run first, so that an end of the program posted by closing the board
        // would be counted before the check for zero.
        QCoreApplication::processEvents();
        QCOMPARE(f.endCalls, 0);
    }

    void exitBringsBoardBehindForwardFullSize()
    {
        WindowFixture f;
        MDIForm1().show();
        QCoreApplication::processEvents();
        item("dd")->trigger(); // Medium, Hard, then Easy in front
        frmMemory().cmdExit()->click();
        QVERIFY(!frmMemory().isLoaded());
        // First the old board's widget is destroyed, then the pending layout and activation events
        // run. Only after both is it settled which board is in front and how large it is.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();

        QMdiSubWindow *front = MDIForm1().mdiArea()->activeSubWindow();
        QVERIFY2(front, "no board came forward after Exit");
        // As in any multiple-document frame, the board that was in front
        // before the one that went comes forward: here Hard.
        QCOMPARE(front, Form3().window());
        QVERIFY2(front->isMaximized() && !front->size().isEmpty(),
                 qPrintable(QStringLiteral("the board now in front is %1x%2 and not maximized: none of it shows")
                                .arg(front->width())
                                .arg(front->height())));
    }

    void colourOpensAllBoardsEasyInFront_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("bgr");
        // The numbers hold blue in the high byte, then green, then red: 0xC00000 is a blue,
        // 0x0000FF pure red, and 0x00FFFF is green plus red, which makes yellow.
        QTest::newRow("Default is dark green") << "dd" << 0x008000u;
        QTest::newRow("Blue") << "b" << 0xC00000u;
        QTest::newRow("Red") << "r" << 0x0000FFu;
        QTest::newRow("Yellow") << "y" << 0x00FFFFu;
        QTest::newRow("Green") << "g" << 0x00C000u;
        QTest::newRow("Black") << "bl" << 0x000000u;
    }

    void colourOpensAllBoardsEasyInFront()
    {
        QFETCH(QString, name);
        QFETCH(uint, bgr);
        WindowFixture f;
        MDIForm1().show();
        item(name)->trigger();

        // Creation order shows the sequence in which the boards were opened, whatever their
        // present stacking. Easy comes last and is therefore the one in front.
        const QList<QMdiSubWindow *> order = MDIForm1().mdiArea()->subWindowList(QMdiArea::CreationOrder);
        QCOMPARE(order.size(), 3);
        QCOMPARE(order.at(0), Form2().window());
        QCOMPARE(order.at(1), Form3().window());
        QCOMPARE(order.at(2), frmMemory().window());
        for (BoardWindow *board : WindowFixture::boards()) {
            QCOMPARE(board->backColor(), bgr);
            QVERIFY2(board->cmdNew()->isEnabled(), "the colour command dealt the cards");
        }
        QCOMPARE(MDIForm1().mdiArea()->activeSubWindow(), frmMemory().window());
    }

    // Medium is open with a game when the colour is chosen, so the command has to recolour that
    // board in place and open just the other two.
    void colourRecoloursOpenBoardAndKeepsItsGame()
    {
        WindowFixture f;
        MDIForm1().show();
        item("l2")->trigger();
        item("n1")->trigger();
        playPartOfAGame(Form2());
        QPointer<QWidget> medium = Form2().window();
        const GameSnapshot before = GameSnapshot::of(Form2());

        item("b")->trigger();

        // The same widget must still be there. Had the board been closed and opened again, its
        // window would be another object and the game lost.
        QCOMPARE(Form2().window(), medium.data());
        QCOMPARE(Form2().backColor(), 0xC00000u);
        QVERIFY2(GameSnapshot::of(Form2()) == before, "the colour command changed Medium's game");
        const QList<QMdiSubWindow *> order = MDIForm1().mdiArea()->subWindowList(QMdiArea::CreationOrder);
        QCOMPARE(order.size(), 3);
        // Medium was created before the command, so the two new boards follow it as Hard, then
        // Easy. Easy also takes the front from the running game.
        QCOMPARE(order.at(1), Form3().window());
        QCOMPARE(order.at(2), frmMemory().window());
        QCOMPARE(Form3().backColor(), 0xC00000u);
        QCOMPARE(frmMemory().backColor(), 0xC00000u);
        QCOMPARE(MDIForm1().mdiArea()->activeSubWindow(), frmMemory().window());
    }

    // The shared rows supply the level column that the test fetches.
    void recolouredBoardKeepsGreyFrames_data() { addLevelRows(); }

    void recolouredBoardKeepsGreyFrames()
    {
        QFETCH(Level, level);
        WindowFixture f;
        MDIForm1().show();
        item("r")->trigger();
        BoardWindow &board = boardWindow(level);
        board.cmdNew()->click(); // card backs on the board
        // Bring the board to the front and let the maximized frame lay it out.
        MDIForm1().mdiArea()->setActiveSubWindow(subWindowOf(board));
        QCoreApplication::processEvents();
        const QColor red = bgrColor(0x0000FF);
        const QColor grey = bgrColor(windowGrey);
        // The palette says what colour a frame is meant to have; the rendered pixels further down
        // show whether it is really painted so.
        for (QGroupBox *frame : {board.Frame1(), board.Frame2(), board.Frame3()})
            QCOMPARE(frame->palette().color(QPalette::Window), grey);

        QWidget *surface = board.surface();
        QVERIFY2(surface->width() > board.imgHidden(1)->geometry().right(), "the board is laid out too small");
        // White is neither of the two expected colours, so a spot that nothing paints cannot pass
        // for red or grey.
        QImage image(surface->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        surface->render(&image);
        // Between the first two cards of the top row.
        const QRect first = board.imgHidden(0)->geometry();
        const QRect second = board.imgHidden(1)->geometry();
        QVERIFY2(second.left() > first.right() + 1, "no gap between the first two cards");
        // Halfway between the cards, at the first card's mid-height. If the first ends at 99 and
        // the second starts at 110, x is 104. QRect::right() is the last pixel inside the card,
        // hence the + 1 in the check above.
        const QPoint gap((first.right() + second.left()) / 2, first.center().y());
        QVERIFY2(image.pixelColor(gap) == red,
                 qPrintable("the gap between cards is " + image.pixelColor(gap).name() + ", not red"));
        // Inside Guesses, left of its number and below its caption.
        const QPoint inFrame = board.Frame1()->geometry().topLeft() + QPoint(30, 32);
        // The point is in the surface's coordinates, the label's geometry in those of Frame1, so
        // it is converted first. With Frame1 at (400, 20) the point is (430, 52) and maps back to
        // (30, 32). On the number itself the pixel could be text instead of background.
        QVERIFY(!board.lblGuesses()->geometry().contains(board.Frame1()->mapFromParent(inFrame)));
        QVERIFY2(image.pixelColor(inFrame) == grey,
                 qPrintable("inside Frame1 the board shows " + image.pixelColor(inFrame).name()
                            + ", not the light grey"));

        // Loaded anew, the board is light grey again.
        board.unload();
        // The old widget is destroyed before the board is shown again, so the colour read next
        // belongs to a newly built board.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        board.show();
        QCOMPARE(board.backColor(), windowGrey);
    }

    void quitUnloadsEverythingAndEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("dialogsOpen");
        QTest::newRow("Quit from the menu") << "menu" << false;
        QTest::newRow("Quit handler") << "handler" << false;
        QTest::newRow("Quit by F5") << "F5" << false;
        QTest::newRow("Quit with About and win dialog open") << "menu" << true;
    }

    void quitUnloadsEverythingAndEnds()
    {
        QFETCH(QString, how);
        QFETCH(bool, dialogsOpen);
        WindowFixture f;
        MDIForm1().show();
        item("g")->trigger(); // all three boards open
        playPartOfAGame(frmMemory());
        // Open dialogs are windows of their own beside the boards; this row checks that they do
        // not keep Quit from unloading the frame and ending the program.
        if (dialogsOpen) {
            item("a")->trigger();
            Form1().show();
            QVERIFY(Form4().isLoaded() && Form1().isLoaded());
        }
        if (how == QLatin1String("F5"))
            QVERIFY2(pressKey(Qt::Key_F5), "the frame never became active");
        else if (how == QLatin1String("handler"))
            MDIForm1().q1_Click();
        else
            item("q1")->trigger();
        QVERIFY(!MDIForm1().isLoaded());
        for (BoardWindow *board : WindowFixture::boards())
            QVERIFY(!board->isLoaded());
        // The fixture counts requests to end the program, and the test carries on after them. At
        // least one is required; the exact number is left open.
        QVERIFY2(f.endCalls >= 1, "Quit did not end the program");
    }

    void aboutKeepsOneDialog()
    {
        WindowFixture f;
        MDIForm1().show();
        QVERIFY(!Form4().isLoaded());
        item("a")->trigger();
        QVERIFY(Form4().isLoaded());
        QPointer<QWidget> dialog = Form4().dialog();
        QVERIFY(dialog->isVisible());
        item("a")->trigger();
        QVERIFY(Form4().isLoaded());
        // A second About must reuse the dialog: the pointer kept from the first time would be null
        // or different if it had been replaced.
        QCOMPARE(Form4().dialog(), dialog.data());
        QVERIFY(dialog->isVisible());
    }

    void closeCommandUnloadsFrameAndBoards()
    {
        WindowFixture f;
        MDIForm1().show();
        item("y")->trigger();
        QPointer<QWidget> frame = MDIForm1().frame();
        QPointer<QWidget> easy = frmMemory().window();
        // Closes the frame as its title bar button would, without going through the Quit entry or
        // its handler.
        frame->close();
        QVERIFY(!MDIForm1().isLoaded());
        for (BoardWindow *board : WindowFixture::boards())
            QVERIFY(!board->isLoaded());
        // isLoaded() is already false by now, but the widgets go only with their deferred deletes.
        // Once these are sent, both pointers must be null, the board's as well as the frame's.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(frame.isNull());
        QVERIFY(easy.isNull());
    }
};

QTEST_MAIN(TestMainFrame)
#include "tst_mainframe.moc"
