#pragma once

#include "platform/media/outsidefile.h"
#include <QByteArray>

#include <cstdint>
#include <memory>

namespace platform {

// What actually makes the sound. The service decides what to play; a back
// end opens the file and starts and stops playback, and must return at once
// from both calls: the open, which may wait on the file system for as long as
// it likes, happens on a thread of the back end's own.
class SoundBackend
{
public:
    virtual ~SoundBackend() = default;
    // Stops whatever plays and starts the WAV file `name` (an absolute path
    // in the file system's own bytes), opened as an outside file of at most
    // SoundService::maxFileBytes. Anything that cannot be opened so stops
    // what plays and plays nothing.
    virtual void play(const QByteArray &name) = 0;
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
    // whatever the flags. The call never touches the file: the back end
    // opens it later on a thread of its own, as an outside file (only a
    // regular file of at most maxFileBytes), so a file system that stalls
    // cannot hold up the caller. Returns non-zero when a sound was asked for
    // or stopped, 0 for a memory name (the program keeps no sounds in
    // memory). A file that is missing, is no regular file, or turns out not
    // to be a playable WAV is found out later and then plays nothing.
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
