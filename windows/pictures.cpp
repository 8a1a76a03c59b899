#include "windows/pictures.h"

#include "platform/media/outsidefile.h"
#include "support/checks.h"
#include "windows/picturepreloads.h"
#include "windows/storedpictures.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMetaObject>
#include <QPixmapCache>
#include <QThreadPool>
#include <QString>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The format a picture is stored in: JPEG or PNG, as its row in the table
// says. Naming the format spares Qt asking each installed image plugin
// whether it reads the data, so only the plugin needed is loaded.
const char *storedFormat(const char *name)
{
    for (const StoredPicture &stored : storedPictures)
        if (std::strcmp(stored.name, name) == 0)
            return std::strcmp(stored.mode, "jpeg") == 0 ? "jpeg" : "png";
    support::fatalError(std::string("no embedded picture '") + name + "'");
}

// Where a picture is embedded: every picture is stored at its own size and at
// twice that size; a high-density screen gets the sharper one.
struct EmbeddedPicture
{
    QString path;
    bool sharp = false;
};

EmbeddedPicture embeddedPicture(const char *name)
{
    const QString base = QStringLiteral(":/pictures/%1").arg(QLatin1String(name));
    const QString hiDpi = base + QStringLiteral("@2x");
    const bool sharp = qGuiApp && qGuiApp->devicePixelRatio() > 1 && QFile::exists(hiDpi);
    return {sharp ? hiDpi : base, sharp};
}

// Null when the picture is not embedded.
QImage decodeStored(const EmbeddedPicture &stored, const char *name)
{
    QImageReader reader(stored.path, storedFormat(name));
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    // At device pixel ratio 2 so that the sharper picture keeps its logical size.
    if (!image.isNull() && stored.sharp)
        image.setDevicePixelRatio(2);
    return image;
}

// Pictures being decoded by pool tasks, by path, until picture() takes them.
// Each result comes back by a queued call; only the user-interface thread
// reaches this.
struct Preload
{
    bool arrived = false;
    QImage image;
    std::vector<std::function<void()>> onArrival;
};

std::map<QString, Preload> &preloads()
{
    static std::map<QString, Preload> pending;
    return pending;
}

} // namespace

void preloadPictures(std::initializer_list<const char *> names, std::function<void()> ready)
{
    auto waiting = std::make_shared<int>(0);
    for (const char *name : names) {
        EmbeddedPicture stored = embeddedPicture(name);
        QPixmap cached;
        if (QPixmapCache::find(stored.path, &cached))
            continue;
        const auto [preload, added] = preloads().try_emplace(stored.path);
        if (preload->second.arrived)
            continue;
        ++*waiting;
        if (ready)
            preload->second.onArrival.push_back([waiting, ready] {
                if (--*waiting == 0)
                    ready();
            });
        if (!added)
            continue;
        platform::workPool().start([stored = std::move(stored), name = std::string(name)] {
            QMetaObject::invokeMethod(
                qApp,
                [path = stored.path, image = decodeStored(stored, name.c_str())]() mutable {
                    // Dropped when picture() decoded it meanwhile.
                    const auto preload = preloads().find(path);
                    if (preload == preloads().end() || preload->second.arrived)
                        return;
                    preload->second.image = std::move(image);
                    preload->second.arrived = true;
                    for (const auto &told : std::exchange(preload->second.onArrival, {}))
                        told();
                },
                Qt::QueuedConnection);
        });
    }
    if (*waiting == 0 && ready)
        QMetaObject::invokeMethod(qApp, std::move(ready), Qt::QueuedConnection);
}

bool isPicturePreloaded(const char *name)
{
    return preloads().count(embeddedPicture(name).path) != 0;
}

QPixmap picture(const char *name)
{
    const EmbeddedPicture stored = embeddedPicture(name);
    QPixmap pixmap;
    if (QPixmapCache::find(stored.path, &pixmap))
        return pixmap;
    Preload preload;
    if (const auto pending = preloads().find(stored.path); pending != preloads().end()) {
        preload = std::move(pending->second);
        preloads().erase(pending);
    }
    // Never waits for a decode still running: decodes here instead, and what
    // the pool task brings is dropped.
    QImage image = preload.arrived ? std::move(preload.image) : decodeStored(stored, name);
    if (image.isNull())
        support::fatalError(std::string("no embedded picture '") + name + "'");
    pixmap = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(stored.path, pixmap);
    for (const auto &told : preload.onArrival)
        told();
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

