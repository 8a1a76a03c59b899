// bench_app MODE [COUNT]
//
// In-process measurements over the program's real windows, set up as
// main.cpp sets them up (style, palette, font, the PulseAudio back end).
// Every result is one line "RESULT {json}" on standard output.
//
//   cards [N]     click -> card face painted, for a first pick, a match and a
//                 miss, on each level, at least N clicks per case (1000);
//                 and the same click -> repaint on a bare 654x124 window.
//   xcards [N]    (on X) a player's click end to end: an XTEST press and
//                 release on the real X server -> the first DAMAGE reports
//                 on the window that together cover the card, for the same
//                 cases, and for the bare window; with how much was flushed.
//                 The first pick right after Start is a case of its own,
//                 with the bare window clicked at the same moment as floor.
//   newgame [N]   MDIForm1().n1_Click() -> the board and all its cards
//                 painted, N times per level (100) plus the first time; and
//                 a bare 654x124 child widget shown -> painted.
//   pausecpu [N]  CPU time of the process over a click that misses, with the
//                 real one-second pause, N times per level (7); and over a
//                 plain one-second sleep of the GUI thread.
//   geometry      (on X) where the session driver has to click: the Options
//                 menu, each board's Start and cards, Play Another Game; and
//                 the first deal of each level for a fresh program.
//   count         a Hard game played through BoardWindow, bracketed with
//                 callgrind's instrumentation switches (no sound back end,
//                 the clock stopped so that no tick depends on the time).
//
// A paint is timed when the widget's paint event has been handled: a probe
// filters the paint event, lets the widget handle it and notes the time.

#include "game/pause.h"
#include "game/turns.h"
#include "platform/forms/imagecontrol.h"
#include "platform/forms/look.h"
#include "platform/forms/testaccess.h"
#include "platform/sound/pulsesoundbackend.h"
#include "platform/sound/soundservice.h"
#include "windows/boardwindow.h"
#include "windows/mainframe.h"
#include "windows/program.h"
#include "windows/windialog.h"

#include <QApplication>
#include <QImageReader>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <valgrind/callgrind.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using Clock = std::chrono::steady_clock;
using game::Level;
using platform::ImageControl;

namespace {

using game::levels;

const char *levelName(Level level) { return game::levelInfo(level).name; }

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench_app: %s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// Notes when each watched widget has finished handling a paint event.
class PaintProbe : public QObject
{
public:
    std::unordered_map<const QObject *, Clock::time_point> painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        watched->event(event);
        painted[watched] = Clock::now();
        return true;
    }
};

// Pause between the actions of a run, in milliseconds, with the event loop
// running: the time a player leaves between two clicks (BENCH_GAP_MS, 0 by
// default). On X it lets the previous picture reach the server first.
int gapMilliseconds()
{
    static const int gap = qEnvironmentVariableIntValue("BENCH_GAP_MS");
    return gap;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    if (gapMilliseconds() > 0)
        QTest::qWait(gapMilliseconds());
}

// Runs the event loop until `done` holds; a bench that hangs is a failure.
template<class Done> void waitFor(Done done, const char *what)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > deadline)
            fail(std::string("timed out waiting for ") + what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}

struct Stats
{
    std::size_t n = 0;
    double median = 0, p99 = 0, max = 0, min = 0;
};

// Nearest-rank percentiles.
Stats statsOf(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const auto rank = [&](double p) {
        const auto r = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
        return v[std::clamp<std::size_t>(r, 1, v.size()) - 1];
    };
    s.n = v.size();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    s.p99 = rank(0.99);
    s.max = v.back();
    s.min = v.front();
    return s;
}

std::string platformName() { return QGuiApplication::platformName().toStdString(); }

void printStats(const char *bench, const char *level, const char *what, const Stats &s)
{
    std::printf("RESULT {\"bench\":\"%s\",\"platform\":\"%s\",\"level\":\"%s\",\"case\":\"%s\",\"n\":%zu,"
                "\"median_us\":%.3f,\"p99_us\":%.3f,\"max_us\":%.3f,\"min_us\":%.3f}\n",
                bench, platformName().c_str(), level, what, s.n, s.median, s.p99, s.max, s.min);
    std::fflush(stdout);
}

