#pragma once

// Leans on Qt behaviour beyond its public API (what a window's back buffer
// is to Qt's later flushes); platform/x11/x11.h says what, the Qt versions
// checked and the test that fails if it changes.

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>

namespace platform {

// A label for a clock reading "hh:mm:ss" that changes every second. It looks
// exactly as a plain-text, left-aligned QLabel with the same font, palette
// and size, but it does not lay out and shape its text on every change.
// Each of the eight character places is drawn from a small picture of that
// character at that spot, kept; a new text repaints only the places that
// changed. Where a character stands depends on the characters before it
// (the font kerns "11"), and its neighbours' edges reach into its place, so
// a place's picture is kept by the place, its character and neighbours, and
// its position and width. The pictures are cut from whole drawings of the
// text: the first time a minute needs one, the text is drawn, and right
// after the events at hand every other reading of that minute, so that its
// other seconds find theirs kept. Any other text is drawn as the label
// draws it.
//
// On X11 a change is put on screen at once, by value (x11::putPixels),
// and into the window's back buffer, rather than through Qt's shared-memory
// flush, which would make every next second wait for the X server.
//
// Screen readers read it as static text named by its text, as a label.
class ClockDisplay : public QWidget
{
    Q_OBJECT

public:
    explicit ClockDisplay(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // Shows `text`: at once where it can be put on screen directly, else by
    // a repaint of the changed places.
    void setText(const QString &text);

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);


    // Lets screen readers see clock displays as labels;
    // installControlAccessibility() calls it. Calling again does nothing.
    static void installAccessibility();

    // How far each character of a reading (the ten digits, then the colon)
    // moves the next one on, by the pair it forms with that one (the font's
    // kerning included), in pixels.
    using Advances = std::array<std::array<double, 11>, 11>;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend struct TestAccess;

    static constexpr int places = 8;

    // One character place of a text: where it is drawn, and the name under
    // which its picture is kept.
    struct Place
    {
        QRect rect;
        QString key;
    };
    using Layout = std::array<Place, places>;

    static bool isReading(const QString &text);
    // The places of `text`, a reading; false where the display draws as a
    // label instead.
    bool layOut(const QString &text, Layout &layout);
    // The label's own drawing of `text`, background included.
    void drawAsLabel(QPainter &painter, const QString &text) const;
    // Keeps the pictures of the places of `text`, and with `wholeMinute` of
    // every other reading of its minute too, that are not kept yet, drawing
    // each such reading whole.
    void keepPlaces(const QString &text, bool wholeMinute);
    // Draws the places of `layout` that meet `area` from their kept
    // pictures, keeping them first where needed; false if one could not be
    // kept (no room in the cache).
    bool drawPlaces(QPainter &painter, const QRect &area, const Layout &layout);
    // Puts the places of `layout` within `area` on screen and into the
    // window's back buffer now; false where this cannot be done, and nothing
    // was drawn.
    bool putOnScreen(const QRegion &area, const Layout &layout);

    // How many times any clock display has drawn its text whole to keep the
    // pictures of its places, since the program started.
    static int textDrawings();

    QString m_text;
    // What the last change put on screen directly (empty if it was left to
    // a repaint), in the display's coordinates.
    QRegion m_putAtOnce;
    bool m_minuteQueued = false; // keepPlaces() of the whole minute to come
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QString m_look; // the first part of every place's key
    qreal m_lookRatio = 0;
    Advances m_advances{}; // of the font in m_look
};

} // namespace platform
