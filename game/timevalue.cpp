/*
 * Formats secondOfDay, which is never negative: a time of -1 second gives 86399, shown as
 * 23:59:59.
 */
#include "game/timevalue.h"

#include <cstdio>

namespace game {

std::string clockText(TimeValue time)
{
    const auto s = time.secondOfDay();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return text;
}

} // namespace game
