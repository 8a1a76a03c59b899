#include "windows/boardwindow.h"

#include "game/pause.h"
#include "game/turns.h"
#include "platform/a11y/accessibility.h"
#include "platform/forms/controls.h"
#include "platform/forms/fonts.h"
#include "platform/forms/units.h"
#include "platform/sound/soundservice.h"
#include "windows/boardnarrator.h"
#include "windows/cardcontrol.h"
#include "windows/pictures.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <optional>
#include <string>

using platform::ImageControl;

namespace {

const QString exitCaption = QStringLiteral("E&xit");
const QString stopCaption = QStringLiteral("&Stop");
const QString startCaption = QStringLiteral("&Start");

// Shows a new value in the label of a frame (the label announces its change).
void showValue(QLabel *label, const QString &text)
{
    if (label->text() == text)
        return;
    label->setText(text);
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
    // The buttons in the design's tab order.
    std::vector<QPushButton *> buttons;
};

BoardWindow::BoardWindow(game::Level level)
    : FormWith(boardDesign(level).formName), m_design(boardDesign(level)), m_state(level),
      m_narrator(std::make_unique<BoardNarrator>(*this))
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
    surface->resize(platform::pixelsFromTwips(d.clientWidth), platform::pixelsFromTwips(d.clientHeight));
    platform::setBackColor(surface, platform::windowGrey);
    surface->setCursor(handPointer());
    surface->setAccessibleName(QLatin1String(d.accessibleName));
    ui->surface = surface;

    const QFont frameFont = platform::designFont(QStringLiteral("MS Sans Serif"), 9.75, true);
    const QFont valueFont = platform::designFont(QStringLiteral("MS Sans Serif"), 18, true);
    const QFont buttonFont = platform::designFont(QStringLiteral("MS Sans Serif"), 9.75, false);
    const std::optional<QColor> captionColor =
        d.blackFrameCaptions ? std::optional<QColor>(Qt::black) : std::nullopt;

    ui->Frame1 = platform::makeFrame(surface, "Frame1", QStringLiteral("Guesses"), d.frame1, frameFont, captionColor);
    ui->lblGuesses = platform::makeLabel(ui->Frame1, "lblGuesses", QStringLiteral("0"), d.lblGuesses, valueFont);
    ui->Frame2 = platform::makeFrame(surface, "Frame2", QStringLiteral("Time"), d.frame2, frameFont, captionColor);
    // The clock changes every second: painting its own grey (the frame's, so
    // it looks the same) spares repainting the whole frame under it each tick.
    ui->Label7 = platform::makeLabel(ui->Frame2, "Label7", QStringLiteral("00:00:00"), d.label7, valueFont,
                                     platform::windowGrey);
    ui->Frame3 =
        platform::makeFrame(surface, "Frame3", QStringLiteral("Level of play"), d.frame3, frameFont, captionColor);
    ui->Label1 = platform::makeLabel(ui->Frame3, "Label1", QLatin1String(d.levelCaption), d.label1, valueFont);
    ui->cmdNew = platform::makeButton(surface, "cmdNew", startCaption, d.cmdNew, buttonFont);
    ui->cmdExit = platform::makeButton(surface, "cmdExit", exitCaption, d.cmdExit, buttonFont);
    connectHandler(ui->cmdNew, &QPushButton::clicked, [this] { cmdNew_Click(); });
    connectHandler(ui->cmdExit, &QPushButton::clicked, [this] { cmdExit_Click(); });

