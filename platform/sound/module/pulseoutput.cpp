// The sound module: decodes WAV files with libsndfile and plays them through
// the desktop's PulseAudio-compatible sound server, with PulseAudio's
// asynchronous API on the program's sound worker thread. One connection to
// the server serves the whole run (made again when the server has gone
// away); each sound is a stream of its own, cut short by the next request.
// See platform/sound/soundmodule.h for the contract with the program.

#include "platform/sound/soundmodule.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

// What the server keeps queued for us: bounds how late a sound starts after
// the server asked for more, and how much a stop throws away.
constexpr int targetLatencyMilliseconds = 60;
// Decoded per write, at most.
constexpr int chunkMilliseconds = 20;
constexpr int maxRate = 384000;

struct SndfileCloser
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};

struct ProplistFree
{
    void operator()(pa_proplist *list) const { pa_proplist_free(list); }
};

using Proplist = std::unique_ptr<pa_proplist, ProplistFree>;

class Player
{
public:
    explicit Player(const QuillmereSoundHost *host);
    ~Player();
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    void run();

private:
    void handleRequests();
    void connect();
    void dropContext();
    void start(int fd);
    void openStream();
    void stop();
    // Stops from inside one of the stream's own callbacks: at the loop's next turn.
    void stopSoon();
    void write(std::size_t bytes);

    static void onWake(pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags_t, void *self);
    static void onContextState(pa_context *context, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onWritable(pa_stream *stream, std::size_t bytes, void *self);
    static void onDrained(pa_stream *stream, int success, void *self);

    const QuillmereSoundHost *m_host;
    pa_mainloop *m_loop = nullptr;
    pa_mainloop_api *m_api = nullptr;
    int m_wakeFd = -1;
    pa_io_event *m_wakeEvent = nullptr;
    Proplist m_contextProperties;
    Proplist m_streamProperties;
    pa_context *m_context = nullptr;

    // The sound that plays, or waits for the connection.
    std::unique_ptr<SNDFILE, SndfileCloser> m_file;
    SF_INFO m_info{};
    pa_stream *m_stream = nullptr;
    pa_operation *m_drain = nullptr;
    pa_defer_event *m_stopSoon = nullptr;
    std::vector<float> m_samples;
};

Player::Player(const QuillmereSoundHost *host)
    : m_host(host), m_contextProperties(pa_proplist_new()), m_streamProperties(pa_proplist_new())
{
    for (const char *const *p = host->properties; p != nullptr && p[0] != nullptr && p[1] != nullptr; p += 2) {
        // The media.* keys describe a stream, the rest the program.
        if (std::strncmp(p[0], "media.", 6) != 0)
            pa_proplist_sets(m_contextProperties.get(), p[0], p[1]);
        pa_proplist_sets(m_streamProperties.get(), p[0], p[1]);
    }
}

Player::~Player()
{
    stop();
    dropContext();
    if (m_wakeEvent != nullptr)
        m_api->io_free(m_wakeEvent);
    if (m_loop != nullptr)
        pa_mainloop_free(m_loop);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void Player::run()
{
    m_loop = pa_mainloop_new();
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_loop == nullptr || m_wakeFd < 0)
        return;
    m_api = pa_mainloop_get_api(m_loop);
    // The host's wake-ups come through an event descriptor the loop watches,
    // so one that comes while the loop is busy is not lost; pa_mainloop_wakeup
    // would be cleared by the next iteration's start.
    m_wakeEvent = m_api->io_new(m_api, m_wakeFd, PA_IO_EVENT_INPUT, onWake, this);
    m_host->setWaker(
        m_host->context,
        [](void *fd) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(*static_cast<int *>(fd), &one, sizeof one);
        },
        &m_wakeFd);
    // Connect at once, so that the first sound need not wait for it.
    connect();
    handleRequests();
    // Blocks in poll with no time-out whenever nothing plays or connects.
    while (m_host->quitting(m_host->context) == 0 && pa_mainloop_iterate(m_loop, 1, nullptr) >= 0) {
    }
    m_host->setWaker(m_host->context, nullptr, nullptr);
}

void Player::onWake(pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags_t, void *self)
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(fd, &count, sizeof count);
    static_cast<Player *>(self)->handleRequests();
}

void Player::handleRequests()
{
    if (m_host->quitting(m_host->context) != 0) {
        pa_mainloop_quit(m_loop, 0);
        return;
    }
    int fd = -1;
    while (m_host->takeRequest(m_host->context, &fd) != 0) {
        stop();
        if (fd >= 0)
            start(fd);
    }
}

