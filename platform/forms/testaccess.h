#pragma once

#include "platform/forms/imagecontrol.h"

namespace platform {

// What tests and the measurements read of the controls beyond what the
// program itself uses. The program never includes this.
struct TestAccess
{
    // Cache key of the picture the control's last paint drew (0 before any
    // paint): what is actually on screen.
    static qint64 paintedPictureKey(const ImageControl &control) { return control.m_paintedKey; }
};

} // namespace platform
