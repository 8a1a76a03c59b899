#include "platform/forms/imagecontrol.h"

#include "platform/a11y/accessibility.h"
#include "platform/x11/x11.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <compare>
#include <map>

namespace platform {

namespace {

// An image control reads as a picture named by its accessible name, unless
// it was given another role.
QAccessibleInterface *imageFactory(const QString &className, QObject *object)
{
    if (className != QLatin1String(ImageControl::staticMetaObject.className()) || !object->isWidgetType())
        return nullptr;
    return new RoleAccessible(static_cast<QWidget *>(object), QAccessible::Graphic);
}

} // namespace

void ImageControl::installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(imageFactory);
        return true;
    }();
    (void)installed;
}

namespace {

// What a scaled copy was made of: the picture, the size in device pixels
// with its ratio, and the colour it was composed over (0: none).
struct CopyKey
{
    qint64 picture;
    int width;
    int height;
    qreal ratio;
    QRgb background;

    auto operator<=>(const CopyKey &) const = default;
};

// Every copy someone holds. Entries whose copy has gone are dropped when a
// copy is made, so the table never outgrows the copies in use by much.
std::map<CopyKey, std::weak_ptr<const QImage>> &scaledCopies()
{
    static std::map<CopyKey, std::weak_ptr<const QImage>> copies;
    return copies;
}

} // namespace

ImageControl::ImageControl(Sizing sizing, QWidget *parent) : QWidget(parent), m_sizing(sizing)
{
}

void ImageControl::setPicture(const QPixmap &picture)
{
    const bool changed = picture.cacheKey() != m_picture.cacheKey();
    m_picture = picture;
    if (m_sizing == Sizing::FitPicture && !picture.isNull())
        resize(picture.deviceIndependentSize().toSize());
    update();
    if (changed)
        pictureChanged();
}

void ImageControl::setOpaque()
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ImageControl::setSettleAfterPaint()
{
    m_settleAfterPaint = true;
}

ImageControl::ScaledCopy ImageControl::stretched(const QPixmap &picture, QSize size, qreal ratio, QColor background)
{
    const QSize devicePixels = size * ratio;
    const QRgb over = background.alpha() == 255 ? background.rgba() : 0;
    const CopyKey key{picture.cacheKey(), devicePixels.width(), devicePixels.height(), ratio, over};
    auto &copies = scaledCopies();
    if (const auto it = copies.find(key); it != copies.end())
        if (ScaledCopy copy = it->second.lock())
            return copy;

    // Drawn as a control would draw it onto its container's surface, into
    // 32 bits a pixel; over a colour, then packed without losing a bit.
    QImage scaled(devicePixels, over ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    scaled.setDevicePixelRatio(ratio);
    scaled.fill(over ? QColor::fromRgb(over) : QColor(Qt::transparent));
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(QPoint(), size), picture);
    painter.end();
    // A fresh image, not the painted one, which would keep its paint engine
    // (2.7 KiB) for as long as it lives.
    auto copy = std::make_shared<const QImage>(over ? scaled.convertToFormat(QImage::Format_RGB888) : scaled.copy());
    std::erase_if(copies, [](const auto &entry) { return entry.second.expired(); });
    copies[key] = copy;
    return copy;
}

void ImageControl::refresh()
{
    repaint();
}

void ImageControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool opaque = testAttribute(Qt::WA_OpaquePaintEvent);
    if (m_sizing == Sizing::Stretch && !m_picture.isNull()) {
        const QColor background = opaque ? palette().color(QPalette::Window) : QColor(Qt::transparent);
        // Held until the next paint, so that a control's copy lasts while
        // it shows it even where nothing else holds it.
        m_copy = stretched(m_picture, size(), devicePixelRatioF(), background);
        painter.drawImage(0, 0, *m_copy);
    } else {
        m_copy.reset();
        if (opaque)
            painter.fillRect(rect(), palette().color(QPalette::Window));
        if (!m_picture.isNull())
            painter.drawPixmap(0, 0, m_picture);
    }
    m_paintedKey = m_picture.isNull() ? 0 : m_picture.cacheKey();
    if (m_settleAfterPaint)
        x11::settleAfterRepaint(this);
}

void ImageControl::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void ImageControl::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton
                       && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        emit clicked();
}

// Reached only where the program gives the control the focus itself (it
// takes none from Tab or a click): Space or Enter clicks it, as on a button.
void ImageControl::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()) {
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace platform
