// Tens of thousands of random player actions on the real windows, checking
// the game's invariants after every one. A failure prints the seed, the
// number of actions and the last actions that led to it.
//
// QUILLMERE_MONKEY_SEED and QUILLMERE_MONKEY_ACTIONS choose another run than
// the default one; the sanitizer build runs several long ones.

#include "platform/forms/form.h"
#include "testsupport/fixture.h"
#include "windows/aboutdialog.h"
#include "windows/pictures.h"
#include "windows/windialog.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <map>
#include <random>

using game::Level;

namespace {

constexpr std::uint32_t defaultSeed = 20261218;
constexpr int defaultActions = 20000;

// A whole number from the environment, or `fallback` when it is not set.
bool numberFromEnvironment(const char *name, quint64 fallback, quint64 &value)
{
    if (!qEnvironmentVariableIsSet(name)) {
        value = fallback;
        return true;
    }
    bool ok = false;
    value = qEnvironmentVariable(name).toULongLong(&ok);
    return ok;
}

const char *const menuCommands[] = {"l1", "l2", "l3", "n1", "dd", "b", "r", "y", "g", "bl", "a"};

QString boardName(const BoardWindow &board)
{
    return QLatin1String(board.design().formName);
}

} // namespace

class TestMonkey : public QObject
{
    Q_OBJECT

private slots:
    void randomPlayKeepsEveryInvariant();

private:
    bool act(std::mt19937 &random, QString &what);
    QString checkInvariants();
    QString checkBoard(BoardWindow &board);

    // Whether each board's clock should run: from Start until the board is
    // cleared (Stop leaves it running); off on a board loaded anew.
    std::map<BoardWindow *, bool> m_clockShouldRun;
};

bool TestMonkey::act(std::mt19937 &random, QString &what)
{
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };
    std::vector<BoardWindow *> open;
    for (BoardWindow *board : WindowFixture::boards())
        if (board->isLoaded())
            open.push_back(board);

    const int kind = pick(100);
    if (kind < 60 && !open.empty()) {
        BoardWindow &board = *open[static_cast<std::size_t>(pick(static_cast<int>(open.size())))];
        const std::int16_t cards = game::levelInfo(board.level()).cards;
        auto card = static_cast<std::int16_t>(pick(cards));
        // Half the time the monkey remembers well and completes the pair, so
        // that boards get cleared too.
        const game::BoardState &s = board.state();
        if (s.pickState == 2 && pick(2) == 0 && s.cardFace[s.firstPick] != -1) {
            for (std::int16_t c = 0; c < cards; ++c)
                if (c != s.firstPick && s.cardFace[c] == s.cardFace[s.firstPick])
                    card = c;
        }
        what = QStringLiteral("click card %1 on %2").arg(card).arg(boardName(board));
        QTest::mouseClick(board.imgHidden(card), Qt::LeftButton);
    } else if (kind < 70 && !open.empty()) {
        BoardWindow &board = *open[static_cast<std::size_t>(pick(static_cast<int>(open.size())))];
        what = QStringLiteral("Start on %1").arg(boardName(board));
        QTest::mouseClick(board.cmdNew(), Qt::LeftButton);
    } else if (kind < 72 && !open.empty()) {
        BoardWindow &board = *open[static_cast<std::size_t>(pick(static_cast<int>(open.size())))];
        what = QStringLiteral("%1 on %2").arg(board.cmdExit()->text(), boardName(board));
        QTest::mouseClick(board.cmdExit(), Qt::LeftButton);
    } else if (kind < 84 && !open.empty()) {
        BoardWindow &board = *open[static_cast<std::size_t>(pick(static_cast<int>(open.size())))];
        // Ticks only come while the clock runs.
        if (!board.Timer1()->isActive())
            return false;
        what = QStringLiteral("clock tick on %1").arg(boardName(board));
        board.Timer1_Timer();
    } else if (kind < 95) {
        const char *name = menuCommands[pick(static_cast<int>(std::size(menuCommands)))];
        what = QStringLiteral("menu %1").arg(QLatin1String(name));
        MDIForm1().menuItem(name)->trigger();
    } else if (kind < 97) {
        what = QStringLiteral("banner click");
        QTest::mouseClick(MDIForm1().Picture1(), Qt::LeftButton);
    } else if (kind < 99) {
        if (!Form1().isLoaded())
            return false;
        what = QStringLiteral("Play Another Game");
        QTest::mouseClick(Form1().Command2(), Qt::LeftButton);
    } else {
        if (!Form4().isLoaded())
            return false;
        what = QStringLiteral("About OK");
        QTest::mouseClick(Form4().Command1(), Qt::LeftButton);
    }
    return true;
}

