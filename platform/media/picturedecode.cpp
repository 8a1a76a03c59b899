#include "platform/media/picturedecode.h"

#include "platform/media/outsidepicture.h"
#include "platform/media/outsidefile.h"

#include <QMetaObject>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

namespace platform {

// What the owner and the worker share; the worker keeps its own reference.
struct PictureDecode::Job
{
    std::atomic<bool> stop{false}; // read by libjpeg's progress monitor
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool cancelled = false; // guarded by mutex: no result may be delivered
    bool finished = false;  // guarded by mutex: the worker has returned
    // The worker is in an open or a read, which a stalled file system may
    // hold for as long as it likes.
    std::atomic<bool> inFileSystem{false};
    Done done;              // used on the owner's thread only
};

namespace {

// How long the owner waits at the end for a stopped worker that is decoding
// (one in the file system is not waited for). A stopped decode returns at
// once.
constexpr auto finishWait = std::chrono::milliseconds(500);

void markFinished(PictureDecode::Job &job)
{
    std::lock_guard lock(job.mutex);
    job.finished = true;
    job.finishedChanged.notify_all();
}

QImage openAndDecode(const QByteArray &path, PictureDecode::Job &job)
{
    try {
        std::optional<QByteArray> bytes;
        // A decode cancelled before it got a thread does not touch the file.
        if (!job.stop.load()) {
            const OutsideFile file = OutsideFile::open(path, maxPictureFileBytes);
            bytes = file.readAll();
        }
        job.inFileSystem.store(false);
        if (bytes && !job.stop.load())
            return decodeOutsidePicture(*bytes, job.stop);
    } catch (const std::bad_alloc &) {
        // No memory for the file's bytes: the picture is left out.
    }
    job.inFileSystem.store(false);
    return {};
}

// One open, read and decode, run as a pool task.
void decodeTask(const std::shared_ptr<PictureDecode::Job> &job, QObject *receiver, const QByteArray &path)
{
    QImage image = openAndDecode(path, *job);
    {
        // Under the lock the owner cannot be cancelling, so the receiver
        // still exists while the result is posted to it.
        std::lock_guard lock(job->mutex);
        if (!job->cancelled && !image.isNull()) {
            QMetaObject::invokeMethod(
                receiver,
                [job, image = std::move(image)]() mutable {
                    if (job->cancelled)
                        return;
                    PictureDecode::Done done = std::exchange(job->done, nullptr);
                    if (done)
                        done(std::move(image));
                },
                Qt::QueuedConnection);
        }
    }
    markFinished(*job);
}

} // namespace

PictureDecode::PictureDecode() = default;

PictureDecode::~PictureDecode()
{
    cancel();
    if (!m_job || m_job->inFileSystem.load())
        return;
    std::unique_lock lock(m_job->mutex);
    m_job->finishedChanged.wait_for(lock, finishWait, [this] { return m_job->finished; });
}

void PictureDecode::start(const QByteArray &path, Done done)
{
    cancel();
    auto job = std::make_shared<Job>();
    job->done = std::move(done);
    job->inFileSystem.store(true);
    m_job = job;
    workPool().start([job = std::move(job), receiver = &m_receiver, path] { decodeTask(job, receiver, path); });
}

void PictureDecode::cancel()
{
    if (!m_job)
        return;
    m_job->stop.store(true);
    std::lock_guard lock(m_job->mutex);
    m_job->cancelled = true;
}

bool PictureDecode::isRunning() const
{
    if (!m_job)
        return false;
    std::lock_guard lock(m_job->mutex);
    return !m_job->finished;
}

} // namespace platform
