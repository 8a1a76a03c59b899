#include "windows/boardwindow.h"

#include "game/pause.h"
#include "game/turns.h"
#include "platform/a11y/accessibility.h"
#include "platform/forms/controls.h"
#include "platform/forms/fonts.h"
#include "platform/forms/units.h"
#include "platform/sound/soundservice.h"
#include "windows/cardcontrol.h"
#include "windows/pictures.h"
#include "windows/mainframe.h"
#include "windows/program.h"
#include "windows/windialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>

using platform::ImageControl;

namespace {

// The pause of a miss: nothing of the program is handled during it, but a
// screen reader's questions are answered, so that it can say what the second
// card shows while the pair is still up.
void pauseAnsweringQueries(float seconds)
{
    game::Pause(seconds, platform::waitAnsweringQueries);
}

const QString exitCaption = QStringLiteral("E&xit");
const QString stopCaption = QStringLiteral("&Stop");
const QString startCaption = QStringLiteral("&Start");

// Shows a new value in the label of a frame (the label announces its change).
template<class Label> void showValue(Label *label, const QString &text)
{
    if (label->text() == text)
        return;
    label->setText(text);
}

// What a screen reader says when a card turns face up: the card and its
// face, and for a match the outcome and the guesses.
QString pickNews(const CardControl &card, const QPixmap &face, const game::PickResult &pick, std::int16_t guesses)
{
    const QString news = card.position() + QStringLiteral(", ") + card.pictureName(face);
    if (pick.kind == game::PickKind::FirstPick)
        return news;
    return QStringLiteral("%1. Match. Guesses %2").arg(news).arg(guesses);
}

// What it says of a missed pair as the second card turns face up, while both
// faces show: the card, its face, the outcome and the guesses. It is said
// through the pause (the program handles nothing then but a screen reader's
// questions).
QString missNews(const CardControl &second, const QPixmap &face, std::int16_t guesses)
{
    return QStringLiteral("%1, %2. No match. Guesses %3").arg(second.position(), second.pictureName(face)).arg(guesses);
}

// The same naming no face, for a screen reader that comes to it only once
// the pause is over and the faces are down again.
QString missNewsWithoutFace(const CardControl &second, std::int16_t guesses)
{
    return QStringLiteral("%1. No match. Guesses %2").arg(second.position()).arg(guesses);
}

// What it says once the pause is over and the pair is down again.
QString turnedBackNews(const CardControl &first, const CardControl &second)
{
    return QStringLiteral("%1 and %2 turned face down").arg(first.position(), second.position());
}

// What it says at Start, with the level's count of cards.
QString newGameNews(std::int16_t cards)
{
    return QStringLiteral("New game, %1 cards face down").arg(cards);
}

const QString stoppedNews = QStringLiteral("Game stopped");

// Gives a button its caption; a screen reader hears it when the button has
// the focus (it hears of a button that takes the focus by itself).
void setCaption(QPushButton *button, const QString &caption)
{
    if (button->text() == caption)
        return;
    const bool focused = button->hasFocus();
    button->setText(caption);
    if (focused)
        platform::announceName(button);
}

// A turn's sound name: the empty names of the record are no sound at all.
const char *soundName(const std::string &name)
{
    return name.empty() ? nullptr : name.c_str();
}

} // namespace

struct BoardControls
{
    QMdiSubWindow *subWindow = nullptr;
    QWidget *surface = nullptr;
    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QGroupBox *Frame3 = nullptr;
    QLabel *lblGuesses = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *cmdNew = nullptr;
    QPushButton *cmdExit = nullptr;
    QTimer *Timer1 = nullptr;
    ImageControl *imgBack = nullptr;
    ImageControl *Image1 = nullptr;
    platform::ControlArray<ImageControl> imgHidden;
    platform::ControlArray<ImageControl> imgChoice;
    // Every picture a card can show, scaled to the card over the board's
    // colour, held while the board shows that colour.
    std::vector<ImageControl::ScaledCopy> cardCopies;
    // The buttons in the design's tab order, and the card the keyboard
    // enters the grid at (the one it last left from).
    std::vector<QPushButton *> buttons;
    std::int16_t gridEntry = 0;
};

