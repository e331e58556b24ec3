/*
 * Checks the bevel path builders, the colour mixing and the frame, groove and scroll bar painters.
 * The path tests work on geometry alone: one fixed rectangle and radius go through tables of
 * function pointers, and end points, bounds and containment are compared. The painting tests draw
 * with a palette of distinct colours into a small transparent image and probe single pixels, so a
 * wrong colour role, a shifted edge or an unwanted fill changes a probed value. Expected pixels
 * are taken from the same palette that was passed to the painter.
 */
#include "Qt/BevelPainting.h"

#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

// Covers x 10 to 50 and y 20 to 50; the tests repeat these edges as plain numbers, so they change
// together. The offset origin and unequal sides expose a builder that ignores the position or
// swaps the axes.
const QRectF RECT(10, 20, 40, 30);
const double R = 4;
const double H = R * std::numbers::sqrt2 / 2; // the 45° offset on a corner arc

// The 45° points of the top-right and bottom-left corners.
const QPointF TOP_RIGHT_45(10 + 40 - R + H, 20 + R - H);
// With R = 4, H is about 2.83, which puts the top-right point near (48.83, 21.17) and this one
// near (11.17, 48.83).
const QPointF BOTTOM_LEFT_225(10 + R - H, 20 + 30 - R + H);
const QPointF TOP_LEFT(10, 20), TOP_RIGHT(50, 20), BOTTOM_LEFT(10, 50), BOTTOM_RIGHT(50, 50);

// The corner points come from an irrational factor and the paths from curve arithmetic, so an
// exact comparison could fail on rounding alone.
bool near(const QPointF& a, const QPointF& b)
{
    return std::fabs(a.x() - b.x()) < 1e-9 && std::fabs(a.y() - b.y()) < 1e-9;
}

// Reads element 0 without a check, so the path must already hold at least one element.
QPointF startOf(const QPainterPath& path)
{
    return QPointF(path.elementAt(0).x, path.elementAt(0).y);
}

// One open path builder with its expected geometry. The function pointer fixes the shared
// signature: radius, rectangle, then the path to append to.
struct PathCase
{
    const char* name;
    void (*add)(double, const QRectF&, QPainterPath&);
    QPointF start, end;
    QRectF bounds; // the part of the rectangle the path covers
};

