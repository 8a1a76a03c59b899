#pragma once

#include <functional>

namespace game {

// Blocks the calling thread for `seconds`, measured on a monotonic clock.
// It sleeps between clock reads instead of spinning, so the wait costs no CPU.
void Pause(float seconds);

// The same, with `waitAtMost` doing the waiting between clock reads: it is
// given the seconds left and may return sooner (having done something that
// leaves the caller's state alone); the pause goes on until its time is up.
void Pause(float seconds, const std::function<void(float secondsLeft)> &waitAtMost);

} // namespace game