BoardWindow::BoardWindow(game::Level level)
    : FormWith(boardDesign(level).formName), m_design(boardDesign(level)), m_state(level), m_pause(pauseAnsweringQueries)
{
}

BoardWindow::~BoardWindow() = default;

QWidget *BoardWindow::buildWindow(Controls *ui)
{
    const BoardDesign &d = m_design;
    if (!m_parentArea)
        support::fatalError(name() + ": loaded before it was given its parent area");

    auto *surface = new QWidget;
    surface->setObjectName(QString::fromStdString(name()));
    surface->setWindowTitle(QLatin1String(d.caption));
    surface->resize(platform::twips(d.clientWidth), platform::twips(d.clientHeight));
    platform::setBackColor(surface, platform::windowGrey);
    surface->setCursor(handPointer());
    surface->setAccessibleName(QLatin1String(d.accessibleName));
    ui->surface = surface;

    const QFont frameFont = platform::designFont(QStringLiteral("MS Sans Serif"), 9.75, true);
    const QFont valueFont = platform::designFont(QStringLiteral("MS Sans Serif"), 18, true);
    const QFont buttonFont = platform::designFont(QStringLiteral("MS Sans Serif"), 9.75, false);
    const std::optional<QColor> captionColor =
        d.blackFrameCaptions ? std::optional<QColor>(Qt::black) : std::nullopt;

    ui->Frame1 = platform::makeFrame(surface, QStringLiteral("Guesses"), d.frame1, frameFont, captionColor);
    ui->lblGuesses = platform::makeLabel(ui->Frame1, QStringLiteral("0"), d.lblGuesses, valueFont);
    ui->Frame2 = platform::makeFrame(surface, QStringLiteral("Time"), d.frame2, frameFont, captionColor);
    // The clock changes every second: painting its own grey (the frame's, so
    // it looks the same) spares repainting the whole frame under it each tick.
    ui->Label7 = platform::makeLabel(ui->Frame2, QStringLiteral("00:00:00"), d.label7, valueFont,
                                     platform::windowGrey);
    ui->Frame3 = platform::makeFrame(surface, QStringLiteral("Level of play"), d.frame3, frameFont, captionColor);
    ui->Label1 = platform::makeLabel(ui->Frame3, QLatin1String(d.levelCaption), d.label1, valueFont);
    ui->cmdNew = platform::makeButton(surface, startCaption, d.cmdNew, buttonFont);
    ui->cmdExit = platform::makeButton(surface, exitCaption, d.cmdExit, buttonFont);
    ui->Frame1->setObjectName(QStringLiteral("Frame1"));
    ui->Frame2->setObjectName(QStringLiteral("Frame2"));
    ui->Frame3->setObjectName(QStringLiteral("Frame3"));
    ui->lblGuesses->setObjectName(QStringLiteral("lblGuesses"));
    ui->Label7->setObjectName(QStringLiteral("Label7"));
    ui->Label1->setObjectName(QStringLiteral("Label1"));
    ui->cmdNew->setObjectName(QStringLiteral("cmdNew"));
    ui->cmdExit->setObjectName(QStringLiteral("cmdExit"));
    connectHandler(ui->cmdNew, &QPushButton::clicked, [this] { cmdNew_Click(); });
    connectHandler(ui->cmdExit, &QPushButton::clicked, [this] { cmdExit_Click(); });

    // Only the buttons take the focus; chain them in the design's order.
    QWidget *previous = nullptr;
    QWidget *first = nullptr;
    for (const char *control : d.tabOrder) {
        auto *button = surface->findChild<QPushButton *>(QLatin1String(control));
        if (!button)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, button);
        else
            first = button;
        previous = button;
        ui->buttons.push_back(button);
    }

    // One tick each second, not one roughly each (a coarse timer may move a
    // tick by 50 ms, and the first after Start by up to half a second).
    ui->Timer1 = new QTimer(surface);
    ui->Timer1->setTimerType(Qt::PreciseTimer);
    ui->Timer1->setInterval(1000);
    connectHandler(ui->Timer1, &QTimer::timeout, [this] { Timer1_Timer(); });

    ui->imgBack = new ImageControl(ImageControl::Sizing::Stretch, surface);
    ui->imgBack->setPicture(picture("cardback"));
    ui->imgBack->hide();
    auto pictures = std::make_shared<CardPictures>();
    pictures->back = ui->imgBack;

    const QString logoName = QStringLiteral("Quillmere logo");
    for (const ChoiceMember &member : d.choices) {
        auto *image = new ImageControl(ImageControl::Sizing::Stretch, surface);
        image->setPicture(picture(member.picture));
        if (!d.logo.isImage1 && member.index == d.logo.index) {
            image->setGeometry(platform::pixels(d.logo.rect));
            image->setAccessibleName(logoName);
        } else {
            image->hide();
        }
        ui->imgChoice.add(member.index, image);
        pictures->faces.emplace_back(image, member.picture);
    }
    if (d.logo.isImage1) {
        ui->Image1 = new ImageControl(ImageControl::Sizing::Stretch, surface);
        ui->Image1->setPicture(picture("smiley"));
        ui->Image1->setGeometry(platform::pixels(d.logo.rect));
        ui->Image1->setAccessibleName(logoName);
    }

    const std::int16_t cards = game::levelInfo(d.level).cards;
    for (std::int16_t c = 0; c < cards; ++c) {
        auto *card = new CardControl(d, m_state, c, pictures, surface);
        card->setGeometry(platform::pixels(cardRect(d, c)));
        card->setOpaque(); // a turn repaints the card alone, not the board beneath
        card->setSettleAfterPaint(); // and goes to the screen without waiting for the X server
        connectHandler(card, &ImageControl::clicked, [this, c] { imgHidden_Click(c); });
        connectHandler(card, &CardControl::leaveGrid, [this, c](bool forward) { leaveGrid(c, forward); });
        ui->imgHidden.add(c, card);
    }
    // Down on one of the buttons takes the keyboard into the grid (under a
    // screen reader, on a dealt board).
    for (QPushButton *button : ui->buttons) {
        filterEvents(button, [this](QEvent *event) {
            const auto *key = static_cast<QKeyEvent *>(event);
            return event->type() == QEvent::KeyPress && key->key() == Qt::Key_Down
                   && key->modifiers() == Qt::NoModifier && enterGrid();
        });
    }

    keepCardCopies(ui);

    ui->subWindow = m_parentArea()->addSubWindow(surface, Qt::FramelessWindowHint);
    ui->subWindow->setSystemMenu(nullptr);
    // Only the buttons take the focus: a click on a card or the board's
    // surface leaves it where it was (the sub-window would take it).
    ui->subWindow->setFocusPolicy(Qt::NoFocus);
    ui->subWindow->setWindowTitle(surface->windowTitle());
    ui->subWindow->setAccessibleName(surface->accessibleName());
    platform::setAccessibleRole(ui->subWindow, QAccessible::Window);
    ui->subWindow->resize(surface->size()); // the size it restores to
    // The least the board needs to show every control; a smaller client area
    // scrolls (the main frame sees to that).
    QRect controlsExtent;
    for (const QWidget *child : surface->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden())
            controlsExtent |= child->geometry();
    }
    ui->subWindow->setMinimumSize(controlsExtent.right() + 1, controlsExtent.bottom() + 1);
    if (first)
        first->setFocus();

    return ui->subWindow;
}

