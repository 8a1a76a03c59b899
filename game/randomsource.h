#pragma once

#include <cstdint>

namespace game {

// A uniform pseudo-random sequence on [0, 1). It starts from the same fixed
// state in every run and is never reseeded, so a run's deals are repeatable.
class RandomSource
{
public:
    virtual ~RandomSource() = default;

    // Next value r of the sequence, 0 <= r < 1.
    virtual float next();

private:
    std::uint64_t m_state = 0x5157494C4C4D4552ULL; // fixed starting state
};

// The one generator the whole program deals from.
RandomSource &programRandom();

} // namespace game
