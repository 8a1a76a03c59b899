#pragma once

namespace platform {

// Whether a screen reader runs, as the desktop's accessibility bus says: its
// ScreenReaderEnabled, which the desktop's screen-reader setting turns on
// (docs/accessibility.md). Accessibility may be on without one (IsEnabled,
// set by any assistive client or a desktop setting); the program's
// screen-reader mode follows this alone. Watched from the first call of watchScreenReader() on, without
// waiting on the bus; false until the bus has answered, and where it never
// does.
bool screenReaderRunning();

// Starts the watch once the event loop runs; calling again does nothing.
// Needs the QCoreApplication.
void watchScreenReader();

} // namespace platform
