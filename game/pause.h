#pragma once

#include <functional>

namespace game {

// Returns `seconds` after it was called, measured on a monotonic clock (one
// that does not jump at midnight). `waitAtMost` does the waiting: it is given
// the seconds left and may return sooner; the pause goes on until its time is
// up.
void Pause(float seconds, const std::function<void(float secondsLeft)> &waitAtMost);

// For tests only: every pause lasts `factor` times what it is asked for (1
// unless a test says otherwise), so that a test that plays many misses can
// run the program's own pause briefly.
void setPauseScale(float factor);

} // namespace game
