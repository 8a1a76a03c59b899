// Decodes one picture file as the splash does (a task on the pool, the result
// queued back to the main thread), for tests that watch it from outside: its
// peak memory, or how it fares under an address-space limit.
//
//   picturechild FILE [HEADROOM_MIB]
//
// Prints "ready" and waits for a line on its input; then, with HEADROOM_MIB,
// limits its address space to what it has mapped now plus that many MiB;
// decodes FILE; prints "decoded WIDTHxHEIGHT" or "left out"; waits for the end
// of its input and exits with 0. An abort or a crash is the test's failure.

#include "platform/application.h"
#include "platform/outsidefile.h"
#include "platform/outsidepicture.h"
#include "platform/picturedecode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

long long mappedBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

bool waitForLine()
{
    char line[16];
    return std::fgets(line, sizeof line, stdin) != nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    platform::Application::shareOneHeap(); // as the program does
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QImageReader::setAllocationLimit(platform::pictureMemoryLimitMB);
    const QByteArray path = argv[1];
    const long long headroom = argc > 2 ? std::atoll(argv[2]) << 20 : 0;

    std::printf("ready\n");
    std::fflush(stdout);
    if (!waitForLine())
        return 2;
    if (headroom > 0) {
        const rlimit limit{static_cast<rlim_t>(mappedBytes() + headroom), static_cast<rlim_t>(mappedBytes() + headroom)};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return 2;
    }

    QSize decoded;
    int answer = 0; // 1 decoded, 2 left out
    {
        platform::PictureDecode decode;
        decode.start(platform::OutsideFile::open(path, platform::maxPictureFileBytes), [&](QImage image) {
            decoded = image.size();
            answer = 1;
        });
        QElapsedTimer waited;
        waited.start();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // A result is posted before the worker counts as finished.
            QCoreApplication::sendPostedEvents();
            if (answer == 0 && !decode.isRunning()) {
                QCoreApplication::sendPostedEvents();
                if (answer == 0)
                    answer = 2;
            }
            if (answer != 0 || waited.elapsed() > 60000)
                QCoreApplication::quit();
        });
        poll.start(5);
        QCoreApplication::exec();
    }
    if (answer == 1)
        std::printf("decoded %dx%d\n", decoded.width(), decoded.height());
    else if (answer == 2)
        std::printf("left out\n");
    else
        std::printf("no answer\n");
    std::fflush(stdout);
    while (waitForLine()) {
    }
    return answer == 0 ? 3 : 0;
}
