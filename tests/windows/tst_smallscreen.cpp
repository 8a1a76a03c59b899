// A client area smaller than a board: the board scrolls, so that every card
// and button can be brought into view; where the board fits, nothing scrolls.

#include "testsupport/fixture.h"
#include "testsupport/levelrows.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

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

QTEST_MAIN(TestSmallScreen)
#include "tst_smallscreen.moc"
