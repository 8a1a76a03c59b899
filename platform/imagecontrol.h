#pragma once

#include <QPixmap>
#include <QWidget>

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

    // Scales `picture` to `size` (logical pixels) at `ratio` device pixels
    // per pixel, as a stretched control draws it, and keeps the result for
    // every control that shows that picture at that size. Stretched controls
    // call it when they paint; calling it beforehand (when a window is
    // built) takes the scaling out of the first paint.
    static QPixmap stretched(const QPixmap &picture, QSize size, qreal ratio);

    // Cache key of the picture the last paint drew (0 before any paint); lets
    // a caller verify what is actually on screen.
    qint64 paintedPictureKey() const { return m_paintedKey; }

signals:
    void clicked();

protected:
    // Runs when setPicture puts a different picture on the control.
    virtual void pictureChanged() {}

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Sizing m_sizing;
    QPixmap m_picture;
    qint64 m_paintedKey = 0;
    bool m_pressed = false;
};

} // namespace platform
