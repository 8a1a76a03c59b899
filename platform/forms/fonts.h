#pragma once

#include <QFont>
#include <QString>

namespace platform {

// A font of the design, given by family and point size. Families that a
// Linux desktop lacks fall back to metric-compatible ones (MS Sans Serif and
// Arial to Liberation Sans). The size is set in pixels at 96 dpi, the scale
// every position of the design is in.
QFont designFont(const QString &family, double points, bool bold, bool italic = false);

} // namespace platform
