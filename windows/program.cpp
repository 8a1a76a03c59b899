/*
 * Holds the one set of windows and wires them together: a signal from one window shows the window
 * that answers it. The constructor publishes the instance through a file-level pointer, and the
 * free functions named after the windows reach their window through it, so they work only while a
 * Program exists.
 */
#include "windows/program.h"

#include "platform/forms/controls.h"
#include "support/checks.h"
#include "windows/aboutdialog.h"
#include "windows/boarddesign.h"
#include "windows/boardnarrator.h"
#include "windows/boardwindow.h"
#include "windows/cardcontrol.h"
#include "windows/mainframe.h"
#include "windows/splashwindow.h"
#include "windows/windialog.h"


namespace {
Program *current = nullptr;
}

struct Program::Windows
{
    MainFrame frame;
    WinDialog winDialog;
    AboutDialog about;
    SplashWindow splash;
};

Program::Program() : m_windows(std::make_unique<Windows>())
{
    if (current)
        support::fatalError("a second Program was created");
    // Set only after the windows are constructed, so a window constructor that called MDIForm1()
    // or its siblings would end in the fatal error of windows().
    current = this;
    platform::installControlAccessibility();
    CardControl::installAccessibility();
    Windows &w = *m_windows;
    // The third argument ties each connection to the window the lambda shows: Qt drops it when
    // that window is destroyed.
    QObject::connect(&w.splash, &SplashWindow::finished, &w.frame, [&w] { w.frame.show(); });
    QObject::connect(&w.frame, &MainFrame::aboutRequested, &w.about, [&w] { w.about.show(); });
    QObject::connect(&w.winDialog, &WinDialog::playAnotherGame, &w.frame, [&w] { w.frame.show(); });
    for (game::Level level : game::levels) {
        BoardWindow *board = &w.frame.board(level);
        // The board pointer is captured by value because the loop variable ends with each pass.
        QObject::connect(board, &BoardWindow::won, &w.winDialog, [&w, board] {
            // Loaded (as showing it would) to be told of the last pair first.
            w.winDialog.load();
            board->narrator().tellWin(w.winDialog.dialog());
            w.winDialog.show();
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
    return MDIForm1().board(level);
}

BoardWindow &frmMemory() { return boardWindow(boardDesign("frmMemory").level); }
BoardWindow &Form2() { return boardWindow(boardDesign("Form2").level); }
BoardWindow &Form3() { return boardWindow(boardDesign("Form3").level); }
