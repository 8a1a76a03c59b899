// The two dialogs: the win dialog Form1 and the About dialog Form4.

#include "platform/forms/units.h"
#include "testsupport/fixture.h"
#include "windows/aboutdialog.h"
#include "windows/windialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <map>
#include <vector>

namespace {

// Built the same way wherever it is used, because winDialogPlaysSound compares this exact string
// with the entry the fixture records. The file is expected beside the test program itself, not in
// the working directory.
QString winSoundPath()
{
    return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/win.wav")).absoluteFilePath();
}

// Counts the recorded entries that begin with "play ", whatever file they name; other entries are
// passed over. So a result of 1 also shows that no other sound was asked for.
int playCount(const QStringList &sounds)
{
    int count = 0;
    for (const QString &entry : sounds)
        if (entry.startsWith(QLatin1String("play ")))
            ++count;
    return count;
}

// Moves the win sound out of the program's folder for one test.
class SoundFileAway
{
public:
    // The .away name keeps the file in the same folder, so moving it is a plain rename. m_moved
    // stays false when there was nothing to move, and the destructor then leaves the folder as it
    // is.
    SoundFileAway() : m_away(winSoundPath() + QStringLiteral(".away"))
    {
        // QFile::rename does not overwrite, so a leftover .away file from an interrupted run would
        // make the move fail and leave the sound in place.
        QFile::remove(m_away);
        m_moved = QFile::rename(winSoundPath(), m_away);
    }
    ~SoundFileAway()
    {
        if (m_moved)
            QFile::rename(m_away, winSoundPath());
    }

private:
    QString m_away;
    bool m_moved = false;
};

// Gives the top-left corner a window of this size needs to sit in the middle of the primary
// screen. It uses the whole screen, with no space taken off for panels. Integer division drops a
// half pixel: 409 wide on a 1024 screen gives (1024 - 409) / 2 = 307.
QPoint centredOnScreen(QSize size)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return {screen.left() + (screen.width() - size.width()) / 2,
            screen.top() + (screen.height() - size.height()) / 2};
}

// Deals Easy and clicks both cards of every pair, with the mouse.
void winEasyGame()
{
    // A disabled button ignores click(), so Start must be enabled when this is called. Both
    // callers make sure of it, the second by checking the button first.
    frmMemory().cmdNew()->click();
    // Taken after the deal, since the deal decides which cards share a face, and before the first
    // click, since a match clears the faces in the board's state. Easy has 16 cards, hence 8
    // pairs.
    const auto pairs = pairsOf(frmMemory());
    QCOMPARE(int(pairs.size()), 8);
    for (const auto &[face, cards] : pairs) {
        QTest::mouseClick(frmMemory().imgHidden(cards.first), Qt::LeftButton);
        QTest::mouseClick(frmMemory().imgHidden(cards.second), Qt::LeftButton);
    }
    // A failing QCOMPARE leaves just this helper, not the test that called it. Callers therefore
    // have to look at QTest::currentTestFailed() before they go on.
    QCOMPARE(frmMemory().state().pairsLeft, 0);
}

} // namespace

// Each test builds its own WindowFixture, drives the real windows through their accessors, and
// reads back what the fixture recorded: the sounds asked for and the number of calls to end the
// program. State shared between tests is limited to the win.wav file next to the program, which is
// created if absent and removed again at the end.
class TestDialogs : public QObject
{
    Q_OBJECT

