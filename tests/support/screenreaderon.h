#pragma once

// A screen reader, as the program sees one, for the window tests: Qt's
// accessibility active and the accessibility bus saying a screen reader
// runs. With `screenReader` false, accessibility is on without one (the bus
// enabled for some other assistive client or by a desktop setting).

#include "platform/a11y/accessibility.h"
#include "platform/a11y/testaccess.h"

#include <QAccessible>

#include <optional>

struct ScreenReaderOn
{
    explicit ScreenReaderOn(bool screenReader = true)
    {
        // The program's watch on Qt is put in first, as the program puts it
        // in at start, so that it sees the change even in a test run alone.
        platform::installAccessibility();
        platform::setScreenReaderRunning(screenReader);
        QAccessible::setActive(true);
    }
    ~ScreenReaderOn()
    {
        QAccessible::setActive(false);
        platform::setScreenReaderRunning(std::nullopt);
    }
    ScreenReaderOn(const ScreenReaderOn &) = delete;
    ScreenReaderOn &operator=(const ScreenReaderOn &) = delete;
};

// A ScreenReaderOn where `on`, nothing otherwise.
inline std::optional<ScreenReaderOn> screenReaderIf(bool on)
{
    return on ? std::optional<ScreenReaderOn>(std::in_place) : std::nullopt;
}
