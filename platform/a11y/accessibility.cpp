#include "platform/a11y/accessibility.h"

#include "platform/a11y/announcer.h"
#include "platform/a11y/atspinames.h"
#include "platform/a11y/querygate.h"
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

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <typeinfo>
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

// A frame reads as its caption ("Guesses") and is the label of the values
// inside it, so a screen reader reads each value with its caption:
// "Guesses 3". (Qt already names the frame as the label of each of them.)
class FrameAccessible : public QAccessibleWidget
{
public:
    explicit FrameAccessible(QGroupBox *frame) : QAccessibleWidget(frame, QAccessible::Grouping) {}

    QString text(QAccessible::Text type) const override
    {
        if (type != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(type);
        QString title = static_cast<const QGroupBox *>(widget())->title();
        return title.remove(QLatin1Char('&'));
    }

    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match = QAccessible::AllRelations) const override
    {
        auto found = QAccessibleWidget::relations(match);
        if (!(match & QAccessible::Labelled))
            return found;
        // The labels inside, whatever kind of label they are.
        for (QWidget *child : widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            QAccessibleInterface *value = QAccessible::queryAccessibleInterface(child);
            if (value && value->role() == QAccessible::StaticText)
                found.append({value, QAccessible::Labelled});
        }
        return found;
    }
};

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
    return nullptr;
}

} // namespace

void installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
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
    if (made && !dynamic_cast<RoleAccessible *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void setQuietAccessibleName(QWidget *widget, const QString &name)
{
    widget->setProperty(quietNameProperty, name);
}

void announce(QObject *object, QAccessible::Event change)
{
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

const QString objectPathPrefix = atspi::accessiblePath + QLatin1Char('/');

// Where a window puts its own name back, once per handler that spoke.
constexpr char restorePendingProperty[] = "quillmereNameRestorePending";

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

std::unique_ptr<Announcer> &announcerSlot()
{
    static std::unique_ptr<Announcer> announcer;
    return announcer;
}

// The announcer, started the first time a screen reader listens: it connects
// in the background, long before the first pause needs it. It stops with the
// application.
Announcer *announcer()
{
    std::unique_ptr<Announcer> &slot = announcerSlot();
    if (!slot && QAccessible::isActive() && QCoreApplication::instance()) {
        slot = std::make_unique<Announcer>();
        qAddPostRoutine([] { announcerSlot().reset(); });
    }
    return slot.get();
}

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
    announcer();
    QueryGate::instance(); // in place before the first pause needs it
    QDBusConnection bus(QueryGate::bridgeConnection);
    if (!bus.isConnected())
        return;
    // Orca speaks the one that is its active window (or its focus) and
    // passes over the rest.
    for (QWidget *window : windows) {
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(window)) {
            sendNameChange(bus, iface, text);
            restoreNameLater(window);
        }
    }
}

void waitAnsweringQueries(float seconds)
{
    if (QueryGate *gate = QueryGate::instance())
        gate->answerFor(seconds);
    else
        std::this_thread::sleep_for(std::chrono::duration<float>(seconds));
}

namespace {

// A change held back: enough to tell it again.
struct HeldChange
{
    QAccessible::Id object;
    QAccessible::Event type;
    std::optional<QAccessible::State> states; // of a state change
    std::optional<QVariant> value;            // of a value change
};

struct Holding
{
    int holds = 0;
    QAccessible::UpdateHandler previous = nullptr;
    QList<HeldChange> changes;
};

Holding &holding()
{
    static Holding state;
    return state;
}

void holdChange(QAccessibleEvent *event);
void tellHeldChanges();

// Tells a change at once, past the hold.
void passOn(QAccessibleEvent *event)
{
    Holding &h = holding();
    if (h.previous) {
        h.previous(event);
        return;
    }
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(holdChange);
}

// Keeps a change to tell later. Changes whose kind carries more than this
// layer can copy (text edits, table changes) are told at once.
void holdChange(QAccessibleEvent *event)
{
    QAccessibleInterface *iface = event->accessibleInterface();
    if (!iface)
        return;
    HeldChange change{QAccessible::uniqueId(iface), event->type(), std::nullopt, std::nullopt};
    if (auto *state = dynamic_cast<QAccessibleStateChangeEvent *>(event))
        change.states = state->changedStates();
    else if (auto *value = dynamic_cast<QAccessibleValueChangeEvent *>(event))
        change.value = value->value();
    else if (typeid(*event) != typeid(QAccessibleEvent))
        return passOn(event);
    holding().changes.append(change);
}

} // namespace

AccessibilityHold::AccessibilityHold()
{
    Holding &h = holding();
    if (h.holds++ == 0)
        h.previous = QAccessible::installUpdateHandler(holdChange);
}

void AccessibilityHold::speak(QWidget *context, const QString &text, const QString &afterwards)
{
    const QList<QWidget *> windows = readerWindows(context);
    if (windows.isEmpty() || text.isEmpty())
        return;
    if (speechObserver())
        speechObserver()(windows.first(), text);
    Announcer *notes = announcer();
    m_said.append({context, afterwards, notes ? notes->say(text, afterwards) : 0});
}

AccessibilityHold::~AccessibilityHold()
{
    for (const Said &said : std::as_const(m_said))
        if (said.note)
            announcer()->expire(said.note);
    Holding &h = holding();
    if (--h.holds == 0) {
        QAccessible::installUpdateHandler(h.previous);
        tellHeldChanges();
    }
    // What could not be shown at once is said now, as the window's own news.
    const auto observer = std::exchange(speechObserver(), {});
    for (const Said &said : std::as_const(m_said))
        if (!said.note && QAccessible::isActive())
            platform::speak(said.context, said.afterwards);
    speechObserver() = observer;
}

namespace {

void tellHeldChanges()
{
    const QList<HeldChange> changes = std::exchange(holding().changes, {});
    for (const HeldChange &change : changes) {
        QAccessibleInterface *iface = QAccessible::accessibleInterface(change.object);
        if (!iface || !iface->isValid())
            continue;
        if (change.states) {
            QAccessibleStateChangeEvent event(iface, *change.states);
            QAccessible::updateAccessibility(&event);
        } else if (change.value) {
            QAccessibleValueChangeEvent event(iface, *change.value);
            QAccessible::updateAccessibility(&event);
        } else {
            QAccessibleEvent event(iface, change.type);
            QAccessible::updateAccessibility(&event);
        }
    }
}

} // namespace

void setSpeechObserver(std::function<void(QWidget *window, const QString &text)> observer)
{
    speechObserver() = std::move(observer);
}

} // namespace platform
