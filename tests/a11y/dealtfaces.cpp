// Tells the screen-reader test what each card of a deal shows, in the words
// the program's screen reader texts use. Reads one level per line (easy,
// medium or hard) in the order the test presses Start, and answers each with
// one line: the face name of every card, card 0 first, separated by tabs.
// The program-wide generator is used exactly as the boards use it, so the
// n-th answer is the n-th deal of a fresh run of the game.

#include "game/boardstate.h"
#include "game/turns.h"
#include "windows/boarddesign.h"
#include "windows/facenames.h"

#include <iostream>
#include <string>

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        game::Level level;
        if (line == "easy")
            level = game::Level::Easy;
        else if (line == "medium")
            level = game::Level::Medium;
        else if (line == "hard")
            level = game::Level::Hard;
        else {
            std::cout << "error: unknown level '" << line << "'" << std::endl;
            continue;
        }
        game::BoardState state(level);
        game::deal(state, level);
        const BoardDesign &design = boardDesign(level);
        const std::int16_t cards = game::levelInfo(level).cards;
        for (std::int16_t c = 0; c < cards; ++c) {
            const char *name = nullptr;
            for (const ChoiceMember &member : design.choices)
                if (member.index == state.cardFace[c])
                    name = faceName(member.picture);
            std::cout << (c ? "\t" : "") << (name ? name : "?");
        }
        std::cout << std::endl;
    }
    return 0;
}
