// The dialogs under the desktops' platform themes: whatever theme and font
// the user has, the win dialog and About keep the design's fonts, every
// caption fits its button, and Return on the win dialog's focused Close does
// what it does everywhere (nothing: a push button outside a dialog with a
// default button is pressed by Space, not by Return).
//
// A theme is chosen when the application object is built, so each row runs
// this program again as a child on the X display, with the theme, a user
// font of the theme's own settings and a configuration folder of its own;
// the child reports what it measured and the row compares it with the
// same child run with no theme at all.

#include "platform/forms/look.h"
#include "testsupport/fixture.h"
#include "windows/aboutdialog.h"
#include "windows/windialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLibraryInfo>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr char childVariable[] = "QUILLMERE_THEME_CHILD";

// --- The child: shows the dialogs and reports on them, one line each. ---

// Whether the platform theme's plugin is loaded in this process: Qt names
// no theme through its public interface.
bool pluginLoaded(const QString &plugin)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (plugin.isEmpty() || !maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(QFile::encodeName(QLatin1Char('/') + plugin));
}

// "button NAME font=FONT fits=yes|no text=WIDTH room=WIDTH size=WxH": the
// caption's width in the button's own font against the room the style
// leaves for it inside the button.
QString buttonReport(const QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const int text = QFontMetrics(button->font()).horizontalAdvance(button->text());
    return QStringLiteral("button %1/%2 font=%3 fits=%4 text=%5 room=%6 size=%7x%8")
        .arg(button->window()->objectName(), button->objectName(), button->font().toString(),
             text <= room.width() ? QStringLiteral("yes") : QStringLiteral("no"))
        .arg(text)
        .arg(room.width())
        .arg(button->width())
        .arg(button->height());
}

// Shows `window` and lets the theme's deferred settings arrive.
bool showAndSettle(QWidget *window)
{
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    // A window manager activates it; without one the keys still reach its focus.
    (void)QTest::qWaitForWindowActive(window);
    QTest::qWait(300);
    return true;
}

int runChild(int argc, char **argv)
{
    platform::keepDesktopSettingsOut();
    QApplication app(argc, argv);
    QTextStream out(stdout);
    out << "theme loaded=" << (pluginLoaded(qEnvironmentVariable("QUILLMERE_THEME_PLUGIN")) ? "yes" : "no") << '\n';
    {
        WindowFixture f;
        Form4().show();
        if (!showAndSettle(Form4().dialog()))
            return 2;
        out << buttonReport(Form4().Command1()) << '\n';
        Form4().Command1()->click();

        Form1().show();
        if (!showAndSettle(Form1().dialog()))
            return 2;
        out << buttonReport(Form1().Command1()) << '\n' << buttonReport(Form1().Command2()) << '\n';
        out << "focus " << (Form1().dialog()->focusWidget() ? Form1().dialog()->focusWidget()->objectName()
                                                            : QStringLiteral("none"))
            << '\n';
        // Keys through the window system, as the X server hands them over.
        QWindow *window = Form1().dialog()->windowHandle();
        for (const auto &[name, key] : {std::pair{"Return", Qt::Key_Return}, std::pair{"Enter", Qt::Key_Enter},
                                        std::pair{"Space", Qt::Key_Space}}) {
            const int before = f.endCalls;
            QTest::keyClick(window, key);
            QTest::qWait(100);
            out << "key " << name << (f.endCalls > before ? " ended" : " nothing") << '\n';
            if (f.endCalls > before)
                break; // Close has unloaded the dialog
        }
    }
    out.flush();
    return 0;
}

// --- The test: one child per theme. ---

struct ChildReport
{
    bool themeLoaded = false;
    QStringList buttons; // buttonReport lines, sizes and fonts included
    QString focus;
    QStringList keys; // "Return nothing", "Space ended" ...
};

ChildReport runChildWith(const QProcessEnvironment &env, QString *failure)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    ChildReport report;
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        child.kill();
        child.waitForFinished();
        *failure = QStringLiteral("the child did not finish well (exit code %1)").arg(child.exitCode());
        return report;
    }
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line == QLatin1String("theme loaded=yes"))
            report.themeLoaded = true;
        else if (line.startsWith(QLatin1String("button ")))
            report.buttons.append(line.mid(7));
        else if (line.startsWith(QLatin1String("focus ")))
            report.focus = line.mid(6);
        else if (line.startsWith(QLatin1String("key ")))
            report.keys.append(line.mid(4));
    }
    return report;
}

QString pluginPath(const QString &plugin)
{
    return QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platformthemes/") + plugin;
}

