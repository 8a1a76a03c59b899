#include "windows/mainframe.h"

#include "platform/a11y/accessibility.h"
#include "platform/forms/application.h"
#include "platform/forms/controls.h"
#include "platform/forms/dialogwindow.h"
#include "platform/forms/units.h"
#include "windows/boarddesign.h"
#include "windows/boardwindow.h"
#include "windows/pictures.h"

#include <QAction>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <string>

using platform::ImageControl;

namespace {

// The menu tree as designed: items in order, each under its parent.
enum class ItemKind { Title, Submenu, Command, Checkable, Separator };

struct MenuItemDesign
{
    const char *name;
    const char *caption;
    const char *parent; // null: the menu bar
    ItemKind kind;
    bool checked;
    const char *shortcut;
};

const MenuItemDesign menuDesign[] = {
    {"f1", "File", nullptr, ItemKind::Title, false, nullptr},
    {"n1", "New game", "f1", ItemKind::Command, false, "F2"},
    {"jk", "-", "f1", ItemKind::Separator, false, nullptr},
    {"q1", "Quit", "f1", ItemKind::Command, false, "F5"},
    {"o1", "Options", nullptr, ItemKind::Title, false, nullptr},
    {"l", "Levels", "o1", ItemKind::Submenu, false, nullptr},
    {"l1", "Easy", "l", ItemKind::Checkable, true, nullptr},
    {"l2", "Medium", "l", ItemKind::Checkable, false, nullptr},
    {"l3", "Hard", "l", ItemKind::Checkable, false, nullptr},
    {"bn", "-", "o1", ItemKind::Separator, false, nullptr},
    {"c", "Background Color", "o1", ItemKind::Submenu, false, nullptr},
    {"dd", defaultColor.caption, "c", ItemKind::Command, false, nullptr},
    {"b", blueColor.caption, "c", ItemKind::Command, false, nullptr},
    {"r", redColor.caption, "c", ItemKind::Command, false, nullptr},
    {"y", yellowColor.caption, "c", ItemKind::Command, false, nullptr},
    {"g", greenColor.caption, "c", ItemKind::Command, false, nullptr},
    {"bl", blackColor.caption, "c", ItemKind::Command, false, nullptr},
    {"h", "About", nullptr, ItemKind::Title, false, nullptr},
    {"a", "About...", "h", ItemKind::Command, false, nullptr},
};

constexpr int clientWidth = 7650;  // restored client area, twips
constexpr int clientHeight = 5835;
constexpr int bandHeight = 975;    // Picture1, aligned to the top

} // namespace

struct MainFrameControls
{
    QMainWindow *frame = nullptr;
    QMdiArea *mdiArea = nullptr;
    ImageControl *Picture1 = nullptr;
    std::map<std::string, QAction *> items;
    bool shown = false;
};

MainFrame::MainFrame() : FormWith("MDIForm1")
{
    for (game::Level level : game::levels) {
        auto board = std::make_unique<BoardWindow>(level);
        // A board is a child window of the frame: loading one loads the
        // frame first, if it is not loaded.
        board->setParentArea([this] {
            load();
            return mdiArea();
        });
        QObject::connect(board.get(), &BoardWindow::exited, this, [this](bool hadFocus) { boardExited(hadFocus); });
        m_boards.push_back(std::move(board));
    }
}

MainFrame::~MainFrame() = default;

BoardWindow &MainFrame::board(game::Level level) const
{
    for (const auto &board : m_boards) {
        if (board->level() == level)
            return *board;
    }
    support::fatalError("no board window for this level");
}

