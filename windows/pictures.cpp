#include "windows/pictures.h"

#include "platform/media/outsidefile.h"
#include "support/checks.h"
#include "windows/picturepreloads.h"
#include "windows/storedpictures.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmapCache>
#include <QThreadPool>
#include <QString>

#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <string>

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
// Only the user-interface thread reaches it; a task whose picture is never
// taken is waited for when the program ends, as the pool ends.
std::map<QString, std::future<QImage>> &preloads()
{
    static std::map<QString, std::future<QImage>> pending;
    return pending;
}

} // namespace

void preloadPictures(std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        EmbeddedPicture stored = embeddedPicture(name);
        QPixmap cached;
        if (QPixmapCache::find(stored.path, &cached) || preloads().count(stored.path) != 0)
            continue;
        const QString path = stored.path;
        auto decoded = std::make_shared<std::promise<QImage>>();
        preloads().emplace(path, decoded->get_future());
        platform::workPool().start([decoded, stored = std::move(stored), name = std::string(name)] {
            decoded->set_value(decodeStored(stored, name.c_str()));
        });
    }
}

bool isPicturePreloaded(const char *name)
{
    return preloads().count(embeddedPicture(name).path) != 0;
}

QPixmap picture(const char *name)
{
    const EmbeddedPicture stored = embeddedPicture(name);
    QPixmap pixmap;
    if (!QPixmapCache::find(stored.path, &pixmap)) {
        QImage image;
        const auto preloaded = preloads().find(stored.path);
        if (preloaded != preloads().end()) {
            image = preloaded->second.get(); // waits for the rest of its decoding
            preloads().erase(preloaded);
        } else {
            image = decodeStored(stored, name);
        }
        if (image.isNull())
            support::fatalError(std::string("no embedded picture '") + name + "'");
        pixmap = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(stored.path, pixmap);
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

