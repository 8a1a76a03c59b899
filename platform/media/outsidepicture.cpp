#include "platform/media/outsidepicture.h"

#include <QImageReader>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr unsigned char markerPrefix = 0xFF;
constexpr unsigned char startOfImage = 0xD8;
constexpr unsigned char endOfImage = 0xD9;
constexpr unsigned char startOfScan = 0xDA;

// Hands the decoder the picture's bytes, for a JPEG a little at a time, so
// that a stop request takes effect within a few scans. (Given a QBuffer, Qt's
// JPEG reader takes the whole file at once and nothing could stop it.) After
// the stop it answers with a second start-of-image marker, on which the JPEG
// decoder gives up at once; other decoders see the end of their data.
class PictureBytes : public QIODevice
{
public:
    // About ten scans of the cheapest kind fit in one piece of a JPEG. Qt's
    // PNG reader cannot take a read shorter than it asked for.
    static constexpr qint64 jpegPiece = 128;

    PictureBytes(const QByteArray &bytes, qint64 piece, const std::atomic<bool> &stop)
        : m_bytes(bytes), m_piece(piece), m_stop(stop)
    {
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_stop.load(std::memory_order_relaxed)) {
            if (maxSize < 2)
                return -1;
            data[0] = static_cast<char>(markerPrefix);
            data[1] = static_cast<char>(startOfImage);
            return 2;
        }
        const qint64 n = std::min({maxSize, m_piece, m_bytes.size() - pos()});
        if (n <= 0)
            return -1;
        std::memcpy(data, m_bytes.constData() + pos(), static_cast<size_t>(n));
        return n;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray &m_bytes;
    const qint64 m_piece;
    const std::atomic<bool> &m_stop;
};

unsigned char byteAt(const QByteArray &bytes, qsizetype i)
{
    return static_cast<unsigned char>(bytes[i]);
}

} // namespace

QByteArray rasterFormatOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return "png";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    if (bytes.startsWith("BM"))
        return "bmp";
    return {};
}

int jpegScanCount(const QByteArray &bytes)
{
    const qsizetype end = bytes.size();
    if (end < 2 || byteAt(bytes, 0) != markerPrefix || byteAt(bytes, 1) != startOfImage)
        return 0;
    int scans = 0;
    qsizetype i = 2;
    while (i + 1 < end) {
        if (byteAt(bytes, i) != markerPrefix)
            break; // not a marker where one must be: the structure breaks off
        // Any number of fill bytes may come before a marker.
        while (i + 1 < end && byteAt(bytes, i + 1) == markerPrefix)
            ++i;
        if (i + 1 >= end)
            break;
        const unsigned char marker = byteAt(bytes, i + 1);
        i += 2;
        if (marker == endOfImage)
            break;
        // Markers without a segment: TEM and the restart markers.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (i + 1 >= end)
            break;
        const qsizetype length = (qsizetype{byteAt(bytes, i)} << 8) | byteAt(bytes, i + 1);
        if (length < 2 || i + length > end)
            break;
        i += length;
        if (marker != startOfScan)
            continue;
        ++scans;
        // The coded data runs to the next marker other than a stuffed 0xFF
        // (followed by 0x00) or a restart marker.
        while (i + 1 < end) {
            if (byteAt(bytes, i) == markerPrefix) {
                const unsigned char next = byteAt(bytes, i + 1);
                if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != markerPrefix)
                    break;
                if (next == markerPrefix) {
                    ++i;
                    continue;
                }
                i += 2;
                continue;
            }
            ++i;
        }
    }
    return scans;
}

QImage decodeOutsidePicture(const QByteArray &bytes, const std::atomic<bool> &stop)
{
    const QByteArray format = rasterFormatOf(bytes);
    if (format.isEmpty())
        return {};
    const bool jpeg = format == "jpeg";
    if (jpeg && jpegScanCount(bytes) > maxJpegScans)
        return {};
    PictureBytes device(bytes, jpeg ? PictureBytes::jpegPiece : bytes.size(), stop);
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QImageReader reader(&device, format);
    // Only the format the content names: no probing of other readers.
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (size.isValid() && qint64{size.width()} * size.height() * 4 > (qint64{pictureMemoryLimitMB} << 20))
        return {};
    QImage image = reader.read();
    if (stop.load())
        return {};
    return image;
}

} // namespace platform
