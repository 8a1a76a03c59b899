#pragma once

// Behaviour of Qt's AT-SPI bridge that is not public API, relied on here,
// checked with Qt 6.4.2 (Debian 12) under Orca 43: while a screen
// reader listens for keys, the bridge holds back every key event it receives
// (an application event filter), asks the screen reader through the AT-SPI
// registry whether it wants the key, and then posts a copy of the event,
// not spontaneous and with no time stamp, to its receiver. If that changes,
// a11y_orca (the menus opened by keys at the first try under Orca) fails;
// tst_menukeys keeps the handling below with the copies posted as the bridge
// posts them; tests/a11y/orca_menus.py measures the rate over many starts.

#include <QApplication>

namespace platform {

// The application object. A lone Alt opens the menu bar for the keys (Alt,
// then Right to Options): the menu bar watches the real Alt press and release
// itself, ahead of the bridge, and turns its keyboard mode on at the release.
// The bridge's copy of the press, delivered later, makes Qt send the menu bar
// a new shortcut override, and its copy of the release turns the keyboard
// mode off again, unless the screen reader answered before the key came up:
// under Orca 43 the first Alt after a window is shown mostly fails so. The
// copies of Alt (and Meta, which the menu bar treats alike) that follow a
// real one are therefore not delivered; nothing but the menu bar acts on a
// lone modifier, and the keys pressed with one carry it in their modifiers.
class MenuKeysApplication : public QApplication
{
public:
    MenuKeysApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

private:
    // Real Alt presses and releases seen whose copy has not come yet.
    int m_pressesAhead = 0;
    int m_releasesAhead = 0;
};

} // namespace platform
