// makefanfare OUTPUT.wav
// Writes the default win sound: a short, bright fanfare as 16-bit PCM stereo.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Synthesises a two-second fanfare from a table of notes and writes it as a WAV file to the path
// given on the command line. Each frame sums the notes sounding at that moment into one mono
// buffer, and the loudest value is noted along the way. The gain depends on that peak, so scaling
// and writing need a second pass. Both stereo channels are read from the same buffer.
constexpr int rate = 44100;
constexpr double pi = 3.14159265358979323846;

struct Note
{
    double start;    // seconds
    double length;   // seconds
    double frequency;
    double loudness;
};

// A brassy tone: a few harmonics with a quick attack and a gentle decay.
double voice(double t, const Note &n)
{
    if (t < 0 || t > n.length)
        return 0;
    // The level climbs from zero over the first 15 ms and falls back to zero over the last 60 ms;
    // a wave cut off at full level would click.
    const double attack = std::min(1.0, t / 0.015);
    const double release = std::min(1.0, (n.length - t) / 0.06);
    const double decay = std::exp(-1.8 * t);
    const double f = n.frequency;
    const double wave = std::sin(2 * pi * f * t) + 0.5 * std::sin(4 * pi * f * t)
                        + 0.25 * std::sin(6 * pi * f * t) + 0.12 * std::sin(8 * pi * f * t);
    return n.loudness * attack * release * (0.4 + 0.6 * decay) * wave;
}

// Low byte first whatever the host's byte order, as WAV requires.
void put16(std::FILE *out, std::uint16_t v)
{
    std::fputc(v & 0xFF, out);
    std::fputc(v >> 8, out);
}

void put32(std::FILE *out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makefanfare OUTPUT.wav\n");
        return 1;
    }
    // C major: three rising calls, then the chord held.
    const double c5 = 523.25, e5 = 659.25, g5 = 783.99, c6 = 1046.50;
    const std::vector<Note> notes = {
        {0.00, 0.16, c5, 0.9},  {0.16, 0.16, e5, 0.9},  {0.32, 0.16, g5, 0.9},
        {0.48, 0.30, c6, 1.0},  {0.78, 0.14, g5, 0.8},  {0.92, 1.00, c6, 1.0},
        {0.92, 1.00, e5, 0.7},  {0.92, 1.00, g5, 0.7},  {0.92, 1.00, c5 / 2, 0.6},
    };
    const double seconds = 2.0;
    const auto frames = static_cast<std::uint32_t>(seconds * rate);

    std::vector<double> mix(frames);
    double peak = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (const Note &n : notes)
            mix[i] += voice(t - n.start, n);
        peak = std::max(peak, std::abs(mix[i]));
    }

    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const std::uint16_t channels = 2, bits = 16;
    const std::uint32_t dataBytes = frames * channels * (bits / 8);
    std::fwrite("RIFF", 1, 4, out);
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    put32(out, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, out);
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, channels);
    put32(out, rate);
    put32(out, rate * channels * (bits / 8));
    put16(out, static_cast<std::uint16_t>(channels * (bits / 8)));
    put16(out, bits);
    std::fwrite("data", 1, 4, out);
    put32(out, dataBytes);
    // The loudest sample lands at 70 % of full scale, about 22937, so rounding cannot overflow 16
    // bits.
    const double gain = 0.7 * 32767 / peak;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto sample = static_cast<std::int16_t>(std::lround(mix[i] * gain));
        // A slight stereo spread: the right channel a touch later.
        const std::uint32_t j = i >= 220 ? i - 220 : 0;
        // 220 frames are about 5 ms. Until then j stays at frame 0, which is silent because the
        // attack starts from zero.
        const auto right = static_cast<std::int16_t>(std::lround(mix[j] * gain * 0.9));
        put16(out, static_cast<std::uint16_t>(sample));
        put16(out, static_cast<std::uint16_t>(right));
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
