#include "platform/picturedecode.h"

#include "platform/outsidepicture.h"

#include <QMetaObject>
#include <QRunnable>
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
    Done done;              // used on the owner's thread only
};

namespace {

// How long the owner waits at the end for a stopped worker. A stopped decode
// returns at once; only a read the file system holds up takes longer.
constexpr auto finishWait = std::chrono::milliseconds(500);

// The workers of outside pictures. A pool of its own, never destroyed: the
// application's global pool is waited for when the program ends, and a worker
// held up by a file system must not hold up the end.
QThreadPool &decodePool()
{
    static QThreadPool *const pool = new QThreadPool;
    return *pool;
}

void markFinished(PictureDecode::Job &job)
{
    std::lock_guard lock(job.mutex);
    job.finished = true;
    job.finishedChanged.notify_all();
}

QImage readAndDecode(const OutsideFile &file, const std::atomic<bool> &stop)
{
    try {
        if (const std::optional<QByteArray> bytes = file.readAll(); bytes && !stop.load())
            return decodeOutsidePicture(*bytes, stop);
    } catch (const std::bad_alloc &) {
        // No memory for the file's bytes: the picture is left out.
    }
    return {};
}

// One read and decode: a pool task, deleted by the pool when it has run.
class DecodeTask : public QRunnable
{
public:
    DecodeTask(std::shared_ptr<PictureDecode::Job> job, QObject *receiver, OutsideFile file)
        : m_job(std::move(job)), m_receiver(receiver), m_file(std::move(file))
    {
    }

    void run() override
    {
        QImage image = readAndDecode(m_file, m_job->stop);
        {
            // Under the lock the owner cannot be cancelling, so the receiver
            // still exists while the result is posted to it.
            std::lock_guard lock(m_job->mutex);
            if (!m_job->cancelled && !image.isNull()) {
                QMetaObject::invokeMethod(
                    m_receiver,
                    [job = m_job, image = std::move(image)]() mutable {
                        if (job->cancelled)
                            return;
                        PictureDecode::Done done = std::exchange(job->done, nullptr);
                        if (done)
                            done(std::move(image));
                    },
                    Qt::QueuedConnection);
            }
        }
        markFinished(*m_job);
    }

private:
    const std::shared_ptr<PictureDecode::Job> m_job;
    QObject *const m_receiver;
    const OutsideFile m_file;
};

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
    decodePool().start(new DecodeTask(std::move(job), &m_receiver, std::move(file)));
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
