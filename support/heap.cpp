/*
 * Limits glibc's malloc to a single arena for the process.
 */
#include "support/heap.h"

#include <malloc.h>

namespace support {

void shareOneHeap()
{
    mallopt(M_ARENA_MAX, 1);
}

} // namespace support
