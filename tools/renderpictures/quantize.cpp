/*
 * Reduces an image's colours to a small palette and matches single colours to it. The pixels
 * become a histogram of distinct colours held in one box; the box with the highest score is split
 * in two until the requested count is reached or no box can be divided. Each box then yields its
 * average colour. Callers build the palette first and pass it to the nearest-colour search, whose
 * result is an index into it.
 */
#include "quantize.h"

#include <algorithm>
#include <array>
#include <map>

namespace {

struct Entry
{
    QRgb color;
    long long weight;
};

int channel(QRgb c, int which)
{
    return which == 0 ? qRed(c) : which == 1 ? qGreen(c) : qBlue(c);
}

struct Box
{
    std::vector<Entry> entries;

    // Widest channel and its range, weighted a little by population so that
    // large areas keep their shades.
    std::pair<int, long long> score() const
    {
        std::array<int, 3> lo{255, 255, 255}, hi{0, 0, 0};
        long long weight = 0;
        for (const Entry &e : entries) {
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], channel(e.color, k));
                hi[k] = std::max(hi[k], channel(e.color, k));
            }
            weight += e.weight;
        }
        int best = 0;
        for (int k = 1; k < 3; ++k)
            if (hi[k] - lo[k] > hi[best] - lo[best])
                best = k;
        const long long range = hi[best] - lo[best];
        // A box with fewer than two colours scores -1 and is never split. Two distinct colours
        // differ in some channel, so other boxes score above zero: range 10 and weight 160 give
        // 100 * 11 = 1100.
        return {best, entries.size() < 2 ? -1 : range * range * (1 + weight / 16)};
    }
};

} // namespace

QList<QRgb> medianCutPalette(const std::vector<QRgb> &pixels, int count)
{
    std::map<QRgb, long long> histogram;
    // Forcing alpha to opaque counts pixels of equal RGB as one colour.
    for (QRgb p : pixels)
        ++histogram[p | 0xFF000000u];

    std::vector<Box> boxes(1);
    for (const auto &[color, weight] : histogram)
        boxes[0].entries.push_back({color, weight});

    while (static_cast<int>(boxes.size()) < count) {
        auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box &a, const Box &b) {
            return a.score().second < b.score().second;
        });
        const auto [which, score] = widest->score();
        if (score < 0)
            break; // every box holds a single colour
        auto &entries = widest->entries;
        std::sort(entries.begin(), entries.end(), [which](const Entry &a, const Entry &b) {
            return channel(a.color, which) < channel(b.color, which);
        });
        long long total = 0;
        for (const Entry &e : entries)
            total += e.weight;
        long long seen = 0;
        std::size_t cut = 1;
        for (; cut < entries.size(); ++cut) {
            seen += entries[cut - 1].weight;
            if (seen * 2 >= total)
                break;
        }
        // Both halves must keep an entry. With weights 1, 1, 6 the loop runs to cut = 3, and the
        // clamp brings it back to 2.
        cut = std::clamp<std::size_t>(cut, 1, entries.size() - 1);
        Box upper;
        upper.entries.assign(entries.begin() + static_cast<long>(cut), entries.end());
        entries.resize(cut);
        // This may reallocate the vector and invalidate widest and entries, so the lower half is
        // trimmed before it.
        boxes.push_back(std::move(upper));
    }

    QList<QRgb> palette;
    for (const Box &box : boxes) {
        long long r = 0, g = 0, b = 0, w = 0;
        for (const Entry &e : box.entries) {
            r += qRed(e.color) * e.weight;
            g += qGreen(e.color) * e.weight;
            b += qBlue(e.color) * e.weight;
            w += e.weight;
        }
        // Without input pixels the single box is empty and the palette stays empty.
        if (w > 0)
            palette.append(qRgb(static_cast<int>(r / w), static_cast<int>(g / w), static_cast<int>(b / w)));
    }
    return palette;
}

int nearestColor(const QList<QRgb> &palette, QRgb color)
{
    int best = 0;
    long long bestDistance = -1;
    for (int i = 0; i < palette.size(); ++i) {
        const long long dr = qRed(palette[i]) - qRed(color);
        const long long dg = qGreen(palette[i]) - qGreen(color);
        const long long db = qBlue(palette[i]) - qBlue(color);
        // Green differences weigh most and blue least: a difference of 10 costs 400 in green, 300
        // in red, 200 in blue. On a tie the lower index wins.
        const long long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}