// The reference: a bare window of the splash's size that repaints on a click.
class BareWindow : public QWidget
{
public:
    BareWindow() { setFixedSize(654, 124); }

protected:
    void mouseReleaseEvent(QMouseEvent *) override { repaint(); }
};

void showMainFrame()
{
    MDIForm1().show();
    if (!QTest::qWaitForWindowExposed(MDIForm1().frame()))
        fail("the main window was never exposed");
    settle();
}

BoardWindow &openBoard(Level level)
{
    BoardWindow &board = boardWindow(level);
    board.show();
    settle();
    return board;
}

// Both cards of each face of a dealt board, faces in the order they first appear.
std::vector<std::pair<std::int16_t, std::int16_t>> pairsInOrder(const game::BoardState &state, Level level)
{
    const auto info = game::levelInfo(level);
    std::map<int, std::size_t> slot;
    std::vector<std::pair<std::int16_t, std::int16_t>> pairs;
    for (std::int16_t c = 0; c < info.cards; ++c) {
        const int face = state.cardFace[c];
        const auto it = slot.find(face);
        if (it == slot.end()) {
            slot[face] = pairs.size();
            pairs.push_back({c, -1});
        } else {
            pairs[it->second].second = c;
        }
    }
    return pairs;
}

qint64 faceKeyOf(BoardWindow &board, std::int16_t card)
{
    return board.imgChoice(board.state().cardFace[card])->picture().cacheKey();
}

// Deals and plays games out on `board` until each case has at least
// `wanted` clicks: for each pair its first pick, a miss on the first card of
// the next pair, the first pick again, then the match. `click(card, into)`
// makes one click and adds its figure to `into`; `afterStart` runs right
// after each Start, `afterGame` after each game is cleared.
template<class Figures, class Click, class AfterGame = void (*)(), class AfterStart = void (*)()>
void playOutCases(BoardWindow &board, Level level, std::size_t wanted, Figures &first, Figures &match,
                  Figures &miss, Click click, AfterGame afterGame = [] {}, AfterStart afterStart = [] {})
{
    while (first.size() < wanted || match.size() < wanted || miss.size() < wanted) {
        QTest::mouseClick(board.cmdNew(), Qt::LeftButton);
        settle();
        afterStart();
        const auto pairs = pairsInOrder(board.state(), level);
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const auto [a, b] = pairs[k];
            click(a, first);
            if (k + 1 < pairs.size()) {
                click(pairs[k + 1].first, miss);
                click(a, first);
            }
            click(b, match);
        }
        if (board.state().pairsLeft != 0)
            fail("a game was not cleared");
        afterGame();
    }
}

// ---- cards ---------------------------------------------------------------

// Click on `card` and time until its paint event has been handled.
double timedClick(PaintProbe &probe, QWidget *widget)
{
    probe.painted.erase(widget);
    const auto start = Clock::now();
    QTest::mouseClick(widget, Qt::LeftButton);
    waitFor([&] { return probe.painted.count(widget) != 0; },
            ("a card to paint (" + widget->objectName().toStdString() + ")").c_str());
    return microseconds(probe.painted[widget] - start);
}

void benchCards(std::size_t wanted)
{
    showMainFrame();
    PaintProbe probe;
    for (Level level : levels) {
        BoardWindow &board = openBoard(level);
        game::setPauseScale(0.0f); // no pause: a miss is timed to its second repaint
        const std::int16_t cards = game::levelInfo(level).cards;
        for (std::int16_t c = 0; c < cards; ++c)
            board.imgHidden(c)->installEventFilter(&probe);

        std::vector<double> first, match, miss;
        playOutCases(board, level, wanted, first, match, miss, [&](std::int16_t card, auto &into) {
            // The face a card must show, read before the click: a matched
            // card's face id is -1 afterwards. Checked right after the click:
            // a miss has set both cards back to the card back by then, but
            // only asked for a later paint, so what was painted is the face.
            const qint64 face = faceKeyOf(board, card);
            into.push_back(timedClick(probe, board.imgHidden(card)));
            if (platform::TestAccess::paintedPictureKey(*board.imgHidden(card)) != face)
                fail("a card painted something other than its face");
            settle();
            if (&into == &miss && platform::TestAccess::paintedPictureKey(*board.imgHidden(card)) == face)
                fail("a missed pair was not turned back");
        });
        printStats("cards", levelName(level), "first", statsOf(first));
        printStats("cards", levelName(level), "match", statsOf(match));
        printStats("cards", levelName(level), "miss", statsOf(miss));
        for (std::int16_t c = 0; c < cards; ++c)
            board.imgHidden(c)->removeEventFilter(&probe);
    }

    BareWindow bare;
    bare.show();
    if (!QTest::qWaitForWindowExposed(&bare))
        fail("the bare window was never exposed");
    settle();
    bare.installEventFilter(&probe);
    std::vector<double> plain;
    while (plain.size() < wanted) {
        plain.push_back(timedClick(probe, &bare));
        settle();
    }
    printStats("cards", "-", "bare", statsOf(plain));
}

