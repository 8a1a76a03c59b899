#pragma once

#include <QObject>

namespace platform {

// Keeps QApplication's active window the window that has the keyboard focus
// after a popup (a menu) closes.
//
// QApplication takes a change of the focused window that arrives while a
// popup is open for a late focus event and ignores it, and it does not look
// again when the popup closes. A window manager may well move the focus
// meanwhile: a screen reader's press on a menu title opens the main window's
// menu while the About dialog is active, then the main window is activated.
// The keys then reach the main window while Qt matches its shortcuts against
// the About dialog: F5, the menus' access keys and Escape do nothing until the
// focus moves again. Once the last popup has closed, this sets the active
// window to the one the focus is in, as Qt does for any other focus change.
class PopupFocusSync : public QObject
{
public:
    // Installed once, on the application object, before the first window.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    void focusWindowChanged();
    void sync();

    bool m_watching = false;
};

} // namespace platform
