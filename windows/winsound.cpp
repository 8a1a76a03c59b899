#include "windows/winsound.h"

#include "platform/media/programfolder.h"
#include "platform/sound/soundservice.h"

#include <QByteArray>

void playWinSound()
{
    // The folder's own bytes: a name that is no valid text still finds the file.
    const QByteArray path = platform::programFilePath("win.wav");
    platform::sndPlaySoundA(path.constData(), platform::SND_ASYNC);
}
