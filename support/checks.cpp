/*
 * Reports a failed check as one line on stderr, then aborts without unwinding the stack.
 */
#include "support/checks.h"

#include <cstdio>
#include <cstdlib>

namespace support {

void fatalError(std::string_view what)
{
    // The precision bounds the read, since a string_view need not end in a null.
    std::fprintf(stderr, "quillmere: internal error: %.*s\n", static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

void fatalError(std::string_view what, long long value)
{
    std::fprintf(stderr, "quillmere: internal error: %.*s (value %lld)\n", static_cast<int>(what.size()),
                 what.data(), value);
    std::fflush(stderr);
    std::abort();
}

} // namespace support
