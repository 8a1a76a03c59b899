#pragma once

// The WAV encodings the sound back end is expected to play, made from one
// source file with sox, and a reader for what a WAV header says.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// What the "fmt " chunk of a WAV file says.
struct WavFormat {
    std::uint16_t tag = 0; // 1 PCM, 2 MS ADPCM, 3 float, 6 A-law, 7 mu-law, 0x11 IMA ADPCM, 0xFFFE extensible
    std::uint16_t subFormat = 0; // for 0xFFFE: the first two bytes of the sub-format GUID, else 0
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
};

constexpr std::uint16_t wavePcm = 0x0001;
constexpr std::uint16_t waveMsAdpcm = 0x0002;
constexpr std::uint16_t waveFloat = 0x0003;
constexpr std::uint16_t waveALaw = 0x0006;
constexpr std::uint16_t waveMuLaw = 0x0007;
constexpr std::uint16_t waveImaAdpcm = 0x0011;
constexpr std::uint16_t waveExtensible = 0xFFFE;

struct WavVariant {
    const char *name; // also the data row's name
    const char *fileName;
    QStringList soxOptions; // output options, before the output file
    WavFormat expected; // what the written header must say
};

// One variant per encoding, channel count and rate the program may meet.
const std::vector<WavVariant> &wavVariants();

// The "fmt " chunk of the WAV file at `path`, if it has one.
std::optional<WavFormat> readWavFormat(const QString &path);

// Runs sox: `source`, then `options` and `output`, then `effects`.
bool runSox(const QString &source, const QStringList &options, const QString &output, const QStringList &effects,
    QString *error);

// The byte offset of the chunk `id` ("data", "fmt ") in a RIFF file's bytes, or -1.
qsizetype riffChunkOffset(const QByteArray &bytes, const char *id);
