#pragma once

#include <QtGui/QColor>

class QGradient;
class QPainter;
class QPainterPath;
class QPalette;
class QRect;
class QRectF;

// The free functions that give every control the same relief, lit from the
// top left. Stateless; they add to a path or draw with the painter given.
// GUI thread (they use the painter of a widget or an image).
//
// Path functions append an open path that traces part of a rounded rectangle
// of corner radius radius (in pixels): the light side is the top and left
// edges, the shadow side the bottom and right edges. They meet at the 45°
// points of the top-right and bottom-left corners.

void addRoundedBevelLightPath(double radius, const QRectF& rect, QPainterPath& path);
void addRoundedBevelShadowPath(double radius, const QRectF& rect, QPainterPath& path);

// Variants with one square end, for pieces that join another piece.
void addLightPathToSquareBottomLeft(double radius, const QRectF& rect, QPainterPath& path);
void addShadowPathFromSquareBottomRight(double radius, const QRectF& rect, QPainterPath& path);
void addLightPathFromSquareTopLeft(double radius, const QRectF& rect, QPainterPath& path);
void addShadowPathToSquareTopRight(double radius, const QRectF& rect, QPainterPath& path);
void addLightPathFromSquareTopRight(double radius, const QRectF& rect, QPainterPath& path);
void addShadowPathToSquareBottomRight(double radius, const QRectF& rect, QPainterPath& path);
void addLightPathToSquareTopLeft(double radius, const QRectF& rect, QPainterPath& path);
void addShadowPathFromSquareBottomLeft(double radius, const QRectF& rect, QPainterPath& path);

// Closed rectangles rounded on one side only.
void addTopRoundedRectPath(double radius, const QRectF& rect, QPainterPath& path);
void addBottomRoundedRectPath(double radius, const QRectF& rect, QPainterPath& path);
void addLeftRoundedRectPath(double radius, const QRectF& rect, QPainterPath& path);
void addRightRoundedRectPath(double radius, const QRectF& rect, QPainterPath& path);

// Line frames on a rectangle with inclusive corners: drawn on a rectangle and
// on the same one shrunk by a pixel they make the two-pixel sunken frame.
void drawSunkenFrameOuterRing(const QPalette& palette, const QRect& rect, QPainter& painter);
void drawSunkenFrameInnerRing(const QPalette& palette, const QRect& rect, QPainter& painter);

// The top and left, or bottom and right, edges of rect in colour (a cosmetic
// pen with square caps and bevel joins).
void drawTopLeftLines(const QRect& rect, QPainter& painter, const QColor& colour);
void drawBottomRightLines(const QRect& rect, QPainter& painter, const QColor& colour);

// a with its red, green and blue each 70 % of a plus 30 % of b (integer
// arithmetic, each product truncated); alpha and colour spec those of a.
QColor blendColours(const QColor& a, const QColor& b);

// The three-stop thumb gradient: near the midlight colour at 0, the button
// colour at middlePosition, near the mid colour at 1 (each end in the
// button's hue, with 10 % of the button's saturation and value).
void setThumbGradientStops(double middlePosition, const QPalette& palette, QGradient& gradient);

// The sunken rounded groove of the sliders, inside slot.
void drawSlotGroove(QPainter& painter, const QRectF& slot, const QPalette& palette);

// The panels of the scroll bar parts, on rectangles with inclusive corners.
void drawScrollBarButtonPanel(const QRect& rect, bool pressed, QPainter& painter, const QPalette& palette);
void drawScrollBarPagePanel(const QRect& rect, bool pressed, QPainter& painter, const QPalette& palette);
void drawScrollBarSliderPanel(QPainter& painter, const QPalette& palette, const QRect& rect, bool pressed,
                              bool horizontal);
