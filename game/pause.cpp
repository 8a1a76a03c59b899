#include "game/pause.h"

#include <chrono>
#include <thread>

namespace game {

void Pause(float seconds)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (;;) {
        const float waited = std::chrono::duration<float>(Clock::now() - start).count();
        if (!(waited < seconds))
            return;
        std::this_thread::sleep_for(std::chrono::duration<float>(seconds - waited));
    }
}

} // namespace game
