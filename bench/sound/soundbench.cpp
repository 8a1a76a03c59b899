// soundbench: compares the program's PulseAudio back end with Qt Multimedia's
// QMediaPlayer + QAudioOutput: how long the play call takes to return, how
// long from the call to the first sample heard on the null sink, how much
// resident memory the first sound adds, and which WAV encodings play.
//
// With --program LABEL=EXECUTABLE... it instead starts whole programs in turn
// and times each from its start to its first sound heard (and reads its
// memory at 3 s): the game's start-up sound, built one way against another.
//
// Run it with a PulseAudio server whose default sink is a null sink named
// "null" (as scripts/run-tests.sh starts). Each player runs in a child
// process of its own, so that memory and first-use costs are its own; this
// process records the sink and lines the recording up with the children's
// call times (all on the steady clock).

#include "testsupport/nullsinkrecorder.h"
#include "testsupport/wavvariants.h"

#include "platform/pulsesoundbackend.h"
#include "platform/soundservice.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QFile>
#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#ifndef QUILLMERE_BUILD_WIN_WAV
#error "QUILLMERE_BUILD_WIN_WAV must name the build's win.wav"
#endif

namespace {

// The clip lasts 0.5 s and the variants 0.6 s, so 900 ms of listening covers either and leaves
// some room for a late start.
constexpr int repeats = 5;
constexpr int variantListenMs = 900;

// Takes the number from the kernel's status line: "VmRSS:    5120 kB" loses its six-character
// label and the padding, and the first word left is 5120. Gives -1 if the file or the line is
// missing.
long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// One way of playing a file.
class Player {
public:
    virtual ~Player() = default;
    virtual void play(const QString &path) = 0;
    virtual void stop() = 0;
};

// The back end is set on the process-wide SoundService, so only one PulsePlayer may exist at a
// time: a second would replace the first one's back end, and whichever is destroyed first removes
// it for both.
class PulsePlayer : public Player {
public:
    PulsePlayer() { platform::SoundService::instance().setBackend(std::make_unique<platform::PulseSoundBackend>(platform::PulseSoundBackend::Load::Now, QUILLMERE_BUILD_SOUND_MODULE)); }
    ~PulsePlayer() override { platform::SoundService::instance().setBackend(nullptr); }
    void play(const QString &path) override
    {
        // Held in a member so that the pointer passed on outlives this call; it stays good until
        // the next play().
        m_name = path.toLocal8Bit();
        platform::sndPlaySoundA(m_name.constData(), platform::SND_ASYNC);
    }
    void stop() override { platform::sndPlaySoundA(nullptr, 0); }

private:
    QByteArray m_name;
};

class QtPlayer : public Player {
public:
    QtPlayer()
    {
        m_player.setAudioOutput(&m_output);
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, [this](QMediaPlayer::Error, const QString &text) {
            // Standard output is the line protocol that measure() parses. simplified() folds line
            // breaks into spaces, so an error text cannot spill into a line of its own.
            std::printf("error %s\n", qPrintable(text.simplified()));
            std::fflush(stdout);
        });
    }
    void play(const QString &path) override
    {
        // Setting the source is part of the timed call, since a caller has to do both to have a
        // new file played.
        m_player.setSource(QUrl::fromLocalFile(path));
        m_player.play();
    }
    void stop() override { m_player.stop(); }

private:
    QMediaPlayer m_player;
    QAudioOutput m_output;
};

// Reports one play as "call START END LABEL", in steady-clock nanoseconds. Printing waits until
// both times are taken, so its cost is not in them. The label comes last because it may contain
// spaces.
void timedPlay(Player &player, const QString &label, const QString &path)
{
    const std::int64_t start = NullSinkRecorder::nowNs();
    player.play(path);
    const std::int64_t end = NullSinkRecorder::nowNs();
    std::printf("call %lld %lld %s\n", static_cast<long long>(start), static_cast<long long>(end), qPrintable(label));
    std::fflush(stdout);
}

