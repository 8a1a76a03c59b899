// Clock timers in real time: the first tick one interval after start, then
// one each interval, on a grid that does not fall behind over many ticks;
// timers started close together tick together; a late tick comes once and
// the next one an interval after it.
#include "platform/forms/clocktimer.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using platform::ClockTimer;
using namespace std::chrono_literals;

namespace {

using Clock = ClockTimer::Clock;

// A timer and the moments of its ticks, in milliseconds after `origin`.
struct Watched
{
    std::unique_ptr<ClockTimer> timer = std::make_unique<ClockTimer>();
    Clock::time_point started;
    std::vector<double> ticks;

    void start(Clock::time_point origin, int interval)
    {
        timer->setInterval(interval);
        QObject::connect(timer.get(), &ClockTimer::timeout, [this, origin] {
            ticks.push_back(std::chrono::duration<double, std::milli>(Clock::now() - origin).count());
        });
        started = Clock::now();
        timer->start();
    }

    double startedAt(Clock::time_point origin) const
    {
        return std::chrono::duration<double, std::milli>(started - origin).count();
    }
};

// The tolerance the boards' clocks are held to.
constexpr double tolerance = 50;

} // namespace

class TestClockTimer : public QObject
{
    Q_OBJECT

private slots:
    void ticksOnTime_data();
    void ticksOnTime();
    void manyTicksDoNotFallBehind();
    void lateTickComesOnce();
    void stopEndsTicks();
};

void TestClockTimer::ticksOnTime_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("secondStartsAfter"); // -1: one timer only
    QTest::addColumn<bool>("shared");
    QTest::newRow("a board's clock alone") << 1000 << -1 << false;
    QTest::newRow("a second clock started 20 ms later ticks with the first") << 1000 << 20 << true;
    QTest::newRow("a second clock started 35 ms later ticks with the first") << 300 << 35 << true;
    QTest::newRow("a second clock started 100 ms later keeps its own ticks") << 300 << 100 << false;
    QTest::newRow("a second clock started half an interval later keeps its own ticks") << 300 << 150 << false;
}

void TestClockTimer::ticksOnTime()
{
    QFETCH(int, interval);
    QFETCH(int, secondStartsAfter);
    QFETCH(bool, shared);
    const auto origin = Clock::now();
    std::vector<Watched> timers(secondStartsAfter < 0 ? 1 : 2);
    timers[0].start(origin, interval);
    if (secondStartsAfter >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(secondStartsAfter));
        timers[1].start(origin, interval);
    }
    constexpr int ticks = 3;
    QTRY_VERIFY_WITH_TIMEOUT(timers.back().ticks.size() >= ticks, interval * (ticks + 2));

    for (const Watched &w : timers) {
        // Tick n comes n intervals after Start, each within the tolerance.
        for (int n = 1; n <= ticks; ++n) {
            const double expected = w.startedAt(origin) + n * interval;
            QVERIFY2(std::abs(w.ticks[n - 1] - expected) <= tolerance,
                     qPrintable(QStringLiteral("tick %1 at %2 ms, due at %3 ms").arg(n).arg(w.ticks[n - 1]).arg(expected)));
        }
    }
    if (timers.size() == 2) {
        for (int n = 0; n < ticks; ++n) {
            const double apart = std::abs(timers[1].ticks[n] - timers[0].ticks[n]);
            if (shared)
                QVERIFY2(apart < 2, qPrintable(QStringLiteral("tick %1 %2 ms apart").arg(n + 1).arg(apart)));
            else
                QVERIFY2(apart >= secondStartsAfter / 2.0,
                         qPrintable(QStringLiteral("tick %1 only %2 ms apart").arg(n + 1).arg(apart)));
        }
    }
}

// Each tick comes a little after it is due (the wake-up's own delay). A timer
// that counted each next tick from that moment would fall behind by all of
// these delays, a millisecond or more a tick (3 to 4 s an hour of a board's
// clock); on its grid, a tick that comes late is followed by one that makes
// up for it. 60 ticks of 100 ms: the lag, summed over the ticks, may grow by
// at most 25 ms. A tick held up by 20 ms or more is the machine holding the
// thread, not the timer (and one held up by more than an interval starts
// the grid anew): its step is left out.
void TestClockTimer::manyTicksDoNotFallBehind()
{
    constexpr int interval = 100;
    constexpr int ticks = 60;
    constexpr double heldUp = 20;
    const auto origin = Clock::now();
    Watched w;
    w.start(origin, interval);
    QTRY_VERIFY_WITH_TIMEOUT(w.ticks.size() >= ticks, interval * (ticks + 10));

    double growth = 0; // how much later the last tick is than the first
    int left = 0;
    for (int n = 1; n < ticks; ++n) {
        const double step = w.ticks[n] - w.ticks[n - 1] - interval;
        if (step < heldUp)
            growth += step;
        else
            ++left;
    }
    QVERIFY2(growth <= 25, qPrintable(QStringLiteral("the lag grew by %1 ms over %2 ticks (%3 held-up ticks left out)")
                                          .arg(growth)
                                          .arg(ticks)
                                          .arg(left)));
}

// The thread is busy past a tick (as in a board's one-second pause): the
// tick comes once when it is free, the next one an interval after that.
void TestClockTimer::lateTickComesOnce()
{
    const auto origin = Clock::now();
    Watched w;
    w.start(origin, 300);
    std::this_thread::sleep_for(750ms);
    const double freed = std::chrono::duration<double, std::milli>(Clock::now() - origin).count();
    QTRY_VERIFY_WITH_TIMEOUT(w.ticks.size() >= 2, 2000);
    QVERIFY(w.ticks[0] >= freed);
    QVERIFY(w.ticks[0] - freed < tolerance);
    QVERIFY2(std::abs(w.ticks[1] - w.ticks[0] - 300) <= tolerance,
             qPrintable(QStringLiteral("ticks at %1 and %2 ms").arg(w.ticks[0]).arg(w.ticks[1])));
}

void TestClockTimer::stopEndsTicks()
{
    const auto origin = Clock::now();
    Watched first, second;
    first.start(origin, 200);
    second.start(origin, 200);
    QVERIFY(first.timer->isActive());
    QCOMPARE(first.timer->interval(), 200);
    QTRY_VERIFY_WITH_TIMEOUT(first.ticks.size() == 1, 1000);
    first.timer->stop();
    QVERIFY(!first.timer->isActive());
    QTest::qWait(700);
    QCOMPARE(first.ticks.size(), std::size_t(1));
    QVERIFY(second.ticks.size() >= 3); // the other, sharing its wake-ups, runs on
}

QTEST_GUILESS_MAIN(TestClockTimer)
#include "tst_clocktimer.moc"
