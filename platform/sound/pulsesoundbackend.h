#pragma once

#include "platform/sound/soundservice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

QT_FORWARD_DECLARE_CLASS(QObject)

namespace platform {

// Plays WAV files (any encoding libsndfile decodes) through the desktop's
// PulseAudio-compatible sound server. play() and stop() return at once; a
// newer request cuts short what plays. Without a sound server, or without the
// sound module, it stays silent; a module missing or not fitting is reported
// once, in one line on standard error that names the folders searched.
//
// Each play() opens its file as a one-shot job in workPool(), so a
// file system that stalls the open holds up neither the caller nor a later
// sound. The sound worker thread runs the sound module's loop (libpulse's own
// main loop, which blocks in poll rather than running Qt's event loop); it
// takes the open files and the stops from one request slot and plays.
//
// libsndfile and libpulse live in the sound module (platform/sound/soundmodule.h),
// which the worker opens with dlopen: at once, or - for the program, whose
// start should not wait for them - once the first window has been shown and
// painted. A sound asked for before then starts when the module is loaded.
class PulseSoundBackend : public SoundBackend
{
public:
    enum class Load {
        Now,               // open the module as soon as the worker runs
        AfterFirstWindow,  // once a window has been exposed and painted
    };

    // `modulePath` empty: the module the program was installed with, found
    // from the program's own location (see defaultModulePath()).
    explicit PulseSoundBackend(Load load = Load::Now, std::string modulePath = {});
    ~PulseSoundBackend() override;

    void play(const QByteArray &name) override;
    void stop() override;

    // The folders the program's sound module is looked for in, in order:
    // the executable's (the build tree), then the installed layout's place
    // relative to it. Empty when the program's folder is unknown.
    static std::vector<std::string> moduleFolders();
    // The module in the first of them that has one; empty if none has.
    static std::string defaultModulePath();

    // The sound worker thread's name.
    static constexpr char soundThreadName[] = "quillmere-sound";

    // State shared with the worker thread, which may outlive this object.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
    std::unique_ptr<QObject> m_firstWindowWatch;
};

} // namespace platform
