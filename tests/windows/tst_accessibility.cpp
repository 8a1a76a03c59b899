// What a screen reader finds in the windows, read through Qt's accessibility
// interfaces as an assistive technology would: names, roles, the cards'
// positions and what they show, and that a face-down card gives nothing away.

#include "testsupport/levelrows.h"
#include "testsupport/fixture.h"
#include "game/pause.h"
#include "platform/forms/form.h"
#include "platform/a11y/accessibility.h"
#include "platform/a11y/testaccess.h"
#include "windows/aboutdialog.h"
#include "windows/facenames.h"
#include "windows/splashwindow.h"
#include "windows/windialog.h"

#include <QAccessible>
#include <QAction>
#include <QElapsedTimer>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMetaProperty>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

using game::Level;

Q_DECLARE_METATYPE(QAccessible::Role)

namespace {

QAccessibleInterface *accessible(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    if (!iface)
        qFatal("no accessible interface");
    return iface;
}

QString nameOf(QObject *object)
{
    return accessible(object)->text(QAccessible::Name);
}

// Every interface below `root`, depth first.
QList<QAccessibleInterface *> descendants(QAccessibleInterface *root)
{
    QList<QAccessibleInterface *> found;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface *child = root->child(i);
        if (!child)
            continue;
        found.append(child);
        found.append(descendants(child));
    }
    return found;
}

// The first interface below `root` with this role and name, or null.
QAccessibleInterface *findBelow(QAccessibleInterface *root, QAccessible::Role role, const QString &name)
{
    for (QAccessibleInterface *iface : descendants(root))
        if (iface->role() == role && iface->text(QAccessible::Name) == name)
            return iface;
    return nullptr;
}

std::int16_t cardCount(const BoardWindow &board)
{
    return game::levelInfo(board.level()).cards;
}

// The readable name of face id `face` of the board's level.
QString faceNameOf(const BoardWindow &board, int face)
{
    for (const ChoiceMember &member : board.design().choices)
        if (member.index == face)
            return QString::fromUtf8(faceName(member.picture));
    return QString();
}

// "row 2, column 3": where a card is, counted from 1.
QString place(const BoardWindow &board, std::int16_t card)
{
    const CardCell cell = cardCell(board.design(), card);
    return QStringLiteral("row %1, column %2").arg(cell.row + 1).arg(cell.column + 1);
}

QString cardName(BoardWindow &board, std::int16_t card)
{
    return nameOf(board.imgHidden(card));
}

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

// How a screen reader reads a value label: the text of whatever labels it,
// then its own name ("Guesses 3").
QString readingOf(QWidget *value)
{
    QAccessibleInterface *iface = accessible(value);
    QStringList parts;
    for (const auto &[other, relation] : iface->relations(QAccessible::Label))
        parts << other->text(QAccessible::Name);
    parts << iface->text(QAccessible::Name).trimmed();
    return parts.join(QLatin1Char(' '));
}

// Presses a card through its accessible press action and lets the posted
// click run.
void pressAction(QWidget *card)
{
    QAccessibleActionInterface *action = accessible(card)->actionInterface();
    if (!action)
        qFatal("the card has no actions");
    action->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
}

// What the program has a screen reader say, with the window it goes to.
struct Spoken
{
    QWidget *window;
    QString text;
};

class SpeechRecorder
{
public:
    SpeechRecorder()
    {
        platform::setSpeechObserver([this](QWidget *window, const QString &text) {
            said.append({window, text});
            if (check)
                check(text);
        });
    }
    ~SpeechRecorder() { platform::setSpeechObserver({}); }

    QStringList texts() const
    {
        QStringList result;
        for (const Spoken &s : said)
            result << s.text;
        return result;
    }

