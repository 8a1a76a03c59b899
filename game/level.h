#pragma once

#include "support/checks.h"

#include <cstdint>
#include <iterator>

namespace game {

enum class Level { Easy, Medium, Hard };

// Every level, in the order of the level table.
constexpr Level levels[] = {Level::Easy, Level::Medium, Level::Hard};

struct LevelInfo
{
    const char *name; // "Easy", "Medium", "Hard"
    std::int16_t cards;
    std::int16_t pairs;
};

// The level table.
constexpr LevelInfo levelInfo(Level level)
{
    constexpr LevelInfo table[] = {
        {"Easy", 16, 8},
        {"Medium", 30, 15},
        {"Hard", 48, 24},
    };
    return table[support::checkedIndex(static_cast<int>(level), std::size(table), "no such level")];
}

} // namespace game
