/*
 * Holds the fixed layouts of the three boards and works out where each card stands. A caller finds
 * a design by level or window name and passes it to cardRect, which turns the row and column from
 * cardCell into a box in twips. Both lookups search one table and return references to constants,
 * not copies; a failed search ends in fatalError.
 */
#include "windows/boarddesign.h"

#include "support/checks.h"

namespace {

using game::Level;

// The values are positional and must follow the member order of BoardDesign. Faces need
// consecutive indexes from 0, as keepCardCopies fetches them by counting.
const BoardDesign easy{
    Level::Easy,
    "frmMemory",
    "l1",
    "Easy board",
    "VARMOLD",
    17580, 12885,
    // Frame1            lblGuesses          Frame2
    {6000, 120, 2055, 735}, {840, 240, 975, 375}, {8280, 120, 2055, 735},
    // Label7            Frame3                   Label1
    {240, 240, 1575, 375}, {10680, 120, 2055, 735}, {240, 240, 1575, 495},
    // cmdNew            cmdExit
    {7320, 7440, 1575, 495}, {9240, 7440, 1575, 495},
    " Easy",
    true,
    {"cmdNew", "cmdExit", "Frame1", "lblGuesses", "Frame2", "Label7", "Frame3", "Label1"},
    {16, 4, 6480, 1200, 1320, 1320, 1215, 1215},
    {
        {0, "reindeer"}, {1, "frog_side"}, {2, "smiley"}, {3, "ladybird"},
        {4, "hamburger"}, {5, "gingerbread"}, {6, "pizza"}, {7, "basset"},
        {8, "smiley"},    // board logo
        {9, "frog_side"}, // spare copy of face 1
    },
    {false, 8, {3120, 120, 615, 495}},
};

// With isImage1 true the logo's index 0 is ignored, so football stays an ordinary hidden face.
// Only the buttons among the tabOrder names count, so cmdExit gets the first focus here.
const BoardDesign medium{
    Level::Medium,
    "Form2",
    "l2",
    "Medium board",
    "Form2",
    17160, 12600,
    {4920, 0, 2055, 735}, {840, 240, 975, 375}, {7200, 0, 2055, 735},
    {240, 240, 1575, 375}, {9600, 0, 2055, 735}, {240, 240, 1695, 375},
    {6720, 7800, 1575, 495}, {8400, 7800, 1575, 495},
    "  Medium",
    false,
    {"Frame3", "Label1", "Frame2", "Label7", "cmdExit", "cmdNew", "Frame1", "lblGuesses"},
    // 25 cards in five columns, the last five in a sixth column
    {25, 5, 4320, 1080, 1320, 1320, 1215, 1215},
    {
        {0, "football"}, {1, "soccer"}, {2, "smiley"}, {3, "helmet"}, {4, "beetle_car"},
        {5, "teddy"}, {6, "wasp"}, {7, "hotdog"}, {8, "volleyball"}, {9, "minibus"},
        {10, "hamburger"}, {11, "newspaper"}, {12, "cupcake"}, {13, "shark"}, {14, "bulldog"},
    },
    {true, 0, {120, 120, 600, 600}},
};

// Six rows of eight end at 1320 + 5 * 1080 + 855 = 7575 twips, just above the buttons at 7800.
const BoardDesign hard{
    Level::Hard,
    "Form3",
    "l3",
    "Hard board",
    "Form3",
    19200, 12990,
    {6360, 240, 2055, 735}, {840, 240, 975, 375}, {8640, 240, 2055, 735},
    {240, 240, 1575, 375}, {11040, 240, 2055, 735}, {240, 240, 1575, 375},
    {8280, 7800, 1575, 495}, {10080, 7800, 1575, 495},
    "  Hard",
    false,
    {"Frame3", "Label1", "Frame2", "Label7", "cmdExit", "cmdNew", "Frame1", "lblGuesses"},
    {48, 8, 4920, 1320, 1200, 1080, 975, 855},
    {
        {0, "pencil"}, {1, "xmas_tree"}, {2, "woman"}, {3, "house"}, {4, "ham"},
        {5, "grapes"}, {6, "ghost_yellow"}, {7, "ghost_blue"}, {8, "frog_front"},
        {9, "eyes"}, {10, "lemon"}, {11, "tree"}, {12, "traffic_light"}, {13, "cheese"},
        {14, "stop_sign"}, {15, "motorcycle"}, {16, "snowman"}, {17, "snake"},
        {18, "sunglasses"}, {19, "sandwich"}, {20, "globe"}, {21, "jet"}, {22, "pig"},
        {23, "money"},
        {24, "skunk"},  // spare, never dealt
        {88, "smiley"}, // board logo
    },
    {false, 88, {120, 240, 615, 495}},
};

const BoardDesign *const designs[] = {&easy, &medium, &hard};

} // namespace

// Each design says which level its board plays; nothing else does.
const BoardDesign &boardDesign(game::Level level)
{
    for (const BoardDesign *design : designs)
        if (design->level == level)
            return *design;
    support::fatalError("no board design for this level");
}

// Matches the exact text of the window name, not the caption: Easy is found as frmMemory, not
// VARMOLD.
const BoardDesign &boardDesign(std::string_view formName)
{
    for (const BoardDesign *design : designs)
        if (design->formName == formName)
            return *design;
    support::fatalError("no board design of this name");
}

CardCell cardCell(const BoardDesign &design, std::int16_t card)
{
    const auto cards = static_cast<std::size_t>(game::levelInfo(design.level).cards);
    // Without this check, a card 16 on Easy would pass for an extra-column card at row 0, column
    // 4.
    support::checkedIndex(card, cards, "card index out of bounds");
    const CardGrid &grid = design.grid;
    if (card < grid.mainCards)
        return {card / grid.mainColumns, card % grid.mainColumns};
    // On Medium, card 27 gives row 2, column 5, one past the last main column.
    return {card - grid.mainCards, grid.mainColumns};
}

// On Easy, card 6 is at row 1, column 2: left 6480 + 2 * 1320 = 9120, top 1200 + 1320 = 2520. The
// size is the same for every card of a board, and keepCardCopies relies on that by measuring card
// 0 alone.
TwipsBox cardRect(const BoardDesign &design, std::int16_t card)
{
    const CardCell cell = cardCell(design, card);
    const CardGrid &grid = design.grid;
    return {grid.firstLeft + cell.column * grid.stepRight, grid.firstTop + cell.row * grid.stepDown,
            grid.cardWidth, grid.cardHeight};
}
