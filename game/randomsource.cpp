#include "game/randomsource.h"

namespace game {

float RandomSource::next()
{
    // splitmix64; the top 24 bits become a float in [0, 1) exactly, so the
    // result can never round up to 1.0.
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<float>(z >> 40) * 0x1p-24f;
}

RandomSource &programRandom()
{
    static RandomSource random;
    return random;
}

} // namespace game
