#pragma once

#include <QString>

#include <memory>

namespace platform {

// A notification that a screen reader speaks wherever its focus is, served
// from a thread of its own: the program's own accessible objects are answered
// by the GUI thread, so nothing they send can be heard while that thread is
// held (the pause after a missed pair). The announcer is a small AT-SPI
// application of its own on its own connection to the accessibility bus; each
// text becomes a new notification object that the thread shows (Orca speaks a
// notification as it is shown, asking the thread, not the GUI thread, about
// it). It is not embedded in the desktop, so it is no window of the program's
// and no tool walking the desktop meets it.
class Announcer
{
public:
    // Starts connecting in the background; say() works once connected.
    Announcer();
    ~Announcer();
    Announcer(const Announcer &) = delete;
    Announcer &operator=(const Announcer &) = delete;

    // Whether texts reach the accessibility bus now.
    bool isConnected() const;

    // Shows a new notification reading `text` until expire() is given its
    // number; from then on it reads `afterwards`. Returns at once: the number,
    // or 0 if the announcer is not connected (yet, or no accessibility bus was
    // found). The notification is transient, so a screen reader keeps none of
    // it and reads it as it is at the moment it speaks.
    quint64 say(const QString &text, const QString &afterwards);
    void expire(quint64 note);

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};

} // namespace platform
