#pragma once

// The boundary between the sound service, which is part of the program, and
// the sound module (quillmere-sound.so), which holds everything that needs
// libsndfile and libpulse. The program opens the module with dlopen on its
// sound worker thread once the first window is up, so neither library, nor
// the codecs libsndfile pulls in, is loaded while the program starts. Linked
// into the program instead, they made start to splash mapped 1.19-1.24x the
// bare Qt window against 1.01-1.07x (docs/performance.md, Findings).
//
// Plain C types only: the two sides are built together, but nothing here may
// depend on how the compiler lays out a class.

#include <stdint.h>

extern "C" {

// Raised whenever the functions below change.
#define QUILLMERE_SOUND_MODULE_VERSION 2u

// The file name of the module and the name of its one exported function.
#define QUILLMERE_SOUND_MODULE_FILE "quillmere-sound.so"
#define QUILLMERE_SOUND_MODULE_ENTRY "quillmere_sound_module"

// What the program offers the module. Called on the sound worker thread,
// except where it says otherwise.
struct QuillmereSoundHost
{
    void *context;
    // The newest request, if one came since the last call: returns non-zero
    // and sets *fd to a file open for reading to play now (the module takes
    // the descriptor over), or to -1 to stop what plays. Zero: no news.
    int (*takeRequest)(void *context, int *fd);
    // Non-zero once the program ends; run() then returns.
    int (*quitting)(void *context);
    // The module tells the host how to wake its worker: the host calls
    // wake(arg), from any thread, after each request and when the program
    // ends. A null wake withdraws it; after that the host no longer calls it.
    void (*setWaker)(void *context, void (*wake)(void *arg), void *arg);
    // Null-terminated key, value, key, value ... list of the properties the
    // sound server should know the program's sound by (application.name,
    // application.id, media.role, ...).
    const char *const *properties;
};

struct QuillmereSoundModule
{
    uint32_t version; // QUILLMERE_SOUND_MODULE_VERSION
    // The worker's life: keeps one connection to the sound server, plays
    // each request as it comes, cutting short what plays, and sleeps without
    // waking while there is nothing to do. Returns once the host is quitting.
    // Anything it cannot decode or play stays silent.
    void (*run)(const QuillmereSoundHost *host);
};

typedef const QuillmereSoundModule *(*QuillmereSoundModuleEntry)(void);

} // extern "C"
