// The sound back end: decodes WAV files with libsndfile and plays them
// through the desktop's PulseAudio-compatible sound server, with PulseAudio's
// asynchronous API on a sound worker thread of its own. One connection to
// the server serves the whole run (made again when the server has gone
// away); each sound is a stream of its own, cut short by the next request.

#include "platform/sound/pulsesoundbackend.h"

#include "platform/media/outsidefile.h"
#include "support/desktopid.h"

#include <QThreadPool>

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The longest the end of the program waits for the sound worker. Its loop
// leaves at once, even while it connects to a server that never answers; one
// that has not left by then is in a read of the sound file that the file
// system holds up.
constexpr auto quitWait = std::chrono::milliseconds(200);

} // namespace

// What the owner and the worker share. The worker keeps its own reference:
// should the program end while the worker is busy in a way it cannot leave
// at once, the owner leaves it behind instead of waiting.
struct PulseSoundBackend::Shared
{
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool news = false;     // a request the worker has not taken
    OutsideFile pending;   // with it, the file to play; not open: stop
    // Counts play() and stop() calls: an opened file is played only if no
    // newer call came while it was being opened.
    std::uint64_t latest = 0;
    bool quit = false;
    bool finished = false; // the worker has returned
    // Written after each change the worker must see; its loop watches it.
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    Shared() = default;
    Shared(const Shared &) = delete;
    Shared &operator=(const Shared &) = delete;
    ~Shared()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    // Called with the mutex held.
    void notify()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    // A file replaced before the worker took it is closed here.
    void request(OutsideFile file)
    {
        std::lock_guard lock(mutex);
        news = true;
        pending = std::move(file);
        notify();
    }

    std::uint64_t nextCall()
    {
        std::lock_guard lock(mutex);
        return ++latest;
    }

    // The file opened for call number `call`, unless a newer call came.
    void opened(std::uint64_t call, OutsideFile file)
    {
        std::lock_guard lock(mutex);
        if (call != latest)
            return;
        news = true;
        pending = std::move(file);
        notify();
    }

    bool isLatest(std::uint64_t call)
    {
        std::lock_guard lock(mutex);
        return call == latest;
    }

    // The newest request, if one came since the last call: true, with `fd`
    // a file open for reading to play now (the caller takes it over), or -1
    // to stop what plays.
    bool takeRequest(int &fd)
    {
        std::lock_guard lock(mutex);
        if (!news)
            return false;
        news = false;
        fd = pending.release();
        return true;
    }

    bool quitting()
    {
        std::lock_guard lock(mutex);
        return quit;
    }
};

namespace {

using Shared = PulseSoundBackend::Shared;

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
    explicit Player(Shared &shared);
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

    Shared &m_shared;
    pa_mainloop *m_loop = nullptr;
    pa_mainloop_api *m_api = nullptr;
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

Player::Player(Shared &shared)
    : m_shared(shared), m_contextProperties(pa_proplist_new()), m_streamProperties(pa_proplist_new())
{
    // What the sound server knows the program and its sound by.
    const std::pair<const char *, const char *> program[] = {
        {PA_PROP_APPLICATION_NAME, support::programName},
        {PA_PROP_APPLICATION_ID, support::desktopId},
        {PA_PROP_APPLICATION_ICON_NAME, support::iconName},
    };
    for (const auto &[key, value] : program) {
        pa_proplist_sets(m_contextProperties.get(), key, value);
        pa_proplist_sets(m_streamProperties.get(), key, value);
    }
    pa_proplist_sets(m_streamProperties.get(), PA_PROP_MEDIA_ROLE, "game");
}

Player::~Player()
{
    stop();
    dropContext();
    if (m_wakeEvent != nullptr)
        m_api->io_free(m_wakeEvent);
    if (m_loop != nullptr)
        pa_mainloop_free(m_loop);
}

void Player::run()
{
    m_loop = pa_mainloop_new();
    if (m_loop == nullptr || m_shared.wakeFd < 0)
        return;
    m_api = pa_mainloop_get_api(m_loop);
    // The owner's wake-ups come through an event descriptor the loop watches,
    // so one that comes while the loop is busy is not lost; pa_mainloop_wakeup
    // would be cleared by the next iteration's start.
    m_wakeEvent = m_api->io_new(m_api, m_shared.wakeFd, PA_IO_EVENT_INPUT, onWake, this);
    // Connect at once, so that the first sound need not wait for it.
    connect();
    handleRequests();
    // Blocks in poll with no time-out whenever nothing plays or connects.
    while (!m_shared.quitting() && pa_mainloop_iterate(m_loop, 1, nullptr) >= 0) {
    }
}

void Player::onWake(pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags_t, void *self)
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(fd, &count, sizeof count);
    static_cast<Player *>(self)->handleRequests();
}

void Player::handleRequests()
{
    if (m_shared.quitting()) {
        pa_mainloop_quit(m_loop, 0);
        return;
    }
    int fd = -1;
    while (m_shared.takeRequest(fd)) {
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

void run(const std::shared_ptr<Shared> &shared)
{
    // Named, so that it can be told apart in /proc and by a profiler.
    pthread_setname_np(pthread_self(), PulseSoundBackend::soundThreadName);
    {
        Player player(*shared);
        player.run();
    }
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    shared->finishedChanged.notify_all();
}

} // namespace

PulseSoundBackend::PulseSoundBackend() : m_shared(std::make_shared<Shared>())
{
    m_worker = std::thread([shared = m_shared] { run(shared); });
}

PulseSoundBackend::~PulseSoundBackend()
{
    // An open still running is not waited for (see outsideFilePool()); the
    // file it brings goes unplayed.
    std::unique_lock lock(m_shared->mutex);
    m_shared->quit = true;
    m_shared->notify();
    // Should the loop not have left after the wait, it is in a read the file
    // system holds up: it is left behind (it keeps its own reference to what
    // it shares with us).
    const bool finished = m_shared->finishedChanged.wait_for(lock, quitWait, [this] { return m_shared->finished; });
    lock.unlock();
    // A worker that has finished is gone a moment later: wait for that, so no
    // thread is still ending while the program does.
    if (finished)
        m_worker.join();
    else
        m_worker.detach();
}

void PulseSoundBackend::play(const QByteArray &name)
{
    // What plays stops at once; the new sound starts once its file is open.
    // Each open is a job of its own, so that one held up by its file system
    // holds up no later sound.
    const std::uint64_t call = m_shared->nextCall();
    m_shared->request(OutsideFile());
    outsideFilePool().start([shared = m_shared, name, call] {
        // A call overtaken while it waited for a thread is not opened at all.
        if (!shared->isLatest(call))
            return;
        OutsideFile file = OutsideFile::open(name, SoundService::maxFileBytes);
        if (file.isOpen())
            shared->opened(call, std::move(file));
    });
}

void PulseSoundBackend::stop()
{
    // Makes the file an open still running brings unwanted.
    m_shared->nextCall();
    m_shared->request(OutsideFile());
}

} // namespace platform
