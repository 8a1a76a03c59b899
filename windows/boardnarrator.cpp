#include "windows/boardnarrator.h"

#include "platform/a11y/accessibility.h"
#include "windows/boardwindow.h"
#include "windows/cardcontrol.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// How far into the pause of a miss its news is said: a screen reader stops
// speaking at each key or mouse press it hears of, and may hear of the press
// that made the pick only after the program has told its news (Orca hears of
// mouse presses from the registry, later than the program). Said later than
// that and still inside the pause, the news is heard in full while what it
// names is on screen.
constexpr std::chrono::milliseconds missNewsDelay{300};

const QString stoppedNews = QStringLiteral("Game stopped");

CardControl *cardOf(BoardWindow &board, std::int16_t index)
{
    return static_cast<CardControl *>(board.imgHidden(index));
}

// The guess count as the board's Guesses frame reads it: "Guesses 3".
QString guessesNews(BoardWindow &board)
{
    return platform::captionedValue(board.lblGuesses(), QString::number(board.state().guessCount));
}

QString cardAndFace(const CardControl &card)
{
    return card.position() + QStringLiteral(", ") + card.pictureName(card.picture());
}

// What is said when a card turns face up: the card and its face, and for a
// match the outcome and the guesses.
QString pickNews(BoardWindow &board, const CardControl &card, const game::PickResult &pick)
{
    if (pick.kind == game::PickKind::FirstPick)
        return cardAndFace(card);
    return QStringLiteral("%1. Match. %2").arg(cardAndFace(card), guessesNews(board));
}

// What is said of a missed pair: the card, its face while both faces show
// (none for a pause that was over before it was said), the outcome and the
// guesses.
QString missNews(BoardWindow &board, const CardControl &second, bool withFace)
{
    return QStringLiteral("%1. No match. %2")
        .arg(withFace ? cardAndFace(second) : second.position(), guessesNews(board));
}

QString turnedBackNews(const CardControl &first, const CardControl &second)
{
    return QStringLiteral("%1 and %2 turned face down").arg(first.position(), second.position());
}

QString newGameNews(std::int16_t cards)
{
    return QStringLiteral("New game, %1 cards face down").arg(cards);
}

} // namespace

BoardNarrator::BoardNarrator(BoardWindow &board) : m_board(board)
{
    m_missNews.setSingleShot(true);
    m_missNews.setTimerType(Qt::PreciseTimer);
    m_missNews.setInterval(missNewsDelay);
    connect(&m_missNews, &QTimer::timeout, this, [this] {
        m_missTold = true;
        CardControl *card = cardOf(m_board, m_missed);
        platform::speak(card, missNews(m_board, *card, true));
    });
    connect(&board, &BoardWindow::dealt, this, &BoardNarrator::dealt);
    connect(&board, &BoardWindow::exitCaptionChanged, this, &BoardNarrator::exitCaptionChanged);
    connect(&board, &BoardWindow::stopped, this, &BoardNarrator::stopped);
    connect(&board, &BoardWindow::cardTurnedUp, this, &BoardNarrator::cardTurnedUp);
    connect(&board, &BoardWindow::pairTurnedBack, this, &BoardNarrator::pairTurnedBack);
}

void BoardNarrator::dealt()
{
    platform::speak(m_board.cmdExit(), newGameNews(game::levelInfo(m_board.level()).cards));
}

// Stop or Start gave Exit its other caption: heard where the button has the
// focus (a button that takes the focus is read as it does).
void BoardNarrator::exitCaptionChanged()
{
    if (m_board.cmdExit()->hasFocus())
        platform::announceName(m_board.cmdExit());
}

void BoardNarrator::stopped()
{
    // The win's own Stop says nothing of its own: the win is told.
    if (m_board.state().pairsLeft != 0)
        platform::speak(m_board.cmdExit(), stoppedNews);
}

void BoardNarrator::cardTurnedUp(std::int16_t card, const game::PickResult &pick)
{
    CardControl *control = cardOf(m_board, card);
    if (pick.kind == game::PickKind::Miss) {
        m_missed = card;
        m_missTold = false;
        m_missNews.start();
        return;
    }
    const QString news = pickNews(m_board, *control, pick);
    if (pick.cleared)
        m_lastPairNews = news;
    else
        platform::speak(control, news);
}

void BoardNarrator::pairTurnedBack(std::int16_t first, std::int16_t second)
{
    m_missNews.stop();
    CardControl *card = cardOf(m_board, second);
    if (!m_missTold)
        platform::speak(card, missNews(m_board, *card, false));
    platform::speak(card, turnedBackNews(*cardOf(m_board, first), *card));
}

// A screen reader that takes the win dialog as its window at the key or
// click that won, before it hears of a focus move made now (Orca 48 does),
// would go back to the board for it and then read the dialog a second time.
void BoardNarrator::focusStartAfterTheWin()
{
    QPushButton *start = m_board.cmdNew();
    if (!platform::screenReaderActive() || !start->isActiveWindow()) {
        start->setFocus();
        return;
    }
    m_board.whenFocusWindowChanges([this] { m_board.cmdNew()->setFocus(); });
}

void BoardNarrator::tellWin(QWidget *dialog)
{
    // A screen reader may take the dialog as its active window before it
    // hears of the pair.
    platform::speak({m_board.cmdNew(), dialog}, m_lastPairNews);
}

bool BoardNarrator::enterGrid()
{
    CardControl *card = CardControl::sibling(m_board.surface(), m_gridEntry);
    // Only a dealt board's cards, and only under a screen reader.
    if (!CardControl::keyboardPlay() || !card || card->picture().isNull())
        return false;
    card->setFocus(Qt::OtherFocusReason);
    return true;
}

void BoardNarrator::leaveGrid(std::int16_t card, bool forward)
{
    m_gridEntry = card;
    std::vector<QPushButton *> order = m_board.buttons();
    if (!forward)
        std::reverse(order.begin(), order.end());
    for (QPushButton *button : order) {
        if (button->isEnabled()) {
            button->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}