// A path that ends at a 45° point covers its rounded corner only in part, so its bounds stop short
// of the rectangle there. The light path, for example, spans x 10 to about 48.83 and y 20 to about
// 48.83, while a path ending at a square corner reaches the full 50 or 10.
TEST(BevelPaintingTest, OpenPathsStartAndEndWhereTheirNamesSay)
{
    const PathCase cases[] = {
        {"light", addRoundedBevelLightPath, TOP_RIGHT_45, BOTTOM_LEFT_225,
         QRectF(10, 20, TOP_RIGHT_45.x() - 10, BOTTOM_LEFT_225.y() - 20)},
        {"shadow", addRoundedBevelShadowPath, BOTTOM_LEFT_225, TOP_RIGHT_45,
         QRectF(BOTTOM_LEFT_225.x(), TOP_RIGHT_45.y(), 50 - BOTTOM_LEFT_225.x(), 50 - TOP_RIGHT_45.y())},
        {"lightToSquareBottomLeft", addLightPathToSquareBottomLeft, TOP_RIGHT_45, BOTTOM_LEFT,
         QRectF(10, 20, TOP_RIGHT_45.x() - 10, 30)},
        {"shadowFromSquareBottomRight", addShadowPathFromSquareBottomRight, BOTTOM_RIGHT, TOP_RIGHT_45,
         QRectF(TOP_RIGHT_45.x(), TOP_RIGHT_45.y(), 50 - TOP_RIGHT_45.x(), 50 - TOP_RIGHT_45.y())},
        {"lightFromSquareTopLeft", addLightPathFromSquareTopLeft, TOP_LEFT, BOTTOM_LEFT_225,
         QRectF(10, 20, BOTTOM_LEFT_225.x() - 10, BOTTOM_LEFT_225.y() - 20)},
        {"shadowToSquareTopRight", addShadowPathToSquareTopRight, BOTTOM_LEFT_225, TOP_RIGHT,
         QRectF(BOTTOM_LEFT_225.x(), 20, 50 - BOTTOM_LEFT_225.x(), 30)},
        {"lightFromSquareTopRight", addLightPathFromSquareTopRight, TOP_RIGHT, BOTTOM_LEFT_225,
         QRectF(10, 20, 40, BOTTOM_LEFT_225.y() - 20)},
        {"shadowToSquareBottomRight", addShadowPathToSquareBottomRight, BOTTOM_LEFT_225, BOTTOM_RIGHT,
         QRectF(BOTTOM_LEFT_225.x(), BOTTOM_LEFT_225.y(), 50 - BOTTOM_LEFT_225.x(),
                50 - BOTTOM_LEFT_225.y())},
        {"lightToSquareTopLeft", addLightPathToSquareTopLeft, TOP_RIGHT_45, TOP_LEFT,
         QRectF(10, 20, TOP_RIGHT_45.x() - 10, TOP_RIGHT_45.y() - 20)},
        {"shadowFromSquareBottomLeft", addShadowPathFromSquareBottomLeft, BOTTOM_LEFT, TOP_RIGHT_45,
         QRectF(10, TOP_RIGHT_45.y(), 40, 50 - TOP_RIGHT_45.y())},
    };
    for (const PathCase& c : cases) {
        QPainterPath path;
        // The path is new for each case, so element 0 and the bounds belong to this builder alone.
        c.add(R, RECT, path);
        EXPECT_TRUE(path.elementAt(0).isMoveTo()) << c.name;
        EXPECT_TRUE(near(startOf(path), c.start))
            << c.name << " starts at " << startOf(path).x() << "," << startOf(path).y();
        EXPECT_TRUE(near(path.currentPosition(), c.end))
            << c.name << " ends at " << path.currentPosition().x() << "," << path.currentPosition().y();
        const QRectF bounds = path.boundingRect();
        EXPECT_NEAR(bounds.left(), c.bounds.left(), 1e-9) << c.name;
        EXPECT_NEAR(bounds.top(), c.bounds.top(), 1e-9) << c.name;
        EXPECT_NEAR(bounds.right(), c.bounds.right(), 1e-9) << c.name;
        EXPECT_NEAR(bounds.bottom(), c.bounds.bottom(), 1e-9) << c.name;
        // One move, no second subpath: the path is one open stroke.
        for (int i = 1; i < path.elementCount(); ++i)
            EXPECT_FALSE(path.elementAt(i).isMoveTo()) << c.name << " element " << i;
    }
}

// The light path ends where the shadow path starts and the other way round, so joined they must
// enclose the whole rounded rectangle.
TEST(BevelPaintingTest, LightAndShadowTogetherTraceTheRoundedRectangle)
{
    QPainterPath outline;
    addRoundedBevelLightPath(R, RECT, outline);
    QPainterPath shadow;
    addRoundedBevelShadowPath(R, RECT, shadow);
    // connectPath continues the current subpath, whereas addPath would keep the shadow's own move
    // and leave two separate open halves, each filled across its own chord.
    outline.connectPath(shadow);
    QPainterPath rounded;
    rounded.addRoundedRect(RECT, R, R);
    // Sample the plane: the two halves enclose what a rounded rectangle does.
    for (double x = 9.25; x < 51; x += 0.5) {
        // Samples lie at quarter and three-quarter positions, such as 19.25 and 50.75, so none
        // falls on the straight edges at 10, 20 and 50, where containment could go either way. The
        // first and last ones lie outside the rectangle.
        for (double y = 19.25; y < 51; y += 0.5)
            EXPECT_EQ(outline.contains(QPointF(x, y)), rounded.contains(QPointF(x, y))) << x << "," << y;
    }
}

// One closed path builder; a flag is true where its corner is expected to be rounded.
struct ClosedCase
{
    const char* name;
    void (*add)(double, const QRectF&, QPainterPath&);
    bool topLeft, topRight, bottomLeft, bottomRight; // rounded corners
};

