#include "windows/cardcontrol.h"

#include "platform/a11y/accessibility.h"
#include "windows/facenames.h"

#include <QAccessibleWidget>
#include <QTimer>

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

void CardControl::pictureChanged()
{
    platform::announce(this, QAccessible::NameChanged);
}

void CardControl::installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(cardFactory);
        return true;
    }();
    (void)installed;
}
