#pragma once

// Leans on Qt behaviour beyond its public API (what a window's back buffer
// is to Qt's later flushes); platform/x11/x11.h says what, the Qt versions
// checked and the test that fails if it changes.

#include <QString>
#include <QWidget>

namespace platform {

// A label for a clock reading "hh:mm:ss" that changes every second. It looks
// exactly as a plain-text, left-aligned QLabel with the same font, palette
// and size, and draws its text as the label does, but a change does not lay
// out the widget again.
//
// On X11 each change is drawn whole into one image and put on screen at
// once, by value (x11::putPixels), and into the window's back buffer, rather
// than through Qt's shared-memory flush, which would make every next second
// wait for the X server. Elsewhere a change repaints the display.
//
// Screen readers read it as static text named by its text, as a label.
class ClockDisplay : public QWidget
{
    Q_OBJECT

public:
    explicit ClockDisplay(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // Shows `text`: at once where it can be put on screen directly, else by
    // a repaint.
    void setText(const QString &text);

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // Lets screen readers see clock displays as labels;
    // installControlAccessibility() calls it. Calling again does nothing.
    static void installAccessibility();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The label's own drawing of the text, background included.
    void drawAsLabel(QPainter &painter) const;
    // Puts the display's visible part on screen and into the window's back
    // buffer now; false where this cannot be done, and nothing was drawn.
    bool putOnScreen();

    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace platform
