#pragma once

#include "game/level.h"
#include "platform/forms/form.h"
#include "platform/forms/imagecontrol.h"

#include <cstdint>
#include <memory>
#include <vector>

class BoardWindow;
class QAction;
class QMainWindow;
class QMdiArea;

struct MainFrameControls;

// The boards' background colours of the Background Color menu, 0x00BBGGRR,
// each with its menu caption.
struct BoardColor
{
    const char *caption;
    std::uint32_t bgr;
};
inline constexpr BoardColor defaultColor{"Default", 0x008000}; // dark green
inline constexpr BoardColor blueColor{"Blue", 0xC00000};
inline constexpr BoardColor redColor{"Red", 0x0000FF};
inline constexpr BoardColor yellowColor{"Yellow", 0x00FFFF};
inline constexpr BoardColor greenColor{"Green", 0x00C000};
inline constexpr BoardColor blackColor{"Black", 0x000000};
// In the menu's order.
inline constexpr BoardColor boardColors[] = {defaultColor, blueColor, redColor, yellowColor, greenColor, blackColor};

// MDIForm1: the frame of the game. Its menus start a game, pick the level and
// the boards' background colour, show About and quit; its banner band starts
// a game too. The board windows live in its client area; the frame owns
// them.
class MainFrame : public platform::FormWith<MainFrameControls>
{
    Q_OBJECT

public:
    MainFrame();
    ~MainFrame() override;

    // The board window that plays `level`.
    BoardWindow &board(game::Level level) const;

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

signals:
    // "About..." was chosen.
    void aboutRequested();

protected:
    QWidget *buildWindow(Controls *ui) override;
    void showWindow() override;
    void beforeUnload() override;

private:
    QAction *item(const char *name) const;
    void selectLevel(QAction *item);
    void setBoardColors(std::uint32_t bgr);
    void boardExited(bool hadFocus);

    std::vector<std::unique_ptr<BoardWindow>> m_boards;
};
