#include "platform/forms/windowsystem.h"

#include "platform/x11/x11.h"

#include <QByteArray>
#include <QtGlobal>

namespace platform {

const char *preferX11Platform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsSet("DISPLAY") || !x11::serverAnswers())
        return "";
    qputenv("QT_QPA_PLATFORM", "xcb");
    return "xcb";
}

void setNoDecorations(QWidget *window)
{
    x11::setNoDecorations(window);
}

void setSkipTaskbar(QWidget *window)
{
    x11::setSkipTaskbar(window);
}

} // namespace platform
