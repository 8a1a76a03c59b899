/*
 * Opens a regular file, checks it through its descriptor and reads it within a byte limit. open()
 * sets the descriptor, size and limit that readAll() works from, and the object closes the
 * descriptor unless a move or release() has passed it on. workPool() creates one thread pool on
 * first use.
 */
#include "platform/media/outsidefile.h"

#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

OutsideFile::~OutsideFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The source keeps -1, so its destructor leaves the moved descriptor open.
OutsideFile::OutsideFile(OutsideFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_status(std::exchange(other.m_status, Status::Missing)),
      m_size(other.m_size),
      m_maxBytes(other.m_maxBytes)
{
}

OutsideFile &OutsideFile::operator=(OutsideFile &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_status = std::exchange(other.m_status, Status::Missing);
        m_size = other.m_size;
        m_maxBytes = other.m_maxBytes;
    }
    return *this;
}

OutsideFile OutsideFile::open(const QByteArray &path, std::int64_t maxBytes)
{
    OutsideFile file;
    file.m_maxBytes = maxBytes;
    // The system call would stop at an embedded zero byte and open another path.
    if (path.isEmpty() || path.contains('\0'))
        return file;
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting for
    // one; on a regular file it changes nothing.
    int fd;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return file;
    // Checking the descriptor, not the path, means the file examined is the one read, even if the
    // path is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        file.m_status = Status::NotRegular;
        return file;
    }
    if (info.st_size > maxBytes) {
        ::close(fd);
        file.m_status = Status::TooLarge;
        return file;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.m_fd = fd;
    file.m_size = info.st_size;
    file.m_status = Status::Open;
    return file;
}

int OutsideFile::release()
{
    return std::exchange(m_fd, -1);
}

std::optional<QByteArray> OutsideFile::readAll() const
{
    if (m_fd < 0)
        return std::nullopt;
    QByteArray data;
    // One byte more than the limit tells a file that grew after the open.
    const std::int64_t room = m_maxBytes + 1;
    // The spare byte lets an unchanged file end without growing the buffer: 100 bytes fill 100 of
    // 101, then pread returns 0.
    data.resize(static_cast<qsizetype>(std::min<std::int64_t>(m_size, m_maxBytes) + 1));
    std::int64_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (filled >= room)
                return std::nullopt;
            // With 101 bytes filled the next size is 4298, capped at the limit plus one.
            data.resize(static_cast<qsizetype>(std::min<std::int64_t>(room, filled * 2 + 4096)));
        }
        // An explicit offset leaves the descriptor's position alone, so repeated calls start at
        // the beginning.
        const ssize_t got = ::pread(m_fd, data.data() + filled, static_cast<size_t>(data.size() - filled), filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += got;
    }
    data.truncate(static_cast<qsizetype>(filled));
    return data;
}

QThreadPool &workPool()
{
    // Kept reachable for the whole run, so no leak check counts it.
    static auto *const pool = new QThreadPool;
    return *pool;
}

} // namespace platform
