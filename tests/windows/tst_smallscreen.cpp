// A client area smaller than a board: the board scrolls, so that every card
// and button can be brought into view; where the board fits, nothing scrolls.
// Scrolled to its end on a real small screen (an X server of that size with
// a window manager, run for the row with this program again as a child on
// it), the Hard board shows its Start and Exit buttons whole.

#include "testsupport/fixture.h"
#include "testsupport/levelrows.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextStream>

#include <cstdio>
#include <memory>

using game::Level;

namespace {

// Whether `control` lies wholly inside the visible part of the frame's
// client area.
bool inView(QWidget *control)
{
    QWidget *visible = MDIForm1().mdiArea()->viewport();
    const QRect shown(control->mapTo(visible, QPoint(0, 0)), control->size());
    QRect open = visible->rect();
    for (QWidget *w = control->parentWidget(); w != visible; w = w->parentWidget())
        open &= QRect(w->mapTo(visible, QPoint(0, 0)), w->size());
    return open.contains(shown);
}

// What scrolls the board: the nearest scroll area around it that may show
// scroll bars.
QAbstractScrollArea *scroller(BoardWindow &board)
{
    for (QWidget *w = board.window()->parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        if (area && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            return area;
    }
    qFatal("nothing scrolls the board");
}

// The controls a player must be able to reach on a board.
QList<QWidget *> reachable(BoardWindow &board)
{
    QList<QWidget *> controls{board.cmdNew(), board.cmdExit()};
    for (std::int16_t c = 0; c < game::levelInfo(board.level()).cards; ++c)
        controls.append(board.imgHidden(c));
    return controls;
}

// The places a scroll bar can be moved to, half a page apart, both ends included.
QList<int> stops(const QScrollBar *bar)
{
    QList<int> values;
    for (int v = bar->minimum(); v < bar->maximum(); v += qMax(1, bar->pageStep() / 2))
        values.append(v);
    values.append(bar->maximum());
    return values;
}

constexpr char childVariable[] = "QUILLMERE_SMALLSCREEN_CHILD";

// The child: opens the Hard board on the screen it is given, scrolls both
// bars to their ends as the scroll bars' End does, and reports, for each
// button, "whole NAME yes|no" with where it is, the part of the frame's
// client area that shows and the screen.
int runChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    {
        WindowFixture f;
        BoardWindow &board = openBoard(Level::Hard);
        QMainWindow *frame = MDIForm1().frame();
        // Maximised by the window manager, then laid out at that size.
        if (!QTest::qWaitFor([frame] { return frame->isMaximized() && frame->isActiveWindow(); }, 10000))
            return 2;
        QTest::qWait(500);
        QAbstractScrollArea *area = scroller(board);
        area->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        area->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        QTest::qWait(300);
        const QRect screen = frame->screen()->geometry();
        QWidget *visible = area->viewport();
        const QRect shown(visible->mapToGlobal(QPoint(0, 0)), visible->size());
        for (QPushButton *button : {board.cmdNew(), board.cmdExit()}) {
            const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
            const bool whole = inView(button) && screen.contains(at);
            out << "whole " << button->objectName() << (whole ? " yes" : " no") << QStringLiteral(
                       " at %1,%2 %3x%4; client area shows %5,%6 %7x%8; screen %9x%10 (device pixel ratio %11)")
                       .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
                       .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
                       .arg(screen.width()).arg(screen.height()).arg(frame->devicePixelRatioF())
                << '\n';
        }
        out.flush();
        // What a player sees, for a person to look at.
        const QString shots = qEnvironmentVariable("QUILLMERE_SMALLSCREEN_SHOTS");
        if (!shots.isEmpty())
            QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                         shots + QLatin1Char('/') + qEnvironmentVariable("QUILLMERE_SMALLSCREEN_ROW") + QStringLiteral(".png")});
    }
    return 0;
}

// An X server of its own of `size` (the number taken chosen by the server)
// with openbox managing it; both end with the object.
class SmallDisplay
{
public:
    explicit SmallDisplay(const QString &size)
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), size + QStringLiteral("x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start();
        QByteArray number;
        while (!number.endsWith('\n') && m_server.waitForReadyRead(30000))
            number += m_server.readAllStandardOutput();
        if (number.trimmed().isEmpty())
            return;
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        m_manager.setProcessEnvironment(env);
        m_manager.setStandardOutputFile(QProcess::nullDevice());
        m_manager.setStandardErrorFile(QProcess::nullDevice());
        m_manager.start(QStringLiteral("openbox"), {});
        // The manager has taken the screen once it names itself on the root window.
        for (int tries = 0; tries < 100; ++tries) {
            QProcess check;
            check.setProcessEnvironment(env);
            check.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            check.waitForFinished();
            if (check.readAllStandardOutput().contains("window id")) {
                m_managed = true;
                break;
            }
            QTest::qWait(100);
        }
    }
    ~SmallDisplay()
    {
        for (QProcess *p : {&m_manager, &m_server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished();
                }
            }
        }
    }
    QString display() const { return m_managed ? m_display : QString(); }

