#pragma once

#include <cstdint>

namespace game {

enum class Level { Easy, Medium, Hard };

struct LevelInfo
{
    std::int16_t cards;
    std::int16_t pairs;
};

constexpr LevelInfo levelInfo(Level level)
{
    switch (level) {
    case Level::Easy:
        return {16, 8};
    case Level::Medium:
        return {30, 15};
    case Level::Hard:
        return {48, 24};
    }
    return {0, 0};
}

} // namespace game