void Player::connect()
{
    if (m_context != nullptr)
        return;
    m_context = pa_context_new_with_proplist(m_api, nullptr, m_contextProperties.get());
    if (m_context == nullptr)
        return;
    pa_context_set_state_callback(m_context, onContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        dropContext();
}

void Player::dropContext()
{
    if (m_context == nullptr)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void Player::onContextState(pa_context *context, void *self)
{
    auto *player = static_cast<Player *>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        if (player->m_file && player->m_stream == nullptr)
            player->openStream();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // No server, or it went away: this sound stays silent; the next one
        // connects again.
        player->stop();
        player->dropContext();
        break;
    default:
        break;
    }
}

void Player::start(int fd)
{
    SF_INFO info{};
    // libsndfile closes the descriptor with the file, also when opening fails.
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
    // Anything libsndfile cannot make sense of plays nothing.
    if (!file || info.channels < 1 || info.channels > static_cast<int>(PA_CHANNELS_MAX) || info.samplerate < 1
        || info.samplerate > maxRate)
        return;
    m_file = std::move(file);
    m_info = info;
    connect();
    if (m_context != nullptr && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        openStream();
}

void Player::openStream()
{
    pa_sample_spec format{};
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = static_cast<std::uint32_t>(m_info.samplerate);
    format.channels = static_cast<std::uint8_t>(m_info.channels);
    const std::uint32_t bytesPerSecond = format.rate * format.channels * sizeof(float);

    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = bytesPerSecond * targetLatencyMilliseconds / 1000;
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(-1);
    buffer.fragsize = static_cast<std::uint32_t>(-1);

    m_stream = pa_stream_new_with_proplist(m_context, "Game sound", &format, nullptr, m_streamProperties.get());
    if (m_stream == nullptr) {
        stop();
        return;
    }
    pa_stream_set_state_callback(m_stream, onStreamState, this);
    pa_stream_set_write_callback(m_stream, onWritable, this);
    if (pa_stream_connect_playback(m_stream, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
        stop();
}

void Player::onStreamState(pa_stream *stream, void *self)
{
    auto *player = static_cast<Player *>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (stream == player->m_stream && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
        player->stopSoon();
}

void Player::onWritable(pa_stream *stream, std::size_t bytes, void *self)
{
    auto *player = static_cast<Player *>(self);
    if (stream == player->m_stream)
        player->write(bytes);
}

// Decodes what the server asks for; at the end of the file, lets the tail
// play out and then closes the stream.
void Player::write(std::size_t bytes)
{
    if (!m_file || m_drain != nullptr)
        return;
    const std::size_t frameBytes = static_cast<std::size_t>(m_info.channels) * sizeof(float);
    const sf_count_t chunkFrames = std::max<sf_count_t>(1, m_info.samplerate * chunkMilliseconds / 1000);
    m_samples.resize(static_cast<std::size_t>(chunkFrames * m_info.channels));
    std::size_t left = std::max(bytes, frameBytes);
    while (left >= frameBytes) {
        const sf_count_t want = std::min<sf_count_t>(chunkFrames, static_cast<sf_count_t>(left / frameBytes));
        const sf_count_t frames = sf_readf_float(m_file.get(), m_samples.data(), want);
        if (frames <= 0) {
            m_drain = pa_stream_drain(m_stream, onDrained, this);
            if (m_drain == nullptr)
                stopSoon();
            return;
        }
        const std::size_t size = static_cast<std::size_t>(frames) * frameBytes;
        if (pa_stream_write(m_stream, m_samples.data(), size, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            stopSoon();
            return;
        }
        left -= std::min(left, size);
    }
}

void Player::onDrained(pa_stream *stream, int, void *self)
{
    auto *player = static_cast<Player *>(self);
    if (stream == player->m_stream)
        player->stopSoon();
}

void Player::stopSoon()
{
    if (m_stopSoon != nullptr)
        return;
    m_stopSoon = m_api->defer_new(
        m_api, [](pa_mainloop_api *, pa_defer_event *, void *self) { static_cast<Player *>(self)->stop(); }, this);
}

// Ends the sound that plays or waits: the server drops what it still holds.
void Player::stop()
{
    if (m_stopSoon != nullptr) {
        m_api->defer_free(m_stopSoon);
        m_stopSoon = nullptr;
    }
    if (m_drain != nullptr) {
        pa_operation_cancel(m_drain);
        pa_operation_unref(m_drain);
        m_drain = nullptr;
    }
    if (m_stream != nullptr) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    m_file.reset();
}

void run(const QuillmereSoundHost *host)
{
    Player player(host);
    player.run();
}

const QuillmereSoundModule module{QUILLMERE_SOUND_MODULE_VERSION, run};

} // namespace

extern "C" __attribute__((visibility("default"))) const QuillmereSoundModule *quillmere_sound_module(void)
{
    return &module;
}
