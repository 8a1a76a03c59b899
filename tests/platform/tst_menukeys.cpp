#include "platform/a11y/menukeys.h"
#include "platform/forms/look.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

// A lone Alt selects the first menu title for the keys whatever a screen
// reader's bridge does with the key: the copies it posts of the Alt press
// and release once the screen reader has answered, whether before or after
// the key came up, leave the menu bar as the real keys left it, and Right
// then goes on to the next title. The real keys are given as the window
// system gives them (spontaneous, with the shortcut override first);
// the copies as the bridge posts them (not spontaneous, no time stamp, to the
// widget that had the key).
class TestMenuKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loneAltOpensTheMenuBar_data();
    void loneAltOpensTheMenuBar();

private:
    QMainWindow *m_window = nullptr;
    QPushButton *m_focus = nullptr;
};

namespace {

enum Step { RealPress, RealRelease, CopyOfPress, CopyOfRelease };

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

void TestMenuKeys::initTestCase()
{
    m_window = new QMainWindow;
    m_window->menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("New game"));
    m_window->menuBar()->addMenu(QStringLiteral("Options"))->addAction(QStringLiteral("Levels"));
    m_focus = new QPushButton(QStringLiteral("Click Here to Play"), m_window);
    m_window->setCentralWidget(m_focus);
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void TestMenuKeys::loneAltOpensTheMenuBar_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::newRow("no screen reader: the keys alone") << QList<Step>{RealPress, RealRelease};
    QTest::newRow("screen reader answering after the key came up")
        << QList<Step>{RealPress, RealRelease, CopyOfPress, CopyOfRelease};
    QTest::newRow("screen reader answering the press before the key came up")
        << QList<Step>{RealPress, CopyOfPress, RealRelease, CopyOfRelease};
}

void TestMenuKeys::loneAltOpensTheMenuBar()
{
    QFETCH(QList<Step>, steps);
    QMenuBar *bar = m_window->menuBar();
    QWindow *window = m_window->windowHandle();
    m_focus->setFocus();
    QVERIFY(m_focus->hasFocus());
    QCOMPARE(bar->activeAction(), nullptr);

    for (Step step : steps) {
        switch (step) {
        // QTest gives the press of a modifier key its own modifier and takes
        // it from the release, as Qt's X11 platform does.
        case RealPress:
            QTest::simulateEvent(m_focus, true, Qt::Key_Alt, Qt::NoModifier, QString(), false);
            break;
        case RealRelease:
            QTest::simulateEvent(m_focus, false, Qt::Key_Alt, Qt::AltModifier, QString(), false);
            break;
        case CopyOfPress:
            QCoreApplication::postEvent(m_focus, new QKeyEvent(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier));
            QCoreApplication::sendPostedEvents();
            break;
        case CopyOfRelease:
            QCoreApplication::postEvent(m_focus, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier));
            QCoreApplication::sendPostedEvents();
            break;
        }
    }
    QVERIFY2(bar->activeAction(), "no menu title is selected after Alt");
    QCOMPARE(bar->activeAction()->text(), QStringLiteral("File"));
    QTest::simulateEvent(window, true, Qt::Key_Right, Qt::NoModifier, QString(), false);
    QTest::simulateEvent(window, false, Qt::Key_Right, Qt::NoModifier, QString(), false);
    QVERIFY(bar->activeAction());
    QCOMPARE(bar->activeAction()->text(), QStringLiteral("Options"));

    QTest::simulateEvent(window, true, Qt::Key_Escape, Qt::NoModifier, QString(), false);
    QTest::simulateEvent(window, false, Qt::Key_Escape, Qt::NoModifier, QString(), false);
    QTRY_COMPARE(bar->activeAction(), nullptr);
}

int main(int argc, char *argv[])
{
    platform::MenuKeysApplication app(argc, argv);
    platform::applyLook();
    TestMenuKeys test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_menukeys.moc"
