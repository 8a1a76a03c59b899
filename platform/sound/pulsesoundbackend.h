#pragma once

#include "platform/sound/soundservice.h"

#include <memory>
#include <thread>

namespace platform {

// Plays WAV files (any encoding libsndfile decodes) through the desktop's
// PulseAudio-compatible sound server. play() and stop() return at once; a
// newer request cuts short what plays. Without a sound server it stays
// silent, and plays again once one is there.
//
// Each play() opens its file as a one-shot job in outsideFilePool(), so a
// file system that stalls the open holds up neither the caller nor a later
// sound. The sound worker thread runs libpulse's own main loop (which blocks
// in poll rather than running Qt's event loop); it takes the open files and
// the stops from one request slot and plays.
class PulseSoundBackend : public SoundBackend
{
public:
    PulseSoundBackend();
    ~PulseSoundBackend() override;

    void play(const QByteArray &name) override;
    void stop() override;

    // The sound worker thread's name.
    static constexpr char soundThreadName[] = "quillmere-sound";

    // State shared with the worker thread, which may outlive this object.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
};

} // namespace platform
