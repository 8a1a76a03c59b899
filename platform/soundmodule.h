#pragma once

// The boundary between the sound service, which is part of the program, and
// the sound module (quillmere-sound.so), which holds everything that needs
// libsndfile and libpulse. The program opens the module with dlopen on its
// sound worker thread once the first window is up, so neither library, nor
// the codecs libsndfile pulls in, is loaded while the program starts.
//
// Plain C types only: the two sides are built together, but nothing here may
// depend on how the compiler lays out a class.

#include <stdint.h>

extern "C" {

// Raised whenever the functions below change.
#define QUILLMERE_SOUND_MODULE_VERSION 1u

// The file name of the module and the name of its one exported function.
#define QUILLMERE_SOUND_MODULE_FILE "quillmere-sound.so"
#define QUILLMERE_SOUND_MODULE_ENTRY "quillmere_sound_module"

// What the program offers the module while a sound plays; called on the
// sound worker thread only.
struct QuillmereSoundHost
{
    void *context;
    // Non-zero once the sound being played has been replaced or stopped.
    int (*superseded)(void *context);
    // Waits up to `microseconds`, returning early (non-zero) when the sound
    // is superseded; zero when the time ran out.
    int (*waitSuperseded)(void *context, uint64_t microseconds);
};

struct QuillmereSoundModule
{
    uint32_t version; // QUILLMERE_SOUND_MODULE_VERSION
    // Plays the WAV file open for reading at `fd` to its end, or until the
    // host says it is superseded; then returns. Takes the descriptor over
    // and closes it. Anything it cannot decode or play stays silent.
    void (*playFile)(int fd, const QuillmereSoundHost *host);
};

typedef const QuillmereSoundModule *(*QuillmereSoundModuleEntry)(void);

} // extern "C"
