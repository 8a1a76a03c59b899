#pragma once

#include <QColor>
#include <QRect>

#include <cstdint>

namespace platform {

// Window designs are in twips, 1/1440 inch: 15 twips make one logical pixel
// (96 dpi). Qt scales logical pixels on high-density screens.
constexpr int twipsPerPixel = 15;

// A length in twips as the nearest whole number of logical pixels.
constexpr int pixelsFromTwips(int value)
{
    return (value >= 0 ? value + twipsPerPixel / 2 : value - twipsPerPixel / 2) / twipsPerPixel;
}

// A control's position and size in its container, in twips.
struct TwipsBox
{
    int left, top, width, height;
};

constexpr QRect pixels(TwipsBox box)
{
    return QRect(pixelsFromTwips(box.left), pixelsFromTwips(box.top), pixelsFromTwips(box.width), pixelsFromTwips(box.height));
}

// Colours of the design are 0x00BBGGRR: the one place they turn into QColor
// and back.
constexpr QColor bgrColor(std::uint32_t bgr)
{
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

inline std::uint32_t bgrValue(const QColor &color)
{
    return static_cast<std::uint32_t>(color.red()) | static_cast<std::uint32_t>(color.green()) << 8
           | static_cast<std::uint32_t>(color.blue()) << 16;
}

// The light grey that every window has when it is loaded.
constexpr std::uint32_t windowGrey = 0x00E0E0E0;

} // namespace platform