    QList<Spoken> said;
    std::function<void(const QString &)> check; // runs on each text as it is spoken
};

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void boardTreeHoldsEveryCardByPosition_data();
    void boardTreeHoldsEveryCardByPosition();
    void windowsAndControlsRead_data();
    void windowsAndControlsRead();
    void splashBarReadsItsProgress();
    void everyDealtFaceHasItsOwnName_data() { addLevelRows(); }
    void everyDealtFaceHasItsOwnName();
    void dealTurnsEveryCardFaceDown_data() { addLevelRows(); }
    void dealTurnsEveryCardFaceDown();
    void missNamesBothFacesDuringThePause_data();
    void missNamesBothFacesDuringThePause();
    void matchReadsMatched();
    void clearedBoardBringsTheWinDialogText();
    void faceDownCardsGiveNothingAway_data();
    void faceDownCardsGiveNothingAway();
    void valuesReadWithTheirCaptions_data() { addLevelRows(); }
    void valuesReadWithTheirCaptions();
    void cardsOfferOnlyThePressAction_data() { addLevelRows(); }
    void cardsOfferOnlyThePressAction();
    void pressActionPlaysAsAClickDoes();
    void pressActionTakesNoFocus();
    void turnsAreSpokenAsTheyHappen();
    void startStopAndCaptionsAreSpoken_data();
    void startStopAndCaptionsAreSpoken();
    void everyWinIsSpoken();
    void nothingSpokenNamesAFaceThatIsDown_data() { addLevelRows(); }
    void nothingSpokenNamesAFaceThatIsDown();
};

void TestAccessibility::boardTreeHoldsEveryCardByPosition_data()
{
    QTest::addColumn<Level>("level");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("sixthColumnCards"); // the cards standing in an extra column
    QTest::addColumn<QString>("levelFrame");
    QTest::addColumn<QString>("boardName");
    QTest::newRow("Easy, 4 by 4") << Level::Easy << 4 << 4 << 0 << "Level of play Easy" << "Easy board";
    QTest::newRow("Medium, 5 by 5 and a sixth column of 5") << Level::Medium << 5 << 5 << 5
                                                          << "Level of play Medium" << "Medium board";
    QTest::newRow("Hard, 6 by 8") << Level::Hard << 6 << 8 << 0 << "Level of play Hard" << "Hard board";
}

void TestAccessibility::boardTreeHoldsEveryCardByPosition()
{
    QFETCH(Level, level);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, sixthColumnCards);
    QFETCH(QString, levelFrame);
    QFETCH(QString, boardName);
    WindowFixture f;
    BoardWindow &board = openBoard(level);

    QAccessibleInterface *window = accessible(board.window());
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), boardName);

    QSet<QString> expected;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c)
            expected.insert(QStringLiteral("row %1, column %2, no card").arg(r).arg(c));
    for (int r = 1; r <= sixthColumnCards; ++r)
        expected.insert(QStringLiteral("row %1, column %2, no card").arg(r).arg(columns + 1));
    QCOMPARE(int(expected.size()), int(cardCount(board)));

    QSet<QString> cards;
    for (QAccessibleInterface *iface : descendants(window))
        if (iface->text(QAccessible::Name).startsWith(QLatin1String("row "))) {
            QCOMPARE(iface->role(), QAccessible::Button);
            cards.insert(iface->text(QAccessible::Name));
        }
    QCOMPARE(cards, expected);

    // Every card's interface leads back up to its board.
    QAccessibleInterface *up = accessible(board.imgHidden(cardCount(board) - 1))->parent();
    QVERIFY(up);
    QCOMPARE(up->text(QAccessible::Name), boardName);
    QVERIFY(up->parent());
    QCOMPARE(up->parent()->object(), board.window());

    // The rest of what the board shows.
    QVERIFY(findBelow(window, QAccessible::Grouping, QStringLiteral("Guesses")));
    QVERIFY(findBelow(window, QAccessible::Grouping, QStringLiteral("Time")));
    QVERIFY(findBelow(window, QAccessible::Grouping, QStringLiteral("Level of play")));
    QCOMPARE(readingOf(board.lblGuesses()), QStringLiteral("Guesses 0"));
    QCOMPARE(readingOf(board.Label7()), QStringLiteral("Time 00:00:00"));
    QCOMPARE(readingOf(board.Label1()), levelFrame);
    QVERIFY(findBelow(window, QAccessible::Button, QStringLiteral("Start")));
    QVERIFY(findBelow(window, QAccessible::Button, QStringLiteral("Exit")));
    QVERIFY(findBelow(window, QAccessible::Graphic, QStringLiteral("Quillmere logo")));
}

