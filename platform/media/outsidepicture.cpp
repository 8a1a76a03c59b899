#include "platform/media/outsidepicture.h"

#include <QIODevice>
#include <QImageReader>
#include <QSysInfo>

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <cstring>
#include <new>

#include <jpeglib.h>

namespace platform {

namespace {

// ---- JPEG, through libjpeg's own controls ----
//
// Every way out of libjpeg other than a finished picture is a longjmp back to
// decodeJpeg: errors, a scan past the limit, memory beyond the limit, a stop
// request. Only C frames (libjpeg's and the callbacks below, which hold no
// objects with destructors) lie between the setjmp and any longjmp.

struct Refusal
{
    jpeg_error_mgr manager; // first, so that cinfo->err points at the whole
    std::jmp_buf jump;
};

[[noreturn]] void refuse(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<Refusal *>(cinfo->err)->jump, 1);
}

// Warnings (extraneous bytes, a premature end) and trace messages: the
// program keeps no log.
void keepQuiet(j_common_ptr, int) {}
void printNothing(j_common_ptr) {}

struct Monitor
{
    jpeg_progress_mgr manager;
    const std::atomic<bool> *stop;
};

// libjpeg calls this for every row of blocks it reads or writes, and between
// scans: a stop request or one scan past the limit ends the decode there.
void watchProgress(j_common_ptr cinfo)
{
    const auto *monitor = reinterpret_cast<Monitor *>(cinfo->progress);
    if (monitor->stop->load(std::memory_order_relaxed))
        refuse(cinfo);
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > maxJpegScans)
        refuse(cinfo);
}

// The file's bytes, handed over a piece at a time so that a stop request also
// ends the reading of a long run of markers before the first scan.
struct Source
{
    jpeg_source_mgr manager;
    const JOCTET *data;
    size_t size;
    size_t given; // bytes handed to libjpeg so far
    const std::atomic<bool> *stop;
};

constexpr size_t sourcePiece = 64 * 1024;
const JOCTET endOfImage[2] = {0xFF, JPEG_EOI};

void startSource(j_decompress_ptr) {}
void endSource(j_decompress_ptr) {}

boolean fillSource(j_decompress_ptr cinfo)
{
    auto *source = reinterpret_cast<Source *>(cinfo->src);
    if (source->stop->load(std::memory_order_relaxed))
        refuse(reinterpret_cast<j_common_ptr>(cinfo));
    if (source->given >= source->size) {
        // A file that ends too soon ends as libjpeg's own sources end it: with
        // an end-of-image marker, so what was read is kept.
        source->manager.next_input_byte = endOfImage;
        source->manager.bytes_in_buffer = sizeof endOfImage;
        return TRUE;
    }
    const size_t piece = std::min(sourcePiece, source->size - source->given);
    source->manager.next_input_byte = source->data + source->given;
    source->manager.bytes_in_buffer = piece;
    source->given += piece;
    return TRUE;
}

void skipSource(j_decompress_ptr cinfo, long count)
{
    auto *source = reinterpret_cast<Source *>(cinfo->src);
    if (count <= 0)
        return;
    auto skip = static_cast<size_t>(count);
    while (skip > source->manager.bytes_in_buffer) {
        skip -= source->manager.bytes_in_buffer;
        // Skipping past the end leaves only the end-of-image marker.
        if (source->given >= source->size)
            skip = 0;
        fillSource(cinfo);
    }
    source->manager.next_input_byte += skip;
    source->manager.bytes_in_buffer -= skip;
}

// What libjpeg keeps for a progressive or multi-scan picture until its last
// scan: every component's coefficients, 64 of two bytes each per block, in
// whole rows and columns of the component's sampling unit.
std::int64_t coefficientBytes(const jpeg_decompress_struct &cinfo)
{
    std::int64_t bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info &component = cinfo.comp_info[c];
        const auto roundUp = [](std::int64_t n, std::int64_t unit) { return (n + unit - 1) / unit * unit; };
        bytes += roundUp(component.width_in_blocks, component.h_samp_factor) *
                 roundUp(component.height_in_blocks, component.v_samp_factor) * std::int64_t{sizeof(JBLOCK)};
    }
    return bytes;
}

// Adobe's inverted CMYK (what libjpeg hands back for CMYK and YCCK files),
// converted in place: each pixel's four bytes become one RGB32 pixel.
void cmykRowToRgb(uchar *row, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; ++x) {
        uchar *pixel = row + 4 * x;
        const int k = pixel[3];
        const QRgb rgb = qRgb(pixel[0] * k / 255, pixel[1] * k / 255, pixel[2] * k / 255);
        std::memcpy(pixel, &rgb, sizeof rgb);
    }
}

