#pragma once

#include <QString>

// Names on the accessibility bus that more than one part of the program uses.
namespace platform::atspi {

// Where Qt's bridge serves the program's accessible objects.
inline const QString accessiblePath = QStringLiteral("/org/a11y/atspi/accessible");
// The interface of object events: name changes.
inline const QString objectEventInterface = QStringLiteral("org.a11y.atspi.Event.Object");

} // namespace platform::atspi
