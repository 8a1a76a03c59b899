#pragma once

#include "game/boardstate.h"
#include "platform/forms/imagecontrol.h"
#include "windows/boarddesign.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The pictures a board puts on its cards, by the controls that hold them:
// the card back (imgBack) and the face pictures (the imgChoice members) with
// their picture names. A card shows copies of these.
struct CardPictures
{
    QPointer<platform::ImageControl> back;
    std::vector<std::pair<QPointer<platform::ImageControl>, const char *>> faces;
};

// A card of a board: an image control that screen readers read as its place
// on the board and what it shows, "row 2, column 3, face down". What it
// shows is told from the picture on it, compared with the board's card back
// and face pictures, never from the record of the deal: a face-down card has
// nothing to give its face away. Only for a face that is up does the record
// say whether its pair has been found.
class CardControl : public platform::ImageControl
{
    Q_OBJECT

public:
    CardControl(const BoardDesign &design, const game::BoardState &state, std::int16_t index,
                std::shared_ptr<const CardPictures> pictures, QWidget *parent);

    std::int16_t index() const { return m_index; }

    // "row 2, column 3", counted from 1 on the level's grid.
    QString position() const;

    // "no card" before the first deal, "face down", or the face's name, with
    // ", matched" once its pair is found: "ladybird, matched".
    QString shows() const;

    // What `picture` shows, said as shows() says it but without ", matched":
    // "face down", "ladybird".
    QString pictureName(const QPixmap &picture) const;

    // What a click on the card does, as a click does it: once the program
    // handles events again, after the input before it. The card takes no
    // focus.
    void press();

    // Whether the cards are played from the keyboard as well: while an
    // assistive technology (a screen reader) is active. Only then does a
    // card take the keyboard focus, and only from the board's own keys
    // (never from the mouse or Tab): the arrow keys move between cards row
    // by row and column by column, Home and End go to the ends of the row,
    // Ctrl+Home and Ctrl+End to the first and last card, Space or Enter
    // turns the focused card as a click does, and Tab or Shift+Tab leaves
    // the grid (leaveGrid). The focused card is marked.
    static bool keyboardPlay();

    // The card of `board` (its parent) at `index`; null if there is none.
    static CardControl *sibling(const QWidget *board, std::int16_t index);

    // Lets screen readers see cards as above. Call once the QApplication
    // exists; calling again does nothing.
    static void installAccessibility();

signals:
    // Tab (forward) or Shift+Tab was pressed on the focused card.
    void leaveGrid(bool forward);

protected:
    void pictureChanged() override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The card the key moves the focus to from this one; this card itself
    // at an edge; null for a key that does not move it.
    CardControl *target(const QKeyEvent &key) const;

    // Tells screen readers of a name change held back (see pictureChanged),
    // once the event loop comes round.
    void tellHeldNameLater();

    const BoardDesign &m_design;
    const game::BoardState &m_state;
    std::int16_t m_index;
    std::shared_ptr<const CardPictures> m_pictures;
    bool m_nameHeld = false; // a name change not yet told
};
