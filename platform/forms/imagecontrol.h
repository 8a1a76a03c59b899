#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <memory>

namespace platform {

// An image control: shows a picture and reports clicks. Transparent parts of
// the picture let the container's background show through.
class ImageControl : public QWidget
{
    Q_OBJECT

public:
    enum class Sizing {
        Stretch,     // the picture is scaled to the control's size
        FitPicture,  // the control takes the picture's size, top-left corner kept
        Clip,        // the picture is drawn at its own size and clipped
    };

    explicit ImageControl(Sizing sizing, QWidget *parent = nullptr);

    void setPicture(const QPixmap &picture);
    const QPixmap &picture() const { return m_picture; }

    // Paints the control now, before returning.
    void refresh();

    // Makes the control paint every pixel of its rectangle itself:
    // where its picture is transparent, and all over while it has none, it
    // paints its background colour (the Window colour it inherits from its
    // container). It looks the same as a see-through control on a container
    // filled with that colour, but a repaint draws only the control (when
    // stretched, from one copy of the picture already composed over the
    // colour) and nothing beneath it. Only for controls on a container that
    // fills itself with a plain colour.
    void setOpaque();

    // For a control that changes often (a card): on X11 each of its paints,
    // once flushed, is followed by x11::settleAfterRepaint(), so that its
    // next change goes to the screen without waiting for the server.
    void setSettleAfterPaint();

    // A picture scaled to a size (logical pixels) at a device pixel ratio, as
    // a stretched control draws it, over `background` (transparent: not
    // composed). A copy exists once for as long as anything holds it; every
    // control showing that picture at that size over that colour draws the
    // same one, and holding copies beforehand (when a window is built) takes
    // the scaling out of the paint that first shows each picture. A copy
    // over a colour has no transparency left and keeps three bytes a pixel.
    using ScaledCopy = std::shared_ptr<const QImage>;
    static ScaledCopy stretched(const QPixmap &picture, QSize size, qreal ratio,
                                QColor background = Qt::transparent);

    // Lets screen readers see image controls as pictures named by their
    // accessible name (or as the role given by setAccessibleRole()).
    // installControlAccessibility() calls it. Calling again does nothing.
    static void installAccessibility();


signals:
    void clicked();

protected:
    // Runs when setPicture puts a different picture on the control.
    virtual void pictureChanged() {}

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend struct TestAccess;

    Sizing m_sizing;
    QPixmap m_picture;
    // The copy the last paint drew from.
    ScaledCopy m_copy;
    qint64 m_paintedKey = 0;
    bool m_pressed = false;
    bool m_settleAfterPaint = false;
};

} // namespace platform
