#pragma once

#include "platform/forms/imagecontrol.h"

#include <functional>

namespace platform {

// What tests and the measurements read of the controls beyond what the
// program itself uses. The program never includes this.
struct TestAccess
{
    // Cache key of the picture the control's last paint drew (0 before any
    // paint): what is actually on screen.
    static qint64 paintedPictureKey(const ImageControl &control) { return control.m_paintedKey; }

    // Replaces what Application::End does (tests end nothing; they record
    // the call). An empty function restores the real End.
    static void setEndHandler(std::function<void()> handler);
};

} // namespace platform