QWidget *MainFrame::buildWindow(Controls *ui)
{
    auto *frame = new QMainWindow;
    frame->setObjectName(QString::fromStdString(name()));
    frame->setWindowTitle(QStringLiteral("Quillmere"));
    ui->frame = frame;

    std::map<std::string, QMenu *> menus;
    for (const MenuItemDesign &item : menuDesign) {
        const QString caption = QString::fromLatin1(item.caption);
        QMenu *parent =
            item.parent ? support::checkedFind(menus, item.parent, "menu design: no such parent menu") : nullptr;
        switch (item.kind) {
        case ItemKind::Title:
            menus[item.name] = frame->menuBar()->addMenu(caption);
            break;
        case ItemKind::Submenu:
            menus[item.name] = parent->addMenu(caption);
            break;
        case ItemKind::Separator:
            parent->addSeparator();
            break;
        case ItemKind::Command:
        case ItemKind::Checkable: {
            QAction *action = parent->addAction(caption);
            action->setObjectName(QLatin1String(item.name));
            if (item.kind == ItemKind::Checkable) {
                action->setCheckable(true);
                action->setChecked(item.checked);
            }
            if (item.shortcut)
                action->setShortcut(QKeySequence(QLatin1String(item.shortcut)));
            ui->items[item.name] = action;
            break;
        }
        }
    }
    for (const auto &[name, menu] : menus)
        menu->setObjectName(QString::fromStdString(name));

    const auto on = [&](const char *name, auto handler) {
        connectHandler(support::checkedFind(ui->items, name, "menu design: no such item"), &QAction::triggered,
                       handler);
    };
    on("n1", [this] { n1_Click(); });
    on("q1", [this] { q1_Click(); });
    on("l1", [this] { l1_Click(); });
    on("l2", [this] { l2_Click(); });
    on("l3", [this] { l3_Click(); });
    on("dd", [this] { dd_Click(); });
    // Each colour item is the only element of its own item array: index 0..4.
    on("b", [this] { b_Click(0); });
    on("r", [this] { r_Click(1); });
    on("y", [this] { y_Click(2); });
    on("g", [this] { g_Click(3); });
    on("bl", [this] { bl_Click(4); });
    on("a", [this] { a_Click(); });

    auto *client = new QWidget(frame);
    client->setCursor(handPointer());
    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ui->Picture1 = new ImageControl(ImageControl::Sizing::Clip, client);
    ui->Picture1->setObjectName(QStringLiteral("Picture1"));
    ui->Picture1->setFixedHeight(platform::pixelsFromTwips(bandHeight));
    platform::setBackColor(ui->Picture1, platform::windowGrey);
    ui->Picture1->setPicture(picture("banner_main"));
    // The band says what clicking it does.
    ui->Picture1->setAccessibleName(QStringLiteral("Click Here to Play"));
    platform::setAccessibleRole(ui->Picture1, QAccessible::Button);
    connectHandler(ui->Picture1, &ImageControl::clicked, [this] { Picture1_Click(); });
    layout->addWidget(ui->Picture1);

    ui->mdiArea = new QMdiArea(client);
    ui->mdiArea->setBackground(platform::bgrColor(platform::windowGrey));
    ui->mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->mdiArea->setFrameShape(QFrame::NoFrame);
    // When a board goes, the one that was in front before it comes forward.
    ui->mdiArea->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    // Boards are always shown maximised: when the board in front goes, the
    // one that comes forward fills the client area too. The client area is
    // never smaller than the board in front needs; where the screen is, the
    // frame scrolls the area below its banner band.
    QMdiArea *area = ui->mdiArea;
    QObject::connect(area, &QMdiArea::subWindowActivated, area, [area](QMdiSubWindow *sub) {
        if (sub && !sub->isMaximized())
            sub->showMaximized();
        const QMdiSubWindow *front = area->currentSubWindow();
        area->setMinimumSize(front && !front->isHidden() ? front->minimumSize() : QSize(0, 0));
    });
    auto *scroller = new QScrollArea(client);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidget(ui->mdiArea);
    layout->addWidget(scroller, 1);
    frame->setCentralWidget(client);

    // Restored size: the design's client area below the menu bar, centred.
    const QSize restored(platform::pixelsFromTwips(clientWidth),
                         platform::pixelsFromTwips(clientHeight) + frame->menuBar()->sizeHint().height());
    frame->resize(restored);
    platform::centreOnScreen(frame);
    frame->setWindowState(Qt::WindowMaximized);

    return frame;
}

