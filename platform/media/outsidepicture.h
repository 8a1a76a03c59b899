#pragma once

#include <QByteArray>
#include <QImage>

#include <atomic>
#include <cstdint>

namespace platform {

// Limits for a picture file that comes from outside the program.

// Largest file read at all. Any JPEG that fits the memory limit below is far
// smaller (a 16-megapixel photo at the highest quality is about 15 MB); a
// compressed PNG of that size fits too.
constexpr std::int64_t maxPictureFileBytes = std::int64_t{32} << 20;

// Memory a decoded picture may take, in megabytes (16.7 megapixels at four
// bytes each). Also the image readers' allocation limit.
constexpr int pictureMemoryLimitMB = 64;

// Scans a JPEG may have. Encoders write 1 to 3 (sequential) or about 10 to
// 30 (progressive); each further scan costs a pass over the whole picture, so
// thousands of them keep a decoder busy for minutes. At this limit a picture
// of the largest allowed size decodes in about a second.
constexpr int maxJpegScans = 256;

// The image format of `bytes` told from their first bytes, among the raster
// formats a picture file may have: "jpeg", "png", "gif" or "bmp". Empty for
// anything else (no vector formats, no text formats such as XPM).
QByteArray rasterFormatOf(const QByteArray &bytes);

// Start-of-scan markers of the JPEG in `bytes`, counted by walking its marker
// segments and the coded data between them (so markers inside metadata or an
// embedded thumbnail are not counted). Stops at the end-of-image marker or
// where the structure breaks off.
int jpegScanCount(const QByteArray &bytes);

// Decodes the picture in `bytes`, with the format told from the content, or
// returns a null image: not a raster format, a JPEG with more than
// maxJpegScans scans, larger than pictureMemoryLimitMB when decoded, or
// damaged beyond reading. Meant for a worker thread; once `stop` becomes true
// the decoder is given no more data and returns soon with a null image.
QImage decodeOutsidePicture(const QByteArray &bytes, const std::atomic<bool> &stop);

} // namespace platform
