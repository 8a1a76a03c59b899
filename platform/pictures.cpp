#include "platform/pictures.h"

#include "support/checks.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmapCache>
#include <QString>

#include <cstring>
#include <string>

namespace platform {

namespace {

// The banners are stored as JPEG, every other picture as PNG. Naming the
// format spares Qt asking each installed image plugin whether it reads the
// data, so only the plugin needed is loaded.
const char *storedFormat(const char *name)
{
    return std::strncmp(name, "banner_", 7) == 0 ? "jpeg" : "png";
}

} // namespace

QPixmap picture(const char *name)
{
    // Every picture is embedded at its own size and at twice that size; a
    // high-density screen gets the sharper one, with device pixel ratio 2 so
    // that its logical size stays.
    const QString base = QStringLiteral(":/pictures/%1").arg(QLatin1String(name));
    const QString hiDpi = base + QStringLiteral("@2x");
    const bool sharp = qGuiApp && qGuiApp->devicePixelRatio() > 1 && QFile::exists(hiDpi);
    const QString path = sharp ? hiDpi : base;
    QPixmap pixmap;
    if (!QPixmapCache::find(path, &pixmap)) {
        QImageReader reader(path, storedFormat(name));
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (image.isNull())
            support::fatalError(std::string("no embedded picture '") + name + "'");
        if (sharp)
            image.setDevicePixelRatio(2);
        pixmap = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}

QIcon programIcon()
{
    // Made from the picture itself: a QIcon given a file name would look up
    // its type in the MIME database and probe every image plugin.
    return QIcon(picture("smiley"));
}

QCursor handPointer()
{
    // The hot spot is in the picture's logical pixels: its centre.
    return QCursor(picture("pointer"), 16, 16);
}

} // namespace platform
