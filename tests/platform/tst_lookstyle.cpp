// The windows' style gives the same title-bar and tool-bar pictures as
// Qt's "Windows" style, and building the main window's kind of widgets
// with it loads no image plugin (no SVG at all).
#include "platform/forms/look.h"
#include "platform/forms/lookstyle.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QStyleFactory>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(QStyle::StandardPixmap)

namespace {

// Shared objects of the process whose path contains `part`.
QStringList mapped(const QString &part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no /proc/self/maps)")};
    QStringList found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
        if (line.contains('/') && path.contains(part) && !found.contains(path))
            found.append(path);
    }
    return found;
}

} // namespace

class TestLookStyle : public QObject
{
    Q_OBJECT

private slots:
    void buildsWindowsWithoutImagePlugins();
    void sameIconsAsTheWindowsStyle_data();
    void sameIconsAsTheWindowsStyle();
};

// First, before anything else in the process could have loaded a plugin.
void TestLookStyle::buildsWindowsWithoutImagePlugins()
{
    platform::applyLook();
    // The program's icon is every window's that has none of its own, as the
    // program sets it.
    QPixmap icon(32, 32);
    icon.fill(Qt::yellow);
    QApplication::setWindowIcon(QIcon(icon));
    QMainWindow frame;
    frame.menuBar()->addMenu(QStringLiteral("&File"));
    auto *area = new QMdiArea;
    frame.setCentralWidget(area);
    QMdiSubWindow *board = area->addSubWindow(new QWidget, Qt::FramelessWindowHint);
    frame.show();
    board->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(mapped(QStringLiteral("/imageformats/")), QStringList());
    QCOMPARE(mapped(QStringLiteral("libQt6Svg")), QStringList());
}

void TestLookStyle::sameIconsAsTheWindowsStyle_data()
{
    QTest::addColumn<QStyle::StandardPixmap>("which");
    QTest::newRow("window menu") << QStyle::SP_TitleBarMenuButton;
    QTest::newRow("minimise") << QStyle::SP_TitleBarMinButton;
    QTest::newRow("maximise") << QStyle::SP_TitleBarMaxButton;
    QTest::newRow("close") << QStyle::SP_TitleBarCloseButton;
    QTest::newRow("restore") << QStyle::SP_TitleBarNormalButton;
    QTest::newRow("shade") << QStyle::SP_TitleBarShadeButton;
    QTest::newRow("unshade") << QStyle::SP_TitleBarUnshadeButton;
    QTest::newRow("context help") << QStyle::SP_TitleBarContextHelpButton;
    QTest::newRow("tool bar extension, horizontal") << QStyle::SP_ToolBarHorizontalExtensionButton;
    QTest::newRow("tool bar extension, vertical") << QStyle::SP_ToolBarVerticalExtensionButton;
}

void TestLookStyle::sameIconsAsTheWindowsStyle()
{
    QFETCH(QStyle::StandardPixmap, which);
    const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    platform::LookStyle look;
    const QIcon expected = windows->standardIcon(which);
    const QIcon actual = look.standardIcon(which);
    QVERIFY(!expected.availableSizes().isEmpty());
    QCOMPARE(actual.availableSizes(), expected.availableSizes());
    for (const QSize &size : expected.availableSizes())
        QCOMPARE(actual.pixmap(size).toImage(), expected.pixmap(size).toImage());
}

QTEST_MAIN(TestLookStyle)
#include "tst_lookstyle.moc"
