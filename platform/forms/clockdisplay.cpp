#include "platform/forms/clockdisplay.h"

#include "platform/x11/x11.h"
#include "platform/a11y/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBackingStore>
#include <QCache>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// The characters of a reading, by index: the ten digits, then the colon.
constexpr int colon = 10;

int textDrawn = 0;

// The places' pictures of every clock, least recently used dropped first.
// Not Qt's shared QPixmapCache: every picture put there starts its
// half-minute flush timer again, a wake-up of its own once a minute.
class KeptPictures : public QObject
{
public:
    // Room for the pictures of several minutes of three clocks, in KiB.
    static constexpr int roomKiB = 2048;

    // Owned by the application, and made again for a new one.
    static KeptPictures &instance()
    {
        static QPointer<KeptPictures> kept;
        if (!kept)
            kept = new KeptPictures(qApp);
        return *kept;
    }

    bool find(const QString &key, QPixmap *picture) const
    {
        const QPixmap *kept = m_pictures.object(key);
        if (kept)
            *picture = *kept;
        return kept != nullptr;
    }

    void insert(const QString &key, const QPixmap &picture)
    {
        const qint64 bytes = qint64(picture.width()) * picture.height() * picture.depth() / 8;
        m_pictures.insert(key, new QPixmap(picture), static_cast<int>(std::max<qint64>(1, bytes / 1024)));
    }

private:
    using QObject::QObject;

    QCache<QString, QPixmap> m_pictures{roomKiB};
};

int characterIndex(QChar c)
{
    return c == QLatin1Char(':') ? colon : c.unicode() - '0';
}

using Advances = ClockDisplay::Advances;

const Advances &advancesOf(const QFont &font)
{
    // Worked out once per font through Qt's own text layout, so that the
    // places match where the label puts its characters.
    static QHash<QString, Advances> known;
    const QString key = font.key();
    auto it = known.find(key);
    if (it != known.end())
        return *it;
    const QFontMetricsF metrics(font);
    const QString characters = QStringLiteral("0123456789:");
    Advances advances{};
    for (int a = 0; a <= colon; ++a) {
        for (int b = 0; b <= colon; ++b) {
            const QString pair = QString(characters[a]) + characters[b];
            advances[a][b] = metrics.horizontalAdvance(pair) - metrics.horizontalAdvance(characters[b]);
        }
    }
    return *known.insert(key, advances);
}

// Read as a label is: static text, named by what it shows, with the caption
// of the frame it stands in ("Time 00:01:23").
class ClockAccessible : public QAccessibleWidget
{
public:
    explicit ClockAccessible(ClockDisplay *clock) : QAccessibleWidget(clock, QAccessible::StaticText) {}

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty())
            return captionedValue(widget(), static_cast<const ClockDisplay *>(widget())->text());
        return QAccessibleWidget::text(type);
    }

    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match = QAccessible::AllRelations) const override
    {
        return withoutFrameLabel(widget(), QAccessibleWidget::relations(match));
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

int ClockDisplay::textDrawings()
{
    return textDrawn;
}

void ClockDisplay::installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(clockFactory);
        return true;
    }();
    (void)installed;
}

