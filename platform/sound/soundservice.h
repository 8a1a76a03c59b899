#pragma once

#include "platform/media/outsidefile.h"

#include <cstdint>
#include <memory>

namespace platform {

// What actually makes the sound. The service decides what to play and opens
// the file; a back end only starts and stops playback, and must return at
// once from both.
class SoundBackend
{
public:
    virtual ~SoundBackend() = default;
    // Stops whatever plays and starts the WAV file `file`, opened by the
    // service; the back end decodes from the open file, never from a name.
    virtual void play(OutsideFile file) = 0;
    virtual void stop() = 0;
};

// The program's one sound service.
class SoundService
{
public:
    static SoundService &instance();

    // Plays the WAV file `name` (narrow text in the locale's encoding, used
    // as the file system's bytes) asynchronously, cutting short a sound that
    // still plays. A null or empty name plays nothing and stops what plays,
    // whatever the flags. The file is opened here, on the caller's thread,
    // as an outside file: without blocking, and only a regular file of at
    // most maxFileBytes. Returns 0 when there is no such file (a FIFO, device,
    // socket, folder or oversized file counts as none; nothing plays then),
    // else non-zero. A file that turns out not to be a playable WAV is found
    // out later, while decoding, and then plays nothing.
    std::int32_t play(const char *name, std::uint32_t flags);

    // The largest sound file played. Sounds are decoded as they play, never
    // read whole, so memory does not grow with the size; the limit refuses
    // absurd files (a 256 MiB WAV is over 20 minutes of CD-quality sound).
    static constexpr std::int64_t maxFileBytes = std::int64_t(256) * 1024 * 1024;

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
