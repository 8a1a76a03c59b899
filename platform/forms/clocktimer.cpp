#include "platform/forms/clocktimer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <vector>

namespace platform {

// One precise single-shot timer for all clock timers of the thread, set for
// the earliest tick due.
class ClockTimerScheduler : public QObject
{
public:
    // Owned by the application, so that its timer goes before the event
    // dispatcher does; null once the application has gone.
    static ClockTimerScheduler *instance(bool create)
    {
        static QPointer<ClockTimerScheduler> scheduler;
        if (!scheduler && create && QCoreApplication::instance())
            scheduler = new ClockTimerScheduler(QCoreApplication::instance());
        return scheduler;
    }

    void add(ClockTimer *timer)
    {
        m_timers.push_back(timer);
        rearm();
    }

    void remove(ClockTimer *timer)
    {
        m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), timer), m_timers.end());
        rearm();
    }

    // A tick of a running timer of the same interval within the share
    // window of `due`, if there is one.
    std::optional<ClockTimer::Clock::time_point> shareableTick(const ClockTimer *timer,
                                                               ClockTimer::Clock::time_point due) const
    {
        for (const ClockTimer *other : m_timers) {
            if (other == timer || other->m_interval != timer->m_interval)
                continue;
            const auto apart = other->m_due > due ? other->m_due - due : due - other->m_due;
            if (apart <= ClockTimer::shareWindow)
                return other->m_due;
        }
        return std::nullopt;
    }

private:
    explicit ClockTimerScheduler(QObject *parent) : QObject(parent)
    {
        m_wake.setSingleShot(true);
        m_wake.setTimerType(Qt::PreciseTimer);
        connect(&m_wake, &QTimer::timeout, this, [this] { fire(); });
    }

    void rearm()
    {
        if (m_timers.empty()) {
            m_wake.stop();
            return;
        }
        auto first = m_timers.front()->m_due;
        for (const ClockTimer *timer : m_timers)
            first = std::min(first, timer->m_due);
        // Rounded up: waking before a tick is due would only wake again.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first - ClockTimer::Clock::now());
        m_wake.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
    }

    void fire()
    {
        const auto now = ClockTimer::Clock::now();
        // Ticks due within a millisecond are due now: the wait is rounded
        // to whole milliseconds.
        const auto horizon = now + std::chrono::milliseconds(1);
        std::vector<QPointer<ClockTimer>> due;
        for (ClockTimer *timer : m_timers) {
            if (timer->m_due > horizon)
                continue;
            const std::chrono::milliseconds interval(timer->m_interval);
            timer->m_due += interval;
            if (timer->m_due <= now) // late: the next tick is an interval from now
                timer->m_due = now + interval;
            due.emplace_back(timer);
        }
        rearm();
        // A handler may stop, restart or delete any timer.
        for (const QPointer<ClockTimer> &timer : due) {
            if (timer && timer->m_active)
                emit timer->timeout();
        }
    }

    QTimer m_wake;
    std::vector<ClockTimer *> m_timers;
};

ClockTimer::ClockTimer(QObject *parent) : QObject(parent)
{
}

ClockTimer::~ClockTimer()
{
    stop();
}

void ClockTimer::start()
{
    ClockTimerScheduler *scheduler = ClockTimerScheduler::instance(true);
    if (!scheduler)
        return; // no application, no event loop to tick in
    stop();
    m_due = Clock::now() + std::chrono::milliseconds(m_interval);
    if (const auto shared = scheduler->shareableTick(this, m_due))
        m_due = *shared;
    m_active = true;
    scheduler->add(this);
}

void ClockTimer::stop()
{
    if (!m_active)
        return;
    m_active = false;
    if (ClockTimerScheduler *scheduler = ClockTimerScheduler::instance(false))
        scheduler->remove(this);
}

void ClockTimer::setInterval(int milliseconds)
{
    m_interval = milliseconds;
    if (m_active)
        start();
}

} // namespace platform
