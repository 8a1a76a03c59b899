#pragma once

#include "game/turns.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

class BoardWindow;
class QWidget;

// What a board tells a screen reader, and the keyboard play of its grid that
// only a screen reader's player has. One per board window, it follows what
// the board does through the board's signals; the board's own code is the
// game's rules and their display, which none of this changes. Without a
// screen reader it says nothing and the grid takes no keys.
class BoardNarrator : public QObject
{
public:
    explicit BoardNarrator(BoardWindow &board);

    // Down on one of the board's buttons: takes the keyboard into the grid of
    // a dealt board, at the card it last left from, under a screen reader.
    // Returns whether it did.
    bool enterGrid();

    // Tab (`forward`) or Shift+Tab out of the grid from card `card`: to the
    // first (or last) of the buttons that can be pressed.
    void leaveGrid(std::int16_t card, bool forward);

    // Gives Start the keyboard focus as the last pair is found. Under a
    // screen reader, once another window than the board's is the active
    // one (the win dialog coming up) or the board's is active again.
    void focusStartAfterTheWin();

    // The last pair, told to the win dialog `dialog` as it comes up as well
    // as to the board.
    void tellWin(QWidget *dialog);

private:
    void dealt();
    void exitCaptionChanged();
    void stopped();
    void cardTurnedUp(std::int16_t card, const game::PickResult &pick);
    void pairTurnedBack(std::int16_t first, std::int16_t second);

    BoardWindow &m_board;
    // The card the keyboard enters the grid at.
    std::int16_t m_gridEntry = 0;
    // A miss's news, said during its pause by this timer.
    QTimer m_missNews;
    bool m_missTold = false;
    std::int16_t m_missed = 0;
    QString m_lastPairNews;
};
