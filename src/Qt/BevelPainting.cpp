/*
 * Draws bevelled frames, grooves and scroll bar parts, and builds the rounded paths for them. A
 * full bevel is two open strokes, a light one over the top and left and a shadow one over the
 * bottom and right. The path functions append to the caller's path and rely on arcTo, which first
 * draws a straight line from the current point to the start of its arc; most edges come about that
 * way. The drawing functions leave whatever pen and brush they set on the painter.
 */
#include "Qt/BevelPainting.h"

#include <QtGui/QGradient>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>

namespace {

// The squares of side 2r that hold the corner arcs.
QRectF topLeftSquare(double r, const QRectF& rc)
{
    return QRectF(rc.x(), rc.y(), 2 * r, 2 * r);
}

QRectF topRightSquare(double r, const QRectF& rc)
{
    return QRectF(rc.x() + rc.width() - 2 * r, rc.y(), 2 * r, 2 * r);
}

QRectF bottomLeftSquare(double r, const QRectF& rc)
{
    return QRectF(rc.x(), rc.y() + rc.height() - 2 * r, 2 * r, 2 * r);
}

QRectF bottomRightSquare(double r, const QRectF& rc)
{
    return QRectF(rc.x() + rc.width() - 2 * r, rc.y() + rc.height() - 2 * r, 2 * r, 2 * r);
}

QPen cosmeticPen(const QColor& colour)
{
    // Width 0 and the cosmetic flag keep the line one device pixel wide under any painter scale.
    QPen pen(colour, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

void strokeBevel(QPainter& painter, double radius, const QRectF& rect, const QColor& light,
                 const QColor& shadow)
{
    QPainterPath lightPath;
    addRoundedBevelLightPath(radius, rect, lightPath);
    painter.strokePath(lightPath, QPen(light));
    QPainterPath shadowPath;
    addRoundedBevelShadowPath(radius, rect, shadowPath);
    painter.strokePath(shadowPath, QPen(shadow));
}

} // namespace

void addRoundedBevelLightPath(double r, const QRectF& rc, QPainterPath& path)
{
    // Angles run counterclockwise from 3 o'clock. The stroke starts halfway round the top right
    // corner at 45, follows the top, the top left corner and the left side, and ends at 225,
    // halfway round the bottom left. arcMoveTo begins a new subpath, so nothing joins it to what
    // path held before.
    path.arcMoveTo(topRightSquare(r, rc), 45);
    path.arcTo(topRightSquare(r, rc), 45, 45);
    path.arcTo(topLeftSquare(r, rc), 90, 90);
    path.arcTo(bottomLeftSquare(r, rc), 180, 45);
}

void addRoundedBevelShadowPath(double r, const QRectF& rc, QPainterPath& path)
{
    // Picks up at 225, where the light path stops, and goes on counterclockwise to 45, so that the
    // two together close the outline.
    path.arcMoveTo(bottomLeftSquare(r, rc), 225);
    path.arcTo(bottomLeftSquare(r, rc), 225, 45);
    path.arcTo(bottomRightSquare(r, rc), 270, 90);
    path.arcTo(topRightSquare(r, rc), 0, 45);
}

void addLightPathToSquareBottomLeft(double r, const QRectF& rc, QPainterPath& path)
{
    path.arcMoveTo(topRightSquare(r, rc), 45);
    path.arcTo(topRightSquare(r, rc), 45, 45);
    path.arcTo(topLeftSquare(r, rc), 90, 90);
    path.lineTo(rc.x(), rc.y() + rc.height());
}

// Together with addLightPathToSquareBottomLeft this leaves the bottom side undrawn: one path ends
// at its left corner and the other starts at its right one. The three pairs below leave out the
// top, the right and the left side in the same way.
void addShadowPathFromSquareBottomRight(double r, const QRectF& rc, QPainterPath& path)
{
    path.moveTo(rc.x() + rc.width(), rc.y() + rc.height());
    path.lineTo(rc.x() + rc.width(), rc.y() + r);
    path.arcTo(topRightSquare(r, rc), 0, 45);
}

void addLightPathFromSquareTopLeft(double r, const QRectF& rc, QPainterPath& path)
{
    path.moveTo(rc.x(), rc.y());
    path.arcTo(bottomLeftSquare(r, rc), 180, 45);
}

void addShadowPathToSquareTopRight(double r, const QRectF& rc, QPainterPath& path)
{
    path.arcMoveTo(bottomLeftSquare(r, rc), 225);
    path.arcTo(bottomLeftSquare(r, rc), 225, 45);
    path.arcTo(bottomRightSquare(r, rc), 270, 90);
    path.lineTo(rc.x() + rc.width(), rc.y());
}

void addLightPathFromSquareTopRight(double r, const QRectF& rc, QPainterPath& path)
{
    path.moveTo(rc.x() + rc.width(), rc.y());
    path.arcTo(topLeftSquare(r, rc), 90, 90);
    path.arcTo(bottomLeftSquare(r, rc), 180, 45);
}

void addShadowPathToSquareBottomRight(double r, const QRectF& rc, QPainterPath& path)
{
    path.arcMoveTo(bottomLeftSquare(r, rc), 225);
    path.arcTo(bottomLeftSquare(r, rc), 225, 45);
    path.lineTo(rc.x() + rc.width(), rc.y() + rc.height());
}

void addLightPathToSquareTopLeft(double r, const QRectF& rc, QPainterPath& path)
{
    path.arcMoveTo(topRightSquare(r, rc), 45);
    path.arcTo(topRightSquare(r, rc), 45, 45);
    path.lineTo(rc.x(), rc.y());
}

void addShadowPathFromSquareBottomLeft(double r, const QRectF& rc, QPainterPath& path)
{
    path.moveTo(rc.x(), rc.y() + rc.height());
    path.arcTo(bottomRightSquare(r, rc), 270, 90);
    path.arcTo(topRightSquare(r, rc), 0, 45);
}

void addTopRoundedRectPath(double r, const QRectF& rc, QPainterPath& path)
{
    // Going counterclockwise lets each arc follow on from the last. closeSubpath adds the one side
    // still open, here the left; in the three shapes below it is the right, the bottom and the
    // top.
    path.moveTo(rc.x(), rc.y() + rc.height());
    path.lineTo(rc.x() + rc.width(), rc.y() + rc.height());
    path.arcTo(topRightSquare(r, rc), 0, 90);
    path.arcTo(topLeftSquare(r, rc), 90, 90);
    path.closeSubpath();
}

void addBottomRoundedRectPath(double r, const QRectF& rc, QPainterPath& path)
{
    path.moveTo(rc.x() + rc.width(), rc.y());
    path.lineTo(rc.x(), rc.y());
    path.arcTo(bottomLeftSquare(r, rc), 180, 90);
    path.arcTo(bottomRightSquare(r, rc), 270, 90);
    path.closeSubpath();
}

void addLeftRoundedRectPath(double r, const QRectF& rc, QPainterPath& path)
{
    path.moveTo(rc.x() + rc.width(), rc.y() + rc.height());
    path.lineTo(rc.x() + rc.width(), rc.y());
    path.arcTo(topLeftSquare(r, rc), 90, 90);
    path.arcTo(bottomLeftSquare(r, rc), 180, 90);
    path.closeSubpath();
}

void addRightRoundedRectPath(double r, const QRectF& rc, QPainterPath& path)
{
    path.moveTo(rc.x(), rc.y());
    path.lineTo(rc.x(), rc.y() + rc.height());
    path.arcTo(bottomRightSquare(r, rc), 270, 90);
    path.arcTo(topRightSquare(r, rc), 0, 90);
    path.closeSubpath();
}

void drawSunkenFrameOuterRing(const QPalette& palette, const QRect& rc, QPainter& painter)
{
    painter.setPen(palette.dark().color());
    painter.drawLine(rc.left(), rc.top(), rc.right(), rc.top());
    painter.drawLine(rc.left(), rc.top(), rc.left(), rc.bottom());
    // Drawn after the dark lines, and so wins the two shared corner pixels, top right and bottom
    // left.
    painter.setPen(palette.light().color());
    painter.drawLine(rc.left(), rc.bottom(), rc.right(), rc.bottom());
    painter.drawLine(rc.right(), rc.bottom(), rc.right(), rc.top());
}

// Nothing is inset here: for this ring to lie inside the outer one, rc must already be a pixel
// smaller on each side.
void drawSunkenFrameInnerRing(const QPalette& palette, const QRect& rc, QPainter& painter)
{
    painter.setPen(palette.shadow().color());
    painter.drawLine(rc.left(), rc.top(), rc.right(), rc.top());
    painter.drawLine(rc.left(), rc.top(), rc.left(), rc.bottom());
    painter.setPen(palette.button().color());
    painter.drawLine(rc.left(), rc.bottom(), rc.right(), rc.bottom());
    painter.drawLine(rc.right(), rc.bottom(), rc.right(), rc.top());
}

void drawTopLeftLines(const QRect& rc, QPainter& painter, const QColor& colour)
{
    painter.setPen(cosmeticPen(colour));
    painter.drawLine(rc.left(), rc.top(), rc.right(), rc.top());
    painter.drawLine(rc.left(), rc.top(), rc.left(), rc.bottom());
}

void drawBottomRightLines(const QRect& rc, QPainter& painter, const QColor& colour)
{
    painter.setPen(cosmeticPen(colour));
    painter.drawLine(rc.left(), rc.bottom(), rc.right(), rc.bottom());
    painter.drawLine(rc.right(), rc.top(), rc.right(), rc.bottom());
}

QColor blendColours(const QColor& a, const QColor& b)
{
    QColor result = a;
    // 30 parts of b to 70 of a, each product cut to an integer: red 200 in a and 255 in b give 76
    // + 140 = 216. Alpha is a's alone.
    result.setRgb(b.red() * 30 / 100 + a.red() * 70 / 100, b.green() * 30 / 100 + a.green() * 70 / 100,
                  b.blue() * 30 / 100 + a.blue() * 70 / 100, a.alpha());
    return result.convertTo(a.spec());
}

// Both ends keep the button's hue and mix a tenth of its saturation and value with nine tenths of
// midlight's or mid's: values 0.8 and 0.9 give 0.08 + 0.81 = 0.89. middlePosition has to lie
// within 0 to 1, or QGradient ignores that stop.
void setThumbGradientStops(double middlePosition, const QPalette& palette, QGradient& gradient)
{
    const QColor button = palette.button().color();
    const QColor midlight = palette.midlight().color();
    const QColor mid = palette.mid().color();
    const float hue = button.hsvHueF();
    const float sB = button.hsvSaturationF(), vB = button.valueF();
    gradient.setColorAt(0, QColor::fromHsvF(hue, 0.1f * sB + 0.9f * midlight.hsvSaturationF(),
                                            0.1f * vB + 0.9f * midlight.valueF(), 1.0f));
    gradient.setColorAt(middlePosition, button);
    gradient.setColorAt(1, QColor::fromHsvF(hue, 0.1f * sB + 0.9f * mid.hsvSaturationF(),
                                            0.1f * vB + 0.9f * mid.valueF(), 1.0f));
}

void drawSlotGroove(QPainter& painter, const QRectF& slot, const QPalette& palette)
{
    painter.setBrush(Qt::NoBrush);
    // Half a pixel in, the one-wide strokes are centred on pixels rather than on the boundaries
    // between them.
    const QRectF outer = slot.adjusted(0.5, 0.5, -0.5, -0.5);
    strokeBevel(painter, 3, outer, palette.dark().color(), palette.midlight().color());
    // One pixel further in with the radius one less, 2 after 3, so the arcs of both bevels share
    // their centres.
    const QRectF inner = outer.adjusted(1, 1, -1, -1);
    strokeBevel(painter, 2, inner, palette.mid().color(), palette.button().color());
}

void drawScrollBarButtonPanel(const QRect& rc, bool pressed, QPainter& painter, const QPalette& palette)
{
    QColor fill = palette.window().color();
    // A gradient brush does not carry its look in color(), so its last stop stands for it.
    if (const QGradient* gradient = palette.window().gradient(); gradient && !gradient->stops().isEmpty())
        fill = gradient->stops().last().second;
    if (pressed)
        fill = fill.darker(105);
    painter.setPen(palette.dark().color());
    painter.setBrush(fill);
    painter.drawRect(rc);
    // drawRect with a one-wide pen puts its right edge at left + width, one past right(). For a 10
    // by 10 rc at 0 the border lies on 0 and 10, the bottom and right lines on 9, and the top and
    // left ones on 1, running only to 8 to stay clear of them.
    drawTopLeftLines(QRect(QPoint(rc.left() + 1, rc.top() + 1), QPoint(rc.right() - 1, rc.bottom() - 1)),
                     painter, pressed ? palette.mid().color() : palette.light().color());
    drawBottomRightLines(QRect(QPoint(rc.left() + 1, rc.top() + 1), rc.bottomRight()), painter,
                         palette.dark().color());
}

void drawScrollBarPagePanel(const QRect& rc, bool pressed, QPainter& painter, const QPalette& palette)
{
    painter.setPen(palette.dark().color());
    QColor brush = palette.button().color();
    painter.setBrush(pressed ? brush.darker(150) : brush);
    painter.drawRect(rc);
}

void drawScrollBarSliderPanel(QPainter& painter, const QPalette& palette, const QRect& rc, bool pressed,
                              bool horizontal)
{
    QLinearGradient gradient;
    if (horizontal) {
        const int cx = (rc.left() + rc.right()) / 2;
        gradient = QLinearGradient(cx, rc.top(), cx, rc.bottom());
    } else {
        const int cy = (rc.top() + rc.bottom()) / 2;
        gradient = QLinearGradient(rc.left(), cy, rc.right(), cy);
    }
    QColor start = blendColours(palette.button().color(), palette.light().color());
    QColor end = palette.dark().color();
    if (pressed) {
        start = start.lighter(110);
        end = end.lighter(110);
    }
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.setPen(cosmeticPen(palette.dark().color()));
    painter.setBrush(gradient);
    painter.drawRect(rc);

    painter.setRenderHint(QPainter::Antialiasing, true);
    // Inset by 0.5 at the slider's ends and 1.5 along its sides: a horizontal 20 by 10 slider at 0
    // gets its bevel from 0.5 to 19.5 across and from 1.5 to 8.5 down.
    const double dx = horizontal ? 0.5 : 1.5;
    const double dy = horizontal ? 1.5 : 0.5;
    const double w = rc.right() - rc.left() + 1;
    const double h = rc.bottom() - rc.top() + 1;
    const QRectF bevel(rc.left() + dx, rc.top() + dy, w - 2 * dx, h - 2 * dy);
    painter.setBrush(Qt::NoBrush);
    strokeBevel(painter, 2.5, bevel, palette.light().color(), palette.mid().color());
    // Switched off whatever the hint was on entry, so a caller that needs antialiasing has to set
    // it again.
    painter.setRenderHint(QPainter::Antialiasing, false);
}
