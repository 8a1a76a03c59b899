/*
 * Builds a QFont whose families are tried in the order listed.
 */
#include "platform/forms/fonts.h"

#include <QStringList>

#include <cmath>

namespace platform {

QFont designFont(const QString &family, double points, bool bold, bool italic)
{
    QFont font;
    font.setFamilies({family, QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    // Rounded to whole pixels: 8.25 points give 11, and 8 points, 10.67 pixels, give 11 too.
    font.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

} // namespace platform
