#include "platform/pictures.h"

#include "support/checks.h"

#include <QFile>
#include <QGuiApplication>
#include <QPixmapCache>
#include <QString>

#include <string>

namespace platform {

QPixmap picture(const char *name)
{
    // Every picture is embedded at its own size and at twice that size; a
    // high-density screen gets the sharper one. The "@2x" in the resource's
    // name gives the pixmap its device pixel ratio, so its logical size stays.
    const QString base = QStringLiteral(":/pictures/%1").arg(QLatin1String(name));
    const QString hiDpi = base + QStringLiteral("@2x");
    const QString path = qGuiApp && qGuiApp->devicePixelRatio() > 1 && QFile::exists(hiDpi) ? hiDpi : base;
    QPixmap pixmap;
    if (!QPixmapCache::find(path, &pixmap)) {
        if (!pixmap.load(path))
            support::fatalError(std::string("no embedded picture '") + name + "'");
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}

QIcon programIcon()
{
    return QIcon(QStringLiteral(":/pictures/smiley"));
}

QCursor handPointer()
{
    // The hot spot is in the picture's logical pixels: its centre.
    return QCursor(picture("pointer"), 16, 16);
}

} // namespace platform
