#pragma once

#include <QtGui/QBitmap>
#include <QtGui/QPixmap>
#include <QtGui/QRegion>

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

// The same shape as a region, for any size: the corners come from the mask
// of a frame at most 33 pixels each way, whose middle row and column stand
// for every row and column between them. A mask of the frame's own size
// costs a bit and a scan per pixel, minutes for an editor tens of thousands
// of pixels wide (a size a document may store).
QRegion roundedFrameRegion(QSize size);