void MainFrame::showWindow()
{
    Controls &c = ui();
    QMainWindow *frame = c.frame;
    if (!c.shown) {
        c.shown = true;
        frame->showMaximized();
    } else {
        frame->setWindowState(frame->windowState() & ~Qt::WindowMinimized);
        frame->show();
    }
    frame->raise();
    frame->activateWindow();
}

void MainFrame::beforeUnload()
{
    // The frame closes its board windows first.
    for (const auto &board : m_boards)
        board->unload();
}

QAction *MainFrame::item(const char *name) const
{
    return support::checkedFind(ui().items, name, "no menu item of this name");
}

void MainFrame::selectLevel(QAction *chosen)
{
    for (game::Level level : game::levels) {
        QAction *levelItem = item(boardDesign(level).levelItem);
        levelItem->setChecked(levelItem == chosen);
    }
}

void MainFrame::l1_Click() { selectLevel(item("l1")); }
void MainFrame::l2_Click() { selectLevel(item("l2")); }
void MainFrame::l3_Click() { selectLevel(item("l3")); }

// New game shows the board of the checked level; an open one only comes to
// the front.
void MainFrame::n1_Click()
{
    for (game::Level level : game::levels) {
        if (item(boardDesign(level).levelItem)->isChecked()) {
            board(level).show();
            return;
        }
    }
}

void MainFrame::Picture1_Click()
{
    n1_Click();
}

void MainFrame::setBoardColors(std::uint32_t bgr)
{
    // Each board is loaded first, as a reference to a window loads it: a board
    // that was not open opens in front, so this order leaves Easy there.
    for (game::Level level : {game::Level::Medium, game::Level::Hard, game::Level::Easy}) {
        board(level).load();
        board(level).setBackColor(bgr);
    }
}

void MainFrame::dd_Click() { setBoardColors(defaultColor.bgr); }
void MainFrame::b_Click(std::int16_t) { setBoardColors(blueColor.bgr); }
void MainFrame::r_Click(std::int16_t) { setBoardColors(redColor.bgr); }
void MainFrame::y_Click(std::int16_t) { setBoardColors(yellowColor.bgr); }
void MainFrame::g_Click(std::int16_t) { setBoardColors(greenColor.bgr); }
void MainFrame::bl_Click(std::int16_t) { setBoardColors(blackColor.bgr); }

void MainFrame::q1_Click()
{
    unload();
    platform::Application::End();
}

void MainFrame::a_Click()
{
    emit aboutRequested();
}

// A board closed by Exit takes the focus with it. Under a screen reader the
// focus goes on to the board that comes forward, or else to the band, which
// Space presses as a click does: to a control with a name, not to the bare
// client area.
void MainFrame::boardExited(bool hadFocus)
{
    if (!hadFocus || !platform::screenReaderActive() || !isLoaded())
        return;
    const QList<QMdiSubWindow *> boards = ui().mdiArea->subWindowList();
    if (std::none_of(boards.begin(), boards.end(), [](QMdiSubWindow *sub) { return sub->isVisible(); }))
        ui().Picture1->setFocus(Qt::OtherFocusReason);
}

QMainWindow *MainFrame::frame() { return ui().frame; }
QMdiArea *MainFrame::mdiArea() { return ui().mdiArea; }
ImageControl *MainFrame::Picture1() { return ui().Picture1; }

QAction *MainFrame::menuItem(const char *name)
{
    const auto &items = ui().items;
    const auto it = items.find(name);
    return it == items.end() ? nullptr : it->second;
}

// The meta-object code here, where the window's control record is complete.
#include "moc_mainframe.cpp"
