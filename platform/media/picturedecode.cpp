#include "platform/media/picturedecode.h"

#include "platform/media/outsidepicture.h"

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

// What the owner and the worker share; the worker keeps its own reference.
struct PictureDecode::Job
{
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool cancelled = false; // guarded by mutex: no result may be delivered
    bool finished = false;  // guarded by mutex: the worker has returned
    Done done;              // used on the owner's thread only
};

namespace {

// How long the owner waits at the end for a stopped worker. A stopped decode
// returns within a few scans, far sooner than this.
constexpr auto finishWait = std::chrono::milliseconds(500);

void markFinished(PictureDecode::Job &job)
{
    std::lock_guard lock(job.mutex);
    job.finished = true;
    job.finishedChanged.notify_all();
}

} // namespace

PictureDecode::PictureDecode() = default;

PictureDecode::~PictureDecode()
{
    cancel();
    if (!m_job)
        return;
    std::unique_lock lock(m_job->mutex);
    m_job->finishedChanged.wait_for(lock, finishWait, [this] { return m_job->finished; });
}

void PictureDecode::start(OutsideFile file, Done done)
{
    cancel();
    if (!file.isOpen())
        return;
    auto job = std::make_shared<Job>();
    job->done = std::move(done);
    m_job = job;
    QObject *receiver = &m_receiver;
    std::thread([job, receiver, file = std::move(file)] {
        QImage image;
        if (const std::optional<QByteArray> bytes = file.readAll(); bytes && !job->stop.load())
            image = decodeOutsidePicture(*bytes, job->stop);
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
                        Done done = std::exchange(job->done, nullptr);
                        if (done)
                            done(std::move(image));
                    },
                    Qt::QueuedConnection);
            }
        }
        markFinished(*job);
    }).detach();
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