    bool m_createdSound = false;

private slots:
    void initTestCase()
    {
        // The sound service plays only files that exist.
        if (!QFileInfo::exists(winSoundPath())) {
            QFile file(winSoundPath());
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable("cannot create " + winSoundPath()));
            // The length is given because the text holds zero bytes: as a plain C string it would
            // end after "RIFF" and 4 bytes would be written instead of 12.
            file.write("RIFF\0\0\0\0WAVE", 12);
            // Set once the file has been opened for writing, so that cleanupTestCase deletes a
            // file made here and leaves one that was already there.
            m_createdSound = true;
        }
    }

    void cleanupTestCase()
    {
        if (m_createdSound)
            QFile::remove(winSoundPath());
    }

    void winDialogIsCentredBorderless()
    {
        WindowFixture f;
        // Forms are reached through global accessors, so this confirms that neither the fixture
        // nor the accessor itself loads the dialog; show() has to.
        QVERIFY(!Form1().isLoaded());
        Form1().show();
        QVERIFY(Form1().isLoaded());
        QWidget *dialog = Form1().dialog();
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isWindow());
        QVERIFY(!dialog->parentWidget());
        QVERIFY(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
        // The design measures in twips, 15 to a pixel: 6135 / 15 = 409 and 1230 / 15 = 82. The
        // next line repeats the size in plain pixels, so that a change in the conversion cannot
        // move both sides of the comparison together.
        QCOMPARE(dialog->size(), QSize(platform::pixelsFromTwips(6135), platform::pixelsFromTwips(1230)));
        QCOMPARE(dialog->size(), QSize(409, 82));
        QCOMPARE(dialog->pos(), centredOnScreen(dialog->size()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("VARMOLD"));
    }

    void winDialogControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("geometry");
        // The message is wider than the dialog; the dialog clips it.
        QTest::newRow("message") << "Label1" << "Excellent!  Great Memory!" << QRect(8, 8, 417, 41);
        QTest::newRow("Close") << "Command1" << "Close" << QRect(224, 48, 57, 25);
        QTest::newRow("Play Another Game") << "Command2" << "Play Another Game" << QRect(80, 48, 113, 25);
    }

    void winDialogControls()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, geometry);
        WindowFixture f;
        Form1().show();
        // The lookup goes by object name, so the controls must keep the design's names. The last
        // check of this test then ties the widget found to the form's own accessors.
        QWidget *control = Form1().dialog()->findChild<QWidget *>(name);
        QVERIFY2(control, qPrintable("no control " + name));
        QCOMPARE(control->geometry(), geometry);
        if (auto *label = qobject_cast<QLabel *>(control))
            QCOMPARE(label->text(), text);
        else
            QCOMPARE(qobject_cast<QAbstractButton *>(control)->text(), text);
        // isVisible() tells whether the widget is shown, not whether all of it can be seen, so the
        // clipped message passes too.
        QVERIFY(control->isVisible());
        QVERIFY(control == Form1().Label1() || control == Form1().Command1() || control == Form1().Command2());
    }

    void winDialogMessageFont()
    {
        WindowFixture f;
        Form1().show();
        const QFontInfo font(Form1().Label1()->font());
        QVERIFY2(font.family() == QLatin1String("Arial") || font.family() == QLatin1String("Liberation Sans"),
                 qPrintable("the message is in " + font.family()));
        QCOMPARE(font.pixelSize(), 32);
        QVERIFY(font.bold());
        QVERIFY(font.italic());
    }

    void winDialogFocusStartsOnClose()
    {
        WindowFixture f;
        Form1().show();
        // This asks the dialog for its own focus widget, which is known even when the window is
        // not the active one, so the test does not depend on a window manager.
        QCOMPARE(Form1().dialog()->focusWidget(), Form1().Command1());
        QWidget *next = Form1().Command1()->nextInFocusChain();
        // The focus chain is a ring that also holds widgets Tab passes over, such as the label.
        // The loop skips those and stops if it comes round to Close, in which case the comparison
        // below fails instead of the loop running on.
        while (next != Form1().Command1() && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        QCOMPARE(next, Form1().Command2());
    }

    void winDialogPlaysSound_data()
    {
        QTest::addColumn<bool>("fileThere");
        QTest::newRow("sound file present") << true;
        QTest::newRow("sound file missing") << false;
    }

    void winDialogPlaysSound()
    {
        QFETCH(bool, fileThere);
        // Declared before the fixture and therefore destroyed after it: the file comes back once
        // the windows of this test are gone, even when a check fails halfway.
        std::unique_ptr<SoundFileAway> away;
        if (!fileThere) {
            away = std::make_unique<SoundFileAway>();
            QVERIFY(!QFileInfo::exists(winSoundPath()));
        }
        WindowFixture f;
        Form1().show();
        // Asked for either way: the service leaves the file to the back end,
        // which opens it on a thread of its own (a missing file plays nothing
        // there, see tst_soundheard).
        QCOMPARE(f.sounds, QStringList{QStringLiteral("play ") + winSoundPath()});

        // From here on the row shows that a missing file changes nothing else: both buttons still
        // do their work. Play Another Game is pressed first because Close unloads the dialog.
        QVERIFY(Form1().isLoaded() && Form1().dialog()->isVisible());
        Form1().Command2()->click();
        QVERIFY(MDIForm1().isLoaded() && MDIForm1().frame()->isVisible());
        QVERIFY(Form1().isLoaded());
        Form1().Command1()->click();
        QVERIFY(!Form1().isLoaded());
        QVERIFY(f.endCalls >= 1);
    }

    void winDialogShownAgainStaysOne()
    {
        WindowFixture f;
        Form1().show();
        // A QPointer turns null when its widget is deleted, so a dialog destroyed and rebuilt by
        // the second show() is noticed even if the new one lands at the same address.
        QPointer<QWidget> dialog = Form1().dialog();
        Form1().show();
        QVERIFY(!dialog.isNull());
        QCOMPARE(Form1().dialog(), dialog.data());
        // The sound goes with loading the dialog, not with every show(): two calls, one play.
        QCOMPARE(playCount(f.sounds), 1);
    }

    void closeEndsProgram_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("mouse click on Close") << "mouse";
        QTest::newRow("Close clicked") << "click";
        QTest::newRow("Space on a fresh dialog") << "space";
    }

    // The three rows reach the button by different ways: a real mouse event, a direct click() that
    // bypasses event delivery, and a key that works only if the fresh dialog has put the focus on
    // Close.
    void closeEndsProgram()
    {
        QFETCH(QString, how);
        WindowFixture f;
        MDIForm1().show();
        Form1().show();
        QPointer<QWidget> dialog = Form1().dialog();
        if (how == QLatin1String("mouse")) {
            QTest::mouseClick(Form1().Command1(), Qt::LeftButton);
        } else if (how == QLatin1String("click")) {
            Form1().Command1()->click();
        } else {
            QWidget *focused = Form1().dialog()->focusWidget();
            QCOMPARE(focused, Form1().Command1());
            QTest::keyClick(focused, Qt::Key_Space);
        }
        QVERIFY(!Form1().isLoaded());
        QVERIFY2(f.endCalls >= 1, "Close did not end the program");
        // The form counts as unloaded before its widget is gone. Deferred deletions wait for an
        // event loop to handle them, and none is running here, so they are delivered by hand
        // before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dialog.isNull());
    }

    void playAnotherGameShowsMainWindow_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("main window open with Easy") << "open";
        QTest::newRow("main window never shown") << "never";
        QTest::newRow("main window closed with Hard chosen") << "closed";
    }

    // Play Another Game has to bring up the main window from three starting points: already open,
    // not yet loaded, and closed again. Each row prepares one of them, then all share the same
    // checks.
    void playAnotherGameShowsMainWindow()
    {
        QFETCH(QString, before);
        WindowFixture f;
        QPointer<QWidget> oldFrame;
        if (before != QLatin1String("never")) {
            MDIForm1().show();
            oldFrame = MDIForm1().frame();
        }
        if (before == QLatin1String("open")) {
            MDIForm1().n1_Click();
        } else if (before == QLatin1String("closed")) {
            // Hard is chosen first so that there is a choice to forget: after the frame has been
            // closed and loaded anew, the checks below expect l1 ticked and l3 clear.
            MDIForm1().menuItem("l3")->trigger();
            MDIForm1().n1_Click();
            MDIForm1().frame()->close();
            QVERIFY(!MDIForm1().isLoaded());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(oldFrame.isNull());
        }
        Form1().show();
        Form1().Command2()->click();

        QVERIFY(MDIForm1().isLoaded());
        QVERIFY(MDIForm1().frame()->isVisible());
        QVERIFY(Form1().isLoaded());
        QVERIFY(Form1().dialog()->isVisible());
        QVERIFY(MDIForm1().menuItem("l1")->isChecked());
        QVERIFY(!MDIForm1().menuItem("l3")->isChecked());
        if (before == QLatin1String("open")) {
            // An open frame is reused, not rebuilt, and its board stays loaded. Start being
            // enabled shows that no game is running, because it is disabled from the deal until
            // the game stops.
            QCOMPARE(MDIForm1().frame(), oldFrame.data());
            QVERIFY(frmMemory().isLoaded());
            QVERIFY2(frmMemory().cmdNew()->isEnabled(), "Play Another Game dealt the cards");
            QCOMPARE(frmMemory().lblGuesses()->text(), QStringLiteral("0"));
        } else {
            for (BoardWindow *board : WindowFixture::boards())
                QVERIFY2(!board->isLoaded(), "Play Another Game opened a board");
        }
        // Covers the whole test, so in the "closed" row it also shows that closing the main window
        // did not end the program.
        QCOMPARE(f.endCalls, 0);
    }

    void wonGameShowsDialogOnce()
    {
        WindowFixture f;
        MDIForm1().show();
        MDIForm1().n1_Click();
        QVERIFY(frmMemory().isLoaded());
        winEasyGame();
        // The helper's own failure does not stop this test, and going on with a game that was not
        // won would only add misleading failures.
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(Form1().isLoaded(), "clearing the board did not bring the win dialog");
        QPointer<QWidget> dialog = Form1().dialog();
        QVERIFY(dialog->isVisible());
        QCOMPARE(f.sounds.count(QStringLiteral("play ") + winSoundPath()), 1);

        // Play Another Game: the frame comes forward, the board waits for Start.
        Form1().Command2()->click();
        QVERIFY(MDIForm1().frame()->isVisible());
        QVERIFY(dialog->isVisible());
        QVERIFY2(frmMemory().cmdNew()->isEnabled(), "Play Another Game dealt the cards");
        // Won a second time with the dialog still open from the first win. The same dialog must
        // serve again, and since it is not loaded anew, the total stays at one sound over both
        // games.
        winEasyGame();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!dialog.isNull());
        QCOMPARE(Form1().dialog(), dialog.data());
        QVERIFY(dialog->isVisible());
        QCOMPARE(playCount(f.sounds), 1);
    }

    void aboutDialogIsCentredBorderless()
    {
        WindowFixture f;
        Form4().show();
        QWidget *dialog = Form4().dialog();
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->parentWidget());
        QVERIFY(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
        // The same 15 twips to a pixel as the win dialog: 5790 / 15 = 386 and 4095 / 15 = 273.
        QCOMPARE(dialog->size(), QSize(platform::pixelsFromTwips(5790), platform::pixelsFromTwips(4095)));
        QCOMPARE(dialog->size(), QSize(386, 273));
        QCOMPARE(dialog->pos(), centredOnScreen(dialog->size()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Form4"));
        QVERIFY2(!Form4().Label1()->autoFillBackground(), "the product name should be transparent");
        QVERIFY(!Form4().imgChoice()->picture().isNull());
        QCOMPARE(dialog->focusWidget(), Form4().Command1());
    }

    void aboutDialogControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("product name") << "Label1" << "Quillmere" << QRect(88, 24, 201, 41);
        QTest::newRow("version") << "Label3" << "Version 1.3" << QRect(88, 64, 145, 25);
        QTest::newRow("icon") << "imgChoice" << QString() << QRect(152, 120, 73, 49);
        QTest::newRow("OK") << "Command1" << "OK" << QRect(168, 208, 57, 33);
    }

    void aboutDialogControls()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, geometry);
        WindowFixture f;
        Form4().show();
        QWidget *control = Form4().dialog()->findChild<QWidget *>(name);
        QVERIFY2(control, qPrintable("no control " + name));
        QCOMPARE(control->geometry(), geometry);
        QVERIFY(control->isVisible());
        // The image is neither a label nor a button, so its row has no caption to compare and is
        // checked by identity instead.
        if (auto *label = qobject_cast<QLabel *>(control))
            QCOMPARE(label->text(), text);
        else if (auto *button = qobject_cast<QAbstractButton *>(control))
            QCOMPARE(button->text(), text);
        else
            QCOMPARE(control, Form4().imgChoice());
    }

    void aboutDialogLabelFonts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("product name") << "Label1" << 13;
        QTest::newRow("version") << "Label3" << 18;
    }

    void aboutDialogLabelFonts()
    {
        QFETCH(QString, name);
        QFETCH(int, pixelSize);
        WindowFixture f;
        Form4().show();
        auto *label = Form4().dialog()->findChild<QLabel *>(name);
        QVERIFY(label);
        // Measures the font in use after matching, in pixels, so the result does not hang on how
        // the size was requested.
        const QFontInfo font(label->font());
        QCOMPARE(font.pixelSize(), pixelSize);
        QVERIFY(font.bold());
    }

    void aboutOkUnloadsOnlyTheDialog()
    {
        WindowFixture f;
        MDIForm1().show();
        MDIForm1().n1_Click();
        // Start is pressed so that a game is under way; it disables itself, and finding it still
        // disabled after OK is the sign that the game goes on.
        frmMemory().cmdNew()->click();
        MDIForm1().menuItem("a")->trigger();
        QVERIFY(Form4().isLoaded());
        QTest::mouseClick(Form4().Command1(), Qt::LeftButton);
        QVERIFY(!Form4().isLoaded());
        QVERIFY(MDIForm1().isLoaded() && MDIForm1().frame()->isVisible());
        QVERIFY(frmMemory().isLoaded() && frmMemory().window()->isVisible());
        QVERIFY2(!frmMemory().cmdNew()->isEnabled(), "OK stopped the running game");
        // Lets anything that OK may have posted run first, so that a delayed call to end the
        // program would be counted too.
        QCoreApplication::processEvents();
        QCOMPARE(f.endCalls, 0);
    }

    void aboutReopensAsNewDialog()
    {
        WindowFixture f;
        Form4().show();
        QPointer<QWidget> first = Form4().dialog();
        Form4().show();
        QCOMPARE(Form4().dialog(), first.data());
        int named = 0;
        // The accessor can name one dialog at most, so a second window left behind by show() would
        // go unnoticed there. Counting the top-level widgets by object name, hidden ones included,
        // would reveal it.
        for (const QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("Form4"))
                ++named;
        QCOMPARE(named, 1);

        Form4().Command1()->click();
        // The old dialog has to be really gone before the form is shown again; otherwise the last
        // checks could not tell a new dialog from the old one brought back.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        Form4().show();
        QVERIFY(Form4().isLoaded());
        QVERIFY(Form4().dialog()->isVisible());
        QCOMPARE(Form4().dialog()->focusWidget(), Form4().Command1());
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
