#pragma once

// Counts the paint events an object receives, so a test can tell a repaint
// that came from one that did not. Given a widget, it watches that widget at
// once; otherwise the test installs it where and when it wants to start.

#include <QtCore/QEvent>
#include <QtCore/QObject>

class PaintCounter : public QObject
{
public:
    PaintCounter() = default;
    explicit PaintCounter(QObject* watched) { watched->installEventFilter(this); }

    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