bool ClockDisplay::isReading(const QString &text)
{
    if (text.size() != places)
        return false;
    for (int i = 0; i < places; ++i) {
        const bool colonPlace = i == 2 || i == 5;
        if (colonPlace ? text[i] != QLatin1Char(':') : text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    }
    return true;
}

void ClockDisplay::setText(const QString &text)
{
    if (text == m_text)
        return;
    const QString old = m_text;
    m_text = text;
    m_putAtOnce = QRegion();
    if (accessibleName().isEmpty()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    // Hidden, or covered by other widgets (the boards behind the one in
    // front): nothing to show now, and Qt repaints it when it is uncovered.
    if (visibleRegion().isEmpty())
        return;
    Layout before, after;
    if (!layOut(old, before) || !layOut(text, after)) {
        update();
        return;
    }
    // A changed character's edge may reach a pixel into its neighbours.
    QRegion changed;
    for (int i = 0; i < places; ++i) {
        if (text[i] != old[i] || before[i].rect != after[i].rect)
            changed += before[i].rect.united(after[i].rect).adjusted(-1, 0, 1, 0);
    }
    changed &= rect();
    if (!putOnScreen(changed, after))
        update(changed);
}

void ClockDisplay::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    m_look.clear();
    update();
}

void ClockDisplay::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
    case QEvent::StyleChange:
        m_look.clear();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void ClockDisplay::resizeEvent(QResizeEvent *event)
{
    m_look.clear();
    QWidget::resizeEvent(event);
}

bool ClockDisplay::layOut(const QString &text, Layout &layout)
{
    if (!isReading(text) || !(m_alignment & Qt::AlignLeft) || !isVisible())
        return false;
    // Everything the drawing depends on besides the characters; worked out
    // again after anything that changes it.
    if (m_look.isEmpty() || m_lookRatio != devicePixelRatioF()) {
        m_lookRatio = devicePixelRatioF();
        m_look = QStringLiteral("clock/%1/%2/%3/%4x%5@%6/%7%8/")
                     .arg(font().key())
                     .arg(palette().color(backgroundRole()).rgba())
                     .arg(palette().color(foregroundRole()).rgba())
                     .arg(width())
                     .arg(height())
                     .arg(m_lookRatio)
                     .arg(static_cast<int>(m_alignment))
                     .arg(isEnabled() ? 'e' : 'd');
        m_advances = advancesOf(font());
    }
    const Advances &advances = m_advances;
    double x = contentsRect().left();
    for (int i = 0; i < places; ++i) {
        const int c = characterIndex(text[i]);
        const double next = i + 1 < places ? x + advances[c][characterIndex(text[i + 1])] : 0;
        const int left = i == 0 ? 0 : static_cast<int>(std::floor(x));
        const int right = i + 1 < places ? static_cast<int>(std::floor(next)) : width();
        layout[i].rect = QRect(left, 0, right - left, height());
        // A character's edge may reach a pixel into its neighbours' places,
        // so they are part of what a place shows.
        const QString around = text.mid(std::max(i - 1, 0), i == 0 ? 2 : 3);
        layout[i].key = m_look + QString::number(i) + QLatin1Char('/') + around + QLatin1Char('/')
                        + QString::number(std::lround(x * 64)) + QLatin1Char('/') + QString::number(right - left);
        x = next;
    }
    return true;
}

void ClockDisplay::drawAsLabel(QPainter &painter, const QString &text) const
{
    // As QLabel paints plain text without a frame, margin or indent.
    const int flags = static_cast<int>(QStyle::visualAlignment(Qt::LeftToRight, m_alignment))
                      | Qt::TextForceLeftToRight;
    style()->drawItemText(&painter, contentsRect(), flags, palette(), isEnabled(), text, foregroundRole());
}

void ClockDisplay::keepPlaces(const QString &text, bool wholeMinute)
{
    const qreal ratio = devicePixelRatioF();
    QImage whole(size() * ratio, QImage::Format_RGB32);
    whole.setDevicePixelRatio(ratio);
    QPainter painter(&whole);
    painter.setFont(font()); // a painter on a widget starts with its font
    // The text itself, then the sixty readings of its minute.
    QString reading = text;
    for (int second = -1; second < (wholeMinute ? 60 : 0); ++second) {
        if (second >= 0) {
            reading[6] = QLatin1Char(static_cast<char>('0' + second / 10));
            reading[7] = QLatin1Char(static_cast<char>('0' + second % 10));
        }
        Layout layout;
        if (!layOut(reading, layout))
            return;
        std::array<bool, places> missing{};
        bool any = false;
        QPixmap kept;
        for (int i = 0; i < places; ++i) {
            missing[i] = !KeptPictures::instance().find(layout[i].key, &kept);
            any = any || missing[i];
        }
        if (!any)
            continue;
        painter.fillRect(rect(), palette().brush(backgroundRole()));
        drawAsLabel(painter, reading);
        ++textDrawn;
        for (int i = 0; i < places; ++i) {
            if (!missing[i])
                continue;
            const QRect &place = layout[i].rect;
            const QRect device(place.topLeft() * ratio, place.size() * ratio);
            QPixmap part = QPixmap::fromImage(whole.copy(device));
            part.setDevicePixelRatio(ratio);
            KeptPictures::instance().insert(layout[i].key, part);
        }
    }
}

bool ClockDisplay::drawPlaces(QPainter &painter, const QRect &area, const Layout &layout)
{
    for (const Place &place : layout) {
        if (!area.intersects(place.rect))
            continue;
        QPixmap part;
        if (!KeptPictures::instance().find(place.key, &part)) {
            keepPlaces(m_text, false);
            // The rest of the minute once the events at hand are handled,
            // so that this paint does not wait for it.
            if (!m_minuteQueued) {
                m_minuteQueued = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_minuteQueued = false;
                        keepPlaces(m_text, true);
                    },
                    Qt::QueuedConnection);
            }
            if (!KeptPictures::instance().find(place.key, &part)) // no room for it
                return false;
        }
        painter.drawPixmap(place.rect.topLeft(), part);
    }
    return true;
}

bool ClockDisplay::putOnScreen(const QRegion &area, const Layout &layout)
{
    QWidget *top = window();
    const QWindow *handle = top->windowHandle();
    QBackingStore *store = top->backingStore();
    // At one device pixel per pixel the back buffer, the window and the
    // kept pictures share their coordinates.
    if (area.isEmpty() || !updatesEnabled() || !handle || !handle->isExposed() || !store
        || store->size() != top->size() || devicePixelRatioF() != 1.0 || !x11::canPutPixels(top))
        return false;
    // Only what is not covered by another widget: Qt repaints the rest when
    // it is uncovered.
    const QRegion visible = area & visibleRegion();
    if (visible.isEmpty())
        return false;
    const QRect bounds = visible.boundingRect();
    QImage part(bounds.size(), QImage::Format_RGB32);
    {
        QPainter painter(&part);
        painter.translate(-bounds.topLeft());
        if (!drawPlaces(painter, bounds, layout))
            return false;
    }
    QPaintDevice *buffer = store->paintDevice();
    if (!buffer || buffer->paintingActive())
        return false;
    // Into the back buffer first, as a repaint would: Qt's own later flushes
    // of these pixels show the same. Beginning the paint also waits, as Qt
    // does, for the server to have read any shared-memory flush of them.
    const QPoint at = mapTo(top, QPoint(0, 0));
    const QRegion target = visible.translated(at);
    store->beginPaint(target);
    {
        QPainter painter(buffer);
        painter.setClipRegion(target);
        painter.drawImage(at + bounds.topLeft(), part);
    }
    store->endPaint();
    for (const QRect &r : visible) {
        const QImage piece = r == bounds ? part : part.copy(r.translated(-bounds.topLeft()));
        if (x11::putPixels(top, piece, at + r.topLeft()))
            m_putAtOnce += r;
        else
            update(r); // the back buffer holds it: Qt's flush shows it
    }
    return true;
}

void ClockDisplay::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    Layout layout;
    if (!layOut(m_text, layout)) {
        drawAsLabel(painter, m_text);
    } else if (!drawPlaces(painter, event->rect(), layout)) {
        painter.fillRect(event->rect(), palette().brush(backgroundRole()));
        drawAsLabel(painter, m_text);
    }
}

} // namespace platform
