#include "windows/cardcontrol.h"

#include "platform/a11y/accessibility.h"
#include "windows/facenames.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

// A card as screen readers see it: a button whose name is its position and
// what it shows, and whose one action, press, clicks it. Nothing else about
// it reads as text: no description, value, help or shortcut, whatever the
// widget carries.
class CardAccessible : public QAccessibleWidget
{
public:
    explicit CardAccessible(CardControl *card) : QAccessibleWidget(card, QAccessible::Button) {}

    QString text(QAccessible::Text type) const override
    {
        if (type != QAccessible::Name)
            return QString();
        return card()->position() + QStringLiteral(", ") + card()->shows();
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction())
            card()->press();
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    // Focusable while the cards are played from the keyboard; Qt goes by
    // the focus policy, which stays "none" so that neither Tab nor a click
    // ever puts the focus on a card.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focusable = CardControl::keyboardPlay();
        return state;
    }

private:
    CardControl *card() const { return static_cast<CardControl *>(widget()); }
};

const QString noCard = QStringLiteral("no card");
const QString faceDown = QStringLiteral("face down");

QAccessibleInterface *cardFactory(const QString &className, QObject *object)
{
    if (className != QLatin1String(CardControl::staticMetaObject.className()))
        return nullptr;
    auto *card = qobject_cast<CardControl *>(object);
    return card ? new CardAccessible(card) : nullptr;
}

} // namespace

CardControl::CardControl(const BoardDesign &design, const game::BoardState &state, std::int16_t index,
                         std::shared_ptr<const CardPictures> pictures, QWidget *parent)
    : ImageControl(Sizing::Stretch, parent), m_design(design), m_state(state), m_index(index),
      m_pictures(std::move(pictures))
{
}

QString CardControl::position() const
{
    const CardCell cell = cardCell(m_design, m_index);
    return QStringLiteral("row %1, column %2").arg(cell.row + 1).arg(cell.column + 1);
}

QString CardControl::shows() const
{
    QString text = pictureName(picture());
    const bool faceUp = text != noCard && text != faceDown;
    if (faceUp && m_state.cardFace[m_index] == -1)
        text += QStringLiteral(", matched");
    return text;
}

QString CardControl::pictureName(const QPixmap &shown) const
{
    if (shown.isNull())
        return noCard;
    const qint64 key = shown.cacheKey();
    if (m_pictures->back && m_pictures->back->picture().cacheKey() == key)
        return faceDown;
    for (const auto &[control, picture] : m_pictures->faces) {
        if (!control || control->picture().cacheKey() != key)
            continue;
        const char *name = faceName(picture);
        return name ? QString::fromUtf8(name) : QStringLiteral("face up");
    }
    return QStringLiteral("face up");
}

void CardControl::press()
{
    // A posted event, as a click is: handled in its turn, never inside the
    // screen reader's request.
    QTimer::singleShot(0, this, [this] { emit clicked(); });
}

bool CardControl::keyboardPlay()
{
    return platform::screenReaderActive();
}

CardControl *CardControl::sibling(const QWidget *board, std::int16_t index)
{
    for (CardControl *card : board->findChildren<CardControl *>(Qt::FindDirectChildrenOnly))
        if (card->index() == index)
            return card;
    return nullptr;
}

CardControl *CardControl::target(const QKeyEvent &key) const
{
    const bool ctrl = key.modifiers() & Qt::ControlModifier;
    const CardCell here = cardCell(m_design, m_index);
    // The grid is full: every row has a card in every column.
    const std::int16_t cards = game::levelInfo(m_design.level).cards;
    int lastRow = 0;
    int lastColumn = 0;
    for (std::int16_t c = 0; c < cards; ++c) {
        const CardCell cell = cardCell(m_design, c);
        lastRow = std::max(lastRow, cell.row);
        lastColumn = std::max(lastColumn, cell.column);
    }
    CardCell to = here;
    switch (key.key()) {
    case Qt::Key_Left: to.column = std::max(0, here.column - 1); break;
    case Qt::Key_Right: to.column = std::min(lastColumn, here.column + 1); break;
    case Qt::Key_Up: to.row = std::max(0, here.row - 1); break;
    case Qt::Key_Down: to.row = std::min(lastRow, here.row + 1); break;
    case Qt::Key_Home: to = ctrl ? CardCell{0, 0} : CardCell{here.row, 0}; break;
    case Qt::Key_End: to = ctrl ? CardCell{lastRow, lastColumn} : CardCell{here.row, lastColumn}; break;
    default: return nullptr;
    }
    for (std::int16_t c = 0; c < cards; ++c) {
        const CardCell cell = cardCell(m_design, c);
        if (cell.row == to.row && cell.column == to.column)
            return sibling(parentWidget(), c);
    }
    return nullptr;
}

void CardControl::keyPressEvent(QKeyEvent *event)
{
    tellHeldNameLater();
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // One turn per press: a held key does not pick again.
        if (!event->isAutoRepeat())
            press();
        return;
    default:
        break;
    }
    if (CardControl *to = target(*event)) {
        if (to != this)
            to->setFocus(Qt::OtherFocusReason);
        return;
    }
    ImageControl::keyPressEvent(event);
}

// Tab and Shift+Tab, which Qt takes before the key reaches the card.
bool CardControl::focusNextPrevChild(bool next)
{
    emit leaveGrid(next);
    return true;
}

void CardControl::focusInEvent(QFocusEvent *event)
{
    ImageControl::focusInEvent(event);
    update();
}

void CardControl::focusOutEvent(QFocusEvent *event)
{
    ImageControl::focusOutEvent(event);
    tellHeldNameLater();
    update();
}

// The focus mark: a black frame with a white one inside it, seen on the red
// card back, on a face and on the bare board alike.
void CardControl::paintEvent(QPaintEvent *event)
{
    ImageControl::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    // A band `width` pixels wide, `inset` pixels in from the edge.
    const auto band = [&](int inset, int width, const QColor &colour) {
        const QRect r = rect().adjusted(inset, inset, -inset, -inset);
        painter.fillRect(r.left(), r.top(), r.width(), width, colour);
        painter.fillRect(r.left(), r.bottom() - width + 1, r.width(), width, colour);
        painter.fillRect(r.left(), r.top(), width, r.height(), colour);
        painter.fillRect(r.right() - width + 1, r.top(), width, r.height(), colour);
    };
    band(0, 3, Qt::black);
    band(3, 2, Qt::white);
}

// A screen reader says its focus again the moment the focus's name changes,
// and stops whatever it was saying for it. A focused card turning face down
// at the end of the pause after a miss would so cut off the miss's news,
// still being spoken, before its face is heard; the turn back has news of
// its own. That card's new name is therefore told once the player moves
// on: a key on it, or the focus leaving it. What it reads as when asked is
// always what it shows.
void CardControl::pictureChanged()
{
    if (hasFocus() && pictureName(picture()) == faceDown) {
        m_nameHeld = true;
        return;
    }
    m_nameHeld = false;
    platform::announce(this, QAccessible::NameChanged);
}

// After what the key or the focus change does has been told (the focus's
// own move first, so that the screen reader is already elsewhere).
void CardControl::tellHeldNameLater()
{
    if (!m_nameHeld)
        return;
    QTimer::singleShot(0, this, [this] {
        if (!m_nameHeld)
            return;
        m_nameHeld = false;
        platform::announce(this, QAccessible::NameChanged);
    });
}

void CardControl::installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(cardFactory);
        return true;
    }();
    (void)installed;
}