// ---- xcards --------------------------------------------------------------

// Clicks through the X server from a thread of its own, on a connection of
// its own, as a player's mouse would, and watches the window's DAMAGE
// reports until the drawing that followed covers the target rectangle.
class XClicker
{
public:
    struct Result
    {
        double us = 0;          // press sent -> damage covering the target
        double flushedArea = 0; // area damaged until then / target area
    };

    XClicker()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c))
            fail("xcards: cannot connect to the X server");
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_c, &xcb_damage_id);
        if (!damage || !damage->present)
            fail("xcards: no DAMAGE extension");
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        std::free(xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_thread = std::thread([this] { run(); });
    }

    ~XClicker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
        xcb_disconnect(m_c);
    }

    // Clicks at `at` (root coordinates) and times until damage on `window`
    // covers `target` (window coordinates). The GUI thread runs its event
    // loop meanwhile, so that the program handles the click.
    Result click(xcb_window_t window, QPoint at, QRect target)
    {
        {
            std::lock_guard lock(m_mutex);
            m_window = window;
            m_at = at;
            m_target = target;
            m_pending = true;
        }
        m_wake.notify_all();
        waitFor([this] { return m_doneFlag.load(); }, "the clicked card's damage");
        m_doneFlag = false;
        std::lock_guard lock(m_mutex);
        if (m_failed)
            fail(m_failure);
        return m_result;
    }

private:
    void run()
    {
        std::map<xcb_window_t, xcb_damage_damage_t> damages;
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_pending || m_quit; });
            if (m_quit)
                return;
            m_pending = false;
            const xcb_window_t window = m_window;
            const QPoint at = m_at;
            const QRect target = m_target;
            lock.unlock();

            if (!damages.count(window)) {
                const xcb_damage_damage_t d = xcb_generate_id(m_c);
                xcb_damage_create(m_c, d, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                damages[window] = d;
            }
            // The pointer goes there first, and whatever that brings settles.
            xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, static_cast<int16_t>(at.x()),
                                static_cast<int16_t>(at.y()), 0);
            std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            drain();

            const auto start = Clock::now();
            xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_flush(m_c);
            QRegion damaged;
            Result result;
            bool ok = false;
            std::string failure;
            const auto deadline = start + std::chrono::seconds(5);
            while (!ok) {
                xcb_generic_event_t *event = xcb_poll_for_event(m_c);
                if (!event) {
                    if (Clock::now() > deadline) {
                        failure = "xcards: no damage covering the target within 5 s";
                        break;
                    }
                    pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
                    ::poll(&fd, 1, 50);
                    continue;
                }
                if ((event->response_type & 0x7f) == m_damageEvent) {
                    const auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                    if (notify->drawable == window) {
                        damaged += QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
                        if ((QRegion(target) - damaged).isEmpty()) {
                            result.us = microseconds(Clock::now() - start);
                            double area = 0;
                            for (const QRect &r : damaged)
                                area += static_cast<double>(r.width()) * r.height();
                            result.flushedArea = area / (static_cast<double>(target.width()) * target.height());
                            ok = true;
                        }
                    }
                }
                std::free(event);
            }
            lock.lock();
            m_result = result;
            m_failed = !ok;
            m_failure = failure;
            lock.unlock();
            m_doneFlag = true;
        }
    }

    // Reads and drops every event waiting: damage from earlier drawing.
    void drain()
    {
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c))
            std::free(event);
    }

    xcb_connection_t *m_c = nullptr;
    uint8_t m_damageEvent = 0;
    xcb_window_t m_root = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false, m_quit = false, m_failed = false;
    std::atomic<bool> m_doneFlag{false};
    xcb_window_t m_window = 0;
    QPoint m_at;
    QRect m_target;
    Result m_result;
    std::string m_failure;
};

