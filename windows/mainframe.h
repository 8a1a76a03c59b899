#pragma once

#include "platform/form.h"
#include "platform/imagecontrol.h"

#include <cstdint>

class QAction;
class QMainWindow;
class QMdiArea;

struct MainFrameControls;

// MDIForm1: the frame of the game. Its menus start a game, pick the level and
// the boards' background colour, show About and quit; its banner band starts
// a game too. The board windows live in its client area.
class MainFrame : public platform::FormWith<MainFrameControls>
{
public:
    MainFrame();
    ~MainFrame() override;

    // Menu handlers.
    void n1_Click();
    void q1_Click();
    void l1_Click();
    void l2_Click();
    void l3_Click();
    void dd_Click();
    void b_Click(std::int16_t index);
    void r_Click(std::int16_t index);
    void y_Click(std::int16_t index);
    void g_Click(std::int16_t index);
    void bl_Click(std::int16_t index);
    void a_Click();
    void Picture1_Click();

    // Controls of the loaded window.
    QMainWindow *frame();
    QMdiArea *mdiArea();
    platform::ImageControl *Picture1();
    // A menu item by its name ("n1", "l2", "bl", ...); null for an unknown name.
    QAction *menuItem(const char *name);

protected:
    QWidget *buildWindow(Controls *ui) override;
    void showWindow() override;
    void beforeUnload() override;

private:
    QAction *item(const char *name) const;
    void selectLevel(QAction *item);
    void setBoardColors(std::uint32_t bgr);
};
