#pragma once

#include <QString>

#include <functional>

namespace platform {

// Program-wide services of the windowing layer.
class Application
{
public:
    // Gives the application the look the windows are designed for: the
    // classic raised buttons and frames with the caption set into their top
    // edge, on light grey.
    static void applyLook();

    // Ends the program at once: every window goes and no further handler of
    // any window runs.
    static void End();

    // Replaces what End does (tests end nothing; they record the call).
    // An empty function restores the real End.
    static void setEndHandler(std::function<void()> handler);

    // A window was unloaded or closed. The program ends once no window is
    // left, checked after the current event so that a handler may close one
    // window and open the next.
    static void windowClosed();

    // Folder of the program file, without a trailing separator.
    static QString programFolder();

    // A file in the program's folder, as the sound service and picture
    // loading take it.
    static QString programFile(const QString &fileName);
};

} // namespace platform