    // Only the buttons take the focus; chain them in the design's order.
    for (const char *control : d.tabOrder) {
        auto *button = surface->findChild<QPushButton *>(QLatin1String(control));
        if (!button)
            continue;
        if (!ui->buttons.empty())
            QWidget::setTabOrder(ui->buttons.back(), button);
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
        connectHandler(card, &CardControl::leaveGrid, [this, c](bool forward) { m_narrator->leaveGrid(c, forward); });
        ui->imgHidden.add(c, card);
    }
    // Down on one of the buttons takes the keyboard into the grid (under a
    // screen reader, on a dealt board). During a pause its keys wait, the
    // release with the press (Space's click comes with its release).
    for (QPushButton *button : ui->buttons) {
        filterEvents(button, {QEvent::KeyPress, QEvent::KeyRelease}, [this](QEvent *event) {
            const auto *key = static_cast<QKeyEvent *>(event);
            return event->type() == QEvent::KeyPress && key->key() == Qt::Key_Down
                   && key->modifiers() == Qt::NoModifier && m_narrator->enterGrid();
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
    if (!ui->buttons.empty())
        ui->buttons.front()->setFocus();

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
    setExitCaption(stopCaption);
    c.cmdNew->setEnabled(false);
    emit dealt();
}

// Stop while a game runs, otherwise Exit (close the board).
void BoardWindow::cmdExit_Click()
{
    Controls &c = ui();
    if (c.cmdExit->text() != exitCaption) {
        setExitCaption(exitCaption);
        c.cmdNew->setEnabled(true);
        // The clock is left running on purpose: it counts on until Start.
        emit stopped();
    } else {
        // The focus left in the board goes with it; the main frame sees to
        // where it goes next.
        const bool hadFocus = c.surface->isAncestorOf(QApplication::focusWidget());
        unload();
        emit exited(hadFocus);
    }
}

void BoardWindow::imgHidden_Click(std::int16_t index)
{
    Controls &c = ui();
    const game::PickResult pick = game::pickCard(m_state, index, !c.cmdNew->isEnabled());
    if (pick.kind == game::PickKind::Ignored)
        return;

    // The face is on screen at once, before a pause.
    ImageControl *card = c.imgHidden(index);
    card->setPicture(c.imgChoice(pick.face)->picture());
    card->refresh();
    emit cardTurnedUp(index, pick);
    if (pick.kind == game::PickKind::FirstPick)
        return;

    showValue(c.lblGuesses, QString::number(m_state.guessCount));
    if (pick.kind == game::PickKind::Match) {
        platform::sndPlaySoundA(soundName(m_state.matchSound), platform::SND_MEMORY);
    } else {
        platform::sndPlaySoundA(soundName(m_state.missSound), platform::SND_ASYNC | platform::SND_MEMORY);
        // Both faces stay up for the pause; nothing the player gives is acted
        // on meanwhile.
        {
            const platform::InputHold hold;
            game::Pause(1.0f, platform::handleEventsExceptInput);
        }
        c.imgHidden(m_state.firstPick)->setPicture(c.imgBack->picture());
        c.imgHidden(m_state.secondPick)->setPicture(c.imgBack->picture());
        emit pairTurnedBack(m_state.firstPick, m_state.secondPick);
    }
    if (pick.cleared)
        endGame();
}

void BoardWindow::endGame()
{
    Controls &c = ui();
    c.Timer1->stop();
    cmdExit_Click();
    game::resetClock(m_state); // Label7 keeps the final time
    m_narrator->focusStartAfterTheWin();
    emit won();
}

// Gives Exit its caption (Start makes it Stop, Stop makes it Exit).
void BoardWindow::setExitCaption(const QString &caption)
{
    if (ui().cmdExit->text() == caption)
        return;
    ui().cmdExit->setText(caption);
    emit exitCaptionChanged();
}

void BoardWindow::whenFocusWindowChanges(std::function<void()> then)
{
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connectHandler(qApp, &QGuiApplication::focusWindowChanged, [once, then] {
        QObject::disconnect(*once);
        then();
    });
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

QWidget *BoardWindow::surface() { return ui().surface; }
QGroupBox *BoardWindow::Frame1() { return ui().Frame1; }
QGroupBox *BoardWindow::Frame2() { return ui().Frame2; }
QGroupBox *BoardWindow::Frame3() { return ui().Frame3; }
QLabel *BoardWindow::lblGuesses() { return ui().lblGuesses; }
QLabel *BoardWindow::Label7() { return ui().Label7; }
QLabel *BoardWindow::Label1() { return ui().Label1; }
QPushButton *BoardWindow::cmdNew() { return ui().cmdNew; }
QPushButton *BoardWindow::cmdExit() { return ui().cmdExit; }
const std::vector<QPushButton *> &BoardWindow::buttons() { return ui().buttons; }
QTimer *BoardWindow::Timer1() { return ui().Timer1; }
ImageControl *BoardWindow::imgBack() { return ui().imgBack; }
ImageControl *BoardWindow::imgHidden(std::int16_t index) { return ui().imgHidden(index); }
ImageControl *BoardWindow::imgChoice(std::int16_t index) { return ui().imgChoice(index); }
ImageControl *BoardWindow::Image1() { return ui().Image1; }

// The meta-object code here, where the window's control record is complete.
#include "moc_boardwindow.cpp"
