#include "platform/pulsesoundbackend.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sndfile.h>

#include <chrono>
#include <memory>
#include <vector>

namespace platform {

namespace {

// About 20 ms of audio per write: short enough that a stop is heard at once.
constexpr int chunkMilliseconds = 20;
// What the server keeps queued for us; bounds how late a stop can be.
constexpr int targetLatencyMilliseconds = 60;

struct SndfileCloser
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};

struct PulseCloser
{
    void operator()(pa_simple *stream) const { pa_simple_free(stream); }
};

} // namespace

PulseSoundBackend::PulseSoundBackend() : m_worker([this] { run(); }) {}

PulseSoundBackend::~PulseSoundBackend()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        ++m_generation;
    }
    m_wake.notify_one();
    m_worker.join();
}

void PulseSoundBackend::play(const QString &path)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = path.toStdString();
        ++m_generation;
    }
    m_wake.notify_one();
}

void PulseSoundBackend::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.reset();
        ++m_generation;
    }
    m_wake.notify_one();
}

std::uint64_t PulseSoundBackend::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

bool PulseSoundBackend::superseded(std::uint64_t generation) const
{
    std::lock_guard lock(m_mutex);
    return m_quit || m_generation != generation;
}

void PulseSoundBackend::run()
{
    for (;;) {
        std::string path;
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || m_pending.has_value(); });
            if (m_quit)
                return;
            path = std::move(*m_pending);
            m_pending.reset();
            generation = m_generation;
        }
        playFile(path, generation);
    }
}

void PulseSoundBackend::playFile(const std::string &path, std::uint64_t generation)
{
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    // Anything libsndfile cannot make sense of plays nothing.
    if (!file || info.channels < 1 || info.channels > PA_CHANNELS_MAX || info.samplerate < 1
        || info.samplerate > 384000)
        return;

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(info.samplerate);
    spec.channels = static_cast<std::uint8_t>(info.channels);
    const std::uint32_t bytesPerSecond = spec.rate * spec.channels * sizeof(float);

    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = bytesPerSecond * targetLatencyMilliseconds / 1000;
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(-1);
    buffer.fragsize = static_cast<std::uint32_t>(-1);

    int error = 0;
    std::unique_ptr<pa_simple, PulseCloser> stream(pa_simple_new(nullptr, "Quillmere", PA_STREAM_PLAYBACK, nullptr,
                                                                 "Game sound", &spec, nullptr, &buffer, &error));
    if (!stream)
        return; // no sound server: silence

    const sf_count_t framesPerChunk = std::max<sf_count_t>(1, info.samplerate * chunkMilliseconds / 1000);
    std::vector<float> samples(static_cast<std::size_t>(framesPerChunk * info.channels));
    for (;;) {
        if (superseded(generation)) {
            pa_simple_flush(stream.get(), &error);
            return;
        }
        const sf_count_t frames = sf_readf_float(file.get(), samples.data(), framesPerChunk);
        if (frames <= 0)
            break;
        if (pa_simple_write(stream.get(), samples.data(),
                            static_cast<std::size_t>(frames * info.channels) * sizeof(float), &error) < 0)
            return;
    }
    // Let the tail play out, still ready to cut it short.
    for (;;) {
        if (superseded(generation)) {
            pa_simple_flush(stream.get(), &error);
            return;
        }
        const pa_usec_t left = pa_simple_get_latency(stream.get(), &error);
        if (left == static_cast<pa_usec_t>(-1) || left < 1000)
            break;
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(10));
    }
    pa_simple_drain(stream.get(), &error);
}

} // namespace platform