void BoardWindow::showWindow()
{
    QMdiSubWindow *sub = ui().subWindow;
    sub->showMaximized();
    sub->raise();
    sub->mdiArea()->setActiveSubWindow(sub);
}

// Start: deal a new game.
void BoardWindow::cmdNew_Click()
{
    Controls &c = ui();
    c.Timer1->start();
    game::deal(m_state, m_design.level);
    ShowClock();
    showValue(c.lblGuesses, QStringLiteral("0"));
    for (const auto &[index, card] : c.imgHidden.members()) {
        card->setPicture(c.imgBack->picture());
        card->setVisible(true);
    }
    // The caption first: disabling Start moves the focus on to it, and a
    // screen reader reads the button it lands on as it then reads.
    setCaption(c.cmdExit, stopCaption);
    c.cmdNew->setEnabled(false);
    platform::speak(c.cmdExit, newGameNews(game::levelInfo(m_design.level).cards));
}

// Stop while a game runs, otherwise Exit (close the board).
void BoardWindow::cmdExit_Click()
{
    Controls &c = ui();
    if (c.cmdExit->text() != exitCaption) {
        setCaption(c.cmdExit, exitCaption);
        c.cmdNew->setEnabled(true);
        // The clock is left running on purpose: it counts on until Start.
        if (!m_ending)
            platform::speak(c.cmdExit, stoppedNews);
    } else {
        // The focus left in the board goes with it; under a screen reader it
        // goes on to the board that comes forward, or else to the main
        // window's band, which Space presses as a click does: on a control
        // with a name, not on the bare client area.
        const bool hadFocus = c.surface->isAncestorOf(QApplication::focusWidget());
        QPointer<QMdiArea> area = m_parentArea();
        unload();
        if (hadFocus && platform::screenReaderActive() && area) {
            const QList<QMdiSubWindow *> boards = area->subWindowList();
            if (std::none_of(boards.begin(), boards.end(), [](QMdiSubWindow *sub) { return sub->isVisible(); }))
                MDIForm1().Picture1()->setFocus(Qt::OtherFocusReason);
        }
    }
}

