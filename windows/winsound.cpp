#include "windows/winsound.h"

#include "platform/application.h"
#include "platform/soundservice.h"

#include <QByteArray>
#include <QString>

void playWinSound()
{
    const QByteArray path = platform::Application::programFile(QStringLiteral("win.wav")).toLocal8Bit();
    platform::sndPlaySoundA(path.constData(), platform::SND_ASYNC);
}