void TestAccessibility::windowsAndControlsRead_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accelerator");
    QTest::newRow("main window") << "main window" << QAccessible::Window << "Quillmere" << "";
    QTest::newRow("banner band starts a game") << "banner" << QAccessible::Button << "Click Here to Play" << "";
    QTest::newRow("menu item New game with F2") << "n1" << QAccessible::MenuItem << "New game" << "F2";
    QTest::newRow("menu item Hard") << "l3" << QAccessible::MenuItem << "Hard" << "";
    QTest::newRow("menu item Black") << "bl" << QAccessible::MenuItem << "Black" << "";
    QTest::newRow("Start button with its access key") << "Start" << QAccessible::Button << "Start" << "Alt+S";
    QTest::newRow("Exit button with its access key") << "Exit" << QAccessible::Button << "Exit" << "Alt+x";
    QTest::newRow("Medium's logo") << "Medium logo" << QAccessible::Graphic << "Quillmere logo" << "";
    QTest::newRow("splash window") << "splash" << QAccessible::Window << "Quillmere" << "";
    QTest::newRow("splash banner") << "splash banner" << QAccessible::Graphic << "Can you Remember..." << "";
    QTest::newRow("splash progress bar") << "progress" << QAccessible::ProgressBar << "Loading" << "";
    QTest::newRow("win dialog") << "win dialog" << QAccessible::AlertMessage << "Excellent!  Great Memory!" << "";
    QTest::newRow("win dialog message") << "win message" << QAccessible::StaticText << "Excellent!  Great Memory!"
                                        << "";
    QTest::newRow("win dialog Play Another Game") << "win again" << QAccessible::Button << "Play Another Game" << "";
    QTest::newRow("About dialog") << "About" << QAccessible::Dialog << "About Quillmere" << "";
    QTest::newRow("About title") << "About title" << QAccessible::StaticText << "Quillmere" << "";
    QTest::newRow("About version") << "About version" << QAccessible::StaticText << "Version 1.3" << "";
    QTest::newRow("About logo") << "About logo" << QAccessible::Graphic << "Quillmere logo" << "";
}

void TestAccessibility::windowsAndControlsRead()
{
    QFETCH(QString, control);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(QString, accelerator);
    WindowFixture f;
    const std::map<QString, std::function<QObject *()>> controls = {
        {"main window", [] { return loaded(MDIForm1()).frame(); }},
        {"banner", [] { return loaded(MDIForm1()).Picture1(); }},
        {"n1", [] { return loaded(MDIForm1()).menuItem("n1"); }},
        {"l3", [] { return loaded(MDIForm1()).menuItem("l3"); }},
        {"bl", [] { return loaded(MDIForm1()).menuItem("bl"); }},
        {"Start", [] { return openBoard(Level::Easy).cmdNew(); }},
        {"Exit", [] { return openBoard(Level::Easy).cmdExit(); }},
        {"Medium logo", [] { return openBoard(Level::Medium).Image1(); }},
        {"splash", [] { return loaded(Form6()).splash(); }},
        {"splash banner", [] { return loaded(Form6()).imgImage(); }},
        {"progress", [] { return loaded(Form6()).ProgressBar1(); }},
        {"win dialog", [] { return loaded(Form1()).dialog(); }},
        {"win message", [] { return loaded(Form1()).Label1(); }},
        {"win again", [] { return loaded(Form1()).Command2(); }},
        {"About", [] { return loaded(Form4()).dialog(); }},
        {"About title", [] { return loaded(Form4()).Label1(); }},
        {"About version", [] { return loaded(Form4()).Label3(); }},
        {"About logo", [] { return loaded(Form4()).imgChoice(); }},
    };
    QObject *object = controls.at(control)();
    QAccessibleInterface *iface = nullptr;
    if (auto *action = qobject_cast<QAction *>(object)) {
        // A menu item is a child of its menu's interface.
        QAccessibleInterface *menuBar = accessible(MDIForm1().frame()->menuBar());
        for (QAccessibleInterface *item : descendants(menuBar))
            if (item->object() == action)
                iface = item;
    } else {
        iface = accessible(object);
    }
    QVERIFY(iface);
    QCOMPARE(iface->role(), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Accelerator), accelerator);
}

void TestAccessibility::splashBarReadsItsProgress()
{
    WindowFixture f;
    SplashWindow &splash = loaded(Form6());
    QAccessibleInterface *iface = accessible(splash.ProgressBar1());
    QVERIFY(iface);
    QAccessibleValueInterface *value = iface->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 100);
    for (int step = 0; step < 3; ++step)
        splash.Timer2_Timer();
    QCOMPARE(value->currentValue().toInt(), splash.ProgressBar1()->value());
    QVERIFY(splash.ProgressBar1()->value() > 0);
    // A name set later, as any control's, takes the place of the quiet one.
    splash.ProgressBar1()->setAccessibleName(QStringLiteral("Still loading"));
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Still loading"));
}

