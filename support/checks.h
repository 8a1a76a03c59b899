#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace support {

// A failed check is a programming error: report `what` and stop the program.
[[noreturn]] void fatalError(std::string_view what);

// The same, with the value that failed the check: "what (value 17)".
[[noreturn]] void fatalError(std::string_view what, long long value);

// Returns index as a position in an array of `size` elements, or stops the
// program when it lies outside 0..size-1.
constexpr std::size_t checkedIndex(long long index, std::size_t size, std::string_view what)
{
    if (index < 0 || static_cast<std::size_t>(index) >= size)
        fatalError(what, index);
    return static_cast<std::size_t>(index);
}

// a + b for the game's 16-bit integers; overflow is a programming error.
constexpr std::int16_t checkedAdd(std::int16_t a, int b, std::string_view what)
{
    const long long sum = static_cast<long long>(a) + b;
    if (sum < INT16_MIN || sum > INT16_MAX)
        fatalError(what, sum);
    return static_cast<std::int16_t>(sum);
}

// The value of `key` in a map-like container; a missing key is a programming
// error.
template<typename Map, typename Key>
auto &checkedFind(Map &map, const Key &key, std::string_view what)
{
    const auto it = map.find(key);
    if (it == map.end())
        fatalError(what);
    return it->second;
}

} // namespace support
