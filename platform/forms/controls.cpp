#include "platform/forms/controls.h"

#include "platform/a11y/accessibility.h"
#include "platform/forms/imagecontrol.h"
#include "platform/forms/units.h"

#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace platform {

void setBackColor(QWidget *widget, std::uint32_t bgr)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, bgrColor(bgr));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

std::uint32_t backColor(const QWidget *widget)
{
    return bgrValue(widget->palette().color(QPalette::Window));
}

namespace {

// A label's place, font, alignment and colours.
template<class Label>
Label *placeLabel(Label *label, TwipsBox box, const QFont &font, std::optional<std::uint32_t> backColor)
{
    label->setGeometry(pixels(box));
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    if (backColor)
        setBackColor(label, *backColor);
    return label;
}

} // namespace

QLabel *makeLabel(QWidget *parent, const QString &caption, TwipsBox box, const QFont &font,
                  std::optional<std::uint32_t> backColor)
{
    auto *label = new QLabel(caption, parent);
    label->setTextFormat(Qt::PlainText);
    return placeLabel(label, box, font, backColor);
}

QPushButton *makeButton(QWidget *parent, const QString &caption, TwipsBox box, const QFont &font)
{
    auto *button = new QPushButton(caption, parent);
    button->setGeometry(pixels(box));
    button->setFont(font);
    button->setAutoDefault(false);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

QGroupBox *makeFrame(QWidget *parent, const QString &caption, TwipsBox box, const QFont &font,
                     std::optional<QColor> captionColor)
{
    auto *frame = new QGroupBox(caption, parent);
    frame->setGeometry(pixels(box));
    frame->setFont(font);
    frame->setCursor(Qt::ArrowCursor);
    setBackColor(frame, windowGrey);
    if (captionColor) {
        QPalette palette = frame->palette();
        palette.setColor(QPalette::WindowText, *captionColor);
        frame->setPalette(palette);
    }
    return frame;
}

void installControlAccessibility()
{
    installAccessibility();
    ImageControl::installAccessibility();
}

} // namespace platform
