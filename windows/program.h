#pragma once

#include "game/level.h"

#include <memory>

class AboutDialog;
class BoardWindow;
class MainFrame;
class SplashWindow;
class WinDialog;

// The one instance of each window class for the run, reached by the window's
// name below: the main frame, which owns the boards, and the splash and the
// two dialogs. The windows tell what happened by signals; the program shows
// the window that answers. Create it after the QApplication; nothing is
// loaded until code loads or shows a window.
class Program
{
public:
    Program();
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

private:
    struct Windows;
    static Windows &windows();

    friend MainFrame &MDIForm1();
    friend WinDialog &Form1();
    friend AboutDialog &Form4();
    friend SplashWindow &Form6();

    std::unique_ptr<Windows> m_windows;
};

// The windows by their names in the game's design. Which level each board
// plays is in its design table (boarddesign.cpp).
MainFrame &MDIForm1();
BoardWindow &frmMemory();
BoardWindow &Form2();
BoardWindow &Form3();
WinDialog &Form1();    // win dialog
AboutDialog &Form4();  // About dialog
SplashWindow &Form6(); // start-up splash

// The board window that plays `level`.
BoardWindow &boardWindow(game::Level level);
