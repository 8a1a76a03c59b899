#pragma once

#include <QByteArray>
#include <QImage>

#include <atomic>
#include <cstdint>

namespace platform {

// Limits for a picture file that comes from outside the program. A file
// beyond any of them is left out, as if it were not there.

// Largest file read at all. Any JPEG that fits the limits below is far
// smaller (a 16-megapixel photo at the highest quality is about 15 MB); a
// compressed PNG of that size fits too.
constexpr std::int64_t maxPictureFileBytes = std::int64_t{32} << 20;

// Pixels a picture may have: 4096 x 4096, 64 MiB at four bytes each.
constexpr std::int64_t maxPicturePixels = std::int64_t{4096} * 4096;

// The image readers' allocation limit for PNG, GIF and BMP, in megabytes:
// the largest allowed picture at four bytes a pixel.
constexpr int pictureMemoryLimitMB = 64;

// Memory a JPEG decode may take besides the file's own bytes: the decoded
// picture at four bytes a pixel plus libjpeg's working memory, of which a
// progressive or multi-scan JPEG needs two bytes a pixel for each component at
// full resolution (its coefficients are kept until the last scan). A large
// progressive picture can therefore be left out where the same picture coded
// sequentially is shown.
constexpr std::int64_t maxJpegDecodeBytes = std::int64_t{100} << 20;

// Of that, what a decode takes besides the picture and what libjpeg counts
// (the worker thread, the allocator's own use, libjpeg's few allocations after
// its check): about 1 MiB measured, whatever the picture. libjpeg may
// allocate the rest less the picture.
constexpr std::int64_t jpegUncountedBytes = std::int64_t{2} << 20;

// Scans a JPEG may have. Encoders write 1 to 3 (sequential) or about 10 to
// 30 (progressive); each further scan costs a pass over the whole picture, so
// thousands of them keep a decoder busy for minutes. At this limit a picture
// of the largest allowed size decodes in about a second.
constexpr int maxJpegScans = 256;

// The image format of `bytes` told from their first bytes, among the raster
// formats a picture file may have: "jpeg", "png", "gif" or "bmp". Empty for
// anything else (no vector formats, no text formats such as XPM).
QByteArray rasterFormatOf(const QByteArray &bytes);

// Decodes the picture in `bytes`, with the format told from the content, or
// returns a null image: not a raster format, beyond one of the limits above,
// damaged beyond reading, or memory ran out. A JPEG is decoded by libjpeg
// itself, the other formats by Qt's readers. Meant for a worker thread; once
// `stop` becomes true a JPEG decode ends at once (the others at their next
// read) with a null image. Never throws.
QImage decodeOutsidePicture(const QByteArray &bytes, const std::atomic<bool> &stop) noexcept;

} // namespace platform
