/*
 * Checks the elapsed-time clock and game::Pause. The clock tests advance a TimeValue, directly or
 * through game::tick(), and compare its text. The pause tests hand Pause a wait function and
 * measure real time around the call, so what they check is how Pause repeats waits that may return
 * early.
 */
#include "game/pause.h"
#include "game/turns.h"

#include <QTest>

#include <chrono>
#include <ctime>
#include <thread>

using game::TimeValue;

// Qt Test runs a slot once for each row that its _data namesake adds.
class TestClock : public QObject
{
    Q_OBJECT

private slots:
    void clockText_data();
    void clockText();
    void tickAddsOneSecond();
    void pauseWaitsWithoutSpinning_data();
    void pauseWaitsWithoutSpinning();
    void pauseLastsItsTimeWhateverTheWaitDoes_data();
    void pauseLastsItsTimeWhateverTheWaitDoes();
};

void TestClock::clockText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("first second after Start") << qint64(1) << "00:00:01";
    QTest::newRow("one hour of play") << qint64(3601) << "01:00:01";
    QTest::newRow("last second of a day") << qint64(86399) << "23:59:59";
    QTest::newRow("a day wraps to midnight") << qint64(86400) << "00:00:00";
    // 3723 is 3600 + 120 + 3, so 01:02:03 is left once the 366 whole days drop out.
    QTest::newRow("a year and a bit") << qint64(366 * 86400 + 3723) << "01:02:03";
}

void TestClock::clockText()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    TimeValue t;
    t.addSeconds(seconds);
    QCOMPARE(QString::fromStdString(game::clockText(t)), text);
}

void TestClock::tickAddsOneSecond()
{
    game::BoardState state(game::Level::Hard);
    // Two seconds before midnight: the first tick reaches the day's last second and the next
    // crosses into a new day. The text starts again at zero, while the value itself keeps the day.
    state.elapsed = TimeValue::fromHms(23, 59, 58);
    game::tick(state);
    QCOMPARE(QString::fromStdString(game::clockText(state.elapsed)), QStringLiteral("23:59:59"));
    game::tick(state);
    QCOMPARE(QString::fromStdString(game::clockText(state.elapsed)), QStringLiteral("00:00:00"));
    QCOMPARE(state.elapsed.days(), 1);
}

void TestClock::pauseWaitsWithoutSpinning_data()
{
    QTest::addColumn<float>("seconds");
    QTest::newRow("no pause") << 0.0f;
    QTest::newRow("a fifth of a second") << 0.2f;
    QTest::newRow("half a second") << 0.5f;
}

void TestClock::pauseWaitsWithoutSpinning()
{
    QFETCH(float, seconds);
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    // A wait that sleeps for what it is given: the pause itself reads the
    // clock only between waits.
    game::Pause(seconds, [](float left) { std::this_thread::sleep_for(std::chrono::duration<float>(left)); });
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Processor time of the whole process, to which a sleeping thread adds almost nothing. For the
    // half-second row the limit below is 0.05 + 0.5 / 4 = 0.175 s.
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    QVERIFY2(waited >= seconds, qPrintable(QString::number(waited)));
    // A busy wait would burn about the whole pause on the CPU.
    QVERIFY2(cpu < 0.05 + seconds / 4, qPrintable(QString::number(cpu)));
}

void TestClock::pauseLastsItsTimeWhateverTheWaitDoes_data()
{
    QTest::addColumn<float>("share");
    // How much of the time left each wait takes before it returns.
    QTest::newRow("returns at once") << 0.0f;
    // Each wait leaves nine tenths: 0.2 s is followed by at most 0.18, then 0.162, so the pause
    // has to ask many times.
    QTest::newRow("a tenth of what is left") << 0.1f;
    QTest::newRow("half of what is left") << 0.5f;
    QTest::newRow("all that is left") << 1.0f;
}

void TestClock::pauseLastsItsTimeWhateverTheWaitDoes()
{
    QFETCH(float, share);
    const float seconds = 0.2f;
    QList<float> asked;
    const auto start = std::chrono::steady_clock::now();
    game::Pause(seconds, [&](float left) {
        asked.append(left);
        std::this_thread::sleep_for(std::chrono::duration<float>(left * share));
    });
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QVERIFY2(waited >= seconds, qPrintable(QString::number(waited)));
    // The tenth of a second on top allows for a late wake-up by the scheduler.
    QVERIFY2(waited < seconds + 0.1, qPrintable(QString::number(waited)));
    QVERIFY(!asked.isEmpty());
    // Each wait is given the time that is really left, never more.
    float previous = seconds;
    for (float left : std::as_const(asked)) {
        // Equal neighbours pass, as waits that return at once may follow each other too closely
        // for the float to change.
        QVERIFY2(left > 0.0f && left <= previous, qPrintable(QString::number(left)));
        previous = left;
    }
    // A wait that sleeps for all it was given should finish the pause. A second one is accepted
    // for a remainder left by rounding.
    if (share == 1.0f)
        QVERIFY2(asked.size() <= 2, qPrintable(QString::number(asked.size())));
}

QTEST_APPLESS_MAIN(TestClock)
#include "tst_clock.moc"
