#pragma once

namespace support {

// Lets every thread allocate from the one heap the user-interface thread
// uses. Left alone, the C library gives each thread that allocates an arena
// of its own (Qt's X event and D-Bus threads, the sound worker, the picture
// decoder), each keeping pages resident for the little it holds. These
// threads allocate rarely, so sharing the heap's lock costs nothing one could
// notice. Call it first thing, before any thread starts.
void shareOneHeap();

} // namespace support
