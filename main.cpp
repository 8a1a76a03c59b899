#include "platform/application.h"
#include "platform/pictures.h"
#include "windows/mainframe.h"
#include "windows/program.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setApplicationVersion(QStringLiteral("1.03"));
    QApplication::setWindowIcon(platform::programIcon());
    platform::Application::applyLook();
    // The program ends when its last window has gone; the platform layer
    // decides that, so that one window may close as the next one opens.
    QApplication::setQuitOnLastWindowClosed(false);

    Program program;
    MDIForm1().show();
    return QApplication::exec();
}