QString TestMonkey::checkBoard(BoardWindow &board)
{
    const auto info = game::levelInfo(board.level());
    const game::BoardState &s = board.state();
    const bool running = !board.cmdNew()->isEnabled();
    const QString name = boardName(board);
    if (running != (board.cmdExit()->text() == QLatin1String("&Stop")))
        return name + QStringLiteral(": Start disabled and the Stop caption disagree");
    // A board opened anew shows its design state until the next Start; its
    // record may still hold an old game's values.
    if (board.imgHidden(0)->picture().isNull()) {
        for (std::int16_t c = 0; c < info.cards; ++c)
            if (!board.imgHidden(c)->picture().isNull())
                return name + QStringLiteral(": card %1 has a picture before any deal").arg(c);
        if (running || board.lblGuesses()->text() != QLatin1String("0"))
            return name + QStringLiteral(": an undealt board is not in its opening state");
        return {};
    }
    if (board.lblGuesses()->text() != QString::number(s.guessCount))
        return name + QStringLiteral(": guess label %1, count %2").arg(board.lblGuesses()->text()).arg(s.guessCount);
    if (running) {
        if (s.pickState != 1 && s.pickState != 2)
            return name + QStringLiteral(": pickState %1").arg(s.pickState);
        // A game with no pairs left has been won and must have ended.
        if (s.pairsLeft <= 0 || s.pairsLeft > info.pairs)
            return name + QStringLiteral(": pairsLeft %1 while the game runs").arg(s.pairsLeft);
        std::map<int, int> count;
        for (std::int16_t c = 0; c < info.cards; ++c)
            ++count[s.cardFace[c]];
        if (count[-1] != 2 * (info.pairs - s.pairsLeft))
            return name + QStringLiteral(": %1 matched cards for %2 pairs left").arg(count[-1]).arg(s.pairsLeft);
        for (const auto &[face, n] : count)
            if (face != -1 && (face < 0 || face >= info.pairs || n != 2))
                return name + QStringLiteral(": face %1 lies on %2 cards").arg(face).arg(n);
    }
    if (board.Timer1()->isActive() != m_clockShouldRun[&board])
        return name + (m_clockShouldRun[&board] ? QStringLiteral(": the clock stands still") : QStringLiteral(": the clock runs"));
    const qint64 back = board.imgBack()->picture().cacheKey();
    for (std::int16_t c = 0; c < info.cards; ++c) {
        const QPixmap shown = board.imgHidden(c)->picture();
        const bool faceUp = !shown.isNull() && shown.cacheKey() != back;
        const bool pending = s.pickState == 2 && c == s.firstPick;
        if (faceUp && s.cardFace[c] != -1 && !pending)
            return name + QStringLiteral(": card %1 is face up but neither matched nor the first pick").arg(c);
        if (running && !faceUp && (s.cardFace[c] == -1 || pending))
            return name + QStringLiteral(": card %1 should be face up").arg(c);
        if (faceUp && s.cardFace[c] != -1
            && shown.cacheKey() != board.imgChoice(s.cardFace[c])->picture().cacheKey())
            return name + QStringLiteral(": card %1 shows another face than its own").arg(c);
    }
    return {};
}

