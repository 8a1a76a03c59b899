#include "platform/sound/pulsesoundbackend.h"

#include "platform/media/programfolder.h"
#include "platform/sound/soundmodule.h"
#include "support/desktopid.h"
#include "platform/media/outsidefile.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThreadPool>
#include <QWindow>

#include <pulse/proplist.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <utility>

#ifndef QUILLMERE_SOUND_MODULE_FROM_PROGRAM
#error "QUILLMERE_SOUND_MODULE_FROM_PROGRAM must give the installed module's folder relative to the program's"
#endif

namespace platform {

namespace {

// If no window is ever exposed, a sound that is waiting still gets the module
// this long after it was asked for.
constexpr auto loadAnywayAfter = std::chrono::seconds(1);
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
    std::condition_variable wake;
    bool news = false;     // a request the worker has not taken
    OutsideFile pending;   // with it, the file to play; not open: stop
    // Counts play() and stop() calls: an opened file is played only if no
    // newer call came while it was being opened.
    std::uint64_t latest = 0;
    bool loadAllowed = false;
    bool quit = false;
    bool finished = false; // the worker has returned
    std::string modulePath;
    std::vector<std::string> moduleFolders; // where it was looked for
    // How to wake the module's loop, once it runs.
    void (*moduleWake)(void *) = nullptr;
    void *moduleWakeArg = nullptr;

    // Called with the mutex held, after a change the worker must see.
    void notify()
    {
        wake.notify_all();
        if (moduleWake != nullptr)
            moduleWake(moduleWakeArg);
    }

