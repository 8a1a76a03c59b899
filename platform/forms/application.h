#pragma once

#include <QByteArray>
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

    // Lets every thread allocate from the one heap the user-interface thread
    // uses. Left alone, the C library gives each thread that allocates an
    // arena of its own (Qt's X event and D-Bus threads, the sound worker, the
    // picture decoder), each keeping pages resident for the little it holds.
    // These threads allocate rarely, so sharing the heap's lock costs
    // nothing one could notice. Call it first thing, before any thread starts.
    static void shareOneHeap();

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

    // Folder of the program file, without a trailing separator, in the file
    // system's own bytes: found from the running program itself, so a folder
    // whose name is not valid text in the locale's encoding is still found.
    // Empty when it cannot be found.
    static QByteArray programFolderPath();

    // The file `fileName` in the program's folder, in the file system's own
    // bytes, as the sound service and the media readers take it. Empty (no
    // file at all) when the program's folder cannot be found, never a file
    // elsewhere.
    static QByteArray programFilePath(const QByteArray &fileName);

    // The same two as text, for display and Qt's file classes. A folder name
    // that is not valid in the locale's encoding comes back altered.
    static QString programFolder();
    static QString programFile(const QString &fileName);
};

} // namespace platform