QString TestMonkey::checkInvariants()
{
    if (!MDIForm1().isLoaded())
        return QStringLiteral("the main window went away");
    int checked = 0;
    for (const char *level : {"l1", "l2", "l3"})
        checked += MDIForm1().menuItem(level)->isChecked() ? 1 : 0;
    if (checked != 1)
        return QStringLiteral("%1 levels checked").arg(checked);
    // Once the event loop has run, nothing a pause kept still waits.
    if (platform::InputHold::keeping())
        return QStringLiteral("what a pause kept still waits after the event loop ran");
    for (BoardWindow *board : WindowFixture::boards()) {
        if (!board->isLoaded())
            continue;
        const QString fault = checkBoard(*board);
        if (!fault.isEmpty())
            return fault;
    }
    return {};
}

void TestMonkey::randomPlayKeepsEveryInvariant()
{
    quint64 seed = 0;
    quint64 actions = 0;
    QVERIFY2(numberFromEnvironment("QUILLMERE_MONKEY_SEED", defaultSeed, seed) && seed <= 0xFFFFFFFFu,
             "QUILLMERE_MONKEY_SEED is no 32-bit whole number");
    QVERIFY2(numberFromEnvironment("QUILLMERE_MONKEY_ACTIONS", defaultActions, actions) && actions <= 100000000,
             "QUILLMERE_MONKEY_ACTIONS is no whole number up to 100 000 000");
    WindowFixture f;
    // The program's own pause, a thousandth of its length: a millisecond per miss.
    game::setPauseScale(0.001f);
    MDIForm1().show();
    std::mt19937 random(static_cast<std::uint32_t>(seed));
    std::deque<QString> trail;
    int wins = 0;
    auto fail = [&](quint64 step, const QString &fault) {
        QStringList lines;
        for (const QString &t : trail)
            lines << t;
        QFAIL(qPrintable(QStringLiteral("seed %1 (QUILLMERE_MONKEY_SEED), %2 actions (QUILLMERE_MONKEY_ACTIONS), "
                                        "action %3: %4\nlast actions:\n  %5")
                             .arg(seed)
                             .arg(actions)
                             .arg(step)
                             .arg(fault, lines.join(QStringLiteral("\n  ")))));
    };
    for (quint64 step = 0; step < actions; ++step) {
        std::map<BoardWindow *, bool> wasLoaded;
        std::map<BoardWindow *, bool> wasRunning;
        std::map<BoardWindow *, bool> couldStart;
        for (BoardWindow *board : WindowFixture::boards()) {
            wasLoaded[board] = board->isLoaded();
            wasRunning[board] = board->isLoaded() && !board->cmdNew()->isEnabled();
            couldStart[board] = board->isLoaded() && board->cmdNew()->isEnabled();
        }
        QString what;
        if (!act(random, what))
            continue;
        // The event loop runs between two of a player's actions: what the
        // program posted for itself is done before the next one, among it
        // the running of what a pause kept (a clock tick that fell due in
        // it). Without this, everything after such a tick was kept unrun.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        trail.push_back(what);
        if (trail.size() > 40)
            trail.pop_front();
        for (BoardWindow *board : WindowFixture::boards()) {
            bool &clock = m_clockShouldRun[board];
            if (!board->isLoaded() || !wasLoaded[board]) {
                clock = false; // gone, or loaded anew in its design state
                continue;
            }
            if (couldStart[board] && what == QStringLiteral("Start on %1").arg(boardName(*board)))
                clock = true;
            if (wasRunning[board] && board->state().pairsLeft == 0) {
                // This action cleared the board.
                ++wins;
                clock = false;
                if (!board->cmdNew()->isEnabled())
                    fail(step, boardName(*board) + QStringLiteral(": cleared, but Start is not enabled"));
                if (!Form1().isLoaded() || !Form1().window()->isVisible())
                    fail(step, boardName(*board) + QStringLiteral(": cleared, but no win dialog shows"));
            }
        }
        if (QTest::currentTestFailed())
            return;
        const QString fault = checkInvariants();
        if (!fault.isEmpty())
            fail(step, fault);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(f.endCalls, 0);
    // The run must reach the end of games, not only their openings.
    QVERIFY2(wins >= 5, qPrintable(QStringLiteral("seed %1: only %2 boards cleared").arg(seed).arg(wins)));
    qInfo("seed %llu, %llu actions, %d boards cleared", seed, actions, wins);
}

QTEST_MAIN(TestMonkey)
#include "tst_monkey.moc"
