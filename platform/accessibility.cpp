#include "platform/accessibility.h"

#include "platform/clockdisplay.h"
#include "platform/imagecontrol.h"

#include <QAccessibleWidget>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace platform {

namespace {

// Where setAccessibleRole keeps the role: on the widget itself, so that it
// goes with the widget.
constexpr char roleProperty[] = "quillmereAccessibleRole";

std::optional<QAccessible::Role> givenRole(const QObject *object)
{
    const QVariant role = object->property(roleProperty);
    if (!role.isValid())
        return std::nullopt;
    return static_cast<QAccessible::Role>(role.toInt());
}

// Any widget that was given a role.
class RoleAccessible : public QAccessibleWidget
{
public:
    RoleAccessible(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
};

// An image control: a picture, unless it was given another role.
class ImageAccessible : public QAccessibleWidget
{
public:
    explicit ImageAccessible(ImageControl *image) : QAccessibleWidget(image, QAccessible::Graphic) {}

    QAccessible::Role role() const override
    {
        return givenRole(object()).value_or(QAccessible::Graphic);
    }
};

// A frame reads as its caption and the value its labels show: "Guesses: 3".
class FrameAccessible : public QAccessibleWidget
{
public:
    explicit FrameAccessible(QGroupBox *frame) : QAccessibleWidget(frame, QAccessible::Grouping) {}

    QString text(QAccessible::Text type) const override
    {
        if (type != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(type);
        const auto *frame = static_cast<const QGroupBox *>(widget());
        QString title = frame->title();
        title.remove(QLatin1Char('&'));
        QStringList values;
        // The labels inside, whatever kind of label they are.
        for (QWidget *child : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            QAccessibleInterface *label = QAccessible::queryAccessibleInterface(child);
            if (!label || label->role() != QAccessible::StaticText)
                continue;
            const QString value = label->text(QAccessible::Name).trimmed();
            if (!value.isEmpty())
                values.append(value);
        }
        if (values.isEmpty())
            return title;
        return title + QStringLiteral(": ") + values.join(QLatin1Char(' '));
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // Every class of the object is offered in turn, the most derived first;
    // answer once, for the class this layer knows about.
    if (className == QLatin1String(ImageControl::staticMetaObject.className()))
        return new ImageAccessible(static_cast<ImageControl *>(widget));
    if (className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (const auto role = givenRole(object))
        return new RoleAccessible(widget, *role);
    if (className == QLatin1String("QGroupBox"))
        return new FrameAccessible(static_cast<QGroupBox *>(widget));
    return nullptr;
}

} // namespace

void installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        ClockDisplay::installAccessibility();
        return true;
    }();
    (void)installed;
}

void setAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    widget->setProperty(roleProperty, static_cast<int>(role));
    // Qt may have made its own interface for the widget already, as soon as
    // it reported on it; that one goes, and the next query makes ours.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget);
    if (made && !dynamic_cast<RoleAccessible *>(made) && !dynamic_cast<ImageAccessible *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void announce(QObject *object, QAccessible::Event change)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(object, change);
    QAccessible::updateAccessibility(&event);
}

} // namespace platform
