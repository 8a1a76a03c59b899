/*
 * Checks the rules of a game on a BoardState: game::deal() lays the faces and resets the record,
 * and game::pickCard() then changes that record and reports what the click meant. The tests read
 * the state's fields directly after such calls. A deal depends on how far its RandomSource has
 * advanced, so tests that compare layouts control when a generator is created and which deals
 * share it.
 */
#include "testsupport/levelrows.h"
#include "game/turns.h"
#include "testsupport/scriptedrandom.h"

#include <QTest>

#include <algorithm>
#include <map>

using game::BoardState;
using game::Level;
using game::PickKind;

// This has to stand at global scope, because the macro specializes a Qt template.
Q_DECLARE_METATYPE(game::PickKind)

namespace {

// An Easy board whose cards 2k and 2k+1 show face k, ready for a first pick.
BoardState pairedEasyBoard()
{
    // The deal comes first because it sets up the pick state and the counters; only the faces are
    // then replaced by known ones.
    BoardState state(Level::Easy);
    game::RandomSource random;
    game::deal(state, Level::Easy, random);
    // The array has one element more than the board has cards, and a deal leaves it equal to the
    // last card. The minimum keeps that true here: card 15 gives 15 / 2 = 7, and so does index 16.
    // Cards 4 and 5 both give 2.
    for (std::int16_t c = 0; c <= 16; ++c)
        state.cardFace[c] = static_cast<std::int16_t>(std::min<int>(c, 15) / 2);
    return state;
}

// Leaves out the extra element after the last card, which would otherwise count as a third card of
// its face.
std::vector<std::int16_t> cardsOf(const BoardState &s, Level level)
{
    const auto &v = s.cardFace.values();
    return {v.begin(), v.begin() + game::levelInfo(level).cards};
}

} // namespace

class TestTurns : public QObject
{
    Q_OBJECT

private slots:
    void dealLaysEveryFaceTwice_data() { addLevelRows(); }
    void dealLaysEveryFaceTwice();
    void firstDealOfARun_data();
    void firstDealOfARun();
    void dealsRepeatFromRunToRun();
    void dealAfterPlayResetsTheRecord();
    void pickRules_data();
    void pickRules();
    void clearingTakesAtLeastOneGuessPerPair_data() { addLevelRows(); }
    void clearingTakesAtLeastOneGuessPerPair();
    void guessCountStopsAt32767();
};

void TestTurns::dealLaysEveryFaceTwice()
{
    QFETCH(Level, level);
    const auto info = game::levelInfo(level);
    BoardState state(level);
    game::RandomSource random;
    for (int deal = 0; deal < 50; ++deal) {
        // Board and generator are reused, so every deal after the first starts from a record that
        // the tick below has already moved on.
        game::deal(state, level, random);
        std::map<int, int> count;
        for (std::int16_t face : cardsOf(state, level))
            ++count[face];
        // As many different faces as pairs, each within 0..pairs-1 and each found twice, means
        // that no face is missing.
        QCOMPARE(int(count.size()), int(info.pairs));
        for (const auto &[face, n] : count) {
            QVERIFY2(face >= 0 && face < info.pairs, "face id out of range");
            QCOMPARE(n, 2);
        }
        QCOMPARE(state.cardFace[info.cards], state.cardFace[info.cards - 1]);
        QCOMPARE(state.pickState, std::int16_t{1});
        QCOMPARE(state.guessCount, std::int16_t{0});
        QCOMPARE(state.pairsLeft, info.pairs);
        QCOMPARE(state.clockHours, std::int16_t{0});
        QCOMPARE(state.clockMinutes, std::int16_t{0});
        QCOMPARE(state.clockSeconds, std::int16_t{1});
        // The clock is held twice, as separate fields and as elapsed; a deal must set both to the
        // same second.
        QCOMPARE(state.elapsed, game::TimeValue::fromHms(0, 0, 1));
        game::tick(state); // the game goes on from there
    }
}