TEST(BevelPaintingTest, HalfRoundedRectanglesRoundOnlyTheirSide)
{
    const ClosedCase cases[] = {
        {"top", addTopRoundedRectPath, true, true, false, false},
        {"bottom", addBottomRoundedRectPath, false, false, true, true},
        {"left", addLeftRoundedRectPath, true, false, true, false},
        {"right", addRightRoundedRectPath, false, true, false, true},
    };
    // For the top-left corner the probe is (10.3, 20.3) and the arc's centre (14, 24): their
    // distance is about 5.2, more than the radius of 4, so a rounded corner leaves the probe out.
    const double in = 0.3; // just inside a corner: outside the arc, inside a square corner
    for (const ClosedCase& c : cases) {
        QPainterPath path;
        c.add(R, RECT, path);
        EXPECT_EQ(path.boundingRect(), RECT) << c.name;
        // Containment and roundness are opposites here, hence NE: a rounded corner must not
        // contain its probe and a square one must.
        EXPECT_NE(path.contains(QPointF(10 + in, 20 + in)), c.topLeft) << c.name;
        EXPECT_NE(path.contains(QPointF(50 - in, 20 + in)), c.topRight) << c.name;
        EXPECT_NE(path.contains(QPointF(10 + in, 50 - in)), c.bottomLeft) << c.name;
        EXPECT_NE(path.contains(QPointF(50 - in, 50 - in)), c.bottomRight) << c.name;
        EXPECT_TRUE(path.contains(RECT.center())) << c.name;
    }
}

TEST(BevelPaintingTest, BlendTakesThirtyPercentOfTheSecondColour)
{
    // The shares are 70 and 30 percent: 200 gives 140, 100 gives 70, and 255 × 30 / 100 = 76.5 is
    // cut to 76.
    EXPECT_EQ(blendColours(QColor(200, 100, 0), QColor(0, 0, 255)), QColor(140, 70, 76));
    // Alpha and colour spec stay those of the first colour; each product is
    // truncated on its own (5 × 30 / 100 = 1, 3 × 70 / 100 = 2).
    const QColor a = QColor::fromHsv(0, 0, 3, 17);
    // The second colour is opaque, so an alpha mixed in the same way would come out at 87 instead
    // of 17.
    const QColor blended = blendColours(a, QColor(5, 5, 5, 255));
    EXPECT_EQ(blended.spec(), QColor::Hsv);
    EXPECT_EQ(blended.alpha(), 17);
    EXPECT_EQ(blended.red(), 3);
}

// Each role set here has its own colour, so painting with the wrong one is noticed. Button has hue
// 120 but Midlight and Mid have hue 0, which lets the gradient test see whose hue is kept.
QPalette testPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Button, QColor::fromHsv(120, 100, 150));
    palette.setColor(QPalette::Midlight, QColor::fromHsv(0, 200, 250));
    palette.setColor(QPalette::Mid, QColor::fromHsv(0, 50, 40));
    palette.setColor(QPalette::Dark, QColor(10, 20, 30));
    palette.setColor(QPalette::Light, QColor(240, 230, 220));
    palette.setColor(QPalette::Shadow, QColor(1, 2, 3));
    palette.setColor(QPalette::Window, QColor(100, 110, 120));
    return palette;
}

TEST(BevelPaintingTest, ThumbGradientStopsMixTowardsMidlightAndMid)
{
    QLinearGradient gradient;
    const QPalette palette = testPalette();
    setThumbGradientStops(0.27, palette, gradient);
    const QGradientStops stops = gradient.stops();
    // Asserted rather than expected, because the lines below index three stops.
    ASSERT_EQ(stops.size(), 3);
    EXPECT_DOUBLE_EQ(stops[0].first, 0.0);
    EXPECT_DOUBLE_EQ(stops[1].first, 0.27);
    EXPECT_DOUBLE_EQ(stops[2].first, 1.0);
    EXPECT_EQ(stops[1].second, palette.button().color());
    const QColor top = stops[0].second.toHsv();
    EXPECT_EQ(top.hsvHue(), 120);
    // The outer stops keep the button's hue and take a tenth of its saturation and value: here 10
    // + 180 = 190, and 15 + 225 = 240 for the value. The bottom stop gives 55 and 51 in the same
    // way. The tolerance of 1 absorbs integer rounding.
    EXPECT_NEAR(top.hsvSaturation(), 0.1 * 100 + 0.9 * 200, 1);
    EXPECT_NEAR(top.value(), 0.1 * 150 + 0.9 * 250, 1);
    const QColor bottom = stops[2].second.toHsv();
    EXPECT_EQ(bottom.hsvHue(), 120);
    EXPECT_NEAR(bottom.hsvSaturation(), 0.1 * 100 + 0.9 * 50, 1);
    EXPECT_NEAR(bottom.value(), 0.1 * 150 + 0.9 * 40, 1);
}

