#pragma once

#include "platform/outsidefile.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>

namespace platform {

// Reads and decodes one picture file from outside the program as a task on a
// thread pool, so that neither a slow disk nor a file built to be slow to
// decode holds up the user-interface thread. The result comes back, queued,
// to the thread that started the decode.
class PictureDecode
{
public:
    PictureDecode();
    // Stops a decode still running and waits a short while for its worker;
    // a worker that does not finish in time is left behind.
    ~PictureDecode();
    PictureDecode(const PictureDecode &) = delete;
    PictureDecode &operator=(const PictureDecode &) = delete;

    using Done = std::function<void(QImage)>;

    // Reads `file` whole and decodes it (decodeOutsidePicture) on a worker;
    // `done` then runs on this thread with the picture, unless the file is no
    // readable picture or the decode was cancelled first. A decode still
    // running is cancelled.
    void start(OutsideFile file, Done done);

    // The running decode, if any, is stopped and its result dropped.
    void cancel();

    // A worker is still reading or decoding.
    bool isRunning() const;

    struct Job;

private:
    std::shared_ptr<Job> m_job;
    QObject m_receiver; // where results are delivered
};

} // namespace platform
