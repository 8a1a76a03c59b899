#pragma once

#include "support/checks.h"

#include <QAction>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace platform {

// While an InputHold lives (the pause after a missed pair), no window of the
// program acts on what the player gives. The toolkit keeps the player's own
// input (mouse, keys) while the pause's wait handles events; what reaches the
// windows by other ways is kept by the window runtime: a handler's call (a
// button's click, a screen reader's press on a card, a menu command, a clock's
// tick), an event a window filters for, the window manager's close of a
// window. What was kept runs in its order once the last hold is gone and the
// handler that held has returned, before anything that comes later; what was
// kept for a window that unloads first is dropped with it.
class InputHold
{
public:
    InputHold();
    ~InputHold();
    InputHold(const InputHold &) = delete;
    InputHold &operator=(const InputHold &) = delete;

    // Whether a hold lives.
    static bool active();

    // Whether the windows keep what comes: a hold lives, or what an ended
    // hold kept has not all run yet.
    static bool keeping();
};

// The wait of a pause: handles events for at most `seconds` but the player's
// input, which the toolkit delivers afterwards, in order. Painting, exposure
// and a screen reader's questions are answered meanwhile.
void handleEventsExceptInput(float seconds);

// One window of the program. The Form object lives for the whole run and
// keeps the window's own variables; its widget exists only while the window is
// loaded. Loading builds the widget from the window's design data; unloading
// destroys the widget and its controls, and a later load builds it anew.
// Nothing loads a window but load() and show(): using a control or the widget
// of a window that is not loaded is a programming error.
class Form : public QObject
{
public:
    ~Form() override;

    // The window's name in the game's design ("frmMemory", "MDIForm1", ...).
    const std::string &name() const { return m_name; }

    bool isLoaded() const { return !m_root.isNull(); }

    // Creates the window and its controls in their design-time state, unless
    // it is loaded already. A child window of the main frame is shown at once.
    void load();

    // Loads the window if needed and brings it to the front, modeless.
    void show();

    // Destroys the window and its controls; the Form's own variables remain.
    void unload();

    // The loaded window's top-level widget (for a child window: its
    // sub-window).
    QWidget *window() const;

protected:
    explicit Form(std::string name);

    // Builds the widget tree from the design data and returns its root, which
    // is either a parentless top-level widget (the Form owns it) or a widget
    // that a Qt parent owns.
    virtual QWidget *createWindow() = 0;

    // Runs after the window has been created, before it is first shown.
    virtual void Form_Load() {}

    // Runs as the loaded window becomes the active window: its WindowActivate
    // event, which Qt 6.4 sends after its accessibility event of the
    // activation and before the focus moves into the window (a11y_orca fails
    // if that changes). Not input, so an InputHold does not keep it.
    virtual void Form_Activate() {}

    // Shows the loaded window in front. The default suits top-level windows.
    virtual void showWindow();

    // True for a child window of the main frame, shown as soon as it is loaded.
    virtual bool isChildWindow() const { return false; }

    // True for a top-level window whose controls all sit at fixed places (no
    // layout) and tell assistive technology nothing before the window is
    // shown: showWindow() then maps the window before showing its controls,
    // all before its first paint.
    virtual bool mapsBeforeControls() const { return false; }

    // Runs first when the window is unloaded, while its controls still exist.
    virtual void beforeUnload() {}

    // Connects `signal` of one of the window's controls to a handler for as
    // long as the window stays loaded. Unloading cuts every such connection
    // at once: the controls are deleted only after the current event, and
    // whatever is already on its way to them (a mouse release, a posted
    // click, a timer tick) must not reach a handler of a window that is gone.
    //
    // While an InputHold keeps what comes, a call is kept and run after it;
    // a timer's ticks that fell due meanwhile come once, as a late timer's do.
    template<typename Sender, typename Signal, typename Handler>
    QMetaObject::Connection connectHandler(const Sender *sender, Signal signal, Handler handler)
    {
        constexpr bool timer = std::is_base_of_v<QTimer, Sender>;
        const QObject *once = timer ? sender : nullptr;
        m_handlers.push_back(QObject::connect(sender, signal, this, [this, sender, once, handler](auto... args) {
            const auto call = [handler, args...] {
                if constexpr (std::is_invocable_v<const Handler &, decltype(args)...>)
                    handler(args...);
                else
                    handler();
            };
            // A menu item's check mark changes with its command: kept, the
            // item keeps its mark until the command runs.
            if constexpr (std::is_base_of_v<QAction, Sender>) {
                if (InputHold::keeping() && sender->isCheckable()) {
                    auto *item = const_cast<Sender *>(sender);
                    const bool checked = item->isChecked();
                    item->setChecked(!checked);
                    runOrKeep([item, checked, call] {
                        item->setChecked(checked);
                        call();
                    });
                    return;
                }
            }
            runOrKeep(call, once);
        }));
        return m_handlers.back();
    }

    // Lets `filter` see the events of `watched`, one of the window's controls,
    // first, for as long as the window stays loaded; it returns true for an
    // event it has handled. Unloading takes every such filter out at once, as
    // it cuts the handlers: events queued behind the one that unloads (a key
    // after the key that clicked Exit) reach the control but not the window.
    // While an InputHold keeps what comes, an event of one of `types` is kept,
    // with the control's own handling of it when the filter leaves it.
    void filterEvents(QObject *watched, std::initializer_list<QEvent::Type> types,
                      std::function<bool(QEvent *)> filter);

    // The window's widgets are going: forget every pointer to its controls.
    virtual void releaseControls() = 0;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct EventFilter
    {
        QPointer<QObject> watched;
        std::vector<QEvent::Type> types;
        std::function<bool(QEvent *)> filter;
    };

    // Runs `call` now, or keeps it for after the hold (once: the kept call
    // of the same `once` stands for it).
    void runOrKeep(std::function<void()> call, const QObject *once = nullptr);
    void keepFilteredEvent(QObject *watched, const std::function<bool(QEvent *)> &filter, const QEvent *event);

    void disconnectHandlers();
    void forget();

    std::string m_name;
    QPointer<QWidget> m_root;
    QMetaObject::Connection m_rootDestroyed;
    std::vector<QMetaObject::Connection> m_handlers;
    std::vector<EventFilter> m_filters;
    bool m_unloading = false;
    const QEvent *m_handingOn = nullptr; // a kept event given to its control
};

// A Form whose controls are the members of `Controls`, a plain record of
// pointers (Qt parents own the widgets). The record exists exactly while the
// window is loaded: buildWindow() fills a fresh one, and it goes when the
// window is unloaded.
template<typename ControlRecord>
class FormWith : public Form
{
protected:
    using Form::Form;
    using Controls = ControlRecord;

    // The loaded window's controls; a programming error when it is not loaded.
    Controls &ui() const
    {
        if (!m_ui)
            support::fatalError(name() + ": a control was used while the window is not loaded");
        return *m_ui;
    }

    // Builds the window into the fresh record `ui` and returns its root, as
    // createWindow() does.
    virtual QWidget *buildWindow(Controls *ui) = 0;

private:
    QWidget *createWindow() final
    {
        m_ui = std::make_unique<Controls>();
        return buildWindow(m_ui.get());
    }

    void releaseControls() final { m_ui.reset(); }

    std::unique_ptr<Controls> m_ui;
};

} // namespace platform