// The picture each watched image control drew, paint by paint.
class PaintedKeys : public QObject
{
public:
    std::unordered_map<const QObject *, std::vector<qint64>> keys;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        watched->event(event);
        keys[watched].push_back(platform::TestAccess::paintedPictureKey(*static_cast<ImageControl *>(watched)));
        return true;
    }
};

// What the clicker needs to click on `widget` and see it drawn.
XClicker::Result xClick(XClicker &clicker, QWidget *widget)
{
    QWidget *top = widget->window();
    const qreal ratio = top->devicePixelRatioF();
    const QRect target(widget->mapTo(top, QPoint(0, 0)) * ratio, widget->size() * ratio);
    const QPoint at = widget->mapToGlobal(widget->rect().center()) * ratio;
    return clicker.click(static_cast<xcb_window_t>(top->winId()), at, target);
}

// With `everyFigure`, each click's time too, so that a case with few clicks
// per run can be pooled over the runs.
void printXStats(const char *level, const char *what, const std::vector<XClicker::Result> &results,
                 bool everyFigure = false)
{
    std::vector<double> times, areas;
    for (const auto &r : results) {
        times.push_back(r.us);
        areas.push_back(r.flushedArea);
    }
    const Stats t = statsOf(times), a = statsOf(areas);
    std::string all;
    for (double us : everyFigure ? times : std::vector<double>{})
        all += (all.empty() ? "" : ",") + std::to_string(std::lround(us));
    std::printf("RESULT {\"bench\":\"xcards\",\"platform\":\"%s\",\"level\":\"%s\",\"case\":\"%s\",\"n\":%zu,"
                "\"median_us\":%.3f,\"p99_us\":%.3f,\"max_us\":%.3f,\"min_us\":%.3f,"
                "\"flushed_area_median\":%.3f,\"flushed_area_max\":%.3f%s%s%s}\n",
                platformName().c_str(), level, what, t.n, t.median, t.p99, t.max, t.min, a.median, a.max,
                everyFigure ? ",\"us\":[" : "", everyFigure ? all.c_str() : "", everyFigure ? "]" : "");
    std::fflush(stdout);
}

