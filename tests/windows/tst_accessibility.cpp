// What a screen reader finds in the windows, read through Qt's accessibility
// interfaces as an assistive technology would: names, roles, the cards'
// positions and what they show, and that a face-down card gives nothing away.

#include "testsupport/levelrows.h"
#include "testsupport/fixture.h"
#include "game/pause.h"
#include "windows/aboutdialog.h"
#include "windows/facenames.h"
#include "windows/splashwindow.h"
#include "windows/windialog.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMetaProperty>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTest>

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

QString cardName(BoardWindow &board, std::int16_t card)
{
    return nameOf(board.imgHidden(card));
}

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void boardTreeHoldsEveryCardByPosition_data();
    void boardTreeHoldsEveryCardByPosition();
    void windowsAndControlsRead_data();
    void windowsAndControlsRead();
    void everyDealtFaceHasItsOwnName_data() { addLevelRows(); }
    void everyDealtFaceHasItsOwnName();
    void dealTurnsEveryCardFaceDown_data() { addLevelRows(); }
    void dealTurnsEveryCardFaceDown();
    void missNamesBothFacesDuringThePause();
    void matchReadsMatched();
    void clearedBoardBringsTheWinDialogText();
    void faceDownCardsGiveNothingAway_data();
    void faceDownCardsGiveNothingAway();
};

void TestAccessibility::boardTreeHoldsEveryCardByPosition_data()
{
    QTest::addColumn<Level>("level");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("sixthColumnCards"); // the cards standing in an extra column
    QTest::addColumn<QString>("levelFrame");
    QTest::addColumn<QString>("boardName");
    QTest::newRow("Easy, 4 by 4") << Level::Easy << 4 << 4 << 0 << "Level of play: Easy" << "Easy board";
    QTest::newRow("Medium, 5 by 5 and a sixth column of 5") << Level::Medium << 5 << 5 << 5
                                                          << "Level of play: Medium" << "Medium board";
    QTest::newRow("Hard, 6 by 8") << Level::Hard << 6 << 8 << 0 << "Level of play: Hard" << "Hard board";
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
    QVERIFY(findBelow(window, QAccessible::Grouping, QStringLiteral("Guesses: 0")));
    QVERIFY(findBelow(window, QAccessible::Grouping, QStringLiteral("Time: 00:00:00")));
    QVERIFY(findBelow(window, QAccessible::Grouping, levelFrame));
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
    QCOMPARE(nameOf(board.Frame1()), QStringLiteral("Guesses: 0"));
    QCOMPARE(nameOf(board.Frame2()), QStringLiteral("Time: 00:00:01"));
    QCOMPARE(nameOf(board.cmdExit()), QStringLiteral("Stop"));
    board.Timer1_Timer();
    QCOMPARE(nameOf(board.Frame2()), QStringLiteral("Time: 00:00:02"));
    QCOMPARE(nameOf(board.Label7()), QStringLiteral("00:00:02"));
}

void TestAccessibility::missNamesBothFacesDuringThePause()
{
    WindowFixture f;
    BoardWindow &board = openBoard(Level::Easy);
    click(board.cmdNew());
    const auto pairs = pairsOf(board);
    const std::int16_t first = pairs.at(3).first;   // the ladybird
    const std::int16_t second = pairs.at(6).second; // the pepperoni pizza
    const CardCell a = cardCell(board.design(), first), b = cardCell(board.design(), second);
    const QString firstPlace = QStringLiteral("row %1, column %2, ").arg(a.row + 1).arg(a.column + 1);
    const QString secondPlace = QStringLiteral("row %1, column %2, ").arg(b.row + 1).arg(b.column + 1);

    click(board.imgHidden(first));
    QCOMPARE(cardName(board, first), firstPlace + "ladybird");
    QCOMPARE(cardName(board, second), secondPlace + "face down");

    QStringList duringPause;
    board.setPauseRoutine([&](float) {
        duringPause << cardName(board, first) << cardName(board, second) << nameOf(board.Frame1());
    });
    click(board.imgHidden(second));

    QCOMPARE(duringPause, (QStringList{firstPlace + "ladybird", secondPlace + "pepperoni pizza", "Guesses: 1"}));
    QCOMPARE(cardName(board, first), firstPlace + "face down");
    QCOMPARE(cardName(board, second), secondPlace + "face down");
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
    QCOMPARE(nameOf(board.Frame1()), QStringLiteral("Guesses: 8"));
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

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
