/*
 * Checks that game::Shuffle puts a permutation of 1..n into elements 1..n of an array. It works
 * from k = n down to 2, draws r for each k and swaps element k with element j = floor(r * k) + 1.
 * Scripted draws fix which swaps happen, a counting generator checks the number of draws, and the
 * real generator is checked for the range that the index formula depends on.
 */
#include "game/shuffle.h"
#include "testsupport/scriptedrandom.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <utility>

using game::Int16Array;
using game::Shuffle;

namespace {
// The largest float below 1, the highest draw the shuffle has to cope with.
const float justBelowOne = std::nextafter(1.0f, 0.0f);

// Both ends are included, so slice(a, 1, n) gives n elements, and an empty vector for n = 0.
std::vector<std::int16_t> slice(const Int16Array &a, int from, int to)
{
    return {a.values().begin() + from, a.values().begin() + to + 1};
}
} // namespace

class TestShuffle : public QObject
{
    Q_OBJECT

private slots:
    void permutesOneToN_data();
    void permutesOneToN();
    void indexFromRandomValue_data();
    void indexFromRandomValue();
    void realGeneratorStaysBelowOne();
};

void TestShuffle::permutesOneToN_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("draws");
    QTest::newRow("n = 0 changes nothing") << 0 << 0;
    QTest::newRow("n = 1 draws nothing") << 1 << 0;
    QTest::newRow("n = 2") << 2 << 1;
    // One draw for each k from 16 down to 2 makes 15; k = 1 could only swap with itself.
    QTest::newRow("Easy deal") << 16 << 15;
    QTest::newRow("Medium deal") << 30 << 29;
    QTest::newRow("Hard deal") << 48 << 47;
}

void TestShuffle::permutesOneToN()
{
    QFETCH(int, n);
    QFETCH(int, draws);
    // Element 0 and the element after n are outside the shuffle.
    Int16Array values(static_cast<std::size_t>(n) + 2);
    values[0] = -7;
    values[n + 1] = -9;
    CountingRandom random;
    Shuffle(static_cast<std::int16_t>(n), values, random);

    QCOMPARE(random.draws(), draws);
    QCOMPARE(values[0], std::int16_t{-7});
    QCOMPARE(values[n + 1], std::int16_t{-9});
    auto sorted = slice(values, 1, n);
    std::sort(sorted.begin(), sorted.end());
    // Once sorted, the values must be exactly 1..n, which rules out both duplicates and gaps.
    for (int i = 0; i < n; ++i)
        QCOMPARE(sorted[static_cast<std::size_t>(i)], static_cast<std::int16_t>(i + 1));
}

void TestShuffle::indexFromRandomValue_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<std::vector<float>>("randoms");
    QTest::addColumn<std::vector<std::int16_t>>("expected"); // elements 1..n

    // r = 0 gives j = 1: k = 3 swaps with 1 -> 3 2 1, then k = 2 -> 2 3 1.
    QTest::newRow("r = 0 swaps with the first element") << 3 << std::vector<float>{0.0f}
                                                         << std::vector<std::int16_t>{2, 3, 1};
    // Here floor(r * k) is k - 1, so j = k and each element swaps with itself.
    QTest::newRow("r just below 1 leaves every element") << 5 << std::vector<float>{justBelowOne}
                                                          << std::vector<std::int16_t>{1, 2, 3, 4, 5};
    // k = 4: j = floor(0.5 * 4) + 1 = 3 -> 1 2 4 3; k = 3: j = 2 -> 1 4 2 3; k = 2: j = 2.
    QTest::newRow("r = 0.5 picks the middle") << 4 << std::vector<float>{0.5f}
                                              << std::vector<std::int16_t>{1, 4, 2, 3};

    // 0.39583331 * 48 is 18.999999 exactly but rounds to 19 in single
    // precision, which would make j = 20. Every later draw is just below 1 and
    // swaps nothing, so only the first swap shows: 48 with 19.
    std::vector<float> exactProduct(47, justBelowOne);
    // The first draw belongs to k = 48, the only step meant to move anything.
    exactProduct[0] = 0.39583331f;
    std::vector<std::int16_t> only19And48(48);
    for (std::int16_t i = 1; i <= 48; ++i)
        only19And48[static_cast<std::size_t>(i - 1)] = i;
    // The vector counts from 0 and the shuffle from 1, so positions 18 and 47 stand for elements
    // 19 and 48.
    std::swap(only19And48[18], only19And48[47]);
    QTest::newRow("r * k just below an integer is not rounded up") << 48 << exactProduct << only19And48;
}

void TestShuffle::indexFromRandomValue()
{
    QFETCH(int, n);
    QFETCH(std::vector<float>, randoms);
    QFETCH(std::vector<std::int16_t>, expected);
    Int16Array values(static_cast<std::size_t>(n) + 1);
    ScriptedRandom random(randoms);
    Shuffle(static_cast<std::int16_t>(n), values, random);
    QCOMPARE(slice(values, 1, n), expected);
}

void TestShuffle::realGeneratorStaysBelowOne()
{
    // r just below 1 gives j = k on a Hard deal: the last element stays.
    Int16Array values(49);
    ScriptedRandom nearOne({justBelowOne});
    Shuffle(48, values, nearOne);
    QCOMPARE(values[48], std::int16_t{48});

    game::RandomSource random;
    for (int i = 0; i < 1000000; ++i) {
        // A draw of 1 would give j = k + 1, which for k = 48 is element 49, past the end of a
        // 49-element array. The negated condition also catches NaN, for which both comparisons are
        // false.
        const float r = random.next();
        if (!(r >= 0.0f && r < 1.0f))
            QFAIL(qPrintable(QStringLiteral("draw %1 gave %2").arg(i).arg(double(r))));
    }
}

QTEST_APPLESS_MAIN(TestShuffle)
#include "tst_shuffle.moc"
