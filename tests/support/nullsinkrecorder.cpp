/*
 * Records through PulseAudio's simple API on a worker thread, boiling each 10 ms block down to its
 * RMS, its timing and its first loud frame. The worker appends to m_blocks under m_mutex; the
 * queries copy a range out under the same lock and measure the copy, so they hold the worker up
 * only briefly. Indices count from the last start(), which empties the list, so a mark from
 * blockCount() means nothing after another start(). The waits poll these queries while the event
 * loop runs.
 */
#include "testsupport/nullsinkrecorder.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cmath>

NullSinkRecorder::~NullSinkRecorder()
{
    stop();
}

std::int64_t NullSinkRecorder::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool NullSinkRecorder::start(const char *device, QString *error)
{
    // Ends an earlier recording first: assigning to m_thread while it is joinable would terminate
    // the program, and the old stream would be lost.
    stop();
    pa_sample_spec sampleFormat {};
    sampleFormat.format = PA_SAMPLE_FLOAT32NE;
    sampleFormat.rate = rate;
    sampleFormat.channels = channels;
    pa_buffer_attr buffer {};
    // All bits set asks the server for its default; tlength, prebuf and minreq matter only for
    // playback.
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = static_cast<std::uint32_t>(-1);
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(-1);
    // One block per fragment: the server hands over every 10 ms.
    buffer.fragsize = blockFrames * channels * sizeof(float);

    int code = 0;
    m_stream = pa_simple_new(nullptr, "Quillmere sound check", PA_STREAM_RECORD, device, "what the sink plays",
        &sampleFormat, nullptr, &buffer, &code);
    if (!m_stream) {
        if (error)
            *error
                = QStringLiteral("cannot record %1: %2").arg(QLatin1String(device), QLatin1String(pa_strerror(code)));
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_blocks.clear();
    }
    // stop() leaves this true, and run() would return without reading a block.
    m_quit = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void NullSinkRecorder::stop()
{
    // A worker that returned after a read error is still joinable, so it is joined here too, and
    // running() stays true until then.
    if (m_thread.joinable()) {
        m_quit = true;
        m_thread.join(); // a read returns within a block
    }
    // Freed only after the join, because run() uses m_stream without a lock.
    if (m_stream) {
        pa_simple_free(m_stream);
        m_stream = nullptr;
    }
}

void NullSinkRecorder::run()
{
    // 441 frames of 2 channels: 882 floats, 3528 bytes, the same as fragsize.
    std::vector<float> samples(static_cast<std::size_t>(blockFrames * channels));
    while (!m_quit) {
        int code = 0;
        if (pa_simple_read(m_stream, samples.data(), samples.size() * sizeof(float), &code) < 0)
            return;
        Block block;
        block.readNs = nowNs();
        // What the server still holds for us is newer than the block just read.
        const pa_usec_t latency = pa_simple_get_latency(m_stream, &code);
        // If the latency is not known the age stays 0, as if the block had been recorded when it
        // was read. The latency is in microseconds.
        if (latency != static_cast<pa_usec_t>(-1))
            block.ageNs = static_cast<std::int64_t>(latency) * 1000;
        double sum = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const float s = samples[i];
            sum += static_cast<double>(s) * s;
            // Samples are interleaved, so sample 7 belongs to frame 3.
            if (block.firstLoudFrame < 0 && std::fabs(s) > loudSample)
                block.firstLoudFrame = static_cast<int>(i / channels);
        }
        block.rms = std::sqrt(sum / static_cast<double>(samples.size()));
        std::lock_guard lock(m_mutex);
        m_blocks.push_back(block);
    }
}

std::int64_t NullSinkRecorder::blockCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::int64_t>(m_blocks.size());
}

std::vector<NullSinkRecorder::Block> NullSinkRecorder::blocks(std::int64_t from, std::int64_t to) const
{
    std::lock_guard lock(m_mutex);
    const auto size = static_cast<std::int64_t>(m_blocks.size());
    if (to < 0 || to > size)
        to = size;
    // Clamped after `to` is settled, so that from <= to holds. With 100 blocks, (90, -1) gives the
    // last ten and (150, -1) gives none.
    from = std::clamp<std::int64_t>(from, 0, to);
    return { m_blocks.begin() + from, m_blocks.begin() + to };
}

NullSinkRecorder::Loudness NullSinkRecorder::loudness(std::int64_t from, std::int64_t to) const
{
    const std::vector<Block> run = blocks(from, to);
    Loudness result;
    result.blocks = static_cast<int>(run.size());
    double loudSum = 0;
    double sum = 0;
    for (int i = 0; i < result.blocks; ++i) {
        // Powers are averaged, not RMS values: blocks of 0.3 and 0.1 give sqrt((0.09 + 0.01) / 2),
        // about 0.22, not 0.2.
        const double power = run[static_cast<std::size_t>(i)].rms * run[static_cast<std::size_t>(i)].rms;
        sum += power;
        if (run[static_cast<std::size_t>(i)].rms > loudRms) {
            ++result.loudBlocks;
            loudSum += power;
            if (result.firstLoud < 0)
                result.firstLoud = i;
            result.lastLoud = i;
        }
    }
    if (result.loudBlocks > 0)
        result.loudRms = std::sqrt(loudSum / result.loudBlocks);
    if (result.blocks > 0)
        result.rms = std::sqrt(sum / result.blocks);
    return result;
}

std::int64_t NullSinkRecorder::firstLoudSampleNs(std::int64_t from, std::int64_t notBeforeNs) const
{
    constexpr double nsPerFrame = 1e9 / rate;
    for (const Block &block : blocks(from)) {
        if (block.firstLoudFrame < 0)
            continue;
        // readNs - ageNs is the time of the last frame, 440; from there it steps back about 22.7
        // us a frame, so a sound starting at frame 0 lies 9.98 ms earlier.
        const auto at = block.readNs - block.ageNs
            - static_cast<std::int64_t>((blockFrames - 1 - block.firstLoudFrame) * nsPerFrame);
        if (at >= notBeforeNs)
            return at;
    }
    return -1;
}

bool NullSinkRecorder::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Tested before the deadline, so a timeout of 0 still checks once, and a condition met
        // during the last pass counts.
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents returns early when nothing is pending; the sleep keeps the loop from
        // spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void NullSinkRecorder::wait(int ms)
{
    waitUntil([] { return false; }, ms);
}

bool NullSinkRecorder::waitForQuiet(int quietMs, int timeoutMs) const
{
    // Whole blocks only: 200 ms is 20 blocks, 25 ms is 2.
    const int quietBlocks = quietMs / blockMilliseconds;
    return waitUntil(
        [&] {
            const std::int64_t end = blockCount();
            // Without the count check, a recording still shorter than quietMs would pass on fewer
            // blocks. The window may reach back before the call.
            return end >= quietBlocks && loudness(end - quietBlocks, end).loudBlocks == 0;
        },
        timeoutMs);
}

bool NullSinkRecorder::waitForLoud(std::int64_t from, int loudBlocks, int timeoutMs) const
{
    // The loud blocks need not follow one another.
    return waitUntil([&] { return loudness(from).loudBlocks >= loudBlocks; }, timeoutMs);
}
