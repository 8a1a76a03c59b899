/*
 * Draws a picture in one of three sizings and turns a left press and release into a click.
 * setPicture() stores the pixmap and schedules a paint; paintEvent() draws it, taking stretched
 * copies from the shared QPixmapCache, and records the key of what it drew.
 */
#include "platform/imagecontrol.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>

namespace platform {

ImageControl::ImageControl(Sizing sizing, QWidget *parent) : QWidget(parent), m_sizing(sizing)
{
}

void ImageControl::setPicture(const QPixmap &picture)
{
    // Compared before the assignment makes the keys equal; an equal key still schedules a paint
    // but skips pictureChanged().
    const bool changed = picture.cacheKey() != m_picture.cacheKey();
    m_picture = picture;
    if (m_sizing == Sizing::FitPicture && !picture.isNull())
        resize(picture.deviceIndependentSize().toSize());
    update();
    if (changed)
        pictureChanged();
}

QPixmap ImageControl::stretched(const QPixmap &picture, QSize size, qreal ratio)
{
    // The ratio belongs in the key because it sets the pixel count: 100 x 50 at ratio 2 gives a
    // 200 x 100 pixmap.
    const QString key = QStringLiteral("stretched/%1/%2x%3@%4")
                            .arg(picture.cacheKey())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio);
    QPixmap scaled;
    if (QPixmapCache::find(key, &scaled))
        return scaled;
    scaled = QPixmap(size * ratio);
    scaled.setDevicePixelRatio(ratio);
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(QPoint(), size), picture);
    painter.end();
    QPixmapCache::insert(key, scaled);
    return scaled;
}

void ImageControl::refresh()
{
    repaint();
}

void ImageControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_picture.isNull()) {
        if (m_sizing == Sizing::Stretch)
            painter.drawPixmap(0, 0, stretched(m_picture, size(), devicePixelRatioF()));
        else
            painter.drawPixmap(0, 0, m_picture);
    }
    m_paintedKey = m_picture.isNull() ? 0 : m_picture.cacheKey();
}

void ImageControl::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void ImageControl::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release here even when the pointer has left the control, so the position
    // decides.
    const bool click = m_pressed && event->button() == Qt::LeftButton
                       && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        emit clicked();
}

} // namespace platform
