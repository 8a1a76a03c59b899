#pragma once

#include "platform/soundservice.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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

    // Number of requests so far; a sound stops as soon as this moves on.
    std::uint64_t generation() const;

private:
    void run();
    void playFile(const std::string &path, std::uint64_t generation);
    bool superseded(std::uint64_t generation) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::string> m_pending; // file to play next
    std::uint64_t m_generation = 0;
    bool m_quit = false;
    std::thread m_worker;
};

} // namespace platform
