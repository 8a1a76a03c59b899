#include "platform/forms/lookstyle.h"

#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QStyleFactory>

namespace platform {

namespace {

// The name Qt's common style stores the picture under, without its size.
// The window menu's picture is a drawing of the style's own and Qt's logo.
const char *pictureName(QStyle::StandardPixmap standardIcon)
{
    switch (standardIcon) {
    case QStyle::SP_ToolBarHorizontalExtensionButton:
        return "toolbar-ext-h";
    case QStyle::SP_ToolBarVerticalExtensionButton:
        return "toolbar-ext-v";
    case QStyle::SP_TitleBarMinButton:
        return "titlebar-min";
    case QStyle::SP_TitleBarMaxButton:
        return "titlebar-max";
    case QStyle::SP_TitleBarCloseButton:
        return "closedock";
    case QStyle::SP_TitleBarNormalButton:
        return "normalizedockup";
    case QStyle::SP_TitleBarShadeButton:
        return "titlebar-shade";
    case QStyle::SP_TitleBarUnshadeButton:
        return "titlebar-unshade";
    case QStyle::SP_TitleBarContextHelpButton:
        return "titlebar-contexthelp";
    default:
        return nullptr;
    }
}

} // namespace

LookStyle::LookStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows")))
{
}

QIcon LookStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    const auto addPng = [](QIcon &icon, const QString &path) {
        if (!QFile::exists(path))
            return;
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    };
    QIcon icon;
    if (standardIcon == SP_TitleBarMenuButton) {
        icon.addPixmap(standardPixmap(SP_TitleBarMenuButton, option, widget));
        addPng(icon, QStringLiteral(":/qt-project.org/qmessagebox/images/qtlogo-64.png"));
        return icon;
    }
    const char *name = pictureName(standardIcon);
    if (!name)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    for (int size : {5, 8, 10, 16, 20, 32, 48, 64, 128}) {
        addPng(icon, QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png")
                         .arg(QLatin1String(name))
                         .arg(size));
    }
    // Anything Qt stores otherwise is left to it.
    return icon.isNull() ? QProxyStyle::standardIcon(standardIcon, option, widget) : icon;
}

} // namespace platform
