#pragma once

#include "game/boardstate.h"
#include "game/randomsource.h"

#include <cstdint>

namespace game {

// The record's part of a deal: clock fields 0:00:01 and `elapsed` built from
// them, counts reset, a fresh shuffled layout, and the first pick awaited. The
// window does the rest (timer, clock caption, card backs, buttons).
void deal(BoardState &state, Level level, RandomSource &random = programRandom());

enum class PickKind {
    Ignored,   // no game, matched card, or the first pick clicked again
    FirstPick, // card turned face up, the turn waits for its second pick
    Match,     // second pick with the same face: both stay face up
    Miss,      // second pick with another face: both turn back after the pause
};

struct PickResult
{
    PickKind kind = PickKind::Ignored;
    std::int16_t face = 0;  // face id now showing on the picked card
    bool cleared = false;   // the last pair was found
};

// Applies a click on card `card` to the record. `gameRunning` is whether the
// board's Start button is disabled. The guess count stops at 32767.
PickResult pickCard(BoardState &state, std::int16_t card, bool gameRunning);

// One clock tick: the game time goes on by exactly one second.
void tick(BoardState &state);

// A cleared board zeroes its clock fields and `elapsed`.
void resetClock(BoardState &state);

} // namespace game