    // A new play() or stop() call: what plays stops (a file not yet taken is
    // closed here); its number is returned.
    std::uint64_t newCall()
    {
        std::lock_guard lock(mutex);
        news = true;
        pending = OutsideFile();
        notify();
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

    void allowLoad()
    {
        std::lock_guard lock(mutex);
        loadAllowed = true;
        wake.notify_all();
    }
};

namespace {

using Shared = PulseSoundBackend::Shared;

// Opens the module and checks that it is the one this program was built with;
// null when it is missing (`why` left empty) or does not fit (`why` says
// how); then everything stays silent.
const QuillmereSoundModule *loadModule(const std::string &path, std::string &why)
{
    if (path.empty())
        return nullptr;
    // Never closed: the module stays for the rest of the run.
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *error = ::dlerror();
        why = path + " does not load (" + (error != nullptr ? error : "no reason given") + ")";
        return nullptr;
    }
    const auto entry = reinterpret_cast<QuillmereSoundModuleEntry>(::dlsym(handle, QUILLMERE_SOUND_MODULE_ENTRY));
    const QuillmereSoundModule *module = entry != nullptr ? entry() : nullptr;
    if (module == nullptr || module->version != QUILLMERE_SOUND_MODULE_VERSION || module->run == nullptr) {
        ::dlclose(handle);
        why = path + " is not the module of this program";
        return nullptr;
    }
    return module;
}

// The one line the program writes when it stays silent for want of its
// module: what went wrong and where it looked. Once a run, whatever else
// tries to load it.
void reportNoModule(const std::string &why, const std::vector<std::string> &folders)
{
    static std::atomic_flag reported = ATOMIC_FLAG_INIT;
    if (reported.test_and_set())
        return;
    std::string line = "quillmere: no sound: the sound module " QUILLMERE_SOUND_MODULE_FILE " ";
    line += why.empty() ? "was not found" : "was found, but " + why;
    line += "; searched:";
    for (std::size_t i = 0; i < folders.size(); ++i)
        line += (i == 0 ? " " : ", ") + folders[i];
    if (folders.empty())
        line += " nothing (the program's own folder is unknown)";
    line += "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// Waits until the module may be loaded: leave given, or a sound that has
// waited long enough without it. Without a request there is no deadline, so
// nothing wakes the thread. False when the program ends first.
bool waitForLoad(Shared &shared)
{
    std::unique_lock lock(shared.mutex);
    constexpr auto never = std::chrono::steady_clock::time_point::max();
    auto deadline = never;
    while (!shared.quit && !shared.loadAllowed) {
        if (!shared.news) {
            deadline = never;
            shared.wake.wait(lock);
            continue;
        }
        if (deadline == never)
            deadline = std::chrono::steady_clock::now() + loadAnywayAfter;
        if (shared.wake.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    return !shared.quit;
}

int takeRequest(void *context, int *fd)
{
    auto &shared = *static_cast<Shared *>(context);
    std::lock_guard lock(shared.mutex);
    if (!shared.news)
        return 0;
    shared.news = false;
    *fd = shared.pending.release();
    return 1;
}

void run(const std::shared_ptr<Shared> &shared)
{
    // Named, so that it can be told apart in /proc and by a profiler.
    pthread_setname_np(pthread_self(), PulseSoundBackend::soundThreadName);
    if (waitForLoad(*shared)) {
        std::string why;
        if (const QuillmereSoundModule *module = loadModule(shared->modulePath, why)) {
            const char *const properties[] = {
                PA_PROP_APPLICATION_NAME, support::programName,
                PA_PROP_APPLICATION_ID, support::desktopId,
                PA_PROP_APPLICATION_ICON_NAME, support::iconName,
                PA_PROP_MEDIA_ROLE, "game",
                nullptr,
            };
            QuillmereSoundHost host{};
            host.context = shared.get();
            host.takeRequest = takeRequest;
            host.quitting = [](void *context) {
                auto &shared = *static_cast<Shared *>(context);
                std::lock_guard lock(shared.mutex);
                return shared.quit ? 1 : 0;
            };
            host.setWaker = [](void *context, void (*wake)(void *), void *arg) {
                auto &shared = *static_cast<Shared *>(context);
                std::lock_guard lock(shared.mutex);
                shared.moduleWake = wake;
                shared.moduleWakeArg = arg;
                // A request that came before the module could be woken.
                if (wake != nullptr && (shared.news || shared.quit))
                    wake(arg);
            };
            host.properties = properties;
            module->run(&host);
        } else {
            reportNoModule(why, shared->moduleFolders);
            // No module: every request is dropped until the program ends.
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->quit; });
        }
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
                // Nothing more to watch: every later event skips this filter.
                QCoreApplication::instance()->removeEventFilter(this);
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

} // namespace

PulseSoundBackend::PulseSoundBackend(Load load, std::string modulePath) : m_shared(std::make_shared<Shared>())
{
    if (modulePath.empty()) {
        m_shared->moduleFolders = moduleFolders();
        m_shared->modulePath = defaultModulePath();
    } else {
        m_shared->moduleFolders = {std::filesystem::path(modulePath).parent_path().string()};
        m_shared->modulePath = std::move(modulePath);
    }
    if (load == Load::AfterFirstWindow && QCoreApplication::instance() != nullptr) {
        m_firstWindowWatch = std::make_unique<FirstWindowWatch>(m_shared);
        QCoreApplication::instance()->installEventFilter(m_firstWindowWatch.get());
    } else {
        m_shared->loadAllowed = true;
    }
    m_worker = std::thread([shared = m_shared] { run(shared); });
}

PulseSoundBackend::~PulseSoundBackend()
{
    m_firstWindowWatch.reset();
    // An open still running is not waited for (see workPool()); the
    // file it brings goes unplayed.
    std::unique_lock lock(m_shared->mutex);
    m_shared->quit = true;
    m_shared->notify();
    // Should the module's loop not have left after the wait, it is in a read
    // the file system holds up: it is left behind (it keeps its own reference
    // to what it shares with us).
    const bool finished = m_shared->wake.wait_for(lock, quitWait, [this] { return m_shared->finished; });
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
    const std::uint64_t call = m_shared->newCall();
    workPool().start([shared = m_shared, name, call] {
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
    m_shared->newCall();
}

std::vector<std::string> PulseSoundBackend::moduleFolders()
{
    const QByteArray folderBytes = programFolderPath();
    const std::string folder(folderBytes.constData(), static_cast<std::size_t>(folderBytes.size()));
    if (folder.empty())
        return {};
    return {folder, (std::filesystem::path(folder) / QUILLMERE_SOUND_MODULE_FROM_PROGRAM).lexically_normal().string()};
}

std::string PulseSoundBackend::defaultModulePath()
{
    for (const std::string &folder : moduleFolders()) {
        const std::string candidate = folder + "/" QUILLMERE_SOUND_MODULE_FILE;
        if (::access(candidate.c_str(), R_OK) == 0)
            return candidate;
    }
    return {};
}

} // namespace platform
