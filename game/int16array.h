/*
 * Holds zero-initialised values in a vector whose length is set at construction; elements change
 * only through the non-const subscript, as values() gives a read-only reference.
 */
#pragma once

#include "support/checks.h"

#include <cstdint>
#include <vector>

namespace game {

// Fixed-size array of the game's 16-bit integers; every access is bounds-checked.
class Int16Array
{
public:
    explicit Int16Array(std::size_t size) : m_values(size, 0) {}

    // The signed index brings -1 to the check as -1, not as a huge unsigned number.
    std::int16_t &operator[](long long index)
    {
        return m_values[support::checkedIndex(index, m_values.size(), "array index out of bounds")];
    }
    std::int16_t operator[](long long index) const
    {
        return m_values[support::checkedIndex(index, m_values.size(), "array index out of bounds")];
    }
    std::size_t size() const { return m_values.size(); }
    const std::vector<std::int16_t> &values() const { return m_values; }

private:
    std::vector<std::int16_t> m_values;
};

} // namespace game
