// Runs inside a Wayland session (a headless compositor started by
// test_wayland.sh). With an X server at hand the program must choose XWayland
// and place its windows itself; without one it runs on Wayland and a whole
// game can still be played.

#include "platform/forms/windowsystem.h"
#include "testsupport/fixture.h"
#include "windows/splashwindow.h"
#include "windows/windialog.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <map>

namespace {

// Set in main before the application exists, for comparison with the platform Qt then really
// loaded.
const char *chosenPlatform = "";

// The window's top-left corner as the X server reports it.
QPoint xPosition(QWidget *window)
{
    QProcess info;
    // Asks through a separate X client, so the answer does not rest on where Qt believes the
    // window is.
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())});
    if (!info.waitForFinished(5000))
        return {-99999, -99999};
    const QString out = QString::fromLocal8Bit(info.readAllStandardOutput());
    const auto x = QRegularExpression(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)")).match(out);
    const auto y = QRegularExpression(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)")).match(out);
    return {x.captured(1).toInt(), y.captured(1).toInt()};
}

void playEasyToTheEnd()
{
    BoardWindow &board = frmMemory();
    QTest::mouseClick(board.cmdNew(), Qt::LeftButton);
    std::map<int, std::vector<std::int16_t>> cards;
    // Grouped by face before the first click, since a match overwrites cardFace with -1. With the
    // deal known, each pair of clicks below is a match.
    for (std::int16_t c = 0; c < 16; ++c)
        cards[board.state().cardFace[c]].push_back(c);
    for (const auto &[face, pair] : cards) {
        QTest::mouseClick(board.imgHidden(pair[0]), Qt::LeftButton);
        QTest::mouseClick(board.imgHidden(pair[1]), Qt::LeftButton);
    }
}

} // namespace

class TestWayland : public QObject
{
    Q_OBJECT

private slots:
    void xwaylandPlacesWindowsByTheFormula();
    void pureWaylandPlaysAGame();
};

void TestWayland::xwaylandPlacesWindowsByTheFormula()
{
    // The two tests check DISPLAY in opposite ways, so in a given session one runs and the other
    // is skipped.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("no X server in this session: the pure Wayland run covers it");
    // First what was asked for, then what Qt loaded: a request alone would not prove that the X11
    // plugin came up.
    QCOMPARE(QString::fromLatin1(chosenPlatform), QStringLiteral("xcb"));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    WindowFixture f;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    Form6().show();
    QVERIFY(QTest::qWaitForWindowExposed(Form6().splash()));
    // Retried, because the window may still be moved after it is first exposed.
    QTRY_COMPARE(xPosition(Form6().splash()), splashPosition(screen, QSize(654, 124)));

    Form1().show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1().dialog()));
    // The dialog is taken as 409 by 82; on a 1024 by 768 screen this gives (307, 343), halves
    // rounded down.
    const QPoint centred((screen.width() - 409) / 2, (screen.height() - 82) / 2);
    QTRY_COMPARE(xPosition(Form1().dialog()), centred);
}

void TestWayland::pureWaylandPlaysAGame()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("an X server is at hand: the XWayland run covers it");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    WindowFixture f;
    Form6().show();
    QVERIFY(QTest::qWaitForWindowExposed(Form6().splash()));
    // Runs the timer's handler directly instead of waiting for it; the splash must then be gone
    // and the main window up.
    Form6().Timer1_Timer();
    QVERIFY(!Form6().isLoaded());
    QVERIFY(MDIForm1().frame()->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(MDIForm1().frame()));
    MDIForm1().n1_Click();
    QVERIFY(frmMemory().window()->isVisible());
    playEasyToTheEnd();
    // Sixteen cards make eight pairs, each found at the first try.
    QCOMPARE(frmMemory().lblGuesses()->text(), QStringLiteral("8"));
    QVERIFY(Form1().isLoaded());
    QVERIFY(QTest::qWaitForWindowExposed(Form1().dialog()));
    QCoreApplication::processEvents();
    QCOMPARE(f.endCalls, 0);
}

int main(int argc, char *argv[])
{
    // Must come before QApplication, whose constructor loads the platform plugin. QTEST_MAIN would
    // create the application itself and leave no place for this call.
    chosenPlatform = platform::preferX11Platform();
    QApplication app(argc, argv);
    TestWayland test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wayland.moc"