void benchXCards(std::size_t wanted)
{
    if (platformName() != "xcb")
        fail("xcards needs the X server");
    showMainFrame();
    QTest::qWait(1000); // let the window manager place and maximise it
    // The bare window stays in front, below the boards' cards and buttons,
    // and never takes the focus, so that its clicks can be interleaved with
    // the cards' and both meet the same load of the machine.
    BareWindow bare;
    bare.setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    bare.move(600, 850);
    bare.show();
    if (!QTest::qWaitForWindowExposed(&bare))
        fail("the bare window was never exposed");
    QTest::qWait(500);
    std::vector<XClicker::Result> plain;
    std::size_t clicks = 0;

    XClicker clicker;
    for (Level level : levels) {
        BoardWindow &board = openBoard(level);
        game::setPauseScale(0.0f); // no pause: a miss is timed to its second repaint
        QTest::qWait(300);
        std::vector<XClicker::Result> first, match, miss;
        // The bare window's clicks among this level's: the same mix of
        // moments in a game as the cards' (a short game has more of them
        // close to its Start).
        std::vector<XClicker::Result> plainHere;
        // Right after Start the X server is still busy with the board's
        // repaint and the window manager's work on the last game's dialog:
        // the first pick then is a case of its own, against the bare window
        // clicked at the same moment, taking turns game by game.
        std::vector<XClicker::Result> firstAfterStart, plainAfterStart;
        bool cardRightAfterStart = false;
        std::size_t games = 0;
        // What each card painted: the event loop runs on while the damage
        // travels, so a missed pair may have been turned back by then.
        PaintedKeys painted;
        for (std::int16_t c = 0; c < game::levelInfo(level).cards; ++c)
            board.imgHidden(c)->installEventFilter(&painted);
        const auto click = [&](std::int16_t card, std::vector<XClicker::Result> &into) {
            const qint64 face = faceKeyOf(board, card);
            ImageControl *control = board.imgHidden(card);
            painted.keys.erase(control);
            auto &figures = &into == &first && cardRightAfterStart ? firstAfterStart : into;
            cardRightAfterStart = false;
            figures.push_back(xClick(clicker, control));
            const auto &keys = painted.keys[control];
            if (keys.empty() || keys.front() != face)
                fail("a card painted something other than its face");
            settle();
            if (++clicks % 3 == 0) { // a bare window's click after every third card's
                plain.push_back(xClick(clicker, &bare));
                plainHere.push_back(plain.back());
                settle();
            }
        };
        const auto afterGame = [] {
            if (Form1().isLoaded())
                Form1().unload(); // the win dialog would be in the way of the next game's clicks
            settle();
        };
        const auto afterStart = [&] {
            cardRightAfterStart = ++games % 2 == 1;
            if (!cardRightAfterStart) {
                plainAfterStart.push_back(xClick(clicker, &bare));
                settle();
            }
        };
        playOutCases(board, level, wanted, first, match, miss, click, afterGame, afterStart);
        // A game gives one such moment: more of them by stopping and starting again.
        while (firstAfterStart.size() < wanted / 2 || plainAfterStart.size() < wanted / 2) {
            if (!board.cmdNew()->isEnabled()) { // a game is running: Stop
                QTest::mouseClick(board.cmdExit(), Qt::LeftButton);
                settle();
            }
            QTest::mouseClick(board.cmdNew(), Qt::LeftButton);
            settle();
            afterStart();
            if (cardRightAfterStart)
                click(pairsInOrder(board.state(), level).front().first, first);
        }
        printXStats(levelName(level), "start", firstAfterStart, true);
        printXStats(levelName(level), "bare-start", plainAfterStart, true);
        printXStats(levelName(level), "bare", plainHere);
        printXStats(levelName(level), "first", first);
        printXStats(levelName(level), "match", match);
        printXStats(levelName(level), "miss", miss);
    }

    printXStats("-", "bare", plain);
}

// ---- newgame -------------------------------------------------------------

void benchNewGame(std::size_t wanted)
{
    showMainFrame();
    for (Level level : levels) {
        MDIForm1().menuItem(boardDesign(level).levelItem)->trigger();
        std::vector<double> times;
        double firstTime = -1;
        for (std::size_t i = 0; i <= wanted; ++i) {
            PaintProbe probe;
            qApp->installEventFilter(&probe);
            const auto start = Clock::now();
            MDIForm1().n1_Click();
            BoardWindow &board = boardWindow(level);
            std::vector<const QObject *> parts{board.surface()};
            for (std::int16_t c = 0; c < game::levelInfo(level).cards; ++c)
                parts.push_back(board.imgHidden(c));
            waitFor(
                [&] {
                    return std::all_of(parts.begin(), parts.end(),
                                       [&](const QObject *w) { return probe.painted.count(w) != 0; });
                },
                "a new board to paint");
            Clock::time_point last = start;
            for (const QObject *w : parts)
                last = std::max(last, probe.painted[w]);
            qApp->removeEventFilter(&probe);
            const double took = microseconds(last - start);
            if (i == 0)
                firstTime = took;
            else
                times.push_back(took);
            board.unload();
            settle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            settle();
        }
        printStats("newgame", levelName(level), "open", statsOf(times));
        printStats("newgame", levelName(level), "first-open", statsOf({firstTime}));
    }

    BareWindow bare;
    bare.show();
    if (!QTest::qWaitForWindowExposed(&bare))
        fail("the bare window was never exposed");
    settle();
    std::vector<double> times;
    for (std::size_t i = 0; i < wanted; ++i) {
        PaintProbe probe;
        auto *child = new QWidget;
        child->setAutoFillBackground(true);
        child->resize(654, 124);
        child->installEventFilter(&probe);
        const auto start = Clock::now();
        child->setParent(&bare);
        child->show();
        waitFor([&] { return probe.painted.count(child) != 0; }, "the bare child to paint");
        times.push_back(microseconds(probe.painted[child] - start));
        delete child;
        settle();
    }
    printStats("newgame", "-", "bare", statsOf(times));
}

