#include "platform/sound/soundservice.h"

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
    OutsideFile file;
    if ((flags & SND_MEMORY) == 0)
        file = OutsideFile::open(QByteArray(name), maxFileBytes);
    if (!file.isOpen()) {
        if (m_backend)
            m_backend->stop();
        return 0;
    }
    // Every call plays asynchronously: no caller waits for its sound.
    if (m_backend)
        m_backend->play(std::move(file));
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
