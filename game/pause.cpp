/*
 * Calls the caller's wait again with the time left until the scaled length has passed.
 */
#include "game/pause.h"

#include <chrono>

namespace game {

namespace {

float &pauseScale()
{
    static float scale = 1.0f;
    return scale;
}

} // namespace

void Pause(float seconds, const std::function<void(float secondsLeft)> &waitAtMost)
{
    using Clock = std::chrono::steady_clock;
    const float length = seconds * pauseScale();
    const auto start = Clock::now();
    for (;;) {
        const float waited = std::chrono::duration<float>(Clock::now() - start).count();
        // Written as a negation so that a NaN length returns at once; waited >= length would never
        // become true.
        if (!(waited < length))
            return;
        waitAtMost(length - waited);
    }
}

void setPauseScale(float factor)
{
    pauseScale() = factor;
}

} // namespace game
