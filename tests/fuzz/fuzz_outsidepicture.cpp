// libFuzzer target: any bytes as 1.jpg, through the decode the splash uses
// (libjpeg with the program's limits for JPEG, Qt's readers for PNG, GIF and
// BMP). A crash, a sanitizer report, a hang past -timeout or memory past
// -rss_limit_mb is a finding.

#include "platform/outsidepicture.h"

#include <QImageReader>

#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // As the program sets it at its start.
    QImageReader::setAllocationLimit(platform::pictureMemoryLimitMB);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > static_cast<std::size_t>(platform::maxPictureFileBytes))
        return -1; // never read by the program
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::atomic<bool> stop{false};
    const QImage image = platform::decodeOutsidePicture(bytes, stop);
    if (!image.isNull() && std::int64_t{image.width()} * image.height() > platform::maxPicturePixels)
        __builtin_trap(); // a picture past the limit was let through
    return 0;
}
