#pragma once

// What a widget shows on screen and what it repaints, for the tests that
// compare pixels on the offscreen screen.

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QWidget>

// Notes the region of every paint event the widgets it watches get.
class PaintRecorder : public QObject
{
public:
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// The window's flushed pixels where `widget` is, once pending paints are
// done. The whole window is grabbed and cut here: the offscreen screen does
// not scale a part asked for at another pixel ratio, and it grabs only as
// many device pixels as the window is wide, so keep `widget` in the left
// half of its window when testing at ratio 2.
inline QImage onScreen(QWidget *window, QWidget *widget)
{
    QCoreApplication::processEvents();
    const qreal ratio = window->devicePixelRatioF();
    const QRect at(widget->mapTo(window, QPoint(0, 0)) * ratio, widget->size() * ratio);
    return window->screen()->grabWindow(window->winId()).toImage().copy(at).convertToFormat(QImage::Format_RGB32);
}
