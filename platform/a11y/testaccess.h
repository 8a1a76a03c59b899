#pragma once

#include <QAccessible>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace platform {

// What tests read of the accessibility layer beyond what the program uses.
// The program never includes this.

// Sees every text speak() or a hold's speak() is given, with the innermost
// window it went to. An empty function stops it.
void setSpeechObserver(std::function<void(QWidget *window, const QString &text)> observer);

// Sees every change announce() is given, as it is given. An empty function
// stops it.
void setChangeObserver(std::function<void(QObject *object, QAccessible::Event change)> observer);

// Says whether a screen reader runs in place of the accessibility bus, until
// given std::nullopt.
void setScreenReaderRunning(std::optional<bool> running);

} // namespace platform
