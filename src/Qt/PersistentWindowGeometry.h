#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QRect>

class QWidget;

// A top-level window's placement as the settings keep it: its frame
// rectangle in global coordinates (right and bottom inclusive) and whether
// it was maximised. For a maximised window the rectangle is the frame it
// returns to when un-maximised, so restoring its own capture gives back the
// same normal placement. Used by the main window and the tool windows' own
// placement. GUI thread.
struct WindowGeometry
{
    QRect rect;
    bool maximized = false;
};

WindowGeometry captureWindowGeometry(const QWidget* window);

// Puts the window back where geometry says, on the screen whose available
// area it overlaps most, through the toolkit's own saved-geometry restore
// (which keeps the window on that screen). The values come from a settings
// file: when the toolkit refuses them the window is moved and resized (or
// maximised) instead. X11 honours the placement; a Wayland compositor places
// windows itself.
void restoreWindowGeometry(QWidget* window, const WindowGeometry& geometry);

// The screen (index into available, the screens' available areas) that rect
// overlaps by the longest diagonal (compared squared); ties keep the lower
// index, and without any overlap primary is chosen.
int chooseScreenForRect(const QList<QRect>& available, int primary, const QRect& rect);

// The toolkit's saved-geometry layout 1.0 (data stream format 4.0): magic,
// version, frame and normal rectangles, screen, maximised state (2 or 0) and
// full-screen state 0.
QByteArray savedGeometryBytes(const QRect& frame, const QRect& normal, int screen, bool maximized);
