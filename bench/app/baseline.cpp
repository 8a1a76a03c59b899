// The reference program: a Qt Widgets window of the splash's size and
// nothing else. Runs until it is killed. With --maximized the same window is
// shown maximised instead, as the game's main window is: a control for how
// much of a memory figure is only the size of the window.
#include <QApplication>
#include <QWidget>

#include <cstring>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Baseline"));
    if (argc > 1 && std::strcmp(argv[1], "--maximized") == 0) {
        window.showMaximized();
    } else {
        window.setFixedSize(654, 124);
        window.show();
    }
    return QApplication::exec();
}