void TestAccessibility::everyDealtFaceHasItsOwnName()
{
    QFETCH(Level, level);
    WindowFixture f;
    const BoardWindow &board = boardWindow(level);
    std::set<QString> names;
    for (int face = 0; face < game::levelInfo(level).pairs; ++face) {
        const QString name = faceNameOf(board, face);
        QVERIFY2(!name.isEmpty(), qPrintable(QStringLiteral("face %1 has no name").arg(face)));
        QVERIFY2(names.insert(name).second, qPrintable(name));
    }
}

void TestAccessibility::dealTurnsEveryCardFaceDown()
{
    QFETCH(Level, level);
    WindowFixture f;
    BoardWindow &board = openBoard(level);
    QCOMPARE(cardName(board, 0), QStringLiteral("row 1, column 1, no card"));
    click(board.cmdNew());

    for (std::int16_t c = 0; c < cardCount(board); ++c) {
        const QString name = cardName(board, c);
        QVERIFY2(name.endsWith(QLatin1String(", face down")), qPrintable(name));
    }
    QCOMPARE(readingOf(board.lblGuesses()), QStringLiteral("Guesses 0"));
    QCOMPARE(readingOf(board.Label7()), QStringLiteral("Time 00:00:01"));
    QCOMPARE(nameOf(board.cmdExit()), QStringLiteral("Stop"));
    board.Timer1_Timer();
    QCOMPARE(readingOf(board.Label7()), QStringLiteral("Time 00:00:02"));
    QCOMPARE(nameOf(board.Label7()), QStringLiteral("Time 00:00:02"));
}

void TestAccessibility::missNamesBothFacesDuringThePause_data()
{
    QTest::addColumn<float>("pause");
    QTest::addColumn<bool>("faceSaid");
    // The board's own pause at its second, and at a tenth of it, over before
    // the text is due.
    QTest::newRow("the pause of a second") << 1.0f << true;
    QTest::newRow("a pause over before the text is due") << 0.1f << false;
}

// What the program hands the screen reader, as it hands it, around the pause
// of a miss: the second face and the outcome a little into the pause, while
// both faces show; if the pause is over first, the outcome without the face;
// after it, the turn back. No text names a face after it went down.
void TestAccessibility::missNamesBothFacesDuringThePause()
{
    QFETCH(float, pause);
    QFETCH(bool, faceSaid);
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Easy);
    click(board.cmdNew());
    const auto pairs = pairsOf(board);
    const std::int16_t first = pairs.at(3).first;   // the ladybird
    const std::int16_t second = pairs.at(6).second; // the pepperoni pizza
    const QString firstPlace = place(board, first);
    const QString secondPlace = place(board, second);
    SpeechRecorder speech;

    click(board.imgHidden(first));
    QCOMPARE(cardName(board, first), firstPlace + ", ladybird");
    QCOMPARE(cardName(board, second), secondPlace + ", face down");
    QCOMPARE(speech.texts(), QStringList{firstPlace + ", ladybird"});

    // Each text as it was handed over: whether in the pause, when from its
    // start, and what the second card showed then.
    struct Handed
    {
        bool inPause;
        double at;
        QString text;
        QString secondShows;
    };
    QElapsedTimer clock;
    QList<Handed> handed;
    speech.check = [&](const QString &text) {
        const bool paused = platform::InputHold::active();
        handed.append({paused, paused ? clock.elapsed() / 1000.0 : 0.0, text, cardName(board, second)});
    };
    QStringList duringPause;
    QTimer::singleShot(0, qApp, [&] {
        if (platform::InputHold::active())
            duringPause << cardName(board, first) << cardName(board, second) << readingOf(board.lblGuesses());
    });
    game::setPauseScale(pause);
    clock.start();
    click(board.imgHidden(second));

    QCOMPARE(duringPause, (QStringList{firstPlace + ", ladybird", secondPlace + ", pepperoni pizza", "Guesses 1"}));
    QCOMPARE(cardName(board, first), firstPlace + ", face down");
    QCOMPARE(cardName(board, second), secondPlace + ", face down");
    const QString turnedBack = firstPlace + " and " + secondPlace + " turned face down";
    QCOMPARE(handed.size(), 2);
    const Handed &news = handed.at(0);
    if (faceSaid) {
        QVERIFY(news.inPause);
        QVERIFY2(news.at >= 0.3 && news.at < 0.9, qPrintable(QString::number(news.at)));
        QCOMPARE(news.text, secondPlace + ", pepperoni pizza. No match. Guesses 1");
        QCOMPARE(news.secondShows, secondPlace + ", pepperoni pizza");
    } else {
        QVERIFY(!news.inPause);
        QCOMPARE(news.text, secondPlace + ". No match. Guesses 1");
        QCOMPARE(news.secondShows, secondPlace + ", face down");
    }
    QVERIFY(!handed.at(1).inPause);
    QCOMPARE(handed.at(1).text, turnedBack);
}