// Runs the drawing on a cleared image, so a pixel nobody painted reads back with alpha 0. The fill
// is needed because a new QImage holds undefined contents.
QImage paint(int width, int height, const std::function<void(QPainter&)>& draw)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    return image;
}

TEST(BevelPaintingTest, SunkenFramesAreDarkAboveAndLightBelow)
{
    const QPalette palette = testPalette();
    const QImage outer = paint(10, 10, [&](QPainter& p) {
        // A QRect built from two points includes both, so this ring's last row and column are 8,
        // not 7. The inner ring below runs from 2 to 7 and fits directly inside it.
        drawSunkenFrameOuterRing(palette, QRect(QPoint(1, 1), QPoint(8, 8)), p);
    });
    EXPECT_EQ(outer.pixel(4, 1), QColor(palette.dark().color()).rgba());
    EXPECT_EQ(outer.pixel(1, 4), QColor(palette.dark().color()).rgba());
    EXPECT_EQ(outer.pixel(4, 8), QColor(palette.light().color()).rgba());
    EXPECT_EQ(outer.pixel(8, 4), QColor(palette.light().color()).rgba());
    // The middle stays transparent: the ring is an outline and must not fill its interior.
    EXPECT_EQ(outer.pixelColor(4, 4).alpha(), 0);

    const QImage inner = paint(10, 10, [&](QPainter& p) {
        drawSunkenFrameInnerRing(palette, QRect(QPoint(2, 2), QPoint(7, 7)), p);
    });
    EXPECT_EQ(inner.pixel(4, 2), QColor(palette.shadow().color()).rgba());
    EXPECT_EQ(inner.pixel(2, 4), QColor(palette.shadow().color()).rgba());
    EXPECT_EQ(inner.pixel(4, 7), QColor(palette.button().color()).rgba());
    EXPECT_EQ(inner.pixel(7, 4), QColor(palette.button().color()).rgba());

    const QImage edges = paint(10, 10, [&](QPainter& p) {
        drawTopLeftLines(QRect(QPoint(1, 1), QPoint(8, 8)), p, Qt::red);
        drawBottomRightLines(QRect(QPoint(1, 1), QPoint(8, 8)), p, Qt::blue);
    });
    // Probes sit mid-edge, so the test does not settle which colour wins at a corner where the two
    // line pairs meet.
    EXPECT_EQ(edges.pixel(5, 1), QColor(QColor(Qt::red)).rgba());
    EXPECT_EQ(edges.pixel(1, 5), QColor(QColor(Qt::red)).rgba());
    EXPECT_EQ(edges.pixel(5, 8), QColor(QColor(Qt::blue)).rgba());
    EXPECT_EQ(edges.pixel(8, 5), QColor(QColor(Qt::blue)).rgba());
}

TEST(BevelPaintingTest, TheSlotGrooveIsSunken)
{
    const QPalette palette = testPalette();
    const QImage image = paint(30, 12, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        drawSlotGroove(p, QRectF(0, 0, 30, 12), palette);
    });
    // Straight edges away from the corners are whole pixels of their colour.
    EXPECT_EQ(image.pixel(15, 0), QColor(palette.dark().color()).rgba());
    // The groove is two nested one-pixel rings: dark and midlight on the outermost pixels, mid and
    // button one pixel further in, with nothing painted in the middle. With antialiasing on, an
    // edge off the pixel grid would blend and miss these exact colours.
    EXPECT_EQ(image.pixel(0, 6), QColor(palette.dark().color()).rgba());
    EXPECT_EQ(image.pixel(15, 11), QColor(palette.midlight().color()).rgba());
    EXPECT_EQ(image.pixel(29, 6), QColor(palette.midlight().color()).rgba());
    EXPECT_EQ(image.pixel(15, 1), QColor(palette.mid().color()).rgba());
    EXPECT_EQ(image.pixel(15, 10), QColor(palette.button().color()).rgba());
    EXPECT_EQ(image.pixelColor(15, 6).alpha(), 0);
}