// Child process: plays the fanfare, the clip a few times, then each variant.
int runChild(const QString &kind, const QStringList &files)
{
    // The order is fixed by runParent(): the fanfare, the short clip, then the variants from index
    // 2 on.
    const QString fanfare = files.value(0);
    const QString clip = files.value(1);
    // Three readings split the cost: base before a player exists, ready once it is set up,
    // afterFirst once a sound has been played. With 20000, 23000 and 24500 KiB, setting up took
    // 3000 and the first sound 1500.
    const long base = residentKilobytes();
    std::unique_ptr<Player> player;
    if (kind == QLatin1String("pulse"))
        player = std::make_unique<PulsePlayer>();
    else
        player = std::make_unique<QtPlayer>();
    NullSinkRecorder::wait(300); // let both settle before the first call
    const long ready = residentKilobytes();
    timedPlay(*player, QStringLiteral("first"), fanfare);
    NullSinkRecorder::wait(2600);
    const long afterFirst = residentKilobytes();
    std::printf("rss %ld %ld %ld\n", base, ready, afterFirst);
    std::fflush(stdout);
    // Each round is 900 ms of listening, a stop and 300 ms of silence. Without the silence the
    // tail of one sound could be taken for the start of the next.
    for (int i = 0; i < repeats; ++i) {
        timedPlay(*player, QStringLiteral("repeat"), clip);
        NullSinkRecorder::wait(variantListenMs);
        player->stop();
        NullSinkRecorder::wait(300);
    }
    for (int i = 2; i < files.size(); ++i) {
        // Numbered from 0 in the order of wavVariants(): files[2] is "variant 0".
        timedPlay(*player, QStringLiteral("variant %1").arg(i - 2), files[i]);
        NullSinkRecorder::wait(variantListenMs);
        player->stop();
        NullSinkRecorder::wait(300);
    }
    // The player is torn down before "done" is printed, so a crash while closing the sound system
    // leaves the line out and measure() counts the run as failed.
    player.reset();
    std::printf("done\n");
    return 0;
}

struct Call {
    std::int64_t start = 0;
    std::int64_t end = 0;
    QString label;
};

// One player's column in the table. When ran is false, problem is shown in place of the figures.
// variantPlays is filled in call order, which is the order of wavVariants().
struct Result {
    QString name;
    bool ran = false;
    QString problem;
    std::vector<double> returnMs; // first, then the repeats
    std::vector<double> audibleMs; // likewise; -1 when nothing was heard
    long rssBase = 0, rssReady = 0, rssAfterFirst = 0;
    std::vector<bool> variantPlays;
};