void BoardWindow::imgHidden_Click(std::int16_t index)
{
    Controls &c = ui();
    const game::PickResult pick = game::pickCard(m_state, index, !c.cmdNew->isEnabled());
    if (pick.kind == game::PickKind::Ignored)
        return;

    // The face must be on screen before a pause freezes the window.
    auto *card = static_cast<CardControl *>(c.imgHidden(index));
    const QPixmap &face = c.imgChoice(pick.face)->picture();
    card->setPicture(face);
    card->refresh();
    const QString news = pickNews(*card, face, pick, m_state.guessCount);
    if (pick.kind != game::PickKind::Miss && !pick.cleared)
        platform::speak(card, news);
    if (pick.kind == game::PickKind::FirstPick)
        return;

    showValue(c.lblGuesses, QString::number(m_state.guessCount));
    if (pick.kind == game::PickKind::Match) {
        platform::sndPlaySoundA(soundName(m_state.matchSound), platform::SND_MEMORY);
    } else {
        platform::sndPlaySoundA(soundName(m_state.missSound), platform::SND_ASYNC | platform::SND_MEMORY);
        // Said during the pause, while both faces show; if the pause is over
        // first, it names no face.
        {
            const platform::SpokenInPause news(card, missNews(*card, face, m_state.guessCount),
                                               missNewsWithoutFace(*card, m_state.guessCount));
            m_pause(1.0f);
            c.imgHidden(m_state.firstPick)->setPicture(c.imgBack->picture());
            c.imgHidden(m_state.secondPick)->setPicture(c.imgBack->picture());
        }
        const auto *first = static_cast<CardControl *>(c.imgHidden(m_state.firstPick));
        platform::speak(card, turnedBackNews(*first, *card));
    }
    if (pick.cleared)
        endGame(news);
}

// Start takes the focus as the last pair is found. While a screen reader
// runs it takes it once another window than the board's, the win dialog
// coming up, is the active one, which moves it without a word, or once the
// board's window is active again. A screen reader that takes the dialog as
// its window at the key or click that won, before it hears of a move made
// now (Orca 48 does), would go back to the board for it and then read the
// dialog a second time. A board closed before then takes nothing.
void BoardWindow::focusStartAfterTheWin()
{
    QPushButton *start = ui().cmdNew;
    if (!platform::screenReaderActive() || !start->isActiveWindow()) {
        start->setFocus();
        return;
    }
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connectHandler(qApp, &QGuiApplication::focusWindowChanged, [this, once] {
        QObject::disconnect(*once);
        ui().cmdNew->setFocus();
    });
}