TEST(BevelPaintingTest, ScrollBarPanels)
{
    QPalette palette = testPalette();
    // Spans 16 by 16 pixels, 0 to 15 inclusive, so row 15 is the lower outline; the image is
    // larger than the panel.
    const QRect rect(QPoint(0, 0), QPoint(15, 15));

    QImage button = paint(20, 20, [&](QPainter& p) { drawScrollBarButtonPanel(rect, false, p, palette); });
    EXPECT_EQ(button.pixel(8, 8), QColor(palette.window().color()).rgba());
    EXPECT_EQ(button.pixel(8, 0), QColor(palette.dark().color()).rgba());
    EXPECT_EQ(button.pixel(8, 1), QColor(palette.light().color()).rgba());
    EXPECT_EQ(button.pixel(8, 15), QColor(palette.dark().color()).rgba());
    QImage pressed = paint(20, 20, [&](QPainter& p) { drawScrollBarButtonPanel(rect, true, p, palette); });
    EXPECT_EQ(pressed.pixel(8, 8), QColor(palette.window().color().darker(105)).rgba());
    // Pressing darkens the fill and also turns the highlight in row 1 from light to mid.
    EXPECT_EQ(pressed.pixel(8, 1), QColor(palette.mid().color()).rgba());

    // A gradient window brush: the colour of its last stop.
    QLinearGradient window(0, 0, 0, 60);
    // The gradient runs over 60 rows, so filling with it directly would leave row 8 almost white;
    // the probe can match only if the last stop is used as a flat colour.
    window.setColorAt(0, Qt::white);
    window.setColorAt(1, QColor(33, 44, 55));
    palette.setBrush(QPalette::Window, window);
    button = paint(20, 20, [&](QPainter& p) { drawScrollBarButtonPanel(rect, false, p, palette); });
    EXPECT_EQ(button.pixel(8, 8), QColor(QColor(33, 44, 55)).rgba());

    const QImage page = paint(20, 20, [&](QPainter& p) { drawScrollBarPagePanel(rect, false, p, palette); });
    EXPECT_EQ(page.pixel(8, 8), QColor(palette.button().color()).rgba());
    EXPECT_EQ(page.pixel(0, 8), QColor(palette.dark().color()).rgba());
    const QImage pagePressed =
        paint(20, 20, [&](QPainter& p) { drawScrollBarPagePanel(rect, true, p, palette); });
    // A pressed page darkens far more than a pressed button: factor 150 against 105.
    EXPECT_EQ(pagePressed.pixel(8, 8), QColor(palette.button().color().darker(150)).rgba());

    // The handle: a gradient across the bar from the button-light blend to
    // the dark colour.
    const QRect handle(QPoint(0, 0), QPoint(39, 15));
    const QImage slider =
        paint(40, 16, [&](QPainter& p) { drawScrollBarSliderPanel(p, palette, handle, false, true); });
    const QColor start = blendColours(palette.button().color(), palette.light().color());
    // Red starts at about 135 (63 from the button, 72 from light) and falls towards dark's 10. Row
    // 3 already lies some way into the gradient, which the tolerance of 40 allows for.
    EXPECT_LE(std::abs(slider.pixelColor(20, 3).red() - start.red()), 40);
    EXPECT_GT(slider.pixelColor(20, 3).red(), slider.pixelColor(20, 12).red());
    EXPECT_EQ(slider.pixel(20, 0), QColor(palette.dark().color()).rgba());
    const QImage sliderPressed =
        paint(40, 16, [&](QPainter& p) { drawScrollBarSliderPanel(p, palette, handle, true, true); });
    // Unlike the button and the page, the handle gets brighter when pressed.
    EXPECT_GT(sliderPressed.pixelColor(20, 8).value(), slider.pixelColor(20, 8).value());
}

} // namespace
