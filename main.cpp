#include "platform/a11y/menukeys.h"
#include "platform/forms/look.h"
#include "platform/forms/popupfocussync.h"
#include "platform/forms/windowsystem.h"
#include "platform/media/outsidepicture.h"
#include "platform/sound/pulsesoundbackend.h"
#include "platform/sound/soundservice.h"
#include "support/desktopid.h"
#include "support/heap.h"
#include "windows/pictures.h"
#include "windows/program.h"
#include "windows/splashwindow.h"

#include <QApplication>
#include <QImageReader>

int main(int argc, char *argv[])
{
    support::shareOneHeap();
    platform::preferX11Platform();
    if (!platform::windowSystemReachable(argc, argv))
        return 1;
    platform::keepDesktopSettingsOut();
    platform::MenuKeysApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION_TEXT));
    // The Wayland app id, by which desktops match the windows to the desktop
    // entry; X11 desktops match the window class, "Quillmere", instead.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(support::desktopId));
    // 1.jpg comes from outside: never let its header make us allocate much.
    QImageReader::setAllocationLimit(platform::pictureMemoryLimitMB);
    // The splash's own pictures decode on workers meanwhile; the splash comes
    // up, from the event loop, once they are back.
    preloadPictures({"smiley", "banner_splash"}, [] {
        // The icon of every window without one of its own, the boards' window
        // menus among them, which would otherwise ask the style for its picture.
        QApplication::setWindowIcon(programIcon());
        Form6().show();
    });
    platform::applyLook();
    // The program ends when its last window has gone; the platform layer
    // decides that, so that one window may close as the next one opens.
    QApplication::setQuitOnLastWindowClosed(false);
    // Keys go to the window in front after a menu, whatever the focus did meanwhile.
    platform::PopupFocusSync::install();

    // The sound libraries load on the sound worker once the splash is painted;
    // the splash's own sound starts then.
    platform::SoundService::instance().setBackend(
        std::make_unique<platform::PulseSoundBackend>(platform::PulseSoundBackend::Load::AfterFirstWindow));

    int result = 0;
    {
        Program program;
        result = QApplication::exec();
    }
    platform::SoundService::instance().setBackend(nullptr);
    return result;
}
