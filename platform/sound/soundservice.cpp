#include "platform/sound/soundservice.h"
#include <climits>
#include <unistd.h>

namespace platform {

SoundService &SoundService::instance()
{
    static SoundService service;
    return service;
}

std::int32_t SoundService::play(const char *name, std::uint32_t flags)
{
    if (name == nullptr || *name == '\0') {
        if (m_backend)
            m_backend->stop();
        return 1;
    }
    // The program keeps no sounds in memory, so a memory name has nothing to
    // play; it still cuts short what plays, as any new sound does.
    if ((flags & SND_MEMORY) != 0) {
        if (m_backend)
            m_backend->stop();
        return 0;
    }
    // Every call plays asynchronously: no caller waits for its sound. The
    // back end opens the file later, so a relative name is made absolute
    // now, in the file system's own bytes.
    if (m_backend) {
        QByteArray path(name);
        if (!path.startsWith('/')) {
            char folder[PATH_MAX];
            if (::getcwd(folder, sizeof folder) != nullptr)
                path = QByteArray(folder) + '/' + path;
        }
        m_backend->play(path);
    }
    return 1;
}

void SoundService::setBackend(std::unique_ptr<SoundBackend> backend)
{
    if (m_backend)
        m_backend->stop();
    m_backend = std::move(backend);
}

std::int32_t sndPlaySoundA(const char *lpszSoundName, std::uint32_t uFlags)
{
    return SoundService::instance().play(lpszSoundName, uFlags);
}

} // namespace platform
