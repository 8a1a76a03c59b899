#pragma once

// Writes progressive JPEGs with as many scans as a test asks for. After one
// DC scan, every further scan codes nothing but end-of-band runs of 32767
// blocks, so a scan costs a handful of bytes in the file but a pass over the
// whole picture in the decoder. Components: 1 (grey), 3 (colour) or 4 (CMYK);
// the first may be sampled at up to four times the others' resolution across
// or down. Also sequential pictures of the same shapes.

#include <QByteArray>

namespace hostile {

inline void append16(QByteArray &out, int value)
{
    out.append(static_cast<char>((value >> 8) & 0xFF));
    out.append(static_cast<char>(value & 0xFF));
}

// A Huffman table (class 0 = DC, 1 = AC; table 0) with one symbol of code "0".
inline void appendOneSymbolTable(QByteArray &out, int tableClass, unsigned char symbol)
{
    out.append("\xFF\xC4", 2);
    append16(out, 2 + 1 + 16 + 1);
    out.append(static_cast<char>(tableClass << 4));
    QByteArray counts(16, '\0');
    counts[0] = 1;
    out.append(counts);
    out.append(static_cast<char>(symbol));
}

// Comment segments of `payload` bytes of text each (at most 65533), `count` of them.
inline QByteArray comments(int count, int payload)
{
    QByteArray segment("\xFF\xFE", 2);
    append16(segment, payload + 2);
    segment.append(QByteArray(payload, 'c'));
    return segment.repeated(count);
}

// The start of a picture up to its first scan's tables: one quantisation
// table of ones, the frame of kind `frame` (0xC0 baseline, 0xC2 progressive)
// with the first component sampled `hSampling` x `vSampling` times as finely
// as the others, and a DC table whose one symbol is a difference of 0.
inline QByteArray jpegHead(char frame, int width, int height, int components, int hSampling, int vSampling)
{
    QByteArray out("\xFF\xD8", 2);
    out.append("\xFF\xDB", 2);
    append16(out, 67);
    out.append('\0');
    out.append(QByteArray(64, '\1'));
    out.append('\xFF');
    out.append(frame);
    append16(out, 8 + 3 * components);
    out.append('\x08');
    append16(out, height);
    append16(out, width);
    out.append(static_cast<char>(components));
    for (int c = 0; c < components; ++c) {
        out.append(static_cast<char>(c + 1));
        out.append(static_cast<char>(c == 0 ? (hSampling << 4) | vSampling : 0x11));
        out.append('\0');
    }
    appendOneSymbolTable(out, 0, 0x00);
    return out;
}

// The blocks of a scan of all `components` sampled as jpegHead samples them
// (a grey picture's scan is not interleaved: one block for each 8 x 8).
inline long blocksOfAll(int width, int height, int components, int hSampling, int vSampling)
{
    if (components == 1)
        return long{(width + 7) / 8} * ((height + 7) / 8);
    const long mcus =
        long{(width + 8 * hSampling - 1) / (8 * hSampling)} * ((height + 8 * vSampling - 1) / (8 * vSampling));
    return mcus * (hSampling * vSampling + components - 1);
}

// The header of a scan of all `components`, each with tables 0, of the
// coefficients 0 to `lastCoefficient`.
inline void appendScanOfAllHead(QByteArray &out, int components, char lastCoefficient)
{
    out.append("\xFF\xDA", 2);
    append16(out, 6 + 2 * components);
    out.append(static_cast<char>(components));
    for (int c = 0; c < components; ++c) {
        out.append(static_cast<char>(c + 1));
        out.append('\0');
    }
    out.append('\0');
    out.append(lastCoefficient);
    out.append('\0');
}

// A `width` x `height` picture with `components` and `scans` scans in all;
// `beforeScans` goes just before the first scan; the first component is
// sampled `hSampling` x `vSampling` times as finely as the others.
inline QByteArray progressiveJpeg(int width, int height, int components, int scans,
                                  const QByteArray &beforeScans = {}, int hSampling = 1, int vSampling = 1)
{
    QByteArray out = jpegHead('\xC2', width, height, components, hSampling, vSampling); // progressive
    appendOneSymbolTable(out, 1, 0xE0); // AC: a run of 2^14 + 14 bits' worth of blocks
    out.append(beforeScans);
    // The DC scan of all components: one "0" bit per block.
    appendScanOfAllHead(out, components, '\0');
    out.append(QByteArray((blocksOfAll(width, height, components, hSampling, vSampling) + 7) / 8, '\0'));

    // Each AC scan: code "0" and fourteen one bits per run of 32767 blocks
    // (enough runs for the first component; the others end early).
    QByteArray runs;
    {
        // The first component has the most blocks.
        const long blocksPerComponent = long{(width + 7) / 8} * ((height + 7) / 8);
        const long count = (blocksPerComponent + 32766) / 32767;
        unsigned bits = 0;
        int filled = 0;
        auto push = [&](unsigned bit) {
            bits = (bits << 1) | bit;
            if (++filled == 8) {
                runs.append(static_cast<char>(bits & 0xFF));
                if ((bits & 0xFF) == 0xFF)
                    runs.append('\0'); // byte stuffing
                bits = 0;
                filled = 0;
            }
        };
        for (long r = 0; r < count; ++r) {
            push(0);
            for (int i = 0; i < 14; ++i)
                push(1);
        }
        while (filled != 0)
            push(1);
    }
    for (int s = 1; s < scans; ++s) {
        out.append("\xFF\xDA", 2);
        append16(out, 8);
        out.append('\x01');
        out.append(static_cast<char>(s % components + 1));
        out.append('\0');
        out.append('\x01'); // coefficients 1 ...
        out.append('\x3F'); // ... to 63
        out.append('\0');
        out.append(runs);
    }
    out.append("\xFF\xD9", 2);
    return out;
}

// A sequential (baseline) `width` x `height` picture of one flat colour, in
// one scan of all `components`, sampled as progressiveJpeg samples them: each
// block is two bits, a DC difference of 0 and an end of block.
inline QByteArray sequentialJpeg(int width, int height, int components, int hSampling = 1, int vSampling = 1)
{
    QByteArray out = jpegHead('\xC0', width, height, components, hSampling, vSampling); // baseline
    appendOneSymbolTable(out, 1, 0x00); // AC: end of block
    appendScanOfAllHead(out, components, '\x3F');
    out.append(QByteArray((2 * blocksOfAll(width, height, components, hSampling, vSampling) + 7) / 8, '\0'));
    out.append("\xFF\xD9", 2);
    return out;
}

} // namespace hostile