void TestTurns::firstDealOfARun_data()
{
    QTest::addColumn<Level>("level");
    QTest::addColumn<std::vector<std::int16_t>>("layout"); // face id of each card
    // Pinned: a change of the generator, its starting state, the shuffle or
    // the way the deal turns the permutation into faces changes these.
    QTest::newRow("Easy") << Level::Easy << std::vector<std::int16_t>{3, 1, 2, 6, 5, 5, 0, 0, 6, 3, 7, 2, 4, 7, 1, 4};
    QTest::newRow("Medium") << Level::Medium
                            << std::vector<std::int16_t>{6, 12, 1, 10, 2, 5, 3, 8, 7, 4, 7, 14, 5, 13, 9,
                                                         13, 4, 0, 6, 1, 12, 2, 11, 10, 14, 8, 11, 0, 3, 9};
    QTest::newRow("Hard") << Level::Hard
                          << std::vector<std::int16_t>{8, 18, 2, 10, 11, 10, 13, 19, 6, 12, 15, 20, 9, 5, 16, 7,
                                                       17, 7, 17, 23, 3, 0, 2, 4, 11, 1, 22, 13, 14, 21, 22, 12,
                                                       21, 5, 9, 1, 4, 8, 23, 3, 20, 18, 16, 15, 19, 0, 6, 14};
}

void TestTurns::firstDealOfARun()
{
    QFETCH(Level, level);
    QFETCH(std::vector<std::int16_t>, layout);
    BoardState state(level);
    game::RandomSource random; // the program's generator as a run starts
    game::deal(state, level, random);
    QCOMPARE(cardsOf(state, level), layout);
}

void TestTurns::dealsRepeatFromRunToRun()
{
    // Two runs deal Easy, Hard, Easy, Medium in that order from fresh generators.
    const Level order[] = {Level::Easy, Level::Hard, Level::Easy, Level::Medium};
    std::vector<std::vector<std::int16_t>> runs[2];
    for (auto &run : runs) {
        // One generator serves the whole run, so each layout depends on the deals before it.
        // Creating it inside the inner loop would make the two Easy layouts equal.
        game::RandomSource random;
        for (Level level : order) {
            // A new board for each deal leaves the generator as the only thing carried from one to
            // the next.
            BoardState state(level);
            game::deal(state, level, random);
            run.push_back(cardsOf(state, level));
        }
    }
    QCOMPARE(runs[0], runs[1]);
    // The Hard deal in between moved the generator: the two Easy layouts differ.
    QVERIFY(runs[0][0] != runs[0][2]);
}

void TestTurns::dealAfterPlayResetsTheRecord()
{
    // Leaves the record as untidy as play can make it: a pair gone, a guess counted, a first pick
    // still open and the clock moved on. The deal has to undo all of it.
    BoardState state = pairedEasyBoard();
    game::pickCard(state, 0, true);
    game::pickCard(state, 1, true); // match: cards 0 and 1 become -1
    game::pickCard(state, 2, true);
    state.elapsed.addSeconds(500);
    game::RandomSource random;
    game::deal(state, Level::Easy, random);
    const auto cards = cardsOf(state, Level::Easy);
    QVERIFY(std::find(cards.begin(), cards.end(), -1) == cards.end());
    QCOMPARE(state.guessCount, std::int16_t{0});
    QCOMPARE(state.pairsLeft, std::int16_t{8});
    QCOMPARE(state.pickState, std::int16_t{1});
    // The clock starts again from the deal's fields, whoever deals.
    QCOMPARE(QString::fromStdString(game::clockText(state.elapsed)), QStringLiteral("00:00:01"));
}

void TestTurns::pickRules_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<std::vector<std::int16_t>>("clicks");
    QTest::addColumn<PickKind>("lastKind");
    QTest::addColumn<int>("guesses");
    QTest::addColumn<int>("pickState");
    QTest::addColumn<int>("pairsLeft");

    // Board: cards 2k and 2k+1 hold face k.
    using V = std::vector<std::int16_t>;
    // pickState is 1 while a first pick is awaited and 2 while the second is.
    QTest::newRow("first pick") << true << V{4} << PickKind::FirstPick << 0 << 2 << 8;
    QTest::newRow("first pick clicked again") << true << V{4, 4} << PickKind::Ignored << 0 << 2 << 8;
    QTest::newRow("matching second pick") << true << V{4, 5} << PickKind::Match << 1 << 1 << 7;
    // Cards 4 and 6 hold faces 2 and 3. A miss costs a guess and ends the turn, but both cards
    // stay in play.
    QTest::newRow("missing second pick") << true << V{4, 6} << PickKind::Miss << 1 << 1 << 8;
    QTest::newRow("matched card clicked") << true << V{4, 5, 5} << PickKind::Ignored << 1 << 1 << 7;
    // After the match, card 0 opens a new turn. Card 4 is already gone, so the click is ignored:
    // no guess is added and the turn stays open, with pickState at 2.
    QTest::newRow("matched card as second pick") << true << V{4, 5, 0, 4} << PickKind::Ignored << 1 << 2 << 7;
    QTest::newRow("missed card picked again") << true << V{4, 6, 4} << PickKind::FirstPick << 1 << 2 << 8;
    QTest::newRow("no game running") << false << V{4} << PickKind::Ignored << 0 << 1 << 8;
}

