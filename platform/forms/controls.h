#pragma once

#include "platform/forms/units.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>
#include <optional>

class QLabel;
class QPushButton;
class QGroupBox;
class QWidget;

namespace platform {

// Sets a widget's background colour (0x00BBGGRR) and paints it.
void setBackColor(QWidget *widget, std::uint32_t bgr);
std::uint32_t backColor(const QWidget *widget);

// The controls below are made with their design name as their object name.

// A label at its design position. Without a back colour it is transparent
// and its container shows through.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption, TwipsBox box, const QFont &font,
                  std::optional<std::uint32_t> backColor = std::nullopt);

// A push button at its design position; "&" marks its access key.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, TwipsBox box, const QFont &font);

// A frame: a group box with its caption in the top edge and a light grey
// background of its own that the container's colour does not change.
QGroupBox *makeFrame(QWidget *parent, const char *name, const QString &caption, TwipsBox box, const QFont &font,
                     std::optional<QColor> captionColor);

// Lets assistive technology read the windows: installs the accessibility
// layer's interfaces (platform::installAccessibility) and those of the
// controls of this layer. Call once the QApplication exists; calling again
// does nothing.
void installControlAccessibility();

} // namespace platform
