// What this relies on beyond Qt's documented API, with Qt 6.4 only (checked
// with Qt 6.4.2 on Debian 12; a11y_orca and a11y_screenreader fail if it
// changes): Qt 6.4 has no public way to have a screen reader say a text, and
// its own name-change event carries no name. So there speak() and
// announceName() send the AT-SPI name-change event themselves, with the text
// in it, as the bridge sends its events: on the bridge's D-Bus connection,
// which Qt names "a11y", so that the event comes from the program's own name
// on the accessibility bus (a screen reader asks that name about the event's
// source; the session bus is another bus, which Orca does not listen to), and
// for the object path the bridge serves each accessible object at,
// /org/a11y/atspi/accessible/<its unique id>. With Qt 6.8 (checked with
// 6.8.2 on Debian 13) both use Qt's public events only: speak() a
// QAccessibleAnnouncementEvent, announceName() a name change, which carries
// the name there. Whether an assistive technology is active is also taken
// from QAccessible's activation observers, declared in Qt's public header.
//
// A frozen accessibility bus: nothing here waits on it on the UI thread. The
// bridge's connection is looked up once and kept (asking Qt for a connection
// by name takes the lock a connection being made elsewhere holds), and D-Bus
// sends never wait for the bus (docs/accessibility.md: a bus frozen before
// Qt's bridge starts).

#include "platform/a11y/accessibility.h"

#include "platform/a11y/atspinames.h"
#include "platform/a11y/screenreaderwatch.h"
#include "platform/a11y/testaccess.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVariant>

#include <optional>
#include <utility>

namespace platform {

namespace {

// Where setAccessibleRole keeps the role: on the widget itself, so that it
// goes with the widget.
constexpr char roleProperty[] = "quillmereAccessibleRole";

// Where setQuietAccessibleName keeps the name.
constexpr char quietNameProperty[] = "quillmereQuietAccessibleName";

std::optional<QAccessible::Role> givenRole(const QObject *object)
{
    const QVariant role = object->property(roleProperty);
    if (!role.isValid())
        return std::nullopt;
    return static_cast<QAccessible::Role>(role.toInt());
}

} // namespace

RoleAccessible::RoleAccessible(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

QAccessible::Role RoleAccessible::role() const
{
    return givenRole(object()).value_or(QAccessibleWidget::role());
}

QString RoleAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Name && widget()->accessibleName().isEmpty()) {
        const QVariant quiet = widget()->property(quietNameProperty);
        if (quiet.isValid())
            return quiet.toString();
    }
    return QAccessibleWidget::text(type);
}

namespace {

// A progress bar named quietly: a progress bar with its value, as Qt
// presents one.
class ProgressAccessible : public RoleAccessible, public QAccessibleValueInterface
{
public:
    explicit ProgressAccessible(QProgressBar *bar) : RoleAccessible(bar, QAccessible::ProgressBar) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return RoleAccessible::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value && bar()->isTextVisible())
            return bar()->text();
        return RoleAccessible::text(type);
    }

    QVariant currentValue() const override { return bar()->value(); }
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return 0; }
    // Read only, like Qt's own.
    void setCurrentValue(const QVariant &) override {}

private:
    QProgressBar *bar() const { return static_cast<QProgressBar *>(widget()); }
};

// A frame's caption as it reads: without its mnemonic mark.
QString caption(const QGroupBox *frame)
{
    return frame->title().remove(QLatin1Char('&'));
}

// A frame reads as its caption ("Guesses").
class FrameAccessible : public QAccessibleWidget
{
public:
    explicit FrameAccessible(QGroupBox *frame) : QAccessibleWidget(frame, QAccessible::Grouping) {}

