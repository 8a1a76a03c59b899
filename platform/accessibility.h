#pragma once

#include <QAccessible>

class QObject;
class QWidget;

namespace platform {

// What the windows are to assistive technology (screen readers and the
// like). Qt describes most controls itself; this layer adds what it cannot
// know: image controls read as pictures named by their accessible name (or
// as whatever role they are given), a frame reads as its caption and the
// text of the label inside it ("Guesses: 3"), and a window or control can be
// given the role it plays.
//
// Installs the interfaces. Call once the QApplication exists (Qt's own
// interfaces are installed with it and must come first); calling again
// does nothing.
void installAccessibility();

// Presents `widget` to assistive technology with `role` instead of the role
// Qt would give it. Its name stays what Qt says, usually the accessible name.
void setAccessibleRole(QWidget *widget, QAccessible::Role role);

// Tells assistive technology that `object` changed: a NameChanged, an Alert
// and so on. Costs next to nothing while no assistive technology listens.
void announce(QObject *object, QAccessible::Event change);

} // namespace platform
