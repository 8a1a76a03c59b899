/*
 * Writes the failed check's text and value to stderr, then aborts without returning.
 */
#include "game/checks.h"

#include <cstdio>
#include <cstdlib>

namespace game {

void fatalError(const char *what, long long value)
{
    std::fprintf(stderr, "quillmere: internal error: %s (value %lld)\n", what, value);
    std::fflush(stderr);
    std::abort();
}

} // namespace game
