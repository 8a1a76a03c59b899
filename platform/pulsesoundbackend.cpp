#include "platform/pulsesoundbackend.h"

#include "platform/soundmodule.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

#ifndef QUILLMERE_SOUND_MODULE_FROM_PROGRAM
#error "QUILLMERE_SOUND_MODULE_FROM_PROGRAM must give the installed module's folder relative to the program's"
#endif

namespace platform {

namespace {

// If no window is ever exposed, a sound that is waiting still gets the module
// this long after it was asked for.
constexpr auto loadAnywayAfter = std::chrono::seconds(1);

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
    bool loadAllowed = false;
    bool quit = false;
    bool finished = false; // the worker has returned
    std::string modulePath;

    // For the module, while it plays the request of `playing`.
    std::uint64_t playing = 0;

    bool superseded()
    {
        std::lock_guard lock(mutex);
        return quit || generation != playing;
    }

    bool waitSuperseded(std::uint64_t microseconds)
    {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, std::chrono::microseconds(microseconds),
                             [this] { return quit || generation != playing; });
    }

    void allowLoad()
    {
        std::lock_guard lock(mutex);
        loadAllowed = true;
        wake.notify_all();
    }
};

namespace {

// Opens the module and checks that it is the one this program was built with;
// null when it is missing or does not fit (then everything stays silent).
const QuillmereSoundModule *loadModule(const std::string &path)
{
    if (path.empty())
        return nullptr;
    // Never closed: the module stays for the rest of the run.
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    const auto entry = reinterpret_cast<QuillmereSoundModuleEntry>(::dlsym(handle, QUILLMERE_SOUND_MODULE_ENTRY));
    const QuillmereSoundModule *module = entry != nullptr ? entry() : nullptr;
    if (module == nullptr || module->version != QUILLMERE_SOUND_MODULE_VERSION || module->playFile == nullptr) {
        ::dlclose(handle);
        return nullptr;
    }
    return module;
}

void run(const std::shared_ptr<PulseSoundBackend::Shared> &shared)
{
    QuillmereSoundHost host{};
    host.context = shared.get();
    host.superseded = [](void *context) {
        return static_cast<PulseSoundBackend::Shared *>(context)->superseded() ? 1 : 0;
    };
    host.waitSuperseded = [](void *context, std::uint64_t microseconds) {
        return static_cast<PulseSoundBackend::Shared *>(context)->waitSuperseded(microseconds) ? 1 : 0;
    };

    const QuillmereSoundModule *module = nullptr;
    bool loaded = false;
    for (;;) {
        std::string path;
        {
            std::unique_lock lock(shared->mutex);
            if (!loaded) {
                // Wait for leave to load, or for a sound that has waited long
                // enough without it. No request, no deadline: nothing wakes.
                constexpr auto never = std::chrono::steady_clock::time_point::max();
                auto deadline = never;
                while (!shared->quit && !shared->loadAllowed) {
                    if (!shared->pending) {
                        deadline = never;
                        shared->wake.wait(lock);
                        continue;
                    }
                    if (deadline == never)
                        deadline = std::chrono::steady_clock::now() + loadAnywayAfter;
                    if (shared->wake.wait_until(lock, deadline) == std::cv_status::timeout)
                        break;
                }
                if (shared->quit)
                    break;
                lock.unlock();
                module = loadModule(shared->modulePath);
                loaded = true;
                lock.lock();
            }
            shared->wake.wait(lock, [&] { return shared->quit || shared->pending.has_value(); });
            if (shared->quit)
                break;
            path = std::move(*shared->pending);
            shared->pending.reset();
            shared->playing = shared->generation;
        }
        if (module == nullptr)
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0)
            module->playFile(fd, &host);
    }
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    shared->wake.notify_all();
}

// Lets the worker load the module once a window has been exposed and the
// event that showed it has been handled (so it is painted).
class FirstWindowWatch : public QObject
{
public:
    explicit FirstWindowWatch(std::shared_ptr<PulseSoundBackend::Shared> shared) : m_shared(std::move(shared)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && !m_seen) {
            const auto *window = qobject_cast<QWindow *>(watched);
            if (window != nullptr && window->isExposed()) {
                m_seen = true;
                QMetaObject::invokeMethod(
                    this, [shared = m_shared] { shared->allowLoad(); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    std::shared_ptr<PulseSoundBackend::Shared> m_shared;
    bool m_seen = false;
};

std::string programFolder()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return {};
    std::string path(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

PulseSoundBackend::PulseSoundBackend(Load load, std::string modulePath) : m_shared(std::make_shared<Shared>())
{
    m_shared->modulePath = modulePath.empty() ? defaultModulePath() : std::move(modulePath);
    if (load == Load::AfterFirstWindow && QCoreApplication::instance() != nullptr) {
        m_firstWindowWatch = std::make_unique<FirstWindowWatch>(m_shared);
        QCoreApplication::instance()->installEventFilter(m_firstWindowWatch.get());
    } else {
        m_shared->loadAllowed = true;
    }
    std::thread([shared = m_shared] { run(shared); }).detach();
}

PulseSoundBackend::~PulseSoundBackend()
{
    m_firstWindowWatch.reset();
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

std::uint64_t PulseSoundBackend::generation() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->generation;
}

std::string PulseSoundBackend::defaultModulePath()
{
    const std::string folder = programFolder();
    if (folder.empty())
        return {};
    for (const std::string &candidate :
         {folder + "/" QUILLMERE_SOUND_MODULE_FILE,
          folder + "/" QUILLMERE_SOUND_MODULE_FROM_PROGRAM "/" QUILLMERE_SOUND_MODULE_FILE}) {
        if (::access(candidate.c_str(), R_OK) == 0)
            return candidate;
    }
    return {};
}

} // namespace platform