void TestAccessibility::matchReadsMatched()
{
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Medium);
    click(board.cmdNew());
    const auto [first, second] = pairsOf(board).at(1); // the soccer balls
    click(board.imgHidden(first));
    QVERIFY(cardName(board, first).endsWith(QLatin1String(", soccer ball")));
    click(board.imgHidden(second));

    QVERIFY2(cardName(board, first).endsWith(QLatin1String(", soccer ball, matched")), qPrintable(cardName(board, first)));
    QVERIFY2(cardName(board, second).endsWith(QLatin1String(", soccer ball, matched")),
             qPrintable(cardName(board, second)));
    // Medium's sixth column counts as column 6.
    const std::int16_t sixth = 25;
    QVERIFY2(cardName(board, sixth).startsWith(QLatin1String("row 1, column 6, ")), qPrintable(cardName(board, sixth)));
    // Stop leaves the found pair up and named so.
    click(board.cmdExit());
    QVERIFY(cardName(board, first).endsWith(QLatin1String(", soccer ball, matched")));
}

void TestAccessibility::clearedBoardBringsTheWinDialogText()
{
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Easy);
    click(board.cmdNew());
    for (const auto &[face, cards] : pairsOf(board)) {
        QVERIFY(!Form1().isLoaded());
        click(board.imgHidden(cards.first));
        click(board.imgHidden(cards.second));
    }
    QVERIFY(Form1().isLoaded());
    for (std::int16_t c = 0; c < cardCount(board); ++c)
        QVERIFY2(cardName(board, c).endsWith(QLatin1String(", matched")), qPrintable(cardName(board, c)));

    // A screen reader finds the dialog among the program's windows, and its text in it.
    QAccessibleInterface *application = accessible(qApp);
    QAccessibleInterface *dialog = nullptr;
    for (int i = 0; i < application->childCount(); ++i)
        if (application->child(i)->object() == Form1().dialog())
            dialog = application->child(i);
    QVERIFY(dialog);
    QCOMPARE(dialog->role(), QAccessible::AlertMessage);
    QVERIFY(!dialog->state().invisible);
    QVERIFY(findBelow(dialog, QAccessible::StaticText, QStringLiteral("Excellent!  Great Memory!")));
    QVERIFY(findBelow(dialog, QAccessible::Button, QStringLiteral("Close")));
    QVERIFY(findBelow(dialog, QAccessible::Button, QStringLiteral("Play Another Game")));
    QCOMPARE(readingOf(board.lblGuesses()), QStringLiteral("Guesses 8"));
}

void TestAccessibility::faceDownCardsGiveNothingAway_data()
{
    QTest::addColumn<Level>("level");
    QTest::addColumn<QString>("moment");
    for (const Level level : game::levels) {
        for (const char *moment : {"before Start", "after a deal", "after a miss turned back"})
            QTest::addRow("%s, %s", game::levelInfo(level).name, moment) << level << QString::fromLatin1(moment);
    }
}

