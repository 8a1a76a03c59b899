/*
 * Pairs sox output options with the header fields they should produce, and holds the tools to make
 * and check such files. runSox writes a file from a variant's options; readWavFormat reads its
 * header back, in the same struct as the variant's `expected`, so the two can be compared field by
 * field. It finds the "fmt " chunk through riffChunkOffset, which walks any RIFF bytes held in
 * memory.
 */
#include "testsupport/wavvariants.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>

const std::vector<WavVariant> &wavVariants()
{
    using L = QStringList;
    // Built at the first call and kept, so the returned reference stays valid. Rows without -c or
    // -r expect 2 channels at 44100 Hz, which sox takes over from the source.
    static const std::vector<WavVariant> variants = {
        { "8-bit unsigned PCM", "u8.wav", L { "-b", "8", "-e", "unsigned-integer" }, { wavePcm, 0, 2, 44100, 8 } },
        { "16-bit PCM stereo 44100 Hz", "s16.wav", L { "-b", "16", "-e", "signed-integer" },
            { wavePcm, 0, 2, 44100, 16 } },
        { "24-bit PCM, WAVE_FORMAT_EXTENSIBLE", "s24x.wav", L { "-b", "24", "-e", "signed-integer" },
            { waveExtensible, wavePcm, 2, 44100, 24 } },
        { "24-bit PCM, plain header", "s24.wav", L { "-t", "wavpcm", "-b", "24", "-e", "signed-integer" },
            { wavePcm, 0, 2, 44100, 24 } },
        { "32-bit integer PCM, WAVE_FORMAT_EXTENSIBLE", "s32x.wav", L { "-b", "32", "-e", "signed-integer" },
            { waveExtensible, wavePcm, 2, 44100, 32 } },
        { "32-bit float", "f32.wav", L { "-b", "32", "-e", "floating-point" }, { waveFloat, 0, 2, 44100, 32 } },
        { "IMA ADPCM", "ima.wav", L { "-e", "ima-adpcm" }, { waveImaAdpcm, 0, 2, 44100, 4 } },
        { "MS ADPCM", "msadpcm.wav", L { "-e", "ms-adpcm" }, { waveMsAdpcm, 0, 2, 44100, 4 } },
        { "G.711 mu-law", "ulaw.wav", L { "-e", "u-law" }, { waveMuLaw, 0, 2, 44100, 8 } },
        { "G.711 A-law", "alaw.wav", L { "-e", "a-law" }, { waveALaw, 0, 2, 44100, 8 } },
        { "16-bit PCM mono", "mono.wav", L { "-b", "16", "-c", "1" }, { wavePcm, 0, 1, 44100, 16 } },
        { "8000 Hz", "r8000.wav", L { "-b", "16", "-r", "8000" }, { wavePcm, 0, 2, 8000, 16 } },
        { "22050 Hz", "r22050.wav", L { "-b", "16", "-r", "22050" }, { wavePcm, 0, 2, 22050, 16 } },
        { "48000 Hz", "r48000.wav", L { "-b", "16", "-r", "48000" }, { wavePcm, 0, 2, 48000, 16 } },
    };
    return variants;
}

qsizetype riffChunkOffset(const QByteArray &bytes, const char *id)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return -1;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (bytes.mid(at, 4) == id)
            return at;
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14. Only a
        // chunk's 8-byte header must lie within `bytes`, so a chunk with its contents cut off is
        // still found.
        at += 8 + static_cast<qsizetype>(size) + (size & 1);
    }
    return -1;
}

std::optional<WavFormat> readWavFormat(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Only the start of the file is searched; a "fmt " chunk further in counts as missing.
    const QByteArray bytes = file.read(4096);
    const qsizetype fmt = riffChunkOffset(bytes, "fmt ");
    if (fmt < 0 || fmt + 8 + 16 > bytes.size())
        return std::nullopt;
    const char *p = bytes.constData() + fmt + 8;
    WavFormat format;
    format.tag = qFromLittleEndian<quint16>(p);
    format.channels = qFromLittleEndian<quint16>(p + 2);
    format.rate = qFromLittleEndian<quint32>(p + 4);
    // Bytes 8 to 13, the byte rate and block alignment, are not kept. The sub-format sits at 24
    // and 25, hence the separate check for 26 bytes below; if it fails, subFormat stays 0.
    format.bits = qFromLittleEndian<quint16>(p + 14);
    // The extensible header: cbSize, valid bits, channel mask, then the GUID.
    if (format.tag == waveExtensible && fmt + 8 + 26 <= bytes.size())
        format.subFormat = qFromLittleEndian<quint16>(p + 24);
    return format;
}

bool runSox(const QString &source, const QStringList &options, const QString &output, const QStringList &effects,
    QString *error)
{
    QProcess sox;
    // Merged so that readAll() below also returns what sox wrote to stderr.
    sox.setProcessChannelMode(QProcess::MergedChannels);
    sox.start(QStringLiteral("sox"),
        QStringList { QStringLiteral("-q"), source } + options + QStringList { output } + effects);
    // False also when sox could not be started. The exit code means something only after a normal
    // exit, so the status is tested first.
    if (!sox.waitForFinished(20000) || sox.exitStatus() != QProcess::NormalExit || sox.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("sox %1 failed: %2 %3")
                         .arg(options.join(QLatin1Char(' ')), sox.errorString(), QString::fromLocal8Bit(sox.readAll()));
        return false;
    }
    return true;
}
