/*
 * Checks platform::QueryGate::onlyAsks against a table of D-Bus method calls. The slot ending in
 * _data fills the table, and Qt Test then runs the slot of the same name once for each row. Each
 * run builds a message from the row's interface, member and string arguments and compares the
 * verdict with the row's last column. The messages are built but not sent, so the test needs
 * neither a bus nor a screen reader.
 */
#include "platform/a11y/atspinames.h"
#include "platform/a11y/querygate.h"

#include <QDBusMessage>
#include <QTest>

// Which calls of a screen reader the program answers while it handles nothing
// else: only those that ask. Everything that would act must wait.
class TestQueryGate : public QObject
{
    Q_OBJECT

private slots:
    void onlyQuestionsAreAnsweredDuringAPause_data();
    void onlyQuestionsAreAnsweredDuringAPause();
};

void TestQueryGate::onlyQuestionsAreAnsweredDuringAPause_data()
{
    // Every row must stream its values in this order and with these types. Plain literals such as
    // "GetState" fit the QString columns because QTestData stores a const char * as a QString.
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("answered");

    const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
    const QString component = QStringLiteral("org.a11y.atspi.Component");
    const QString action = QStringLiteral("org.a11y.atspi.Action");
    const QString text = QStringLiteral("org.a11y.atspi.Text");
    const QString editable = QStringLiteral("org.a11y.atspi.EditableText");
    const QString table = QStringLiteral("org.a11y.atspi.Table");
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QStringList none;

    QTest::newRow("children") << accessible << "GetChildren" << none << true;
    QTest::newRow("state") << accessible << "GetState" << none << true;
    QTest::newRow("role") << accessible << "GetRole" << none << true;
    // A Properties call names the interface it is about in its first argument, so these rows carry
    // arguments.
    QTest::newRow("name, as a property") << properties << "Get" << QStringList{accessible, "Name"} << true;
    QTest::newRow("all properties") << properties << "GetAll" << QStringList{accessible} << true;
    QTest::newRow("object under the mouse") << component << "GetAccessibleAtPoint" << none << true;
    QTest::newRow("place on screen") << component << "GetExtents" << none << true;
    // This member has no "Get" prefix, nor do IsSelected and Introspect below, so a check for that
    // prefix alone would fail here.
    QTest::newRow("contains a point") << component << "Contains" << none << true;
    QTest::newRow("action names") << action << "GetName" << none << true;
    QTest::newRow("text") << text << "GetText" << none << true;
    QTest::newRow("cell selected?") << table << "IsSelected" << none << true;
    QTest::newRow("introspection") << "org.freedesktop.DBus.Introspectable" << "Introspect" << none << true;

    QTest::newRow("press action") << action << "DoAction" << none << false;
    QTest::newRow("focus") << component << "GrabFocus" << none << false;
    QTest::newRow("move a window") << component << "SetPosition" << none << false;
    QTest::newRow("resize a window") << component << "SetExtents" << none << false;
    QTest::newRow("scroll into view") << component << "ScrollTo" << none << false;
    QTest::newRow("caret") << text << "SetCaretOffset" << none << false;
    QTest::newRow("text selection") << text << "AddSelection" << none << false;
    // Same interface as the answered Get and GetAll rows: the member has to decide.
    QTest::newRow("value, as a property") << properties << "Set"
                                          << QStringList{"org.a11y.atspi.Value", "CurrentValue"} << false;
    QTest::newRow("application id, as a property") << properties << "Set"
                                                   << QStringList{"org.a11y.atspi.Application", "Id"} << false;
    QTest::newRow("edit text") << editable << "InsertText" << none << false;
    QTest::newRow("copy text (the clipboard changes)") << editable << "CopyText" << none << false;
    QTest::newRow("select a row") << table << "AddRowSelection" << none << false;
    // A member that starts with "Get" is not enough when its interface is unknown.
    QTest::newRow("another interface's question") << "org.example.Other" << "GetThing" << none << false;
    // D-Bus lets a call omit its interface. GetState is answered above with the Accessible
    // interface, but not without one.
    QTest::newRow("no interface") << QString() << "GetState" << none << false;
}

void TestQueryGate::onlyQuestionsAreAnsweredDuringAPause()
{
    QFETCH(QString, interface);
    QFETCH(QString, member);
    QFETCH(QStringList, arguments);
    QFETCH(bool, answered);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral(":1.2"), platform::atspi::accessiblePath + QStringLiteral("/7"),
                                                       interface, member);
    // Appends each string as its own argument, so the "Get" row yields two: the Accessible
    // interface, then "Name".
    for (const QString &argument : std::as_const(arguments))
        call << argument;
    QCOMPARE(platform::QueryGate::onlyAsks(call), answered);
}

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestQueryGate)
#include "tst_querygate.moc"