void TestTurns::pickRules()
{
    QFETCH(bool, running);
    QFETCH(std::vector<std::int16_t>, clicks);
    QFETCH(PickKind, lastKind);
    QFETCH(int, guesses);
    QFETCH(int, pickState);
    QFETCH(int, pairsLeft);

    BoardState state = pairedEasyBoard();
    // A copy, taken before the clicks, because a match overwrites both cards with -1 while the
    // result still has to name the face they had.
    const auto before = state.cardFace.values();
    game::PickResult result;
    for (std::int16_t card : clicks)
        result = game::pickCard(state, card, running);

    QCOMPARE(result.kind, lastKind);
    QCOMPARE(int(state.guessCount), guesses);
    QCOMPARE(int(state.pickState), pickState);
    QCOMPARE(int(state.pairsLeft), pairsLeft);
    QVERIFY(!result.cleared);
    if (lastKind == PickKind::FirstPick || lastKind == PickKind::Match || lastKind == PickKind::Miss)
        QCOMPARE(result.face, std::int16_t(before[std::size_t(clicks.back())]));
    // Matched cards, and only they, read -1.
    const int matched = 2 * (8 - pairsLeft);
    // The range stops before the extra last element, which is not a card. With 7 pairs left, 2 *
    // (8 - 7) = 2 cards must read -1.
    QCOMPARE(int(std::count(state.cardFace.values().begin(), state.cardFace.values().end() - 1, -1)),
             matched);
}

void TestTurns::clearingTakesAtLeastOneGuessPerPair()
{
    QFETCH(Level, level);
    const auto info = game::levelInfo(level);
    BoardState state(level);
    game::RandomSource random;
    game::deal(state, level, random);
    // The cards are grouped before the first pick, since each match wipes the faces this lookup
    // needs.
    std::map<int, std::vector<std::int16_t>> cardsByFace;
    for (std::int16_t c = 0; c < info.cards; ++c)
        cardsByFace[state.cardFace[c]].push_back(c);

    int clearedCount = 0;
    for (const auto &[face, cards] : cardsByFace) {
        QCOMPARE(game::pickCard(state, cards[0], true).kind, PickKind::FirstPick);
        const game::PickResult second = game::pickCard(state, cards[1], true);
        QCOMPARE(second.kind, PickKind::Match);
        clearedCount += second.cleared ? 1 : 0;
        // cleared must be set by the match that takes the last pair and by no earlier one; the
        // count after the loop confirms that it happened once.
        QCOMPARE(second.cleared, state.pairsLeft == 0);
    }
    QCOMPARE(clearedCount, 1);
    // No pick here misses, so the guesses equal the pairs, the fewest possible: 8 on Easy.
    QCOMPARE(state.guessCount, info.pairs);
    QCOMPARE(state.pairsLeft, std::int16_t{0});
}

void TestTurns::guessCountStopsAt32767()
{
    BoardState state = pairedEasyBoard();
    // One below the largest 16-bit value: the first miss reaches 32767 and the next two must leave
    // it there. Cards 0 and 2 differ and stay on the board after a miss, so the same two clicks
    // work every turn.
    state.guessCount = 32766;
    for (int turn = 0; turn < 3; ++turn) {
        game::pickCard(state, 0, true);
        QCOMPARE(game::pickCard(state, 2, true).kind, PickKind::Miss);
    }
    QCOMPARE(state.guessCount, std::int16_t{32767});
}

QTEST_APPLESS_MAIN(TestTurns)
#include "tst_turns.moc"
