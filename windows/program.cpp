#include "windows/program.h"

#include "platform/forms/controls.h"
#include "support/checks.h"
#include "windows/aboutdialog.h"
#include "windows/boardwindow.h"
#include "windows/cardcontrol.h"
#include "windows/mainframe.h"
#include "windows/splashwindow.h"
#include "windows/windialog.h"

#include <QMdiArea>

#include <algorithm>
#include <vector>

namespace {
Program *current = nullptr;
}

// Declared so that the boards, the dialogs and then the frame go, in that
// order: a board's sub-window belongs to the frame.
struct Program::Windows
{
    Windows()
    {
        for (game::Level level : game::levels)
            boards.push_back(std::make_unique<BoardWindow>(level));
    }

    MainFrame frame;
    WinDialog winDialog;
    AboutDialog about;
    SplashWindow splash;
    std::vector<std::unique_ptr<BoardWindow>> boards; // in the order of game::levels
};

Program::Program() : m_windows(std::make_unique<Windows>())
{
    if (current)
        support::fatalError("a second Program was created");
    current = this;
    platform::installControlAccessibility();
    CardControl::installAccessibility();
    // A board is a child window of the main frame: loading one loads the
    // frame first, if it is not loaded.
    for (const auto &board : m_windows->boards) {
        board->setParentArea([] {
            MDIForm1().load();
            return MDIForm1().mdiArea();
        });
    }
}

Program::~Program()
{
    m_windows.reset();
    current = nullptr;
}

Program::Windows &Program::windows()
{
    if (!current)
        support::fatalError("no Program exists");
    return *current->m_windows;
}

MainFrame &MDIForm1() { return Program::windows().frame; }
WinDialog &Form1() { return Program::windows().winDialog; }
AboutDialog &Form4() { return Program::windows().about; }
SplashWindow &Form6() { return Program::windows().splash; }

BoardWindow &boardWindow(game::Level level)
{
    const auto &boards = Program::windows().boards;
    const auto it = std::find_if(boards.begin(), boards.end(),
                                 [level](const auto &board) { return board->level() == level; });
    if (it == boards.end())
        support::fatalError("no board window for this level");
    return **it;
}

BoardWindow &frmMemory() { return boardWindow(game::Level::Easy); }
BoardWindow &Form2() { return boardWindow(game::Level::Medium); }
BoardWindow &Form3() { return boardWindow(game::Level::Hard); }
