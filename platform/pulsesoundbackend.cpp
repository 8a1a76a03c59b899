#include "platform/pulsesoundbackend.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sndfile.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// What the owner and the worker share. The worker keeps its own reference:
// when the program ends while the worker is stuck connecting to a sound
// server that does not answer, the owner leaves it behind instead of waiting.
struct PulseSoundBackend::Shared
{
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<std::string> pending; // file to play next
    std::uint64_t generation = 0;
    bool quit = false;
    bool finished = false; // the worker has returned

    bool superseded(std::uint64_t since)
    {
        std::lock_guard lock(mutex);
        return quit || generation != since;
    }
};

namespace {

void playFile(PulseSoundBackend::Shared &shared, const std::string &path, std::uint64_t generation);

void run(const std::shared_ptr<PulseSoundBackend::Shared> &shared)
{
    for (;;) {
        std::string path;
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->quit || shared->pending.has_value(); });
            if (shared->quit)
                break;
            path = std::move(*shared->pending);
            shared->pending.reset();
            generation = shared->generation;
        }
        playFile(*shared, path, generation);
    }
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    shared->wake.notify_all();
}

} // namespace

PulseSoundBackend::PulseSoundBackend() : m_shared(std::make_shared<Shared>())
{
    std::thread([shared = m_shared] { run(shared); }).detach();
}

PulseSoundBackend::~PulseSoundBackend()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->quit = true;
    ++m_shared->generation;
    m_shared->wake.notify_all();
    // A playing sound stops within a chunk; only a connection attempt to a
    // server that never answers takes longer, and that is not waited for.
    m_shared->wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_shared->finished; });
}

void PulseSoundBackend::play(const QString &path)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->pending = path.toStdString();
    ++m_shared->generation;
    m_shared->wake.notify_all();
}

void PulseSoundBackend::stop()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->pending.reset();
    ++m_shared->generation;
    m_shared->wake.notify_all();
}

namespace {

void playFile(PulseSoundBackend::Shared &shared, const std::string &path, std::uint64_t generation)
{
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    // Anything libsndfile cannot make sense of plays nothing.
    if (!file || info.channels < 1 || info.channels > static_cast<int>(PA_CHANNELS_MAX) || info.samplerate < 1
        || info.samplerate > 384000)
        return;

    pa_sample_spec format{};
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = static_cast<std::uint32_t>(info.samplerate);
    format.channels = static_cast<std::uint8_t>(info.channels);
    const std::uint32_t bytesPerSecond = format.rate * format.channels * sizeof(float);

    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = bytesPerSecond * targetLatencyMilliseconds / 1000;
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(-1);
    buffer.fragsize = static_cast<std::uint32_t>(-1);

    int error = 0;
    std::unique_ptr<pa_simple, PulseCloser> stream(pa_simple_new(nullptr, "Quillmere", PA_STREAM_PLAYBACK, nullptr,
                                                                 "Game sound", &format, nullptr, &buffer, &error));
    if (!stream)
        return; // no sound server: silence

    const sf_count_t framesPerChunk = std::max<sf_count_t>(1, info.samplerate * chunkMilliseconds / 1000);
    std::vector<float> samples(static_cast<std::size_t>(framesPerChunk * info.channels));
    for (;;) {
        if (shared.superseded(generation)) {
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
    // Let the tail play out, still ready to cut it short. The latency is
    // measured once: it includes the sink's own, which never falls to zero, so
    // polling it until it did would wake this thread for ever.
    const pa_usec_t left = pa_simple_get_latency(stream.get(), &error);
    if (left != static_cast<pa_usec_t>(-1)) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(left);
        std::unique_lock lock(shared.mutex);
        const bool cut = shared.wake.wait_until(lock, deadline, [&] {
            return shared.quit || shared.generation != generation;
        });
        lock.unlock();
        if (cut) {
            pa_simple_flush(stream.get(), &error);
            return;
        }
    }
    pa_simple_drain(stream.get(), &error);
}

} // namespace

} // namespace platform
