#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace platform {

// What actually makes the sound. The service decides what to play; a back end
// only starts and stops playback, and must return at once from both.
class SoundBackend
{
public:
    virtual ~SoundBackend() = default;
    // Stops whatever plays and starts the WAV file at `path`.
    virtual void play(const QString &path) = 0;
    virtual void stop() = 0;
};

// The program's one sound service.
class SoundService
{
public:
    static SoundService &instance();

    // Plays the WAV file `name` (narrow text in the locale's encoding)
    // asynchronously, cutting short a sound that still plays. A null or empty
    // name plays nothing and stops what plays, whatever the flags. Returns 0
    // when there is no readable file of that name (nothing plays then), else
    // non-zero. A readable file that turns out not to be a playable WAV is
    // found out later, while decoding, and then plays nothing.
    std::int32_t play(const char *name, std::uint32_t flags);

    // Installs the back end; null means silence.
    void setBackend(std::unique_ptr<SoundBackend> backend);

private:
    std::unique_ptr<SoundBackend> m_backend;
};

// Flag values of a sound call.
constexpr std::uint32_t SND_ASYNC = 0x0001;  // return at once, the sound plays on
constexpr std::uint32_t SND_MEMORY = 0x0004; // the name denotes a sound held in memory

// The call every sound of the program goes through.
std::int32_t sndPlaySoundA(const char *lpszSoundName, std::uint32_t uFlags);

} // namespace platform
