#include "game/shuffle.h"

#include <cmath>
#include <utility>

namespace game {

void Shuffle(std::int16_t n, Int16Array &values, RandomSource &random)
{
    for (std::int16_t i = 1; i <= n; ++i)
        values[i] = i;
    for (std::int16_t k = n; k >= 2; --k) {
        const float r = random.next();
        // The product is formed in double, where it is exact. In single
        // precision it is rounded, and for some values it rounds up to the
        // next integer and changes j: r = 0.39583331 with k = 48 gives 19
        // there, so j = 20 instead of 19.
        const auto j = static_cast<std::int16_t>(std::floor(static_cast<double>(r) * k) + 1);
        std::swap(values[k], values[j]);
    }
}

} // namespace game
