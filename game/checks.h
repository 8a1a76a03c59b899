#pragma once

#include <cstddef>
#include <cstdint>

namespace game {

// A failed check is a programming error: report it and stop the program.
[[noreturn]] void fatalError(const char *what, long long value);

// Returns index as a position in an array of `size` elements, or stops the
// program when it lies outside 0..size-1.
inline std::size_t checkedIndex(long long index, std::size_t size, const char *what)
{
    if (index < 0 || static_cast<std::size_t>(index) >= size)
        fatalError(what, index);
    return static_cast<std::size_t>(index);
}

// a + b for the game's 16-bit integers; overflow is a programming error.
inline std::int16_t checkedAdd(std::int16_t a, int b, const char *what)
{
    const long long sum = static_cast<long long>(a) + b;
    if (sum < INT16_MIN || sum > INT16_MAX)
        fatalError(what, sum);
    return static_cast<std::int16_t>(sum);
}

} // namespace game
