// Prints the card layouts the game deals in one run, so that the end-to-end
// suite can turn the pairs directly. Reads one level per line (easy, medium
// or hard) in the order the suite presses Start, and answers each with the
// face id of every card, card 0 first, on one line. The program-wide
// generator is used exactly as the boards use it, so the n-th answer is the
// n-th deal of a fresh run of the game.

#include "game/boardstate.h"
#include "game/turns.h"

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
        const std::int16_t cards = game::levelInfo(level).cards;
        for (std::int16_t c = 0; c < cards; ++c)
            std::cout << (c ? " " : "") << state.cardFace[c];
        std::cout << std::endl;
    }
    return 0;
}
