#include "platform/forms/look.h"

#include "platform/forms/fonts.h"
#include "platform/forms/lookstyle.h"
#include "platform/forms/units.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QStyle>

namespace platform {

void keepDesktopSettingsOut()
{
    // A platform theme that honours the user's settings (qt6ct, KDE's, GTK's)
    // would otherwise put the user's font on every control without a font
    // of its own, after the program has set the design's.
    QGuiApplication::setDesktopSettingsAware(false);
}

void applyLook()
{
    QApplication::setStyle(new LookStyle);
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, bgrColor(windowGrey));
    palette.setColor(QPalette::Button, bgrColor(windowGrey));
    QApplication::setPalette(palette);
    // The toolkit's ordinary font for menus, buttons and anything else the
    // design leaves to it.
    QApplication::setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, false));
}

} // namespace platform
