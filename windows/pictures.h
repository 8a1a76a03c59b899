#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

#include <initializer_list>

// A picture embedded with the windows' design data, by its name ("cardback",
// "smiley", ...). An unknown name is a programming error.
QPixmap picture(const char *name);

// Starts decoding the named pictures, each as a task of the program's work pool, so
// that picture() then takes them decoded (waiting for the rest of the
// decoding if need be) instead of decoding them on the calling thread. Call it
// once the QGuiApplication exists: the screen decides which size is read.
void preloadPictures(std::initializer_list<const char *> names);

// The program icon: the smiley.
QIcon programIcon();

// The hand pointer used over the windows' surfaces; hot spot at its centre.
QCursor handPointer();