void TestAccessibility::faceDownCardsGiveNothingAway()
{
    QFETCH(Level, level);
    QFETCH(QString, moment);
    WindowFixture f;
    BoardWindow &board = openBoard(level);
    // A previous game leaves a found pair in the record.
    click(board.cmdNew());
    const auto [p, q] = pairsOf(board).at(0);
    click(board.imgHidden(p));
    click(board.imgHidden(q));
    click(board.cmdExit()); // Stop
    if (moment == QLatin1String("before Start")) {
        click(board.cmdExit()); // Exit
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        board.show();
    } else {
        click(board.cmdNew());
    }
    if (moment == QLatin1String("after a miss turned back")) {
        const auto pairs = pairsOf(board);
        click(board.imgHidden(pairs.at(1).first));
        click(board.imgHidden(pairs.at(2).first));
    }
    const QString expectedShows = moment == QLatin1String("before Start") ? QStringLiteral("no card")
                                                                          : QStringLiteral("face down");

    QStringList everyFaceName;
    for (const FaceName &face : faceNames())
        everyFaceName << QString::fromUtf8(face.name);
    const auto giveAway = [&](const QString &text) -> QString {
        for (const QString &face : everyFaceName)
            if (text.contains(face, Qt::CaseInsensitive))
                return face;
        return QString();
    };

    for (std::int16_t c = 0; c < cardCount(board); ++c) {
        QWidget *card = board.imgHidden(c);
        QAccessibleInterface *iface = accessible(card);
        QVERIFY2(iface->text(QAccessible::Name).endsWith(QStringLiteral(", ") + expectedShows),
                 qPrintable(iface->text(QAccessible::Name)));
        QVERIFY(!iface->valueInterface());
        QVERIFY(!iface->textInterface());
        QCOMPARE(iface->childCount(), 0);

        QStringList texts;
        for (QAccessible::Text type : {QAccessible::Name, QAccessible::Description, QAccessible::Value,
                                       QAccessible::Help, QAccessible::Accelerator})
            texts << iface->text(type);
        // Every text property of the widget, declared or dynamic.
        const QMetaObject *meta = card->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (property.metaType() == QMetaType::fromType<QString>())
                texts << property.read(card).toString();
        }
        for (const QByteArray &dynamic : card->dynamicPropertyNames())
            texts << card->property(dynamic.constData()).toString();
        texts << card->objectName() << card->toolTip() << card->whatsThis() << card->accessibleDescription();

        for (const QString &text : texts)
            QVERIFY2(giveAway(text).isEmpty(),
                     qPrintable(QStringLiteral("card %1 says \"%2\"").arg(c).arg(text)));
    }
}

void TestAccessibility::valuesReadWithTheirCaptions()
{
    QFETCH(Level, level);
    WindowFixture f;
    BoardWindow &board = openBoard(level);
    const std::vector<std::tuple<QGroupBox *, QWidget *, QString>> frames = {
        {board.Frame1(), board.lblGuesses(), "Guesses"},
        {board.Frame2(), board.Label7(), "Time"},
        {board.Frame3(), board.Label1(), "Level of play"},
    };
    for (const auto &[frame, value, caption] : frames) {
        QCOMPARE(nameOf(frame), caption);
        // The value reads with the caption in its own name ("Guesses 0"),
        // by focus and by review alike, and the frame is no label of it
        // besides, which would have the caption said twice.
        QVERIFY2(nameOf(value).startsWith(caption + QLatin1Char(' ')), qPrintable(nameOf(value)));
        for (const auto &[other, relation] : accessible(value)->relations(QAccessible::Label))
            QVERIFY2(other->object() != frame, qPrintable("the value in " + caption + " is labelled by it"));
    }
    click(board.cmdNew());
    const auto pairs = pairsOf(board);
    click(board.imgHidden(pairs.at(0).first));
    click(board.imgHidden(pairs.at(0).second));
    QCOMPARE(readingOf(board.lblGuesses()), QStringLiteral("Guesses 1"));
    QCOMPARE(readingOf(board.Label7()), QStringLiteral("Time 00:00:01"));
}

