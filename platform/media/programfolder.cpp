#include "platform/media/programfolder.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

namespace platform {

namespace {

// The program file's path as the kernel names it, or empty.
QByteArray runningProgramPath()
{
    QByteArray path(1024, Qt::Uninitialized);
    while (path.size() <= 65536) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), static_cast<size_t>(path.size()));
        if (length < 0)
            break;
        if (length < path.size()) {
            path.truncate(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
    // Without /proc, Qt's answer, which is empty for a name it cannot decode.
    return QFile::encodeName(QCoreApplication::applicationFilePath());
}

} // namespace

QByteArray programFolderPath()
{
    const QByteArray program = runningProgramPath();
    // A deleted program file reads "<path> (deleted)"; the folder part stays.
    const qsizetype slash = program.lastIndexOf('/');
    if (!program.startsWith('/') || slash < 0)
        return {};
    return slash == 0 ? QByteArray("/") : program.left(slash);
}

QByteArray programFilePath(const QByteArray &fileName)
{
    const QByteArray folder = programFolderPath();
    if (folder.isEmpty() || fileName.isEmpty())
        return {};
    return folder.endsWith('/') ? folder + fileName : folder + '/' + fileName;
}

} // namespace platform
