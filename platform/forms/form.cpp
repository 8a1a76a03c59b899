#include "platform/forms/form.h"

#include "platform/forms/application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <utility>

namespace platform {

namespace {

// What an InputHold kept, in its order.
struct Kept
{
    QPointer<Form> form;
    const QObject *once;
    std::function<void()> call;
};

std::deque<Kept> &kept()
{
    static std::deque<Kept> calls;
    return calls;
}

int holds = 0;

// Runs what was kept, in order, unless a hold has begun again (a kept call
// can be the click of another miss: it holds, and what comes meanwhile is
// kept behind the rest).
void runKept()
{
    while (holds == 0 && !kept().empty()) {
        Kept next = std::move(kept().front());
        kept().pop_front();
        if (next.form && next.form->isLoaded())
            next.call();
    }
}

} // namespace

InputHold::InputHold()
{
    ++holds;
}

InputHold::~InputHold()
{
    // Posted: the handler that held returns first.
    if (--holds == 0 && !kept().empty())
        QTimer::singleShot(0, QCoreApplication::instance(), runKept);
}

bool InputHold::active()
{
    return holds > 0;
}

bool InputHold::keeping()
{
    return holds > 0 || !kept().empty();
}

void handleEventsExceptInput(float seconds)
{
    QEventLoop wait;
    QTimer::singleShot(std::chrono::milliseconds(std::lround(std::ceil(seconds * 1000.0f))), Qt::PreciseTimer, &wait,
                       &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
}

void Form::runOrKeep(std::function<void()> call, const QObject *once)
{
    if (!InputHold::keeping()) {
        call();
        return;
    }
    if (once) {
        const auto same = [this, once](const Kept &k) { return k.form == this && k.once == once; };
        if (std::any_of(kept().begin(), kept().end(), same))
            return;
    }
    kept().push_back({this, once, std::move(call)});
}

void Form::keepFilteredEvent(QObject *watched, const std::function<bool(QEvent *)> &filter, const QEvent *event)
{
    std::shared_ptr<QEvent> copy(event->clone());
    runOrKeep([this, target = QPointer<QObject>(watched), filter, copy] {
        if (!target || filter(copy.get()))
            return;
        m_handingOn = copy.get();
        QCoreApplication::sendEvent(target, copy.get());
        m_handingOn = nullptr;
    });
}

Form::Form(std::string name) : m_name(std::move(name))
{
}

Form::~Form()
{
    QObject::disconnect(m_rootDestroyed);
    // A parentless window belongs to this Form; a child window to its parent.
    if (m_root && !m_root->parent())
        delete m_root.data();
}

void Form::load()
{
    if (isLoaded())
        return;
    QWidget *root = createWindow();
    m_root = root;
    root->installEventFilter(this);
    // The window can also go with its parent (a board with the main frame).
    m_rootDestroyed = QObject::connect(root, &QObject::destroyed, this, [this] { forget(); });
    Form_Load();
    if (isChildWindow() && isLoaded())
        showWindow();
}

void Form::show()
{
    load();
    if (isLoaded())
        showWindow();
}

void Form::unload()
{
    if (!isLoaded() || m_unloading)
        return;
    m_unloading = true;
    beforeUnload();
    QWidget *root = m_root;
    // The widgets are deleted once the current event is done, since unloading
    // often runs inside one of their own handlers. Until then nothing of
    // theirs may reach the window: its handlers are cut off, its timers
    // stop, and events already posted to them are dropped.
    disconnectHandlers();
    for (QTimer *timer : root->findChildren<QTimer *>())
        timer->stop();
    QCoreApplication::removePostedEvents(root);
    for (QObject *object : root->findChildren<QObject *>())
        QCoreApplication::removePostedEvents(object);
    root->hide();
    root->removeEventFilter(this);
    root->deleteLater();
    forget();
    m_unloading = false;
    Application::windowClosed();
}

QWidget *Form::window() const
{
    if (!isLoaded())
        support::fatalError(m_name + ": the window was used while it is not loaded");
    return m_root;
}

void Form::showWindow()
{
    QList<QWidget *> controls;
    if (mapsBeforeControls() && !m_root->isVisible()) {
        // Qt starts its accessibility bridge, which connects to the session
        // bus, when the first widget is shown; shown after their window, the
        // controls have that happen while the window manager maps the window.
        // The first paint comes with the window's exposure, later.
        for (QWidget *child : m_root->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!child->isWindow() && child->isVisibleTo(m_root)) {
                controls.append(child);
                child->hide();
            }
        }
    }
    m_root->show();
    // Showing can handle events, and one of them may unload the window.
    if (!isLoaded())
        return;
    for (QWidget *control : controls)
        control->show();
    m_root->raise();
    m_root->activateWindow();
}

void Form::filterEvents(QObject *watched, std::initializer_list<QEvent::Type> types,
                        std::function<bool(QEvent *)> filter)
{
    m_filters.push_back({watched, types, std::move(filter)});
    watched->installEventFilter(this);
}

bool Form::eventFilter(QObject *watched, QEvent *event)
{
    if (event == m_handingOn)
        return false;
    // The window system's close command unloads the window like the program's
    // own unload; during a hold, after it.
    if (watched == m_root && event->type() == QEvent::Close) {
        if (InputHold::keeping()) {
            event->ignore(); // the window stays until it unloads
            runOrKeep([this] { unload(); });
        } else {
            unload();
        }
        return true;
    }
    if (watched == m_root && event->type() == QEvent::WindowActivate)
        Form_Activate();
    for (const EventFilter &entry : m_filters) {
        if (entry.watched == watched) {
            if (std::find(entry.types.begin(), entry.types.end(), event->type()) == entry.types.end())
                return false;
            // A copy: the filter may unload the window, which empties the list.
            const std::function<bool(QEvent *)> filter = entry.filter;
            if (InputHold::keeping()) {
                keepFilteredEvent(watched, filter, event);
                return true;
            }
            return filter(event);
        }
    }
    return QObject::eventFilter(watched, event);
}

void Form::disconnectHandlers()
{
    for (const QMetaObject::Connection &connection : m_handlers)
        QObject::disconnect(connection);
    m_handlers.clear();
    for (const EventFilter &entry : m_filters) {
        if (entry.watched)
            entry.watched->removeEventFilter(this);
    }
    m_filters.clear();
}

void Form::forget()
{
    // Nothing kept reaches a window after its unload.
    auto &calls = kept();
    calls.erase(std::remove_if(calls.begin(), calls.end(), [this](const Kept &k) { return k.form == this; }),
                calls.end());
    disconnectHandlers();
    QObject::disconnect(m_rootDestroyed);
    m_root = nullptr;
    releaseControls();
}

} // namespace platform
