#pragma once

namespace platform {

// Gives the application the look the windows are designed for: the classic
// raised buttons and frames with the caption set into their top edge, on
// light grey.
void applyLook();

} // namespace platform
