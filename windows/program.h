#pragma once

#include "game/level.h"

#include <memory>

class AboutDialog;
class BoardWindow;
class MainFrame;
class SplashWindow;
class WinDialog;

// The one instance of each window class for the run. Create it after the
// QApplication; the windows themselves load on first use.
class Program
{
public:
    Program();
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    static Program &instance();

    MainFrame &mainFrame();
    BoardWindow &board(game::Level level);
    WinDialog &winDialog();
    AboutDialog &aboutDialog();
    SplashWindow &splashWindow();

private:
    struct Windows;
    std::unique_ptr<Windows> m_windows;
};

// The windows by their names in the game's design.
MainFrame &MDIForm1();
BoardWindow &frmMemory(); // Easy
BoardWindow &Form2();     // Medium
BoardWindow &Form3();     // Hard
WinDialog &Form1();       // win dialog
AboutDialog &Form4();     // About dialog
SplashWindow &Form6();    // start-up splash
