/*
 * Builds labels, push buttons and frames from a design box, a caption and a font, and reads and
 * sets background colours. Colours live in each widget's palette: every change copies the current
 * palette, alters one role and sets it back, so earlier changes survive. Each control is a child
 * of the parent passed in, which deletes it. Buttons also get an event filter that hands Return
 * and Enter on.
 */
#include "platform/forms/controls.h"

#include "platform/a11y/accessibility.h"
#include "platform/forms/imagecontrol.h"
#include "platform/forms/units.h"

#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace platform {

void setBackColor(QWidget *widget, std::uint32_t bgr)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, bgrColor(bgr));
    widget->setPalette(palette);
    // Without this a plain child widget leaves its background unpainted, and the colour would only
    // sit in the palette.
    widget->setAutoFillBackground(true);
}

std::uint32_t backColor(const QWidget *widget)
{
    return bgrValue(widget->palette().color(QPalette::Window));
}

namespace {

// Return and Enter leave a push button that is no dialog's default button
// alone, as Qt's buttons do on every desktop but GNOME's: the gtk3 platform
// theme makes them press the focused button as Space does. The key goes on
// to the button's container, as it would had the button not taken it.
class ReturnPassesButtons : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        const auto *button = qobject_cast<QPushButton *>(watched);
        // A default or auto-default button keeps Qt's own handling, so the filter works only while
        // makeButton()'s setAutoDefault(false) holds.
        if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !button || button->isDefault() || button->autoDefault())
            return false;
        // Both steps count: true keeps the button from seeing the key, and the ignored state makes
        // Qt offer it to the parent widget. Left accepted, the key would end here.
        event->ignore();
        return true;
    }
};

} // namespace

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption, TwipsBox box, const QFont &font,
                  std::optional<std::uint32_t> backColor)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    // Keeps a caption that looks like markup from being shown as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(pixels(box));
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = label->palette();
    // Set explicitly, since a label inside a frame would otherwise inherit the frame's caption
    // colour.
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    if (backColor)
        setBackColor(label, *backColor);
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, TwipsBox box, const QFont &font)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(pixels(box));
    button->setFont(font);
    button->setAutoDefault(false);
    // The button is the filter's parent, so both go together.
    button->installEventFilter(new ReturnPassesButtons(button));
    // A widget without a cursor of its own shows its container's, which may be a special pointer.
    button->setCursor(Qt::ArrowCursor);
    return button;
}

QGroupBox *makeFrame(QWidget *parent, const char *name, const QString &caption, TwipsBox box, const QFont &font,
                     std::optional<QColor> captionColor)
{
    auto *frame = new QGroupBox(caption, parent);
    frame->setObjectName(QLatin1String(name));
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
