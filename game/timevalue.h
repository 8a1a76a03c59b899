#pragma once

#include <cstdint>
#include <string>

namespace game {

// A point in game time with one-second resolution: whole days since day 0
// plus a time of day. Only the time of day is ever displayed.
class TimeValue
{
public:
    constexpr TimeValue() = default;

    static constexpr TimeValue fromHms(std::int16_t hours, std::int16_t minutes, std::int16_t seconds)
    {
        TimeValue t;
        t.m_seconds = std::int64_t{hours} * 3600 + std::int64_t{minutes} * 60 + seconds;
        return t;
    }

    constexpr void addSeconds(std::int64_t seconds) { m_seconds += seconds; }
    constexpr std::int64_t days() const { return floorDiv(m_seconds, 86400); }
    constexpr std::int64_t secondOfDay() const { return m_seconds - days() * 86400; }

    friend constexpr bool operator==(TimeValue, TimeValue) = default;

private:
    static constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b)
    {
        return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
    }

    std::int64_t m_seconds = 0;
};

// "hh:nn:ss" of the time of day; the day count is dropped, so 23:59:59 is
// followed by 00:00:00.
std::string clockText(TimeValue time);

} // namespace game
