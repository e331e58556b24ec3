#pragma once

#include <QtGui/QBitmap>
#include <QtGui/QPixmap>

class QColor;

// The editor frame's drawn shapes that do not depend on the frame itself.
// GUI thread.

// The close button's cross: two 2-pixel strokes with flat ends corner to
// corner, 2 pixels in from each edge, antialiased on a transparent square of
// the given side.
QPixmap closeGlyphPixmap(int side, const QColor& colour);

// The frame's window mask for its size: the frame with its corners rounded,
// the rounded rectangle from (1, 1) to (width - 3, height - 3) with radius 6
// filled and outlined with a 3-pixel pen.
QBitmap roundedFrameMask(QSize size);