void BoardWindow::endGame(const QString &lastPairNews)
{
    Controls &c = ui();
    c.Timer1->stop();
    m_ending = true;
    cmdExit_Click();
    m_ending = false;
    game::resetClock(m_state); // Label7 keeps the final time
    focusStartAfterTheWin();
    // The last pair is told to the win dialog as well: a screen reader may
    // take the dialog as its active window before it hears of the pair. So
    // the dialog is loaded (as showing it would) just before it is told.
    Form1().load();
    platform::speak({c.cmdNew, Form1().dialog()}, lastPairNews);
    Form1().show();
}

bool BoardWindow::enterGrid()
{
    Controls &c = ui();
    CardControl *card = CardControl::sibling(c.surface, c.gridEntry);
    // Only a dealt board's cards, and only under a screen reader.
    if (!CardControl::keyboardPlay() || !card || card->picture().isNull())
        return false;
    card->setFocus(Qt::OtherFocusReason);
    return true;
}

void BoardWindow::leaveGrid(std::int16_t card, bool forward)
{
    Controls &c = ui();
    c.gridEntry = card;
    std::vector<QPushButton *> order = c.buttons;
    if (!forward)
        std::reverse(order.begin(), order.end());
    for (QPushButton *button : order) {
        if (button->isEnabled()) {
            button->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

void BoardWindow::Timer1_Timer()
{
    Controls &c = ui();
    if (!c.Timer1->isActive())
        c.Timer1->start();
    game::tick(m_state);
    ShowClock();
}

void BoardWindow::ShowClock()
{
    showValue(ui().Label7, QString::fromStdString(game::clockText(m_state.elapsed)));
}

void BoardWindow::setBackColor(std::uint32_t bgr)
{
    platform::setBackColor(ui().surface, bgr);
    keepCardCopies(&ui());
}

// Scales the card back and each face a deal can put on a card to the card
// once, over the board's colour, rather than on the click that turns a card.
// The copies over the colour before are let go.
void BoardWindow::keepCardCopies(Controls *c)
{
    const QSize cardSize = pixels(cardRect(m_design, 0)).size();
    const qreal ratio = c->surface->devicePixelRatioF();
    const QColor colour = c->surface->palette().color(QPalette::Window);
    std::vector<ImageControl::ScaledCopy> copies;
    copies.push_back(ImageControl::stretched(c->imgBack->picture(), cardSize, ratio, colour));
    for (std::int16_t face = 0; face < game::levelInfo(m_design.level).pairs; ++face)
        copies.push_back(ImageControl::stretched(c->imgChoice(face)->picture(), cardSize, ratio, colour));
    c->cardCopies = std::move(copies);
}

std::uint32_t BoardWindow::backColor()
{
    return platform::backColor(ui().surface);
}

void BoardWindow::setParentArea(std::function<QMdiArea *()> parentArea)
{
    m_parentArea = std::move(parentArea);
}

void BoardWindow::setPauseRoutine(std::function<void(float)> pause)
{
    m_pause = pause ? std::move(pause) : std::function<void(float)>(pauseAnsweringQueries);
}

QWidget *BoardWindow::surface() { return ui().surface; }
QGroupBox *BoardWindow::Frame1() { return ui().Frame1; }
QGroupBox *BoardWindow::Frame2() { return ui().Frame2; }
QGroupBox *BoardWindow::Frame3() { return ui().Frame3; }
QLabel *BoardWindow::lblGuesses() { return ui().lblGuesses; }
QLabel *BoardWindow::Label7() { return ui().Label7; }
QLabel *BoardWindow::Label1() { return ui().Label1; }
QPushButton *BoardWindow::cmdNew() { return ui().cmdNew; }
QPushButton *BoardWindow::cmdExit() { return ui().cmdExit; }
QTimer *BoardWindow::Timer1() { return ui().Timer1; }
ImageControl *BoardWindow::imgBack() { return ui().imgBack; }
ImageControl *BoardWindow::imgHidden(std::int16_t index) { return ui().imgHidden(index); }
ImageControl *BoardWindow::imgChoice(std::int16_t index) { return ui().imgChoice(index); }
ImageControl *BoardWindow::Image1() { return ui().Image1; }
