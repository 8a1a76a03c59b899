// bench_gamecount [GAMES]
//
// Deals Hard boards and plays each out through the game library alone:
// game::deal, then for every pair a first pick, a miss on a card of another
// face (while one is left), the first pick again and its partner. Under
// `valgrind --tool=callgrind --instr-atstart=no` only that region is counted,
// so the instruction count is the game logic's and nothing else.

#include "game/turns.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Tally
{
    long picks = 0;
    long matches = 0;
    long misses = 0;
};

constexpr game::Level level = game::Level::Hard;
constexpr game::LevelInfo info = game::levelInfo(level);

void playOut(game::BoardState &state, game::RandomSource &random, Tally &tally)
{
    game::deal(state, level, random);

    // Both cards of each face, in the order the faces first appear.
    int firstOf[info.pairs], secondOf[info.pairs];
    int order[info.pairs];
    std::size_t faces = 0;
    for (int f = 0; f < info.pairs; ++f)
        firstOf[f] = secondOf[f] = -1;
    for (std::int16_t c = 0; c < info.cards; ++c) {
        const int face = state.cardFace[c];
        if (firstOf[face] < 0) {
            firstOf[face] = c;
            order[faces++] = face;
        } else {
            secondOf[face] = c;
        }
    }
    for (std::size_t k = 0; k < faces; ++k) {
        const auto a = static_cast<std::int16_t>(firstOf[order[k]]);
        const auto b = static_cast<std::int16_t>(secondOf[order[k]]);
        game::pickCard(state, a, true);
        ++tally.picks;
        if (k + 1 < faces) {
            const auto other = static_cast<std::int16_t>(firstOf[order[k + 1]]);
            if (game::pickCard(state, other, true).kind != game::PickKind::Miss)
                std::abort();
            ++tally.misses;
            game::pickCard(state, a, true);
            ++tally.picks;
        }
        const game::PickResult r = game::pickCard(state, b, true);
        if (r.kind != game::PickKind::Match || r.cleared != (k + 1 == faces))
            std::abort();
        ++tally.matches;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    const long games = argc > 1 ? std::atol(argv[1]) : 1;
    game::RandomSource random; // the program's fixed starting state
    game::BoardState state(game::Level::Hard);
    Tally tally;

    CALLGRIND_START_INSTRUMENTATION;
    for (long g = 0; g < games; ++g)
        playOut(state, random, tally);
    CALLGRIND_STOP_INSTRUMENTATION;

    std::printf("games=%ld first_picks=%ld misses=%ld matches=%ld\n", games, tally.picks, tally.misses,
                tally.matches);
    return 0;
}
