#pragma once

#include "game/level.h"
#include "platform/forms/units.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// Design data of the three board windows, in the design's units: twips for
// positions and sizes (relative to the container), 0x00BBGGRR for colours.

using platform::TwipsBox;

// A member of the imgChoice control array: a stored face picture, or on some
// levels the visible board logo.
struct ChoiceMember
{
    std::int16_t index;
    const char *picture;
};

struct CardGrid
{
    // Cards 0..mainCards-1 fill rows of mainColumns from the top left; any
    // further cards stand top to bottom in one extra column to the right.
    std::int16_t mainCards;
    std::int16_t mainColumns;
    int firstLeft, firstTop;
    int stepRight, stepDown;
    int cardWidth, cardHeight;
};

struct CardCell
{
    int row, column;
};

struct BoardLogo
{
    bool isImage1;       // Medium has a separate Image1; the others an imgChoice member
    std::int16_t index;  // the imgChoice member when !isImage1
    TwipsBox rect;
};

struct BoardDesign
{
    game::Level level;
    const char *formName;       // the window's name: frmMemory, Form2, Form3
    const char *levelItem;      // the main frame's menu item that chooses the level
    const char *accessibleName; // what screen readers call the board
    const char *caption;
    int clientWidth, clientHeight;

    TwipsBox frame1, lblGuesses, frame2, label7, frame3, label1, cmdNew, cmdExit;
    const char *levelCaption;      // Label1
    bool blackFrameCaptions;       // otherwise the system's window-text colour
    std::array<const char *, 8> tabOrder; // control names, first takes the focus

    CardGrid grid;
    std::vector<ChoiceMember> choices; // every imgChoice member, logo included
    BoardLogo logo;
};

// The design of the board that plays `level`, or of the board named
// `formName` (frmMemory, Form2, Form3).
const BoardDesign &boardDesign(game::Level level);
const BoardDesign &boardDesign(std::string_view formName);

// Row and column of card `card` (checked against the level's card count).
CardCell cardCell(const BoardDesign &design, std::int16_t card);
TwipsBox cardRect(const BoardDesign &design, std::int16_t card);
