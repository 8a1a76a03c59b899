/*
 * Puts off making the title-bar and tool-bar button pictures until they are needed.
 * LookStyle::standardIcon() sorts requests with madeOnUse(): the listed pictures get an
 * OnUseIconEngine that remembers the request, the rest come straight from the proxied style. The
 * engine's drawing and size queries go through icon(), which passes the request to the base style
 * once and keeps the answer.
 */
#include "platform/forms/lookstyle.h"

#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>

#include <optional>

namespace platform {

namespace {

// The pictures of title-bar and tool-bar buttons.
bool madeOnUse(QStyle::StandardPixmap standardIcon)
{
    switch (standardIcon) {
    case QStyle::SP_TitleBarMenuButton:
    case QStyle::SP_TitleBarMinButton:
    case QStyle::SP_TitleBarMaxButton:
    case QStyle::SP_TitleBarCloseButton:
    case QStyle::SP_TitleBarNormalButton:
    case QStyle::SP_TitleBarShadeButton:
    case QStyle::SP_TitleBarUnshadeButton:
    case QStyle::SP_TitleBarContextHelpButton:
    case QStyle::SP_ToolBarHorizontalExtensionButton:
    case QStyle::SP_ToolBarVerticalExtensionButton:
        return true;
    default:
        return false;
    }
}

// An icon that asks the style for the real one the first time it is drawn
// or measured, and from then on is that icon. The widget it was asked for
// may be gone by then; the option's common part (its direction above all)
// is kept.
class OnUseIconEngine : public QIconEngine
{
public:
    OnUseIconEngine(const QStyle *style, QStyle::StandardPixmap which, const QStyleOption *option,
                    const QWidget *widget)
        : m_style(const_cast<QStyle *>(style)), m_which(which), m_widget(const_cast<QWidget *>(widget))
    {
        // Copied, as the caller's option may be gone by the first use; with none given, m_option
        // stays empty and icon() passes null on.
        if (option)
            m_option = *option;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // Even this question makes the picture: only the style's answer tells whether there is one.
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("QuillmereOnUse"); }
    // A clone made after the first use carries the finished icon; one made before asks the style
    // for itself.
    QIconEngine *clone() const override { return new OnUseIconEngine(*this); }

private:
    const QIcon &icon()
    {
        // Empty means not asked yet. A null QIcon counts as an answer and is kept, also when the
        // style has gone.
        if (!m_icon) {
            const QStyleOption *option = m_option ? &*m_option : nullptr;
            m_icon = m_style ? m_style->standardIcon(m_which, option, m_widget) : QIcon();
        }
        return *m_icon;
    }

    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    std::optional<QStyleOption> m_option;
    QPointer<QWidget> m_widget;
    std::optional<QIcon> m_icon;
};

} // namespace

LookStyle::LookStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows")))
{
}

QIcon LookStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    if (!madeOnUse(standardIcon))
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // Given the base style, not this one: through this one, icon() would get another on-use icon,
    // which would ask again without end. The QIcon owns the engine.
    return QIcon(new OnUseIconEngine(baseStyle(), standardIcon, option, widget));
}

} // namespace platform
