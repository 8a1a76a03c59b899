// Nothing but load() and show() loads a window: reading a control of a window
// that is not loaded is a programming error that stops the program with a
// message, never a window quietly opened. The check stops the process, so
// each case runs in a child process: this test program again, given the
// case's name.

#include "testsupport/fixture.h"
#include "windows/aboutdialog.h"
#include "windows/splashwindow.h"
#include "windows/windialog.h"

#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <functional>
#include <map>

using game::Level;

namespace {

const char childOption[] = "--lifecycle-case";

// What each case does; it prints what it read if the read returns.
const std::map<QString, std::function<void()>> &cases()
{
    static const std::map<QString, std::function<void()>> table = {
        {"frmMemory lblGuesses", [] { std::printf("read %p\n", static_cast<void *>(frmMemory().lblGuesses())); }},
        {"Form2 background colour", [] { Form2().setBackColor(0x0000FF); }},
        {"Form3 card", [] { std::printf("read %p\n", static_cast<void *>(Form3().imgHidden(0))); }},
        {"Form3 window", [] { std::printf("read %p\n", static_cast<void *>(Form3().window())); }},
        {"MDIForm1 client area", [] { std::printf("read %p\n", static_cast<void *>(MDIForm1().mdiArea())); }},
        {"Form1 Close", [] { std::printf("read %p\n", static_cast<void *>(Form1().Command1())); }},
        {"Form4 title", [] { std::printf("read %p\n", static_cast<void *>(Form4().Label1())); }},
        {"Form6 progress bar", [] { std::printf("read %p\n", static_cast<void *>(Form6().ProgressBar1())); }},
        {"board after Exit",
         [] {
             openBoard(Level::Easy);
             frmMemory().cmdExit_Click();
             std::printf("read %p\n", static_cast<void *>(frmMemory().cmdNew()));
         }},
        {"loaded board",
         [] {
             frmMemory().load();
             std::printf("read %s\n", qPrintable(frmMemory().lblGuesses()->text()));
         }},
    };
    return table;
}

int runChild(const QString &name)
{
    WindowFixture f;
    cases().at(name)();
    // Only a read that returned gets here: say which windows are loaded now.
    std::printf("returned; loaded:%s%s%s%s\n", frmMemory().isLoaded() ? " frmMemory" : "",
                Form2().isLoaded() ? " Form2" : "", Form3().isLoaded() ? " Form3" : "",
                MDIForm1().isLoaded() ? " MDIForm1" : "");
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void readingAnUnloadedWindowIsAnError_data()
    {
        QTest::addColumn<QString>("window"); // whose name the message gives; empty: no error
        QTest::addColumn<QString>("returned"); // what the child prints when the read returns
        QTest::newRow("frmMemory lblGuesses") << "frmMemory" << "";
        QTest::newRow("Form2 background colour") << "Form2" << "";
        QTest::newRow("Form3 card") << "Form3" << "";
        QTest::newRow("Form3 window") << "Form3" << "";
        QTest::newRow("MDIForm1 client area") << "MDIForm1" << "";
        QTest::newRow("Form1 Close") << "Form1" << "";
        QTest::newRow("Form4 title") << "Form4" << "";
        QTest::newRow("Form6 progress bar") << "Form6" << "";
        QTest::newRow("board after Exit") << "frmMemory" << "";
        QTest::newRow("loaded board") << "" << "read 0\nreturned; loaded: frmMemory MDIForm1\n";
    }

    void readingAnUnloadedWindowIsAnError()
    {
        QFETCH(QString, window);
        QFETCH(QString, returned);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QLatin1String(childOption), QString::fromLatin1(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        if (window.isEmpty()) {
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
            QCOMPARE(out, returned);
            return;
        }
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(out.isEmpty(), qPrintable(QStringLiteral("the read returned: ") + out));
        const QString message = QStringLiteral("quillmere: internal error: ") + window;
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("not loaded")), qPrintable(err));
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], childOption) == 0)
        return runChild(QString::fromLocal8Bit(argv[2]));
    TestLifecycle test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lifecycle.moc"
