#pragma once

#include <QList>
#include <QRgb>

#include <vector>

// Picks at most `count` colours that represent `pixels` (opaque RGB values),
// by median cut weighted with how often each colour occurs.
QList<QRgb> medianCutPalette(const std::vector<QRgb> &pixels, int count);

// Index of the palette colour nearest to `color`.
int nearestColor(const QList<QRgb> &palette, QRgb color);