void TestAccessibility::cardsOfferOnlyThePressAction()
{
    QFETCH(Level, level);
    WindowFixture f;
    BoardWindow &board = openBoard(level);
    for (std::int16_t c = 0; c < cardCount(board); ++c) {
        QAccessibleActionInterface *action = accessible(board.imgHidden(c))->actionInterface();
        QVERIFY(action);
        QCOMPARE(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        QVERIFY(action->keyBindingsForAction(QAccessibleActionInterface::pressAction()).isEmpty());
    }
}

void TestAccessibility::pressActionPlaysAsAClickDoes()
{
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Easy);
    // Before Start a press does nothing, as a click does nothing.
    pressAction(board.imgHidden(0));
    QCOMPARE(cardName(board, 0), QStringLiteral("row 1, column 1, no card"));

    click(board.cmdNew());
    const auto pairs = pairsOf(board);
    const auto [a, b] = pairs.at(3); // the ladybirds
    const std::int16_t other = pairs.at(6).first;
    // Counts the pauses: a timer due at every pass of the event loop, the
    // pause's own wait included.
    int pauses = 0;
    bool inPause = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const bool holds = platform::InputHold::active();
        pauses += holds && !inPause;
        inPause = holds;
    });
    watch.start();

    // The press is handled when the program handles events again, as a click is.
    accessible(board.imgHidden(a))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(board.state().pickState, std::int16_t(1));
    QCoreApplication::processEvents();
    QCOMPARE(board.state().pickState, std::int16_t(2));
    QCOMPARE(board.state().firstPick, a);
    QVERIFY(cardName(board, a).endsWith(QLatin1String(", ladybird")));

    pressAction(board.imgHidden(a)); // the first pick again: nothing
    QCOMPARE(board.state().guessCount, std::int16_t(0));
    pressAction(board.imgHidden(other)); // a miss
    QCOMPARE(pauses, 1);
    QCOMPARE(board.state().guessCount, std::int16_t(1));
    QVERIFY(cardName(board, a).endsWith(QLatin1String(", face down")));
    QVERIFY(cardName(board, other).endsWith(QLatin1String(", face down")));

    pressAction(board.imgHidden(a));
    pressAction(board.imgHidden(b)); // a match
    QCOMPARE(board.state().guessCount, std::int16_t(2));
    QCOMPARE(board.state().cardFace[a], std::int16_t(-1));
    QVERIFY(cardName(board, b).endsWith(QLatin1String(", ladybird, matched")));
    QCOMPARE(board.lblGuesses()->text(), QStringLiteral("2"));
    pressAction(board.imgHidden(b)); // a matched card: nothing
    QCOMPARE(board.state().guessCount, std::int16_t(2));
}

void TestAccessibility::pressActionTakesNoFocus()
{
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Medium);
    const auto focusChain = [&] {
        QList<QWidget *> chain;
        QWidget *w = board.cmdNew();
        do {
            if (w->focusPolicy() & Qt::TabFocus)
                chain << w;
            w = w->nextInFocusChain();
        } while (w != board.cmdNew());
        return chain;
    };
    const QList<QWidget *> before = focusChain();
    click(board.cmdNew());
    QWidget *focused = QApplication::focusWidget();
    const auto pairs = pairsOf(board);
    for (std::int16_t card : {pairs.at(0).first, pairs.at(1).first, pairs.at(1).first, pairs.at(1).second}) {
        pressAction(board.imgHidden(card));
        QCOMPARE(QApplication::focusWidget(), focused);
        QCOMPARE(board.imgHidden(card)->focusPolicy(), Qt::NoFocus);
        QVERIFY(!accessible(board.imgHidden(card))->state().focusable);
    }
    QCOMPARE(focusChain(), before);
}

void TestAccessibility::turnsAreSpokenAsTheyHappen()
{
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Easy);
    click(board.cmdNew());
    const auto [a, b] = pairsOf(board).at(3); // the ladybirds
    SpeechRecorder speech;

    click(board.imgHidden(a));
    QCOMPARE(speech.texts(), QStringList{place(board, a) + ", ladybird"});
    // To the board, the window the player is in.
    QCOMPARE(speech.said.last().window, board.window());

    click(board.imgHidden(b));
    QCOMPARE(speech.texts().size(), 2);
    QCOMPARE(speech.texts().last(), place(board, b) + ", ladybird. Match. Guesses 1");

    // Clicks that do nothing say nothing.
    click(board.imgHidden(a));
    QCOMPARE(speech.texts().size(), 2);
    board.cmdExit()->click(); // Stop, where the focus went at Start
    QCOMPARE(speech.texts().mid(2), (QStringList{"Exit", "Game stopped"}));
    click(board.imgHidden(0));
    QCOMPARE(speech.texts().size(), 4);
}

void TestAccessibility::startStopAndCaptionsAreSpoken_data()
{
    QTest::addColumn<Level>("level");
    QTest::addColumn<QString>("dealt");
    QTest::newRow("Easy") << Level::Easy << "New game, 16 cards face down";
    QTest::newRow("Medium") << Level::Medium << "New game, 30 cards face down";
    QTest::newRow("Hard") << Level::Hard << "New game, 48 cards face down";
}

