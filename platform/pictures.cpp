#include "platform/pictures.h"

#include "support/checks.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmapCache>
#include <QString>

#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

namespace {

// The banners are stored as JPEG, every other picture as PNG. Naming the
// format spares Qt asking each installed image plugin whether it reads the
// data, so only the plugin needed is loaded.
const char *storedFormat(const char *name)
{
    return std::strncmp(name, "banner_", 7) == 0 ? "jpeg" : "png";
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

// Pictures being decoded on a worker, by path, until picture() takes them.
class Preloads
{
public:
    static Preloads &instance()
    {
        static Preloads preloads;
        return preloads;
    }

    Preloads(const Preloads &) = delete;
    Preloads &operator=(const Preloads &) = delete;

    ~Preloads()
    {
        for (std::thread &worker : m_workers)
            worker.join();
    }

    void start(std::vector<std::pair<EmbeddedPicture, std::string>> pictures)
    {
        std::vector<std::promise<QImage>> promises(pictures.size());
        {
            std::lock_guard lock(m_mutex);
            for (std::size_t i = 0; i < pictures.size(); ++i)
                m_pending.emplace(pictures[i].first.path, promises[i].get_future());
        }
        // One worker each, so that a picture whose reader must be loaded
        // first (the JPEG banner) does not hold up the others.
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            m_workers.emplace_back([picture = std::move(pictures[i]), promise = std::move(promises[i])]() mutable {
                promise.set_value(decodeStored(picture.first, picture.second.c_str()));
            });
        }
    }

    bool isPending(const QString &path)
    {
        std::lock_guard lock(m_mutex);
        return m_pending.count(path) != 0;
    }

    // The preloaded picture, waiting for its decoding if need be; nothing
    // (and false) when that path was not preloaded.
    bool take(const QString &path, QImage *image)
    {
        std::future<QImage> decoded;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_pending.find(path);
            if (found == m_pending.end())
                return false;
            decoded = std::move(found->second);
            m_pending.erase(found);
        }
        *image = decoded.get();
        return true;
    }

private:
    Preloads() = default;

    std::mutex m_mutex;
    std::map<QString, std::future<QImage>> m_pending;
    std::vector<std::thread> m_workers;
};

} // namespace

void preloadPictures(std::initializer_list<const char *> names)
{
    std::vector<std::pair<EmbeddedPicture, std::string>> pictures;
    for (const char *name : names) {
        EmbeddedPicture stored = embeddedPicture(name);
        QPixmap cached;
        if (!QPixmapCache::find(stored.path, &cached) && !Preloads::instance().isPending(stored.path))
            pictures.emplace_back(std::move(stored), name);
    }
    if (!pictures.empty())
        Preloads::instance().start(std::move(pictures));
}

bool isPicturePreloaded(const char *name)
{
    return Preloads::instance().isPending(embeddedPicture(name).path);
}

QPixmap picture(const char *name)
{
    const EmbeddedPicture stored = embeddedPicture(name);
    QPixmap pixmap;
    if (!QPixmapCache::find(stored.path, &pixmap)) {
        QImage image;
        if (!Preloads::instance().take(stored.path, &image))
            image = decodeStored(stored, name);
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

} // namespace platform