// Decodes into `image`; false with `image` to be dropped on any refusal.
bool decodeJpeg(const QByteArray &bytes, const std::atomic<bool> &stop, QImage &image)
{
    jpeg_decompress_struct cinfo;
    Refusal refusal;
    Monitor monitor;
    Source source;

    cinfo.err = jpeg_std_error(&refusal.manager);
    refusal.manager.error_exit = refuse;
    refusal.manager.emit_message = keepQuiet;
    refusal.manager.output_message = printNothing;
    if (setjmp(refusal.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);

    monitor.manager.progress_monitor = watchProgress;
    monitor.stop = &stop;
    cinfo.progress = &monitor.manager;

    source.manager.init_source = startSource;
    source.manager.fill_input_buffer = fillSource;
    source.manager.skip_input_data = skipSource;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = endSource;
    source.manager.next_input_byte = nullptr;
    source.manager.bytes_in_buffer = 0;
    source.data = reinterpret_cast<const JOCTET *>(bytes.constData());
    source.size = static_cast<size_t>(bytes.size());
    source.given = 0;
    source.stop = &stop;
    cinfo.src = &source.manager;

    // No jpeg_save_markers: comments and application segments are skipped as
    // they are read, whatever their number and size.
    jpeg_read_header(&cinfo, TRUE);

    // The picture's shape, checked before anything is allocated for it.
    const std::int64_t pixels = std::int64_t{cinfo.image_width} * cinfo.image_height;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (cinfo.num_components != (cmyk ? 4 : cinfo.jpeg_color_space == JCS_GRAYSCALE ? 1 : 3))
        refuse(reinterpret_cast<j_common_ptr>(&cinfo));
    if (pixels > maxPicturePixels)
        refuse(reinterpret_cast<j_common_ptr>(&cinfo));
    const std::int64_t pictureBytes = pixels * 4;
    // The bound is libjpeg's own: for a progressive or multi-scan picture it
    // checks everything it has allocated (row buffers for each component at
    // its sampling, upsampling and colour conversion rows, tables) together
    // with the coefficients against max_memory_to_use when it sets up the
    // coefficient store, and refuses past it. The estimate here counts only
    // the coefficients, so it never refuses what libjpeg would take: it is an
    // early exit, before the picture and libjpeg's rows are allocated. A
    // sequential picture keeps no coefficients and libjpeg checks nothing: it
    // needs a few rows of each component (under 7 MiB measured at the widest,
    // in every sampling tried), beside a picture of at most 64 MiB.
    const std::int64_t libjpegBytes = maxJpegDecodeBytes - jpegUncountedBytes - pictureBytes;
    if (jpeg_has_multiple_scans(&cinfo) && coefficientBytes(cinfo) > libjpegBytes)
        refuse(reinterpret_cast<j_common_ptr>(&cinfo));
    cinfo.mem->max_memory_to_use = static_cast<long>(libjpegBytes);

    // Straight into the picture's rows: RGB32 is B, G, R, 0xFF in memory on a
    // little-endian machine; CMYK has four bytes a pixel too.
    if (cmyk)
        cinfo.out_color_space = JCS_CMYK;
    else
        cinfo.out_color_space = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    image = QImage(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), QImage::Format_RGB32);
    if (image.isNull())
        refuse(reinterpret_cast<j_common_ptr>(&cinfo));

    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height ||
        cinfo.output_components != 4)
        refuse(reinterpret_cast<j_common_ptr>(&cinfo));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(cinfo.output_scanline));
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            refuse(reinterpret_cast<j_common_ptr>(&cinfo));
        if (cmyk)
            cmykRowToRgb(row, cinfo.output_width);
    }
    // Whatever follows the last row (more markers, the end-of-image marker)
    // is not read.
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// ---- PNG, GIF and BMP, through Qt's readers ----

// Hands the reader the picture's bytes and ends them once a stop is asked
// for, so that the reader gives up at its next read.
class StoppableBytes : public QIODevice
{
public:
    StoppableBytes(const QByteArray &bytes, const std::atomic<bool> &stop) : m_bytes(bytes), m_stop(stop) {}

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_stop.load(std::memory_order_relaxed))
            return -1;
        const qint64 n = std::min(maxSize, m_bytes.size() - pos());
        if (n <= 0)
            return -1;
        std::memcpy(data, m_bytes.constData() + pos(), static_cast<size_t>(n));
        return n;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray &m_bytes;
    const std::atomic<bool> &m_stop;
};

// Qt's readers keep to QImageReader's allocation limit, which the program
// sets at its start.
QImage decodeWithQt(const QByteArray &bytes, const QByteArray &format, const std::atomic<bool> &stop)
{
    StoppableBytes device(bytes, stop);
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QImageReader reader(&device, format);
    // Only the format the content names: no probing of other readers.
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (!size.isValid() || std::int64_t{size.width()} * size.height() > maxPicturePixels)
        return {};
    QImage image = reader.read();
    if (stop.load())
        return {};
    return image;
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

QImage decodeOutsidePicture(const QByteArray &bytes, const std::atomic<bool> &stop) noexcept
{
    try {
        const QByteArray format = rasterFormatOf(bytes);
        if (format.isEmpty() || stop.load())
            return {};
        if (format != "jpeg")
            return decodeWithQt(bytes, format, stop);
        QImage image;
        return decodeJpeg(bytes, stop, image) ? image : QImage();
    } catch (const std::bad_alloc &) {
        // Out of memory somewhere in a reader: the picture is left out.
        return {};
    }
}

} // namespace platform
