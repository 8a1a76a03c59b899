#pragma once

// Records what reaches a PulseAudio source (the null sink's monitor in the
// tests) on a thread of its own, in 10 ms blocks, so that what the program
// plays can be measured: how loud, for how long, from when.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct pa_simple;

class NullSinkRecorder {
public:
    static constexpr int rate = 44100;
    static constexpr int channels = 2;
    static constexpr int blockFrames = rate / 100; // 10 ms
    static constexpr int blockMilliseconds = 10;
    // A block whose RMS is above this is sound (about -40 dBFS); the null
    // sink with nothing playing records exact zeros.
    static constexpr double loudRms = 0.01;
    // A sample whose magnitude is above this marks where sound begins.
    static constexpr float loudSample = 0.02f;

    struct Block {
        double rms = 0;
        std::int64_t readNs = 0; // steady clock when the read of the block returned
        std::int64_t ageNs = 0; // how long before that the block's last frame was recorded
        int firstLoudFrame = -1; // first frame above loudSample, -1 if none
    };

    // What a run of blocks held.
    struct Loudness {
        int blocks = 0; // blocks looked at
        int loudBlocks = 0; // of them above loudRms
        int firstLoud = -1; // index of the first loud block, relative to the run's start
        int lastLoud = -1; // index of the last loud block, relative to the run's start
        double loudRms = 0; // RMS over the loud blocks only
        double rms = 0; // RMS over all blocks
        int loudMilliseconds() const { return loudBlocks * blockMilliseconds; }
    };

    NullSinkRecorder() = default;
    ~NullSinkRecorder();
    NullSinkRecorder(const NullSinkRecorder &) = delete;
    NullSinkRecorder &operator=(const NullSinkRecorder &) = delete;

    // Connects to the default server and starts recording `device`. Fails
    // with a reason when no server answers or the device does not exist.
    bool start(const char *device, QString *error);
    void stop();
    bool running() const { return m_thread.joinable(); }

    // Blocks recorded so far: take it as a mark before a call.
    std::int64_t blockCount() const;
    std::vector<Block> blocks(std::int64_t from, std::int64_t to = -1) const;
    Loudness loudness(std::int64_t from, std::int64_t to = -1) const;

    // Steady-clock time at which the first sample above loudSample recorded
    // at or after `notBeforeNs` reached the sink's monitor, or -1.
    std::int64_t firstLoudSampleNs(std::int64_t from, std::int64_t notBeforeNs) const;

    // Runs the event loop until `done` holds or `timeoutMs` passed; returns
    // whether it holds.
    static bool waitUntil(const std::function<bool()> &done, int timeoutMs);
    // Runs the event loop for `ms`.
    static void wait(int ms);
    // Waits until `quietMs` in a row were quiet, for at most `timeoutMs`.
    bool waitForQuiet(int quietMs, int timeoutMs) const;
    // Waits until the blocks from `from` on hold `loudBlocks` loud ones.
    bool waitForLoud(std::int64_t from, int loudBlocks, int timeoutMs) const;

    static std::int64_t nowNs();

private:
    void run();

    pa_simple *m_stream = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_quit { false };
    mutable std::mutex m_mutex;
    std::vector<Block> m_blocks;
};
