#include "platform/forms/clockdisplay.h"

#include "platform/x11/x11.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QWindow>

namespace platform {

namespace {

// Read as a label is: static text, named by what it shows.
class ClockAccessible : public QAccessibleWidget
{
public:
    explicit ClockAccessible(ClockDisplay *clock) : QAccessibleWidget(clock, QAccessible::StaticText) {}

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const ClockDisplay *>(widget())->text();
        return QAccessibleWidget::text(type);
    }
};

QAccessibleInterface *clockFactory(const QString &className, QObject *object)
{
    if (className != QLatin1String(ClockDisplay::staticMetaObject.className()))
        return nullptr;
    auto *clock = qobject_cast<ClockDisplay *>(object);
    return clock ? new ClockAccessible(clock) : nullptr;
}

} // namespace

ClockDisplay::ClockDisplay(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
}

void ClockDisplay::installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(clockFactory);
        return true;
    }();
    (void)installed;
}

void ClockDisplay::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (accessibleName().isEmpty()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    // Hidden, or covered by other widgets (the boards behind the one in
    // front): nothing to show now, and Qt repaints it when it is uncovered.
    if (visibleRegion().isEmpty())
        return;
    if (!putOnScreen())
        update();
}

void ClockDisplay::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void ClockDisplay::drawAsLabel(QPainter &painter) const
{
    // As QLabel paints plain text without a frame, margin or indent, over
    // its background.
    painter.fillRect(rect(), palette().brush(backgroundRole()));
    const int flags = static_cast<int>(QStyle::visualAlignment(Qt::LeftToRight, m_alignment))
                      | Qt::TextForceLeftToRight;
    style()->drawItemText(&painter, contentsRect(), flags, palette(), isEnabled(), m_text, foregroundRole());
}

bool ClockDisplay::putOnScreen()
{
    QWidget *top = window();
    const QWindow *handle = top->windowHandle();
    QBackingStore *store = top->backingStore();
    // At one device pixel per pixel the back buffer, the window and the
    // image share their coordinates.
    if (!updatesEnabled() || !handle || !handle->isExposed() || !store || store->size() != top->size()
        || devicePixelRatioF() != 1.0 || !x11::canPutPixels(top))
        return false;
    QPaintDevice *buffer = store->paintDevice();
    if (!buffer || buffer->paintingActive())
        return false;
    QImage reading(size(), QImage::Format_RGB32);
    {
        QPainter painter(&reading);
        painter.setFont(font()); // a painter on a widget starts with its font
        drawAsLabel(painter);
    }
    // Only what is not covered by another widget: Qt repaints the rest when
    // it is uncovered.
    const QRegion visible = visibleRegion();
    // Into the back buffer first, as a repaint would: Qt's own later flushes
    // of these pixels show the same. Beginning the paint also waits, as Qt
    // does, for the server to have read any shared-memory flush of them.
    const QPoint at = mapTo(top, QPoint(0, 0));
    const QRegion target = visible.translated(at);
    store->beginPaint(target);
    {
        QPainter painter(buffer);
        painter.setClipRegion(target);
        painter.drawImage(at, reading);
    }
    store->endPaint();
    for (const QRect &r : visible) {
        const QImage piece = r == rect() ? reading : reading.copy(r);
        if (!x11::putPixels(top, piece, at + r.topLeft()))
            update(r); // the back buffer holds it: Qt's flush shows it
    }
    return true;
}

void ClockDisplay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawAsLabel(painter);
}

} // namespace platform