// Takes a copy because it removes and sorts. Entries of -1 (nothing heard, nothing read) are
// dropped first, and -1 comes back if none remain. For an even count it takes the upper of the two
// middle values: 10, 20, 30, 40 gives 30.
double median(std::vector<double> values)
{
    values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Loud blocks recorded between two steady-clock times.
int loudBlocksBetween(const NullSinkRecorder &recorder, std::int64_t fromNs, std::int64_t toNs)
{
    // The range includes its start and excludes its end, so a block read exactly when the next
    // call began counts for that call alone.
    int loud = 0;
    for (const NullSinkRecorder::Block &block : recorder.blocks(0)) {
        if (block.readNs >= fromNs && block.readNs < toNs && block.rms > NullSinkRecorder::loudRms)
            ++loud;
    }
    return loud;
}

Result measure(NullSinkRecorder &recorder, const QString &name, const QString &kind, const QString &qtBackend,
    const QStringList &files)
{
    Result result;
    result.name = name;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt Multimedia picks its back end from this variable, so one "qt" child mode serves both Qt
    // columns. An empty name leaves the inherited environment as it is.
    if (!qtBackend.isEmpty())
        environment.insert(QStringLiteral("QT_MEDIA_BACKEND"), qtBackend);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // Noted before the child starts, so that the search for its sounds skips what earlier players
    // left in the recording.
    const std::int64_t first = recorder.blockCount();
    // Starts this same executable again; main() sends "--child" to runChild().
    child.start(QCoreApplication::applicationFilePath(), QStringList { QStringLiteral("--child"), kind } + files);
    // A child's waits add up to 0.3 + 2.6 + 5 x 1.2 = 8.9 s, plus 1.2 s for each variant, so 120 s
    // is reached only by one that hangs or by a list of some ninety variants.
    if (!child.waitForStarted(5000) || !child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(2000);
        result.problem = QStringLiteral("did not finish");
        return result;
    }
    const QStringList stderrLines = QString::fromLocal8Bit(child.readAllStandardError()).split(QLatin1Char('\n'));
    for (const QString &line : stderrLines) {
        if (!line.trimmed().isEmpty())
            std::fprintf(stderr, "  [%s] %s\n", qPrintable(name), qPrintable(line));
    }
    std::vector<Call> calls;
    for (const QString &line : QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList words = line.split(QLatin1Char(' '));
        // The label is put together again from the fourth word on: "call 1000 2500 variant 3" has
        // five words and gives "variant 3".
        if (words.value(0) == QLatin1String("call") && words.size() >= 4)
            calls.push_back({ words[1].toLongLong(), words[2].toLongLong(), words.mid(3).join(QLatin1Char(' ')) });
        else if (words.value(0) == QLatin1String("rss") && words.size() == 4) {
            result.rssBase = words[1].toLong();
            result.rssReady = words[2].toLong();
            result.rssAfterFirst = words[3].toLong();
        } else if (words.value(0) == QLatin1String("error"))
            std::fprintf(stderr, "  [%s] %s\n", qPrintable(name), qPrintable(line));
        else if (words.value(0) == QLatin1String("done"))
            result.ran = true;
    }
    // Both are needed: "done" shows that the child got through its whole list, the exit code that
    // it also ended cleanly.
    if (!result.ran || child.exitCode() != 0) {
        result.problem = QStringLiteral("child failed (exit %1)").arg(child.exitCode());
        return result;
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call &call = calls[i];
        // A call owns the recording up to the next call; the last one, having no successor, gets 3
        // s.
        const std::int64_t windowEnd = i + 1 < calls.size() ? calls[i + 1].start : call.start + 3'000'000'000LL;
        const std::int64_t heard = recorder.firstLoudSampleNs(first, call.start);
        const double returnMs = static_cast<double>(call.end - call.start) / 1e6;
        // A sound found at or after the window's end belongs to a later call. With the next call
        // 1200 ms on, a first loud sample at 80 ms gives 80, while one at 1250 ms gives -1 for
        // this call.
        const double audibleMs = heard >= 0 && heard < windowEnd ? static_cast<double>(heard - call.start) / 1e6 : -1;
        if (call.label == QLatin1String("first") || call.label == QLatin1String("repeat")) {
            result.returnMs.push_back(returnMs);
            result.audibleMs.push_back(audibleMs);
        } else {
            // Heard means at least 100 ms of sound in the time the variant had.
            result.variantPlays.push_back(loudBlocksBetween(recorder, call.start, windowEnd) >= 10);
        }
    }
    return result;
}

// Negative values stand for "no measurement" throughout, so they are shown as a dash.
QString cell(double value, int decimals = 1)
{
    return value < 0 ? QStringLiteral("-") : QString::number(value, 'f', decimals);
}

int runParent()
{
    NullSinkRecorder recorder;
    QString error;
    if (!recorder.start("null.monitor", &error)) {
        std::fprintf(
            stderr, "soundbench: %s (start a PulseAudio server with a null sink named \"null\")\n", qPrintable(error));
        return 1;
    }
    // Removes its files when runParent() returns, so it has to outlive the children that play from
    // it.
    QTemporaryDir dir;
    const QString fanfare = dir.filePath(QStringLiteral("fanfare.wav"));
    const QString clip = dir.filePath(QStringLiteral("clip.wav"));
    QFile::copy(QStringLiteral(QUILLMERE_BUILD_WIN_WAV), fanfare);
    // The sox effect takes a start and a length: the first 0.5 s here, the first 0.6 s below. The
    // variants' 0.6 s is well above the 100 ms that measure() asks for before it calls one heard.
    const QStringList trimClip { QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("0.5") };
    const QStringList trimVariant { QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("0.6") };
    if (!runSox(fanfare, {}, clip, trimClip, &error)) {
        std::fprintf(stderr, "soundbench: %s\n", qPrintable(error));
        return 1;
    }
    // runChild() relies on this order, and the "plays" rows pair each result with wavVariants() by
    // position.
    QStringList files { fanfare, clip };
    for (const WavVariant &variant : wavVariants()) {
        const QString path = dir.filePath(QLatin1String(variant.fileName));
        if (!runSox(fanfare, variant.soxOptions, path, trimVariant, &error)) {
            std::fprintf(stderr, "soundbench: %s\n", qPrintable(error));
            return 1;
        }
        files << path;
    }
    NullSinkRecorder::wait(500);

    // The players run strictly one after another: they share one sink, and the recording does not
    // tell whose sound it holds.
    std::vector<Result> results;
    results.push_back(measure(recorder, QStringLiteral("PulseSoundBackend"), QStringLiteral("pulse"), {}, files));
    results.push_back(measure(
        recorder, QStringLiteral("QMediaPlayer/GStreamer"), QStringLiteral("qt"), QStringLiteral("gstreamer"), files));
    results.push_back(measure(
        recorder, QStringLiteral("QMediaPlayer/FFmpeg"), QStringLiteral("qt"), QStringLiteral("ffmpeg"), files));
    std::vector<double> ages;
    for (const NullSinkRecorder::Block &block : recorder.blocks(0))
        ages.push_back(static_cast<double>(block.ageNs) / 1e6);
    recorder.stop();

    // Prints one line of the table, a column for each player; one that did not run shows its
    // problem instead of the value.
    auto row = [&](const QString &what, const std::function<QString(const Result &)> &value) {
        std::printf("%-50s", qPrintable(what));
        for (const Result &r : results)
            std::printf(" %24s", qPrintable(r.ran ? value(r) : r.problem));
        std::printf("\n");
    };
    row(QString(), [](const Result &r) { return r.name; });
    row(QStringLiteral("play call returns, first call (ms)"),
        [](const Result &r) { return cell(r.returnMs.empty() ? -1 : r.returnMs.front(), 3); });
    row(QStringLiteral("play call returns, median of %1 more (ms)").arg(repeats), [](const Result &r) {
        // Leaves out the first call, which has a row of its own. With six values the median is
        // taken over the last five; with none, min() gives 0, the range is empty and the cell
        // becomes a dash.
        return cell(median({ r.returnMs.begin() + std::min<std::size_t>(1, r.returnMs.size()), r.returnMs.end() }), 3);
    });
    row(QStringLiteral("call to first audible sample, first (ms)"),
        [](const Result &r) { return cell(r.audibleMs.empty() ? -1 : r.audibleMs.front()); });
    row(QStringLiteral("call to first audible sample, median (ms)"), [](const Result &r) {
        return cell(median({ r.audibleMs.begin() + std::min<std::size_t>(1, r.audibleMs.size()), r.audibleMs.end() }));
    });
    row(QStringLiteral("resident memory added by setting up (KiB)"),
        [](const Result &r) { return QString::number(r.rssReady - r.rssBase); });
    row(QStringLiteral("resident memory added by the first sound (KiB)"),
        [](const Result &r) { return QString::number(r.rssAfterFirst - r.rssReady); });
    row(QStringLiteral("resident memory added in all (KiB)"),
        [](const Result &r) { return QString::number(r.rssAfterFirst - r.rssBase); });
    for (std::size_t v = 0; v < wavVariants().size(); ++v) {
        row(QStringLiteral("plays %1").arg(QLatin1String(wavVariants()[v].name)), [v](const Result &r) {
            // A result with fewer entries than there are variants shows a dash, which keeps "not
            // tried" apart from "NO".
            return v < r.variantPlays.size() ? (r.variantPlays[v] ? QStringLiteral("yes") : QStringLiteral("NO"))
                                             : QStringLiteral("-");
        });
    }
    std::printf("\nTimes to the first audible sample are to when the null sink handed it to its monitor; the\n"
                "recording's own delay (median %.1f ms) is taken off them.\n",
        median(ages));
    return 0;
}

// Resident and peak resident memory of a running process, in KiB.
std::pair<long, long> processMemoryKilobytes(qint64 pid)
{
    // VmRSS is the memory resident now, VmHWM its highest point so far. Either stays -1 if it
    // cannot be read, as when the process has already ended, and median() then leaves it out.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    long rss = -1;
    long peak = -1;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).trimmed().split(' ').value(0).toLong();
            else if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return { rss, peak };
}

