// The sound module: decodes WAV files with libsndfile and plays them through
// the desktop's PulseAudio-compatible sound server. Built as a shared module
// of its own (see platform/soundmodule.h) and run on the program's sound
// worker thread only.

#include "platform/soundmodule.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unistd.h>
#include <vector>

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

void playFile(int fd, const QuillmereSoundHost *host)
{
    SF_INFO info{};
    // libsndfile closes the descriptor with the file, also when opening fails.
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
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
        if (host->superseded(host->context) != 0) {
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
    if (left != static_cast<pa_usec_t>(-1) && host->waitSuperseded(host->context, left) != 0) {
        pa_simple_flush(stream.get(), &error);
        return;
    }
    pa_simple_drain(stream.get(), &error);
}

const QuillmereSoundModule module{QUILLMERE_SOUND_MODULE_VERSION, playFile};

} // namespace

extern "C" __attribute__((visibility("default"))) const QuillmereSoundModule *quillmere_sound_module(void)
{
    return &module;
}
