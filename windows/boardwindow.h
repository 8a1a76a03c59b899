#pragma once

#include "game/boardstate.h"
#include "game/turns.h"
#include "platform/forms/controlarray.h"
#include "platform/forms/form.h"
#include "platform/forms/imagecontrol.h"
#include "windows/boarddesign.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QString;

class QGroupBox;
class QLabel;
class QMdiArea;
class QPushButton;
class QTimer;

struct BoardControls;
class BoardNarrator;

// A board window: frmMemory (Easy), Form2 (Medium) and Form3 (Hard) are three
// instances that differ only in their level and design table. The board state
// record belongs to the instance and outlives unloading; the controls exist
// while the window is loaded.
class BoardWindow : public platform::FormWith<BoardControls>
{
    Q_OBJECT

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

    // What the board tells a screen reader.
    BoardNarrator &narrator() { return *m_narrator; }

    // Runs `then` once, the next time the window with the keyboard focus
    // changes, if the board is still loaded then.
    void whenFocusWindowChanges(std::function<void()> then);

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
    // Start and Exit in the design's tab order.
    const std::vector<QPushButton *> &buttons();
    QTimer *Timer1();
    platform::ImageControl *imgBack();
    platform::ImageControl *imgHidden(std::int16_t index);
    platform::ImageControl *imgChoice(std::int16_t index);
    platform::ImageControl *Image1(); // Medium's logo; null on the other levels

signals:
    // Start dealt a new game.
    void dealt();
    // Exit's caption changed (Start made it Stop, Stop made it Exit).
    void exitCaptionChanged();
    // Stop ended the game, or the last pair did.
    void stopped();
    // Card `card` turned face up as `pick`; for a miss, before its pause.
    void cardTurnedUp(std::int16_t card, const game::PickResult &pick);
    // A missed pair is face down again after its pause.
    void pairTurnedBack(std::int16_t first, std::int16_t second);
    // The last pair was found and the game is over: the win dialog comes up.
    void won();
    // Exit closed the board; `hadFocus` if the keyboard focus was in it.
    void exited(bool hadFocus);

protected:
    QWidget *buildWindow(Controls *ui) override;
    bool isChildWindow() const override { return true; }
    void showWindow() override;

private:
    void endGame();
    void setExitCaption(const QString &caption);
    void keepCardCopies(Controls *c);

    const BoardDesign &m_design;
    game::BoardState m_state;
    std::function<QMdiArea *()> m_parentArea;
    std::unique_ptr<BoardNarrator> m_narrator;
};
