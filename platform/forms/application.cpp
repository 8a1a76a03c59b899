#include "platform/forms/application.h"

#include "platform/forms/fonts.h"
#include "platform/forms/lookstyle.h"
#include "platform/forms/units.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QPalette>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <malloc.h>
#include <unistd.h>

namespace platform {

namespace {

std::function<void()> &endHandler()
{
    static std::function<void()> handler;
    return handler;
}

// Once the program is ending, no event reaches any window any more.
class SwallowEverything : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        return event->type() != QEvent::DeferredDelete;
    }
};

bool anyWindowOpen()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (const QWidget *widget : widgets) {
        if (widget->isVisible() && widget->isWindow()
            && !(widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip))
            return true;
    }
    return false;
}

} // namespace

void Application::applyLook()
{
    QApplication::setStyle(new LookStyle);
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, bgrColor(windowGrey));
    palette.setColor(QPalette::Button, bgrColor(windowGrey));
    QApplication::setPalette(palette);
    // The toolkit's ordinary font for menus, buttons and anything else the
    // design leaves to it.
    QApplication::setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, false));
}

void Application::shareOneHeap()
{
    mallopt(M_ARENA_MAX, 1);
}

void Application::End()
{
    if (endHandler()) {
        endHandler()();
        return;
    }
    qApp->installEventFilter(new SwallowEverything(qApp));
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets)
        widget->hide();
    QCoreApplication::exit(0);
}

void Application::setEndHandler(std::function<void()> handler)
{
    endHandler() = std::move(handler);
}

void Application::windowClosed()
{
    QTimer::singleShot(0, qApp, [] {
        if (!anyWindowOpen())
            End();
    });
}

namespace {

// The program file's path as the kernel names it, or empty.
QByteArray runningProgramPath()
{
    QByteArray path(1024, Qt::Uninitialized);
    while (path.size() <= 65536) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), static_cast<size_t>(path.size()));
        if (length < 0)
            break;
        if (length < path.size()) {
            path.truncate(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
    // Without /proc, Qt's answer, which is empty for a name it cannot decode.
    return QFile::encodeName(QCoreApplication::applicationFilePath());
}

} // namespace

QByteArray programFolderPath()
{
    const QByteArray program = runningProgramPath();
    // A deleted program file reads "<path> (deleted)"; the folder part stays.
    const qsizetype slash = program.lastIndexOf('/');
    if (!program.startsWith('/') || slash < 0)
        return {};
    return slash == 0 ? QByteArray("/") : program.left(slash);
}

QByteArray programFilePath(const QByteArray &fileName)
{
    const QByteArray folder = programFolderPath();
    if (folder.isEmpty() || fileName.isEmpty())
        return {};
    return folder.endsWith('/') ? folder + fileName : folder + '/' + fileName;
}

QString Application::programFolder()
{
    return QFile::decodeName(programFolderPath());
}

QString programFile(const QString &fileName)
{
    return QFile::decodeName(programFilePath(QFile::encodeName(fileName)));
}

} // namespace platform
