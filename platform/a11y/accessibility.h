#pragma once

// With Qt older than 6.8, which has no public way to have a screen reader
// say a text, speak() and announceName() rely on Qt's AT-SPI bridge beyond
// its documented API (checked with Qt 6.4.2, Debian 12); see
// accessibility.cpp. With Qt 6.8 (checked with 6.8.2, Debian 13) they use
// QAccessibleAnnouncementEvent. If the bridge changes, a11y_orca (the turns
// Orca speaks) and a11y_screenreader (the texts the program sends) fail.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QList>
#include <QString>

#include <functional>
#include <initializer_list>

class QObject;
class QWidget;

namespace platform {

// What the windows are to assistive technology (screen readers and the
// like). Qt describes most controls itself; this layer adds what it cannot
// know: a widget reads with the role it is given and the name it is given
// quietly (RoleAccessible, which our own controls use), a frame reads as its
// caption and the values inside it read with it (the label showing 3 reads
// "Guesses 3"), and a window or control can be given the role it plays.
//
// Installs the interfaces of Qt's own widgets; each control of our own
// installs its own beside it. Call once the QApplication exists (Qt's own
// interfaces are installed with it and must come first); calling again
// does nothing.
void installAccessibility();

// What a value shown inside a frame reads as: the frame's caption, then the
// value, "Guesses 3" (just `text` outside a frame). A screen reader reading
// the guess count or the clock, by focus or by review, hears what it means.
QString captionedValue(const QWidget *value, const QString &text);

// Whether the program is in screen-reader mode (keyboard play of the grid,
// its focus marks, the extra speech): while a screen reader runs, as the
// accessibility bus says (screenreaderwatch.h), and Qt's accessibility is
// active, as Qt reports or last told its activation observers (a test can
// tell them itself with QAccessible::setActive). Accessibility on without a
// screen reader leaves every key as it is. Answered from memory: no bus is
// asked.
bool screenReaderActive();

// Presents `widget` to assistive technology with `role` instead of the role
// Qt would give it. Its name stays what Qt says, usually the accessible name.
void setAccessibleRole(QWidget *widget, QAccessible::Role role);

// Gives `widget` its accessible name without telling assistive technology:
// for a window that has not been shown yet, which nobody can have asked
// about. Qt starts its accessibility bridge, which connects to the session
// bus, at the first change it is told of; named quietly, the window is
// mapped first. The name reads as an accessible name does for an image
// control, a progress bar or a widget given a role; an accessible name set
// later takes its place.
void setQuietAccessibleName(QWidget *widget, const QString &name);

// Tells assistive technology that `object` changed: a NameChanged, an Alert
// and so on. Costs next to nothing while no assistive technology listens.
void announce(QObject *object, QAccessible::Event change);

// Has a screen reader say `text` at once, wherever its focus is: for what
// happens on a control that never takes the focus (a card turning over).
//
// With Qt 6.8 or later the text is an accessible announcement of the
// innermost window that holds `context`. With older Qt it is sent as a new
// accessible name of the windows that hold `context` (the widgets that read
// as windows: a board, the main window), an
// AT-SPI name-change event with the text in it (Qt 6.4's own name-change
// event carries no text). Orca speaks the text of a name change of the
// window it takes as active and passes over the others. Like every event,
// it is heard only once the program handles events: Orca asks the program
// about the event's source first. At the next pass of the event loop the
// window's own name is announced back, with Qt's event, which Orca does not
// speak. Without a screen reader it does nothing.
void speak(QWidget *context, const QString &text);

// The same for a text that concerns more than one window: said to the windows
// of each context, so that Orca hears it whichever of them it takes as active
// (a dialog coming up may be taken as active before the text arrives).
void speak(std::initializer_list<QWidget *> contexts, const QString &text);

// Tells a screen reader that `widget`, which has the focus, has a new
// accessible name (a button whose caption changes under it), so that it says
// the name: with Qt 6.8 as an announcement, with older Qt as a name change
// with the name in it (Qt 6.4's own name-change event carries none, so Orca
// says nothing of it). Without a screen reader it does nothing.
void announceName(QWidget *widget);

// A widget's interface as this layer presents it: with the role given by
// setAccessibleRole(), or else `role`; named by its accessible name, or else
// by the name setQuietAccessibleName() gave it. For the controls of other
// layers (an image control reads as a picture) as for Qt's own.
class RoleAccessible : public QAccessibleWidget
{
public:
    RoleAccessible(QWidget *widget, QAccessible::Role role);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text type) const override;
};


} // namespace platform
