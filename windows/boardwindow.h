#pragma once

#include "game/boardstate.h"
#include "platform/forms/controlarray.h"
#include "platform/forms/form.h"
#include "platform/forms/imagecontrol.h"
#include "windows/boarddesign.h"

#include <cstdint>
#include <functional>

class QString;

class QGroupBox;
class QLabel;
class QMdiArea;
class QPushButton;
class QTimer;

struct BoardControls;

// A board window: frmMemory (Easy), Form2 (Medium) and Form3 (Hard) are three
// instances that differ only in their level and design table. The board state
// record belongs to the instance and outlives unloading; the controls exist
// while the window is loaded.
class BoardWindow : public platform::FormWith<BoardControls>
{
public:
    explicit BoardWindow(game::Level level);
    ~BoardWindow() override;

    game::Level level() const { return m_design.level; }
    const BoardDesign &design() const { return m_design; }
    const game::BoardState &state() const { return m_state; }

    // Event handlers.
    void cmdNew_Click();
    void cmdExit_Click();
    void imgHidden_Click(std::int16_t index);
    void Timer1_Timer();

    // Shows the record's `elapsed` in Label7.
    void ShowClock();

    // The loaded window's background colour, 0x00BBGGRR.
    void setBackColor(std::uint32_t bgr);
    std::uint32_t backColor();

    // Where the board lives while loaded: the main frame's client area. The
    // routine gives it, loading the frame when it is not loaded.
    void setParentArea(std::function<QMdiArea *()> parentArea);

    // Controls of the loaded window.
    QWidget *surface();
    QGroupBox *Frame1();
    QGroupBox *Frame2();
    QGroupBox *Frame3();
    QLabel *lblGuesses();
    QLabel *Label7();
    QLabel *Label1();
    QPushButton *cmdNew();
    QPushButton *cmdExit();
    QTimer *Timer1();
    platform::ImageControl *imgBack();
    platform::ImageControl *imgHidden(std::int16_t index);
    platform::ImageControl *imgChoice(std::int16_t index);
    platform::ImageControl *Image1(); // Medium's logo; null on the other levels

    // The wait that holds a missed pair on screen. The board always asks for
    // one second; tests replace the routine to keep their runs short.
    void setPauseRoutine(std::function<void(float)> pause);

protected:
    QWidget *buildWindow(Controls *ui) override;
    bool isChildWindow() const override { return true; }
    void showWindow() override;

private:
    void endGame(const QString &lastPairNews);
    void focusStartAfterTheWin();
    // Keyboard play of the grid: Down from a button into it (true if it
    // went), Tab or Shift+Tab from card `card` out of it to the buttons.
    bool enterGrid();
    void leaveGrid(std::int16_t card, bool forward);
    void keepCardCopies(Controls *c);

    const BoardDesign &m_design;
    game::BoardState m_state;
    std::function<void(float)> m_pause;
    std::function<QMdiArea *()> m_parentArea;
    bool m_ending = false; // the win's own Stop, which says nothing of its own
};
