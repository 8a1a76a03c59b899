#include "windows/program.h"

#include "support/checks.h"
#include "platform/accessibility.h"
#include "windows/aboutdialog.h"
#include "windows/boardwindow.h"
#include "windows/cardcontrol.h"
#include "windows/mainframe.h"
#include "windows/splashwindow.h"
#include "windows/windialog.h"

namespace {
Program *current = nullptr;
}

// Declared so that the boards, the dialogs and then the frame go, in that
// order: a board's sub-window belongs to the frame.
struct Program::Windows
{
    MainFrame MDIForm1;
    WinDialog Form1;
    AboutDialog Form4;
    SplashWindow Form6;
    BoardWindow frmMemory{game::Level::Easy};
    BoardWindow Form2{game::Level::Medium};
    BoardWindow Form3{game::Level::Hard};
};

Program::Program() : m_windows(std::make_unique<Windows>())
{
    if (current)
        support::fatalError("a second Program was created");
    current = this;
    platform::installAccessibility();
    CardControl::installAccessibility();
}

Program::~Program()
{
    m_windows.reset();
    current = nullptr;
}

Program &Program::instance()
{
    if (!current)
        support::fatalError("no Program exists");
    return *current;
}

MainFrame &Program::mainFrame() { return m_windows->MDIForm1; }
WinDialog &Program::winDialog() { return m_windows->Form1; }
AboutDialog &Program::aboutDialog() { return m_windows->Form4; }
SplashWindow &Program::splashWindow() { return m_windows->Form6; }

BoardWindow &Program::board(game::Level level)
{
    switch (level) {
    case game::Level::Easy:
        return m_windows->frmMemory;
    case game::Level::Medium:
        return m_windows->Form2;
    case game::Level::Hard:
        break;
    }
    return m_windows->Form3;
}

MainFrame &MDIForm1() { return Program::instance().mainFrame(); }
BoardWindow &frmMemory() { return Program::instance().board(game::Level::Easy); }
BoardWindow &Form2() { return Program::instance().board(game::Level::Medium); }
BoardWindow &Form3() { return Program::instance().board(game::Level::Hard); }
WinDialog &Form1() { return Program::instance().winDialog(); }
AboutDialog &Form4() { return Program::instance().aboutDialog(); }
SplashWindow &Form6() { return Program::instance().splashWindow(); }