// Starts whole programs (the game itself, built two ways, say) in turn and
// times each run from the process start to the first sample of its first
// sound reaching the sink; the splash's win.wav, for the game. Needs the X
// display of the sound server's session as well.
int runPrograms(const QStringList &arguments)
{
    // An odd number, so that with a figure from every run the median is a true middle value.
    int runs = 7;
    std::vector<std::pair<QString, QString>> programs; // label, executable
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--runs") && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
        else if (arguments[i].contains(QLatin1Char('=')))
            programs.emplace_back(arguments[i].section(QLatin1Char('='), 0, 0), arguments[i].section(QLatin1Char('='), 1));
    }
    // toInt() gives 0 for text that is no number, so a bad --runs ends here too. At least one run
    // is needed further down, where front() and back() are taken of the samples.
    if (programs.empty() || runs < 1) {
        std::fprintf(stderr, "usage: soundbench --program LABEL=EXECUTABLE... [--runs N]\n");
        return 2;
    }
    NullSinkRecorder recorder;
    QString error;
    if (!recorder.start("null.monitor", &error)) {
        std::fprintf(stderr, "soundbench: %s\n", qPrintable(error));
        return 1;
    }
    NullSinkRecorder::wait(500);
    std::map<QString, std::vector<double>> heardMs;
    std::map<QString, std::vector<double>> rssKib;
    std::map<QString, std::vector<double>> peakKib;
    // The programs alternate within each round instead of one finishing its runs before the next
    // begins, so a slow drift of the machine falls on all of them alike.
    for (int run = 0; run < runs; ++run) {
        for (const auto &[label, executable] : programs) {
            // The previous program's sound may still be dying away; it must not count as the start
            // of this one.
            recorder.waitForQuiet(300, 5000);
            QProcess program;
            program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            program.setStandardOutputFile(QProcess::nullDevice());
            const std::int64_t first = recorder.blockCount();
            // Taken before start(), so creating the process is part of the measured time.
            const std::int64_t start = NullSinkRecorder::nowNs();
            program.start(executable, {});
            if (!program.waitForStarted(5000)) {
                std::fprintf(stderr, "soundbench: cannot start %s\n", qPrintable(executable));
                return 1;
            }
            std::int64_t heard = -1;
            NullSinkRecorder::waitUntil([&] {
                heard = recorder.firstLoudSampleNs(first, start);
                return heard >= 0;
            }, 4000);
            // Tops the wait up to 3 s from the start, so that memory is compared at the same age.
            // After a sound at 800 ms this waits about 2200 ms more.
            NullSinkRecorder::waitUntil([&] { return NullSinkRecorder::nowNs() - start >= 3'000'000'000LL; }, 4000);
            // Has to come before terminate(): the figures are gone once the process is.
            const auto [rss, peak] = processMemoryKilobytes(program.processId());
            program.terminate();
            // Waits for the end, by force if need be, so that two programs do not run and sound at
            // the same time.
            if (!program.waitForFinished(3000)) {
                program.kill();
                program.waitForFinished(2000);
            }
            const double ms = heard >= 0 ? static_cast<double>(heard - start) / 1e6 : -1;
            std::printf("run %d %-12s first sound %8.1f ms after the start, resident at 3 s %ld KiB (peak %ld)\n",
                run + 1, qPrintable(label), ms, rss, peak);
            std::fflush(stdout);
            // Samples are kept by label, so two programs given the same label would share one set
            // of figures.
            heardMs[label].push_back(ms);
            rssKib[label].push_back(static_cast<double>(rss));
            peakKib[label].push_back(static_cast<double>(peak));
        }
    }
    recorder.stop();
    std::printf("\n%-12s %28s %22s %22s\n", "", "start to first sound (ms)", "resident at 3 s (KiB)", "peak (KiB)");
    for (const auto &[label, executable] : programs) {
        // The silent runs stay in this copy, unlike in median(). From -1, 900 and 1000 the range
        // reads [-..1000.0], while the median, taken over 900 and 1000, is 1000.0.
        std::vector<double> sorted = heardMs[label];
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-12s %18s [%s..%s] %22s %22s\n", qPrintable(label), qPrintable(cell(median(heardMs[label]))),
            qPrintable(cell(sorted.front())), qPrintable(cell(sorted.back())),
            qPrintable(cell(median(rssKib[label]), 0)), qPrintable(cell(median(peakKib[label]), 0)));
    }
    std::printf("medians of %d interleaved runs, [fastest..slowest]; -1 or - means nothing was heard\n", runs);
    return 0;
}

} // namespace

// Chooses between the three modes. The application object has to come first, as arguments() and
// the Qt classes used later depend on it. value(1) is empty when no argument is given, which leads
// to the comparison in runParent(); "--child" is meant for measure(), not for the command line.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QLatin1String("--child"))
        return runChild(arguments.value(2), arguments.mid(3));
    if (arguments.value(1) == QLatin1String("--program"))
        return runPrograms(arguments.mid(2));
    return runParent();
}