    QString text(QAccessible::Text type) const override
    {
        if (type != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(type);
        return caption(static_cast<const QGroupBox *>(widget()));
    }
};

// A label showing a value inside a frame: read with the frame's caption,
// "Guesses 3".
class CaptionedLabelAccessible : public QAccessibleWidget
{
public:
    explicit CaptionedLabelAccessible(QLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text type) const override
    {
        if (type != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(type);
        return captionedValue(widget(), static_cast<const QLabel *>(widget())->text());
    }

    // Without the frame as its label (Qt gives it), so that no screen reader
    // says the caption twice.
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match = QAccessible::AllRelations) const override
    {
        auto relations = QAccessibleWidget::relations(match);
        relations.removeIf([this](const QPair<QAccessibleInterface *, QAccessible::Relation> &relation) {
            return relation.second == QAccessible::Label && relation.first
                   && relation.first->object() == widget()->parentWidget();
        });
        return relations;
    }
};

// What Qt last told of an assistive technology coming or going.
class ActivationWatch : public QAccessible::ActivationObserver
{
public:
    void accessibilityActiveChanged(bool active) override { m_active = active; }
    bool active() const { return m_active; }

private:
    bool m_active = false;
};

ActivationWatch &activationWatch()
{
    static ActivationWatch watch;
    return watch;
}

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // Every class of the object is offered in turn, the most derived first;
    // answer once, for the class itself.
    if (className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (const auto role = givenRole(object))
        return new RoleAccessible(widget, *role);
    if (className == QLatin1String("QProgressBar") && widget->property(quietNameProperty).isValid())
        return new ProgressAccessible(static_cast<QProgressBar *>(widget));
    if (className == QLatin1String("QGroupBox"))
        return new FrameAccessible(static_cast<QGroupBox *>(widget));
    if (className == QLatin1String("QLabel") && qobject_cast<QGroupBox *>(widget->parentWidget()))
        return new CaptionedLabelAccessible(static_cast<QLabel *>(widget));
    return nullptr;
}

} // namespace

void installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        QAccessible::installActivationObserver(&activationWatch());
        watchScreenReader();
        return true;
    }();
    (void)installed;
}

QString captionedValue(const QWidget *value, const QString &text)
{
    const auto *frame = qobject_cast<const QGroupBox *>(value->parentWidget());
    if (!frame)
        return text;
    return caption(frame) + QLatin1Char(' ') + text.trimmed();
}

bool screenReaderActive()
{
    return (QAccessible::isActive() || activationWatch().active()) && screenReaderRunning();
}

void setAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    widget->setProperty(roleProperty, static_cast<int>(role));
    // Qt may have made its own interface for the widget already, as soon as
    // it reported on it; that one goes, and the next query makes ours.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget);
    if (made && !dynamic_cast<RoleAccessible *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void setQuietAccessibleName(QWidget *widget, const QString &name)
{
    widget->setProperty(quietNameProperty, name);
}

namespace {

std::function<void(QObject *, QAccessible::Event)> &changeObserver()
{
    static std::function<void(QObject *, QAccessible::Event)> observer;
    return observer;
}

} // namespace

void announce(QObject *object, QAccessible::Event change)
{
    if (changeObserver())
        changeObserver()(object, change);
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(object, change);
    QAccessible::updateAccessibility(&event);
}

namespace {

std::function<void(QWidget *, const QString &)> &speechObserver()
{
    static std::function<void(QWidget *, const QString &)> observer;
    return observer;
}

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
const QString objectPathPrefix = atspi::accessiblePath + QLatin1Char('/');

// The bridge's own connection to the accessibility bus, looked up once it is
// there (the bridge makes it as a screen reader comes) and then kept.
QDBusConnection *bridgeBus()
{
    static std::optional<QDBusConnection> bus;
    if (!bus && QAccessible::isActive() && QCoreApplication::instance()) {
        QDBusConnection named(QStringLiteral("a11y"));
        if (named.isConnected())
            bus = named;
    }
    return bus ? &*bus : nullptr;
}

// object:property-change:accessible-name of `iface`, with `name` in it, as
// the bridge itself sends its events: the AT-SPI path of the object, the
// change's kind and two numbers, the value, and the application's root.
void sendNameChange(QDBusConnection &bus, QAccessibleInterface *iface, const QString &name)
{
    const QString path = objectPathPrefix + QString::number(QAccessible::uniqueId(iface));
    QDBusMessage message =
        QDBusMessage::createSignal(path, atspi::objectEventInterface, QStringLiteral("PropertyChange"));
    QDBusArgument application;
    application.beginStructure();
    application << bus.baseService() << QDBusObjectPath(objectPathPrefix + QStringLiteral("root"));
    application.endStructure();
    message << QStringLiteral("accessible-name") << 0 << 0 << QVariant::fromValue(QDBusVariant(name))
            << QVariant::fromValue(application);
    bus.send(message);
}
#endif

// The windows a screen reader may take `widget` to be in, innermost first:
// each widget up to the top-level window that reads as a window (a board
// inside the main window reads as one of its own). Orca counts as the active
// window the innermost one around its focus, or after a mouse click the
// top-level window, whichever it saw last.
QList<QWidget *> readerWindows(QWidget *widget)
{
    QList<QWidget *> windows;
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        if (w->isWindow() || (iface && iface->role() == QAccessible::Window))
            windows.append(w);
        if (w->isWindow())
            break;
    }
    return windows;
}

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// Where a window puts its own name back, once per handler that spoke.
constexpr char restorePendingProperty[] = "quillmereNameRestorePending";

// Announces `window`'s own name again once this handler is over (once for
// all the texts it spoke): the screen reader keeps the last text as the
// window's name until told otherwise, and asking for the name back while a
// handler still runs would hold up what it has to say.
void restoreNameLater(QWidget *window)
{
    if (window->property(restorePendingProperty).toBool())
        return;
    window->setProperty(restorePendingProperty, true);
    QTimer::singleShot(0, window, [window] {
        window->setProperty(restorePendingProperty, QVariant());
        announce(window, QAccessible::NameChanged);
    });
}
#endif

} // namespace

void speak(QWidget *context, const QString &text)
{
    speak({context}, text);
}

void speak(std::initializer_list<QWidget *> contexts, const QString &text)
{
    QList<QWidget *> windows;
    for (QWidget *context : contexts)
        for (QWidget *window : readerWindows(context))
            if (!windows.contains(window))
                windows.append(window);
    if (windows.isEmpty() || text.isEmpty())
        return;
    if (speechObserver())
        speechObserver()(windows.first(), text);
    if (!QAccessible::isActive())
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Qt has announcements of its own, which Orca speaks whatever its focus.
    QAccessibleAnnouncementEvent announcement(windows.first(), text);
    announcement.setPoliteness(QAccessible::AnnouncementPoliteness::Assertive);
    QAccessible::updateAccessibility(&announcement);
#else
    QDBusConnection *bus = bridgeBus();
    if (!bus)
        return;
    // Orca speaks the one that is its active window (or its focus) and
    // passes over the rest.
    for (QWidget *window : windows) {
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(window)) {
            sendNameChange(*bus, iface, text);
            restoreNameLater(window);
        }
    }
#endif
}

void announceName(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::isActive() || speechObserver()
                                      ? QAccessible::queryAccessibleInterface(widget)
                                      : nullptr;
    if (!iface)
        return;
    const QString name = iface->text(QAccessible::Name);
    if (speechObserver())
        speechObserver()(widget, name);
    if (!QAccessible::isActive())
        return;
    // A name change, which a screen reader speaks where its focus is; an
    // announcement would be spoken wherever it is (Orca 48 then says the win
    // dialog's name twice as it comes up).
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Qt's own name-change event carries the name.
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
#else
    if (QDBusConnection *bus = bridgeBus())
        sendNameChange(*bus, iface, name);
#endif
}

void setSpeechObserver(std::function<void(QWidget *window, const QString &text)> observer)
{
    speechObserver() = std::move(observer);
}

void setChangeObserver(std::function<void(QObject *object, QAccessible::Event change)> observer)
{
    changeObserver() = std::move(observer);
}

} // namespace platform