// Start and Stop from the keyboard: what changes is said, and the caption
// of the button under the focus when it changes there ("Exit" after Stop);
// Start moves the focus on to a button that already reads "Stop", which a
// screen reader reads as it lands there, so that caption is not said again.
void TestAccessibility::startStopAndCaptionsAreSpoken()
{
    QFETCH(Level, level);
    QFETCH(QString, dealt);
    WindowFixture f;
    BoardWindow &board = openBoard(level);
    QWidget *frame = MDIForm1().frame();
    frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame));
    SpeechRecorder speech;
    board.cmdNew()->setFocus();
    QTest::keyClick(board.cmdNew(), Qt::Key_Space);
    QCOMPARE(speech.texts(), QStringList{dealt});
    QCOMPARE(QApplication::focusWidget(), board.cmdExit());
    QCOMPARE(nameOf(board.cmdExit()), QStringLiteral("Stop"));

    QTest::keyClick(board.cmdExit(), Qt::Key_Space);
    QCOMPARE(speech.texts(), (QStringList{dealt, "Exit", "Game stopped"}));
    QCOMPARE(speech.said.at(1).window, board.cmdExit());

    // Stop by a click while the focus is elsewhere: the caption is not said.
    board.cmdNew()->click();
    board.cmdNew()->setFocus(); // where a click on it would have left it
    QCOMPARE(QApplication::focusWidget(), board.cmdExit()); // Start is disabled
    board.Label1()->setFocus();
    speech.said.clear();
    board.cmdExit()->click();
    QCOMPARE(speech.texts(), QStringList{"Game stopped"});
}

// Each win brings the win dialog forward as an alert named with its text,
// which a screen reader reads as it becomes active (the real-Orca test hears
// it, once a win), so the program does not say the text as well. Its name as
// news comes as it becomes active, not before (while the window manager maps
// it, a screen reader may still take the board for where it is).
void TestAccessibility::everyWinIsSpoken()
{
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Easy);
    SpeechRecorder speech;
    const QString win = QStringLiteral("Excellent!  Great Memory!");
    QStringList toldWhileInactive;
    speech.check = [&](const QString &text) {
        if (text == win && !(Form1().isLoaded() && Form1().dialog()->isActiveWindow()))
            toldWhileInactive << text;
    };
    for (int game = 1; game <= 2; ++game) {
        click(board.cmdNew());
        for (const auto &[face, cards] : pairsOf(board)) {
            click(board.imgHidden(cards.first));
            click(board.imgHidden(cards.second));
        }
        QVERIFY(Form1().isLoaded());
        QVERIFY(Form1().dialog()->isVisible());
        QCOMPARE(accessible(Form1().dialog())->role(), QAccessible::AlertMessage);
        QCOMPARE(nameOf(Form1().dialog()), win);
        // Told once, as the dialog's own name (a screen reader that
        // missed the dialog coming up hears it then), once it is active.
        QTRY_COMPARE(speech.texts().count(win), game);
        QCOMPARE(toldWhileInactive, QStringList{});
        QCOMPARE(speech.said.last().window, Form1().dialog());
        QCOMPARE(speech.said.last().text, win);
        click(Form1().Command2()); // Play Another Game: the dialog stays open behind
        QVERIFY(Form1().isLoaded());
    }
}

void TestAccessibility::nothingSpokenNamesAFaceThatIsDown()
{
    QFETCH(Level, level);
    WindowFixture f;
    BoardWindow &board = openBoard(level);
    QStringList faces;
    for (int face = 0; face < game::levelInfo(level).pairs; ++face)
        faces << faceNameOf(board, face);
    std::sort(faces.begin(), faces.end(), [](const QString &x, const QString &y) { return x.size() > y.size(); });

    SpeechRecorder speech;
    QStringList faults;
    speech.check = [&](const QString &text) {
        QString rest = text;
        for (const QString &face : faces) {
            const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(face)),
                                          QRegularExpression::CaseInsensitiveOption);
            if (!rest.contains(word))
                continue;
            rest.replace(word, QStringLiteral("_"));
            bool up = false;
            for (std::int16_t c = 0; c < cardCount(board); ++c)
                up = up || cardName(board, c).contains(QStringLiteral(", ") + face);
            if (!up)
                faults << QStringLiteral("\"%1\" while no card shows a %2").arg(text, face);
        }
    };
    click(board.cmdNew());
    const auto pairs = pairsOf(board);
    click(board.imgHidden(pairs.at(0).first));
    click(board.imgHidden(pairs.at(1).first)); // a miss
    click(board.imgHidden(pairs.at(2).first));
    click(board.imgHidden(pairs.at(0).second)); // another
    for (const auto &[face, cards] : pairs) {
        click(board.imgHidden(cards.first));
        click(board.imgHidden(cards.second));
    }
    QVERIFY(Form1().isLoaded());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1String(" | "))));
    QVERIFY(speech.texts().size() >= 2 * int(pairs.size()) + 2);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
