#include "game/turns.h"

#include "game/shuffle.h"
#include "support/checks.h"

namespace game {

namespace {

// The clock's first step after a deal: `elapsed` becomes the time the clock
// fields give.
void setElapsedFromClock(BoardState &state)
{
    state.elapsed = TimeValue::fromHms(state.clockHours, state.clockMinutes, state.clockSeconds);
}

} // namespace

void deal(BoardState &state, Level level, RandomSource &random)
{
    const LevelInfo info = levelInfo(level);

    state.clockHours = 0;
    state.clockMinutes = 0;
    state.clockSeconds = 1;
    setElapsedFromClock(state);

    state.guessCount = 0;
    state.pairsLeft = info.pairs;

    Shuffle(info.cards, state.cardFace, random);
    // Numbers k and k + pairs both become face id k - 1, shifted down one place
    // so that card c takes the permutation's element c + 1.
    for (std::int16_t i = 1; i <= info.cards; ++i) {
        std::int16_t v = state.cardFace[i];
        if (v > info.pairs)
            v = static_cast<std::int16_t>(v - info.pairs);
        v = static_cast<std::int16_t>(v - 1);
        state.cardFace[i] = v;
        state.cardFace[i - 1] = v;
    }

    state.pickState = 1;
}

PickResult pickCard(BoardState &state, std::int16_t card, bool gameRunning)
{
    // Checks the index against cardFace before anything else.
    const std::int16_t face = state.cardFace[card];
    if (!gameRunning || face == -1 || (card == state.firstPick && state.pickState == 2))
        return {};

    PickResult result;
    result.face = face;
    if (state.pickState == 1) {
        state.firstPick = card;
        state.pickState = 2;
        result.kind = PickKind::FirstPick;
        return result;
    }

    if (state.guessCount < INT16_MAX)
        state.guessCount = support::checkedAdd(state.guessCount, 1, "guess count overflow");
    state.secondPick = card;
    if (state.cardFace[state.firstPick] == state.cardFace[state.secondPick]) {
        state.cardFace[state.firstPick] = -1;
        state.cardFace[state.secondPick] = -1;
        state.pairsLeft = support::checkedAdd(state.pairsLeft, -1, "pairs left underflow");
        result.kind = PickKind::Match;
    } else {
        result.kind = PickKind::Miss;
    }
    state.pickState = 1;
    result.cleared = state.pairsLeft == 0;
    return result;
}

void tick(BoardState &state)
{
    state.elapsed.addSeconds(1);
}

void resetClock(BoardState &state)
{
    state.clockHours = 0;
    state.clockMinutes = 0;
    state.clockSeconds = 0;
    state.elapsed = TimeValue();
}

} // namespace game
