#pragma once

#include "platform/forms/form.h"
#include "platform/forms/imagecontrol.h"
#include "platform/media/picturedecode.h"

#include <QPoint>
#include <QRect>
#include <QSize>

class QProgressBar;
class QTimer;

// Where the splash goes on `screen`: centred by a single-precision
// computation in twips, not clamped, so a screen smaller than the window
// gives a negative position.
QPoint splashPosition(const QRect &screen, const QSize &window);

// Form6: the start-up splash. For 16 seconds it shows a banner and a progress
// bar filling in 100 steps, with the win sound at the start and 1.jpg from
// the program's folder swapped in half-way; then it hands over to the main
// window.
struct SplashWindowControls;

class SplashWindow : public platform::FormWith<SplashWindowControls>
{
    Q_OBJECT

public:
    SplashWindow();
    ~SplashWindow() override;

    void Timer1_Timer(); // close-down after 16 s
    void Timer2_Timer(); // one progress step every 130 ms

    QWidget *splash();
    platform::ImageControl *imgImage();
    QProgressBar *ProgressBar1();
    QTimer *Timer1();
    QTimer *Timer2();

    // 1.jpg is still being read or decoded.
    bool isReadingPicture() const { return m_pictureDecode.isRunning(); }

signals:
    // The splash has had its time and closed itself: the main window is to
    // come up.
    void finished();

protected:
    QWidget *buildWindow(Controls *ui) override;
    void Form_Load() override;
    void beforeUnload() override;
    // The program's first window: mapped before anything starts Qt's
    // accessibility bridge (its names are given quietly).
    bool mapsBeforeControls() const override { return true; }

private:
    void showPicture(QImage image);

    // 1.jpg, read and decoded away from the user-interface thread.
    platform::PictureDecode m_pictureDecode;
};
