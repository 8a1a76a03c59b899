#pragma once

#include <QColor>
#include <QRect>

#include <cstdint>

namespace platform {

// Window designs are in twips, 1/1440 inch: 15 twips make one logical pixel
// (96 dpi). Qt scales logical pixels on high-density screens.
constexpr int twipsPerPixel = 15;

constexpr int twips(int value)
{
    return (value >= 0 ? value + twipsPerPixel / 2 : value - twipsPerPixel / 2) / twipsPerPixel;
}

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

// Colours of the design are 0x00BBGGRR.
constexpr QColor bgrColor(std::uint32_t bgr)
{
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

// The light grey that every window has when it is loaded.
constexpr std::uint32_t windowGrey = 0x00E0E0E0;

} // namespace platform
