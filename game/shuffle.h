#pragma once

#include "game/int16array.h"
#include "game/randomsource.h"

#include <cstdint>

namespace game {

// Fills values[1..n] with 1..n and permutes them (Fisher-Yates, Durstenfeld),
// drawing n - 1 values from `random` for n >= 2 and none otherwise. Elements
// outside 1..n are left alone.
void Shuffle(std::int16_t n, Int16Array &values, RandomSource &random = programRandom());

} // namespace game
