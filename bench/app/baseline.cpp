// The reference program: a Qt Widgets window of the splash's size and
// nothing else. Runs until it is killed. With --maximized the same window is
// shown maximised instead, as the game's main window is: a control for how
// much of a memory figure is only the size of the window.
//
// Built a second time as bench_baseline_needs (QUILLMERE_BASELINE_NEEDS),
// linked with the program's platform layer, it also takes --needs: on top of
// the window it does only what the game's design cannot do without, each
// through the library the game uses for it - it draws a line of text in each
// font the game's windows use, decodes the game's 1.jpg with libjpeg and plays
// win.wav once through the game's own sound back end. The bare build has no
// such option and links nothing but Qt Widgets.
#include <QApplication>
#include <QWidget>

#include <cstring>

#ifdef QUILLMERE_BASELINE_NEEDS
#include "platform/forms/fonts.h"
#include "platform/media/outsidepicture.h"
#include "platform/sound/pulsesoundbackend.h"
#include "platform/sound/soundservice.h"
#include "support/heap.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// The fonts the game's windows use: family, points, bold, italic.
struct NeededFont
{
    const char *family;
    double points;
    bool bold;
    bool italic;
};
constexpr NeededFont neededFonts[] = {
    {"MS Sans Serif", 8.25, false, false}, // the application font: menus, captions
    {"MS Sans Serif", 9.75, false, false}, // the board's buttons
    {"MS Sans Serif", 9.75, true, false},  // the board's frames, the about box
    {"MS Sans Serif", 13.5, true, false},  // the about box's title
    {"MS Sans Serif", 18, true, false},    // the board's counters and clock
    {"Arial", 24, true, true},             // the win dialog's message
};

// The bare window that also paints the game's fonts and its JPEG.
class NeedsWindow : public QWidget
{
public:
    explicit NeedsWindow(QImage picture) : m_picture(std::move(picture))
    {
        for (const NeededFont &f : neededFonts)
            m_fonts.push_back(platform::designFont(QString::fromLatin1(f.family), f.points, f.bold, f.italic));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_picture);
        int y = m_picture.height();
        for (const QFont &font : m_fonts) {
            painter.setFont(font);
            y += QFontMetrics(font).height();
            painter.drawText(8, y, QStringLiteral("Guesses 12  Time 00:01:23  Excellent! Great Memory!"));
        }
    }

private:
    QImage m_picture;
    std::vector<QFont> m_fonts;
};

} // namespace
#endif

int main(int argc, char *argv[])
{
    const bool maximized = argc > 1 && std::strcmp(argv[1], "--maximized") == 0;
#ifdef QUILLMERE_BASELINE_NEEDS
    const bool needs = maximized && argc > 2 && std::strcmp(argv[2], "--needs") == 0;
    // The game's heap setting: one malloc arena for every thread.
    if (needs)
        support::shareOneHeap();
#endif
    QApplication app(argc, argv);
#ifdef QUILLMERE_BASELINE_NEEDS
    std::unique_ptr<QWidget> needsWindow;
    if (needs) {
        // Decoded as the game's splash decodes it (libjpeg itself, with the
        // game's limits).
        QFile file(QStringLiteral(QUILLMERE_BASELINE_MEDIA "/1.jpg"));
        const std::atomic<bool> stop{false};
        QImage picture = file.open(QIODevice::ReadOnly) ? platform::decodeOutsidePicture(file.readAll(), stop) : QImage();
        if (picture.isNull())
            qFatal("baseline: cannot decode %s", QUILLMERE_BASELINE_MEDIA "/1.jpg");
        needsWindow = std::make_unique<NeedsWindow>(std::move(picture));
        // The game's sound back end, loaded like the game's once the window
        // is painted, and the one sound.
        platform::SoundService::instance().setBackend(std::make_unique<platform::PulseSoundBackend>(
            platform::PulseSoundBackend::Load::AfterFirstWindow, QUILLMERE_BASELINE_SOUND_MODULE));
        // The call does not look at the file (the back end opens it later).
        if (!QFileInfo::exists(QStringLiteral(QUILLMERE_BASELINE_MEDIA "/win.wav")))
            qFatal("baseline: no %s", QUILLMERE_BASELINE_MEDIA "/win.wav");
        platform::sndPlaySoundA(QUILLMERE_BASELINE_MEDIA "/win.wav", platform::SND_ASYNC);
    }
    QWidget plain;
    QWidget &window = needsWindow ? *needsWindow : plain;
#else
    QWidget window;
#endif
    window.setWindowTitle(QStringLiteral("Baseline"));
    if (maximized) {
        window.showMaximized();
    } else {
        window.setFixedSize(654, 124);
        window.show();
    }
    const int result = QApplication::exec();
#ifdef QUILLMERE_BASELINE_NEEDS
    if (needs)
        platform::SoundService::instance().setBackend(nullptr);
#endif
    return result;
}
