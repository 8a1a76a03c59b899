#pragma once

#include "game/int16array.h"
#include "game/level.h"
#include "game/timevalue.h"

#include <cstdint>
#include <string>

namespace game {

// The state record of one board window. Everything is zero or empty until the
// first deal gives the fields their game values.
struct BoardState
{
    explicit BoardState(Level level)
        : cardFace(static_cast<std::size_t>(levelInfo(level).cards) + 1)
    {
    }

    std::int16_t pickState = 0;  // 1: waiting for a first pick, 2: for a second
    std::int16_t firstPick = 0;  // card index of the turn's first pick
    std::int16_t secondPick = 0; // card index of the turn's second pick
    // Face id of each card, -1 once matched; element `cards` is a spare that
    // the deal fills and nothing reads.
    Int16Array cardFace;
    std::int16_t guessCount = 0;
    std::int16_t pairsLeft = 0;
    std::string matchSound; // never filled: turns hand the sound service no sound
    std::string missSound;  // likewise
    std::int16_t clockHours = 0;
    std::int16_t clockMinutes = 0;
    std::int16_t clockSeconds = 0;
    TimeValue elapsed;
};

} // namespace game
