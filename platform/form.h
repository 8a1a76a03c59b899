#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace platform {

// One window of the program. The Form object lives for the whole run and
// keeps the window's own variables; its widget exists only while the window is
// loaded. Loading builds the widget from the window's design data; unloading
// destroys the widget and its controls, and a later use loads it anew.
class Form : public QObject
{
public:
    ~Form() override;

    bool isLoaded() const { return !m_root.isNull(); }

    // Creates the window and its controls in their design-time state, unless
    // it is loaded already. A child window of the main frame is shown at once.
    void load();

    // Loads the window if needed and brings it to the front, modeless.
    void show();

    // Destroys the window and its controls; the Form's own variables remain.
    void unload();

    // The window's top-level widget (for a child window: its sub-window),
    // loading the window on first use.
    QWidget *window();

protected:
    Form() = default;

    // Builds the widget tree from the design data and returns its root, which
    // is either a parentless top-level widget (the Form owns it) or a widget
    // that a Qt parent owns.
    virtual QWidget *createWindow() = 0;

    // Runs after the window has been created, before it is first shown.
    virtual void Form_Load() {}

    // Shows the loaded window in front. The default suits top-level windows.
    virtual void showWindow();

    // True for a child window of the main frame, shown as soon as it is loaded.
    virtual bool isChildWindow() const { return false; }

    // Runs first when the window is unloaded, while its controls still exist.
    virtual void beforeUnload() {}

    // The window's widgets are going: forget every pointer to its controls.
    virtual void releaseControls() = 0;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void forget();

    QPointer<QWidget> m_root;
    QMetaObject::Connection m_rootDestroyed;
    bool m_unloading = false;
};

} // namespace platform
