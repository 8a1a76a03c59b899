#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>

namespace platform {

// A label for a clock reading "hh:mm:ss" that changes every second. It looks
// exactly as a plain-text, left-aligned QLabel with the same font, palette
// and size, but it does not lay out and shape its text on every change.
// Each of the eight character places is drawn from a small picture of that
// character at that spot, cut from a whole drawing of the text the first
// time it is needed and kept; a new text repaints only the places that
// changed. Where a character stands depends on the characters before it
// (the font kerns "11"), and its neighbours' edges reach into its place, so
// a place's picture is kept by the place, its character and neighbours, and
// its position and width. Any other text is drawn as the label draws it.
//
// Screen readers read it as static text named by its text, as a label.
class ClockDisplay : public QWidget
{
    Q_OBJECT

public:
    explicit ClockDisplay(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // Lets screen readers see clock displays as labels; installAccessibility()
    // of the platform layer calls it. Calling again does nothing.
    static void installAccessibility();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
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
    bool layOut(const QString &text, Layout &layout) const;
    // The label's own drawing of `text`, background included.
    void drawAsLabel(QPainter &painter, const QString &text) const;
    // Draws `text` whole once and keeps the picture of each of its places.
    void keepPlaces(const QString &text, const Layout &layout) const;

    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    mutable QString m_look; // the first part of every place's key
    mutable qreal m_lookRatio = 0;
};

} // namespace platform
