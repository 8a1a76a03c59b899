#pragma once

namespace game {

// Blocks the calling thread for `seconds`, measured on a monotonic clock.
// It sleeps between clock reads instead of spinning, so the wait costs no CPU.
void Pause(float seconds);

} // namespace game
