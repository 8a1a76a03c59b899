#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

#include <functional>
#include <initializer_list>

// A picture embedded with the windows' design data, by its name ("cardback",
// "smiley", ...). An unknown name is a programming error.
QPixmap picture(const char *name);

// Starts decoding the named pictures, each as a task of the program's work
// pool; each comes back by a queued call, and picture() then takes it decoded.
// `ready` runs on this thread once all of them can be taken so. A picture
// asked for before its preload is back is decoded by picture() itself, which
// never waits. Call it once the QGuiApplication exists: the screen decides
// which size is read.
void preloadPictures(std::initializer_list<const char *> names, std::function<void()> ready = {});

// The program icon: the smiley.
QIcon programIcon();

// The hand pointer used over the windows' surfaces; hot spot at its centre.
QCursor handPointer();