// ---- pausecpu ------------------------------------------------------------

struct CpuSample
{
    double process = 0; // getrusage(RUSAGE_SELF): every thread
    double thread = 0;  // getrusage(RUSAGE_THREAD): the GUI thread
    double wall = 0;
};

double cpuMicroseconds(const rusage &r)
{
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6
           + static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

template<class Action> CpuSample cpuOver(Action action)
{
    rusage p0{}, t0{}, p1{}, t1{};
    getrusage(RUSAGE_SELF, &p0);
    getrusage(RUSAGE_THREAD, &t0);
    const auto start = Clock::now();
    action();
    const auto end = Clock::now();
    getrusage(RUSAGE_SELF, &p1);
    getrusage(RUSAGE_THREAD, &t1);
    return {cpuMicroseconds(p1) - cpuMicroseconds(p0), cpuMicroseconds(t1) - cpuMicroseconds(t0),
            microseconds(end - start)};
}

void printCpu(const char *level, const char *what, const std::vector<CpuSample> &samples)
{
    std::vector<double> process, thread, wall;
    for (const CpuSample &s : samples) {
        process.push_back(s.process);
        thread.push_back(s.thread);
        wall.push_back(s.wall);
    }
    const Stats p = statsOf(process), t = statsOf(thread), w = statsOf(wall);
    std::printf("RESULT {\"bench\":\"pausecpu\",\"platform\":\"%s\",\"level\":\"%s\",\"case\":\"%s\",\"n\":%zu,"
                "\"median_cpu_us\":%.1f,\"max_cpu_us\":%.1f,\"median_gui_thread_cpu_us\":%.1f,"
                "\"median_wall_us\":%.1f}\n",
                platformName().c_str(), level, what, p.n, p.median, p.max, t.median, w.median);
    std::fflush(stdout);
}

void benchPauseCpu(std::size_t wanted)
{
    showMainFrame();
    for (Level level : levels) {
        BoardWindow &board = openBoard(level);
        std::vector<CpuSample> samples;
        QTest::mouseClick(board.cmdNew(), Qt::LeftButton);
        settle();
        std::size_t next = 0;
        while (samples.size() < wanted) {
            const auto pairs = pairsInOrder(board.state(), level);
            if (next + 1 >= pairs.size()) {
                QTest::mouseClick(board.cmdNew(), Qt::LeftButton);
                settle();
                next = 0;
                continue;
            }
            QTest::mouseClick(board.imgHidden(pairs[next].first), Qt::LeftButton);
            settle();
            QWidget *other = board.imgHidden(pairs[next + 1].first);
            const std::int16_t guesses = board.state().guessCount;
            samples.push_back(cpuOver([&] { QTest::mouseClick(other, Qt::LeftButton); }));
            if (board.state().guessCount != guesses + 1 || samples.back().wall < 1e6)
                fail("the click did not miss with the pause");
            settle();
            ++next;
        }
        printCpu(levelName(level), "miss", samples);
    }

    BareWindow bare;
    bare.show();
    if (!QTest::qWaitForWindowExposed(&bare))
        fail("the bare window was never exposed");
    settle();
    std::vector<CpuSample> samples;
    for (std::size_t i = 0; i < wanted; ++i) {
        samples.push_back(cpuOver([] { std::this_thread::sleep_for(std::chrono::seconds(1)); }));
        settle();
    }
    printCpu("-", "bare-sleep", samples);
}

// ---- geometry ------------------------------------------------------------

QPoint centreOnScreen(const QWidget *w) { return w->mapToGlobal(w->rect().center()); }

void benchGeometry()
{
    showMainFrame();
    QTest::qWait(1000); // let the window manager place and maximise it
    QMainWindow *frame = MDIForm1().frame();
    auto *options = frame->findChild<QMenu *>(QStringLiteral("o1"));
    if (!options)
        fail("no Options menu");
    const QRect title = frame->menuBar()->actionGeometry(options->menuAction());
    const QPoint optionsAt = frame->menuBar()->mapToGlobal(title.center());
    std::printf("RESULT {\"bench\":\"geometry\",\"options\":[%d,%d],\"boards\":{", optionsAt.x(), optionsAt.y());

    game::RandomSource random; // a fresh program deals from this state
    bool firstLevel = true;
    for (Level level : levels) {
        BoardWindow &board = openBoard(level);
        QTest::qWait(300);
        const QPoint start = centreOnScreen(board.cmdNew());
        std::printf("%s\"%s\":{\"start\":[%d,%d],\"cards\":[", firstLevel ? "" : ",", levelName(level), start.x(),
                    start.y());
        firstLevel = false;
        const std::int16_t cards = game::levelInfo(level).cards;
        for (std::int16_t c = 0; c < cards; ++c) {
            const QPoint at = centreOnScreen(board.imgHidden(c));
            std::printf("%s[%d,%d]", c ? "," : "", at.x(), at.y());
        }
        game::BoardState state(level);
        game::deal(state, level, random);
        std::printf("],\"faces\":[");
        for (std::int16_t c = 0; c < cards; ++c)
            std::printf("%s%d", c ? "," : "", state.cardFace[c]);
        std::printf("]}");
    }
    Form1().show();
    if (!QTest::qWaitForWindowExposed(Form1().dialog()))
        fail("the win dialog was never exposed");
    QTest::qWait(300);
    const QPoint again = centreOnScreen(Form1().Command2());
    std::printf("},\"again\":[%d,%d]}\n", again.x(), again.y());
    std::fflush(stdout);
}

// ---- count ---------------------------------------------------------------

void benchCount()
{
    showMainFrame();
    BoardWindow &board = openBoard(Level::Hard);
    game::setPauseScale(0.0f); // no pause: a miss is timed to its second repaint
    settle();
    long clicks = 0;

    CALLGRIND_START_INSTRUMENTATION;
    QTest::mouseClick(board.cmdNew(), Qt::LeftButton);
    board.Timer1()->stop();
    settle();
    const auto pairs = pairsInOrder(board.state(), Level::Hard);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const auto [a, b] = pairs[k];
        QTest::mouseClick(board.imgHidden(a), Qt::LeftButton);
        settle();
        if (k + 1 < pairs.size()) {
            QTest::mouseClick(board.imgHidden(pairs[k + 1].first), Qt::LeftButton);
            settle();
            QTest::mouseClick(board.imgHidden(a), Qt::LeftButton);
            settle();
            clicks += 2;
        }
        QTest::mouseClick(board.imgHidden(b), Qt::LeftButton);
        settle();
        clicks += 2;
    }
    CALLGRIND_STOP_INSTRUMENTATION;

    if (board.state().pairsLeft != 0)
        fail("the game was not cleared");
    std::printf("RESULT {\"bench\":\"count\",\"platform\":\"%s\",\"clicks\":%ld}\n", platformName().c_str(), clicks);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s cards|xcards|newgame|pausecpu|geometry|count [COUNT]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    platform::applyLook();
    QApplication::setQuitOnLastWindowClosed(false);
    QImageReader::setAllocationLimit(64);
    platform::TestAccess::setEndHandler([] {});
    if (mode == "cards" || mode == "xcards" || mode == "newgame" || mode == "pausecpu")
        platform::SoundService::instance().setBackend(std::make_unique<platform::PulseSoundBackend>(
            platform::PulseSoundBackend::Load::Now, QUILLMERE_BENCH_SOUND_MODULE));

    {
        Program program;
        if (mode == "cards")
            benchCards(count ? count : 1000);
        else if (mode == "xcards")
            benchXCards(count ? count : 1000);
        else if (mode == "newgame")
            benchNewGame(count ? count : 100);
        else if (mode == "pausecpu")
            benchPauseCpu(count ? count : 7);
        else if (mode == "geometry")
            benchGeometry();
        else if (mode == "count")
            benchCount();
        else
            fail("unknown mode " + mode);
    }
    platform::SoundService::instance().setBackend(nullptr);
    return 0;
}
