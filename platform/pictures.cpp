#include "platform/pictures.h"

#include "game/checks.h"

#include <QPixmapCache>
#include <QString>

#include <cstdio>

namespace platform {

QPixmap picture(const char *name)
{
    const QString path = QStringLiteral(":/pictures/%1").arg(QLatin1String(name));
    QPixmap pixmap;
    if (!QPixmapCache::find(path, &pixmap)) {
        if (!pixmap.load(path)) {
            std::fprintf(stderr, "quillmere: no embedded picture '%s'\n", name);
            game::fatalError("missing embedded picture", 0);
        }
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}

QIcon programIcon()
{
    return QIcon(picture("smiley"));
}

QCursor handPointer()
{
    return QCursor(picture("pointer"), 16, 16);
}

} // namespace platform
