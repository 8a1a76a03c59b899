#include "windows/splashwindow.h"

#include "platform/a11y/accessibility.h"
#include "platform/forms/controls.h"
#include "platform/forms/units.h"
#include "platform/forms/windowsystem.h"
#include "platform/media/programfolder.h"
#include "windows/pictures.h"
#include "windows/winsound.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

#include <cmath>

using platform::ImageControl;

namespace {

// Design data: twips and milliseconds.
constexpr int width = 9810;
constexpr int height = 1860;
constexpr int imageLeft = 1200;
constexpr int imageTop = 120;
// The bar reaches past the window's right edge.
constexpr platform::TwipsBox progressBox{0, 1320, 9855, 495};
constexpr int closeDownInterval = 16000;
constexpr int progressInterval = 130; // one progress step each

} // namespace

QPoint splashPosition(const QRect &screen, const QSize &window)
{
    constexpr auto perPixel = static_cast<float>(platform::twipsPerPixel);
    const float left = (static_cast<float>(screen.width()) * perPixel - static_cast<float>(window.width()) * perPixel) / 2;
    const float top = (static_cast<float>(screen.height()) * perPixel - static_cast<float>(window.height()) * perPixel) / 2;
    return {screen.left() + static_cast<int>(std::lround(left / perPixel)),
            screen.top() + static_cast<int>(std::lround(top / perPixel))};
}

struct SplashWindowControls
{
    QWidget *splash = nullptr;
    ImageControl *imgImage = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;
};

SplashWindow::SplashWindow() : FormWith("Form6") {}
SplashWindow::~SplashWindow() = default;

QWidget *SplashWindow::buildWindow(Controls *ui)
{
    // An ordinary borderless window, kept out of the taskbar and the pager by
    // its window-manager states (Form_Load), as the dialogs are: a window
    // typed as a splash screen is one the window manager offers no close for,
    // and the system's close command must end the program here.
    auto *splash = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    splash->setObjectName(QString::fromStdString(name()));
    splash->setFixedSize(platform::pixelsFromTwips(width), platform::pixelsFromTwips(height));
    platform::setBackColor(splash, platform::windowGrey);
    platform::setQuietAccessibleName(splash, QStringLiteral("Quillmere"));
    platform::setAccessibleRole(splash, QAccessible::Window);
    // Named first: Qt 6.8 tells assistive technology of a title change of a
    // window without a name, which starts its accessibility bridge.
    splash->setWindowTitle(QStringLiteral("Form6"));
    ui->splash = splash;

    ui->imgImage = new ImageControl(ImageControl::Sizing::FitPicture, splash);
    ui->imgImage->setObjectName(QStringLiteral("imgImage"));
    ui->imgImage->move(platform::pixelsFromTwips(imageLeft), platform::pixelsFromTwips(imageTop));
    ui->imgImage->setPicture(picture("banner_splash"));
    platform::setQuietAccessibleName(ui->imgImage, QStringLiteral("Can you Remember..."));

    ui->ProgressBar1 = new QProgressBar(splash);
    ui->ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ui->ProgressBar1->setGeometry(platform::pixels(progressBox));
    ui->ProgressBar1->setRange(0, 100);
    ui->ProgressBar1->setTextVisible(false);
    ui->ProgressBar1->setFocusPolicy(Qt::NoFocus);
    platform::setQuietAccessibleName(ui->ProgressBar1, QStringLiteral("Loading"));

    // Both timers run from the moment the window is created.
    ui->Timer1 = new QTimer(splash);
    ui->Timer1->setInterval(closeDownInterval);
    // A coarse timer of this length may fire most of a second early.
    ui->Timer1->setTimerType(Qt::PreciseTimer);
    connectHandler(ui->Timer1, &QTimer::timeout, [this] { Timer1_Timer(); });
    ui->Timer2 = new QTimer(splash);
    ui->Timer2->setInterval(progressInterval);
    ui->Timer2->setTimerType(Qt::PreciseTimer);
    connectHandler(ui->Timer2, &QTimer::timeout, [this] { Timer2_Timer(); });
    ui->Timer1->start();
    ui->Timer2->start();

    return splash;
}

void SplashWindow::Form_Load()
{
    Controls &c = ui();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        c.splash->move(splashPosition(screen->geometry(), c.splash->size()));
    // Creates the native window, now that it has its place.
    platform::setNoDecorations(c.splash);
    platform::setSkipTaskbar(c.splash);

    playWinSound();

    c.ProgressBar1->setValue(0);
}

void SplashWindow::Timer2_Timer()
{
    Controls &c = ui();
    c.ProgressBar1->setValue(c.ProgressBar1->value() + 1);
    if (c.ProgressBar1->value() == 50) {
        // Opening, reading and decoding all happen on a worker, since a file
        // system may stall any of them; the picture replaces the banner as
        // soon as it is ready. An unreadable file leaves the banner in place.
        const QByteArray path = platform::programFilePath(QString::number(1).toLatin1() + ".jpg");
        m_pictureDecode.start(path, [this](QImage image) { showPicture(std::move(image)); });
    }
    if (c.ProgressBar1->value() >= 100)
        c.Timer2->stop();
}

void SplashWindow::showPicture(QImage image)
{
    // A picture that comes after the splash has gone is dropped.
    if (!isLoaded())
        return;
    Controls &c = ui();
    c.imgImage->setPicture(QPixmap::fromImage(std::move(image)));
    c.imgImage->setAccessibleName(QStringLiteral("Start-up picture"));
}

void SplashWindow::beforeUnload()
{
    m_pictureDecode.cancel();
}

void SplashWindow::Timer1_Timer()
{
    unload();
    emit finished();
}

QWidget *SplashWindow::splash() { return ui().splash; }
ImageControl *SplashWindow::imgImage() { return ui().imgImage; }
QProgressBar *SplashWindow::ProgressBar1() { return ui().ProgressBar1; }
QTimer *SplashWindow::Timer1() { return ui().Timer1; }
QTimer *SplashWindow::Timer2() { return ui().Timer2; }

// The meta-object code here, where the window's control record is complete.
#include "moc_splashwindow.cpp"