private:
    QProcess m_server;
    QProcess m_manager;
    QString m_display;
    bool m_managed = false;
};

} // namespace

class TestSmallScreen : public QObject
{
    Q_OBJECT

private slots:
    void everyControlCanBeScrolledTo_data() { addLevelRows(); }

    // The offscreen screen (800 x 800) is smaller than every board.
    void everyControlCanBeScrolledTo()
    {
        QFETCH(Level, level);
        WindowFixture f;
        BoardWindow &board = openBoard(level);
        QAbstractScrollArea *area = scroller(board);
        QScrollBar *across = area->horizontalScrollBar();
        QScrollBar *down = area->verticalScrollBar();

        QVERIFY(across->isVisible());
        QVERIFY(down->isVisible());
        for (QWidget *control : reachable(board)) {
            bool seen = false;
            for (int x : stops(across)) {
                for (int y : stops(down)) {
                    across->setValue(x);
                    down->setValue(y);
                    seen = seen || inView(control);
                }
            }
            QVERIFY2(seen, qPrintable(QStringLiteral("%1 at %2,%3 %4x%5; sub-window %6x%7, viewport %8x%9").arg(control->objectName()).arg(control->x()).arg(control->y()).arg(control->width()).arg(control->height()).arg(board.window()->width()).arg(board.window()->height()).arg(area->viewport()->width()).arg(area->viewport()->height())));
        }
    }

    void scrolledToItsEndTheBoardShowsWhole_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("scale");
        QTest::newRow("1024x600") << "1024x600" << "1";
        QTest::newRow("800x600") << "800x600" << "1";
        QTest::newRow("1366x768 at 1.25") << "1366x768" << "1.25";
        QTest::newRow("1024x600 at 1.25") << "1024x600" << "1.25";
    }

    // The Hard board, larger than each of these screens, scrolled to the
    // end of both bars: Start and Exit lie whole in the part of the client
    // area that shows, and on the screen.
    void scrolledToItsEndTheBoardShowsWhole()
    {
        QFETCH(QString, screen);
        QFETCH(QString, scale);
        SmallDisplay display(screen);
        QVERIFY2(!display.display().isEmpty(), "no X server with a window manager (Xvfb, openbox, xprop)");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(childVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("DISPLAY"), display.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        env.insert(QStringLiteral("QUILLMERE_SMALLSCREEN_ROW"), QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        // No bus of its own launched through the X server.
        if (!env.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        for (const char *name : {"QT_QPA_PLATFORMTHEME", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR"})
            env.remove(QLatin1String(name));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList report;
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("whole "))) {
                report.append(line);
                qInfo().noquote() << line;
            }
        }
        QCOMPARE(report.size(), 2);
        for (const QString &line : std::as_const(report))
            QVERIFY2(line.startsWith(QLatin1String("whole cmdNew yes")) || line.startsWith(QLatin1String("whole cmdExit yes")),
                     qPrintable(line));
    }

    void aBoardThatFitsDoesNotScroll_data() { addLevelRows(); }

    // A frame larger than the screen stands for a large screen: the board
    // fills the client area, as it always did, and shows no scroll bar.
    void aBoardThatFitsDoesNotScroll()
    {
        QFETCH(Level, level);
        WindowFixture f;
        BoardWindow &board = openBoard(level);
        QMainWindow *frame = MDIForm1().frame();
        frame->showNormal();
        frame->resize(1600, 1200);
        QTRY_COMPARE(MDIForm1().mdiArea()->viewport()->size(), MDIForm1().mdiArea()->size());
        QAbstractScrollArea *area = scroller(board);
        QTRY_COMPARE(board.window()->size(), MDIForm1().mdiArea()->size());
        QCOMPARE(board.surface()->size(), board.window()->size());
        QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());
        QTRY_VERIFY(!area->verticalScrollBar()->isVisible());
        QCOMPARE(board.surface()->mapTo(frame, QPoint(0, 0)), MDIForm1().mdiArea()->mapTo(frame, QPoint(0, 0)));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childVariable))
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestSmallScreen test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_smallscreen.moc"
