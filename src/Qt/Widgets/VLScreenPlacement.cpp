/*
 * Finds a screen for a point, falling back to the primary one, and shifts a rectangle into the
 * usable area of the cursor's screen.
 */
#include "Qt/Widgets/VLScreenPlacement.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

QScreen* screenAtOrPrimary(const QPoint& point)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    return screen ? screen : QGuiApplication::primaryScreen();
}

QRect keptOnCursorScreen(QRect frame)
{
    QScreen* screen = screenAtOrPrimary(QCursor::pos());
    if (screen == nullptr)
        return frame;
    // For an area of 0 to 999, a frame at 950 to 1049 moves to 900 to 999.
    const QRect available = screen->availableGeometry();
    if (frame.left() < available.left())
        frame.moveLeft(available.left());
    else if (frame.right() > available.right())
        frame.moveRight(available.right());
    if (frame.top() < available.top())
        frame.moveTop(available.top());
    else if (frame.bottom() > available.bottom())
        frame.moveBottom(available.bottom());
    return frame;
}
