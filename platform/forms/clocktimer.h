#pragma once

#include <QObject>

#include <chrono>

namespace platform {

// A repeating timer for clocks that tick once a second. Its first tick comes
// one interval after start(), then one every interval; a tick that comes
// late (the thread was busy) is delivered once, and the next follows one
// interval after it, as with a precise QTimer.
//
// Clock timers of the same interval share their wake-ups where that moves a
// tick by no more than `shareWindow`: a timer started within that much of
// another one's tick ticks with it from then on. Every tick stays within
// that window of one interval after the previous one's time.
class ClockTimer : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds shareWindow{40};

    explicit ClockTimer(QObject *parent = nullptr);
    ~ClockTimer() override;

    void start();
    void stop();
    bool isActive() const { return m_active; }
    int interval() const { return m_interval; }
    // Restarts the timer if it is active.
    void setInterval(int milliseconds);

    using Clock = std::chrono::steady_clock;
    // When the next tick is due; meaningful while active.
    Clock::time_point due() const { return m_due; }

signals:
    void timeout();

private:
    friend class ClockTimerScheduler;

    int m_interval = 1000;
    bool m_active = false;
    Clock::time_point m_due;
};

} // namespace platform