// A user's settings file in the child's configuration folder.
void writeSetting(const QString &folder, const QString &file, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(folder + QLatin1Char('/') + file).path());
    QFile out(folder + QLatin1Char('/') + file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(out.fileName()));
}

} // namespace

class TestDesktopTheme : public QObject
{
    Q_OBJECT

    ChildReport m_plain;

    QProcessEnvironment childEnvironment(const QString &configFolder) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(childVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
        // Qt 6.8 asks the desktop portal while the application is built.
        env.insert(QStringLiteral("QT_NO_XDG_DESKTOP_PORTAL"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
        env.remove(QStringLiteral("QT_STYLE_OVERRIDE"));
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env.remove(QStringLiteral("KDE_FULL_SESSION"));
        return env;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (scripts/headless-session.sh)");
        QTemporaryDir config;
        QVERIFY(config.isValid());
        QProcessEnvironment env = childEnvironment(config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("generic"));
        QString failure;
        m_plain = runChildWith(env, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(m_plain.buttons.size(), 3);
        for (const QString &button : std::as_const(m_plain.buttons))
            QVERIFY2(button.contains(QLatin1String(" fits=yes ")), qPrintable(button));
        QCOMPARE(m_plain.focus, QStringLiteral("Command1"));
        // What a focused button does with these keys when no desktop has a say.
        QCOMPARE(m_plain.keys, (QStringList{QStringLiteral("Return nothing"), QStringLiteral("Enter nothing"),
                                            QStringLiteral("Space ended")}));
    }

    void dialogsAreTheDesigns_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("settingsFile");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("optional");

        const QByteArray qt6ctFonts = "[Fonts]\n"
                                      "fixed=\"DejaVu Sans Mono,%1,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n"
                                      "general=\"DejaVu Sans,%1,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n";
        QTest::newRow("qt6ct, DejaVu Sans 11 pt")
            << "qt6ct" << "libqt6ct.so" << "qt6ct/qt6ct.conf" << QByteArray(qt6ctFonts).replace("%1", "11") << false;
        QTest::newRow("qt6ct, DejaVu Sans 16 pt")
            << "qt6ct" << "libqt6ct.so" << "qt6ct/qt6ct.conf" << QByteArray(qt6ctFonts).replace("%1", "16") << false;
        QTest::newRow("gtk3, DejaVu Sans 16 pt")
            << "gtk3" << "libqgtk3.so" << "gtk-3.0/settings.ini"
            << QByteArray("[Settings]\ngtk-font-name=DejaVu Sans 16\n") << false;
        // Debian 12 has no Qt 6 theme of KDE's (its plasma-integration is Qt 5's).
        QTest::newRow("KDE Plasma, DejaVu Sans 16 pt")
            << "kde" << "KDEPlasmaPlatformTheme6.so" << "kdeglobals"
            << QByteArray("[General]\nfont=DejaVu Sans,16,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\n"
                          "menuFont=DejaVu Sans,16,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\n")
            << true;
    }

    void dialogsAreTheDesigns()
    {
        QFETCH(QString, theme);
        QFETCH(QString, plugin);
        QFETCH(QString, settingsFile);
        QFETCH(QByteArray, settings);
        QFETCH(bool, optional);
        if (!QFile::exists(pluginPath(plugin))) {
            if (optional)
                QSKIP(qPrintable(QStringLiteral("no %1 in this Qt's platform themes").arg(plugin)));
            QFAIL(qPrintable(QStringLiteral("%1 missing: scripts/setup.sh --tests installs it").arg(pluginPath(plugin))));
        }
        QTemporaryDir config;
        QVERIFY(config.isValid());
        writeSetting(config.path(), settingsFile, settings);
        QProcessEnvironment env = childEnvironment(config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), theme);
        env.insert(QStringLiteral("QUILLMERE_THEME_PLUGIN"), plugin);
        QString failure;
        const ChildReport report = runChildWith(env, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(report.themeLoaded, qPrintable(plugin + QStringLiteral(" was not loaded")));

        QCOMPARE(report.buttons.size(), m_plain.buttons.size());
        QStringList cut;
        for (const QString &button : report.buttons) {
            if (!button.contains(QLatin1String(" fits=yes ")))
                cut.append(button);
        }
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("captions cut: ") + cut.join(QStringLiteral("; "))));
        // Font, widths and size as with no theme at all.
        for (qsizetype i = 0; i < report.buttons.size(); ++i)
            QCOMPARE(report.buttons[i], m_plain.buttons[i]);
        QCOMPARE(report.focus, m_plain.focus);
        QCOMPARE(report.keys.join(QStringLiteral(", ")), m_plain.keys.join(QStringLiteral(", ")));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childVariable))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestDesktopTheme test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktoptheme.moc"
