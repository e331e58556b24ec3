#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>

class QScreen;

// The screen under point, or the primary screen where no screen is there.
QScreen* screenAtOrPrimary(const QPoint& point);

// frame moved, without changing its size, so that it lies inside the
// available geometry of the screen under the cursor (its left and top edges
// win when it is larger than the screen). Pop-ups placed beside a widget use
// it so that they never open off the screen.
QRect keptOnCursorScreen(QRect frame);
