#include "game/pause.h"

#include <chrono>
#include <thread>

namespace game {

void Pause(float seconds)
{
    Pause(seconds, [](float left) { std::this_thread::sleep_for(std::chrono::duration<float>(left)); });
}

void Pause(float seconds, const std::function<void(float secondsLeft)> &waitAtMost)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (;;) {
        const float waited = std::chrono::duration<float>(Clock::now() - start).count();
        if (!(waited < seconds))
            return;
        waitAtMost(seconds - waited);
    }
}

} // namespace game
