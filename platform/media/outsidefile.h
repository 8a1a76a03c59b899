#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

QT_FORWARD_DECLARE_CLASS(QThreadPool)

namespace platform {

// A file that comes from outside the program (the media in its folder), opened
// so that nothing it turns out to be can stall the caller: the open never
// waits (a FIFO or a device would), only a regular file within a size limit
// is accepted, and the descriptor is not inherited by child processes.
//
// Not waiting for a writer is all the open can promise: a file on a FUSE,
// network or automounted file system may take as long as its server wants
// to open or to read. Both belong on a worker thread, never on the
// user-interface thread.
class OutsideFile
{
public:
    enum class Status {
        Open,        // a regular file within the limit, open for reading
        Missing,     // no such file, or the path cannot be opened
        NotRegular,  // a FIFO, socket, device or folder
        TooLarge,    // larger than the caller's limit
    };

    OutsideFile() = default;
    ~OutsideFile();
    OutsideFile(OutsideFile &&other) noexcept;
    OutsideFile &operator=(OutsideFile &&other) noexcept;
    OutsideFile(const OutsideFile &) = delete;
    OutsideFile &operator=(const OutsideFile &) = delete;

    // Opens `path` (the file system's own bytes, not converted) for reading.
    static OutsideFile open(const QByteArray &path, std::int64_t maxBytes);

    Status status() const { return m_status; }
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    std::int64_t size() const { return m_size; }

    // Hands the descriptor over to the caller, who closes it.
    int release();

    // Reads the whole file from the start. Empty when it is not open, a read
    // fails, or it has grown past the limit since it was opened.
    std::optional<QByteArray> readAll() const;

private:
    int m_fd = -1;
    Status m_status = Status::Missing;
    std::int64_t m_size = 0;
    std::int64_t m_maxBytes = 0;
};

// The thread pool of the program's one-shot work: outside files opened and
// read (and what is done with them at once, such as decoding a picture), and
// the embedded pictures decoded ahead of their use. Not Qt's global pool,
// which the application waits for when it ends: a thread that the kernel
// holds in an open or a read of a stalled FUSE or network file system cannot
// be stopped, and the end of the program must not wait for it. So this pool
// is never destroyed (its destructor would wait as well); such a thread ends
// with the process. Each job is a one-shot task that hands its result on.
QThreadPool &workPool();

} // namespace platform
