#pragma once

namespace platform {

// The program's life: it ends at once on End, or once its last window is
// gone.
class Application
{
public:
    // Ends the program at once: every window goes and no further handler of
    // any window runs.
    static void End();

    // A window was unloaded or closed. The program ends once no window is
    // left, checked after the current event so that a handler may close one
    // window and open the next.
    static void windowClosed();
};

} // namespace platform
