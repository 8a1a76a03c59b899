#pragma once

namespace platform {

// Keeps the desktop's settings (its fonts, palette and style, whatever the
// platform theme) away from the windows, whose look the design fixes. Call
// before the application object is built.
void keepDesktopSettingsOut();

// Gives the application the look the windows are designed for: the classic
// raised buttons and frames with the caption set into their top edge, on
// light grey.
void applyLook();

} // namespace platform
