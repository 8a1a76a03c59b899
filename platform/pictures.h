#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

namespace platform {

// A picture embedded with the windows' design data, by its name ("cardback",
// "smiley", ...). An unknown name is a programming error.
QPixmap picture(const char *name);

// The program icon: the smiley.
QIcon programIcon();

// The hand pointer used over the windows' surfaces; hot spot at its centre.
QCursor handPointer();

} // namespace platform
