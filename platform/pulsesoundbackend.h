#pragma once

#include "platform/soundservice.h"

#include <cstdint>
#include <memory>

namespace platform {

// Plays WAV files (any encoding libsndfile decodes) through the desktop's
// PulseAudio-compatible sound server. Decoding and playback run on a worker
// thread of their own, so play() and stop() return at once; a newer request
// cuts short what plays. Without a sound server it stays silent.
class PulseSoundBackend : public SoundBackend
{
public:
    PulseSoundBackend();
    ~PulseSoundBackend() override;

    void play(const QString &path) override;
    void stop() override;

    // State shared with the worker thread, which may outlive this object.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace platform
