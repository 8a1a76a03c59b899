#pragma once

// Shared set-up for the window tests: a fresh set of windows per test and the
// program's generator back at its starting state, as in a new run; End
// recorded instead of ending the test run, the program's own pause run for a
// hundredth of its length, and the sound service's calls recorded.

#include "game/pause.h"
#include "game/randomsource.h"
#include "platform/forms/look.h"
#include "platform/forms/testaccess.h"
#include "platform/sound/soundservice.h"
#include "windows/boardwindow.h"
#include "windows/mainframe.h"
#include "windows/program.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QTest>
#include <QFileInfo>
#include <QStringList>

#include <array>
#include <map>
#include <memory>
#include <utility>

// Records what the sound service asks its back end to do: "play" with the
// path of the file it was handed open, as the kernel names it, or "stop".
class RecordingSoundBackend : public platform::SoundBackend
{
public:
    explicit RecordingSoundBackend(QStringList *log) : m_log(log) {}
    void play(const QByteArray &name) override
    {
        m_log->append(QStringLiteral("play ") + QFileInfo(QFile::decodeName(name)).absoluteFilePath());
    }
    void stop() override { m_log->append(QStringLiteral("stop")); }

private:
    QStringList *m_log;
};

class WindowFixture
{
public:
    // The share of its second the program's pause lasts in these tests.
    static constexpr float testPause = 0.01f;

    WindowFixture()
    {
        platform::applyLook();
        platform::TestAccess::setEndHandler([this] { ++endCalls; });
        platform::SoundService::instance().setBackend(std::make_unique<RecordingSoundBackend>(&sounds));
        game::programRandom() = game::RandomSource();
        program = std::make_unique<Program>();
        game::setPauseScale(testPause);
    }

    ~WindowFixture()
    {
        program.reset();
        // Let deferred deletions and the last-window check run before the next test.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::SoundService::instance().setBackend(nullptr);
        platform::TestAccess::setEndHandler(nullptr);
        game::setPauseScale(1.0f);
    }

    static std::array<BoardWindow *, 3> boards() { return {&frmMemory(), &Form2(), &Form3()}; }


    int endCalls = 0;
    QStringList sounds;
    std::unique_ptr<Program> program;
};

// Loads `window` and returns it, for a test that reads a window it has not
// shown: nothing else loads a window.
template<typename Window>
Window &loaded(Window &window)
{
    window.load();
    return window;
}

// The two cards of each face id of a dealt board.
inline std::map<int, std::pair<std::int16_t, std::int16_t>> pairsOf(const BoardWindow &board)
{
    std::map<int, std::pair<std::int16_t, std::int16_t>> pairs;
    std::map<int, std::int16_t> first;
    const std::int16_t cards = game::levelInfo(board.level()).cards;
    for (std::int16_t c = 0; c < cards; ++c) {
        const int face = board.state().cardFace[c];
        if (first.count(face))
            pairs[face] = {first[face], c};
        else
            first[face] = c;
    }
    return pairs;
}

// Shows the main window and opens the board of `level` in it, on screen.
inline BoardWindow &openBoard(game::Level level)
{
    MDIForm1().show();
    BoardWindow &board = boardWindow(level);
    board.show();
    if (!QTest::qWaitForWindowExposed(MDIForm1().frame()))
        qFatal("the main window was never exposed");
    return board;
}
