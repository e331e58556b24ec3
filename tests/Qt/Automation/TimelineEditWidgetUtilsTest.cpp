// The value mapping of the value lanes, the per-column reduction of a value
// line and the shared paint step, on real widgets painted offscreen and
// probed pixel by pixel.

#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimelineEditWidget.h"
#include "Qt/Automation/VLTimelineEditWidgetUtils.h"

#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/Property/PropertyT.h"
#include "Support/AppearanceSchemes.h"
#include "Support/TestProperties.h"
#include "ValueLineLane.h"

#include <QtGui/QImage>
#include <QtGui/QPicture>
#include <QtGui/QPaintEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// Checks the steps that take a value lane from numbers to pixels. VLYValueMapping turns values
// into y and back and judges nearness, reduceVerticesPerPixelColumn thins a line's vertices, and
// splitPointsBySelection divides a line into runs around a selection; these are tested on plain
// numbers, mostly in case tables. The painting tests give a ValueLineLane its vertices, hover and
// selection, take a new image after each change and compare pixels. They choose the colour scheme
// before building the lane and read the expected colours through that same lane, so expectation
// and picture follow one scheme.
TEST(YValueMappingTest, ValuesToYAndBack)
{
    // The expected y is 5 + 100 * (top - position) / (top - bottom) + 0.499. For -0.5 between -1
    // and 1 that is 5 + 75 + 0.499 = 80.499.
    struct Case
    {
        double bottom, top;
        double position;
        double y;
    };
    // Top margin 5, inner height 100.
    const Case cases[] = {
        {0.0, 1.0, 0.0, 105.499}, {0.0, 1.0, 1.0, 5.499},    {0.0, 1.0, 0.5, 55.499},
        {-1.0, 1.0, 0.0, 55.499}, {-1.0, 1.0, -0.5, 80.499}, {20.0, 20000.0, 20000.0, 5.499},
        {0.0, 1.0, 1.5, -44.501}, // beyond the range, above the inner rectangle
    };
    // Each row is checked in both directions, so the 0.499 offset has to be taken off again by
    // yToValue. The mapping itself does not clamp: 1.5 comes out at -44.501 and returns as 1.5.
    for (const Case& c : cases) {
        VLYValueMapping mapping{5, 100, c.bottom, c.top, c.bottom, c.top};
        EXPECT_NEAR(mapping.valueToY(c.position), c.y, 1e-9) << c.position;
        EXPECT_NEAR(mapping.yToValue(c.y), c.position, 1e-9) << c.y;
    }
    // With an inner height of 0 there is no distance to divide by; yToValue then gives the bottom
    // value, here 2.0, rather than an infinity or NaN.
    VLYValueMapping flat{5, 0, 2.0, 3.0, 2.0, 3.0};
    EXPECT_EQ(flat.yToValue(40.0), 2.0);

    // The last two fields limit clampValue, not the visible bottom and top: 3.0 becomes 2.0
    // although the lane shows only 0 to 1.
    VLYValueMapping range{5, 100, 0.0, 1.0, -2.0, 2.0};
    EXPECT_EQ(range.clampValue(3.0), 2.0);
    EXPECT_EQ(range.clampValue(-7.0), -2.0);
    EXPECT_EQ(range.clampValue(0.25), 0.25);
}

TEST(YValueMappingTest, NearnessOfValuesAndSegments)
{
    // With the null services values are placed linearly, so the expected rows follow from the
    // plain mapping.
    VLExtendedBreakpointsServices* null = VLExtendedBreakpointsServices::nullServices();
    VLYValueMapping mapping{5, 100, 0.0, 1.0, 0.0, 1.0};
    // y of 0.5 is 55.499, truncated 55: strictly within 5.
    struct ValueCase
    {
        int y;
        bool near;
    };
    for (const ValueCase& c : {ValueCase{55, true}, {51, true}, {59, true}, {50, false}, {60, false}})
        EXPECT_EQ(mapping.isNearValue(null, QPoint(10, c.y), 0.5), c.near) << c.y;

    struct SegmentCase
    {
        const char* what;
        double x1, value1, x2, value2;
        QPoint point;
        bool near;
    };
    // The span of 54.5 to 56.5 widened by 5 on both sides gives 49.5 to 61.5, hence rows 50 and 61
    // are near while 49 and 62 are not. The case without width has both ends at x 40, where no
    // slope can be computed; the whole height between its ends, 5.5 to 105.5, counts as the line.
    const SegmentCase cases[] = {
        // From (0, y 105.5) to (100, y 5.5): at x 50 the line spans y 54.5 to 56.5.
        {"on the line", 0, 0.0, 100, 1.0, QPoint(50, 55), true},
        {"just below", 0, 0.0, 100, 1.0, QPoint(50, 61), true},
        {"too far below", 0, 0.0, 100, 1.0, QPoint(50, 62), false},
        {"just above", 0, 0.0, 100, 1.0, QPoint(50, 50), true},
        {"too far above", 0, 0.0, 100, 1.0, QPoint(50, 49), false},
        // A steep segment covers the whole column span around its x.
        {"steep", 50, 0.0, 51, 1.0, QPoint(50, 90), true},
        {"steep, far right", 50, 0.0, 51, 1.0, QPoint(60, 90), false},
        {"flat", 0, 0.25, 100, 0.25, QPoint(30, 80), true},
        {"flat, away", 0, 0.25, 100, 0.25, QPoint(30, 70), false},
        {"no width", 40, 0.0, 40, 1.0, QPoint(40, 30), true},
    };
    for (const SegmentCase& c : cases)
        EXPECT_EQ(mapping.isNearSegment(null, c.x1, c.value1, c.x2, c.value2, c.point), c.near) << c.what;
}

// Nearness has to go through the property's scale, which the services bring in from the
// controller. Measured linearly, 200 Hz would lie under 3 pixels above the bottom, far from where
// a logarithmic lane draws it.
TEST(YValueMappingTest, ALogarithmicLaneMeasuresNearnessWhereTheValueIsDrawn)
{
    static const LogScale scale(20.0, 20000.0);
    static const ScalarPropertyTraits traits("Frequency", 0, 20.0, 20000.0, &frequencyUnit, &scale);
    AutomationControllerDispatcher dispatcher;
    testsupport::TestProperty<DoubleProperty> frequency(traits);
    auto controller = createPropertyAutomationController(dispatcher, frequency, nullptr);
    std::unique_ptr<VLExtendedBreakpointsServices> services(
        createScalarPropertyExtendedBreakpointsServices(*controller));
    // 300 pixels for three decades: 200 Hz is 100 pixels above the bottom.
    VLYValueMapping mapping{0, 300, 20.0, 20000.0, 20.0, 20000.0};
    EXPECT_TRUE(mapping.isNearValue(services.get(), QPoint(0, 200), 200.0));
    EXPECT_FALSE(mapping.isNearValue(services.get(), QPoint(0, 200), 2000.0));
    // The linear middle of 20 Hz to 20 kHz lies a little below the top.
    EXPECT_TRUE(mapping.isNearSegment(services.get(), 0, 20.0, 100, 20000.0, QPoint(50, 30)));
    // Row 150 is where a straight line between the two drawn ends would pass. The segment is
    // interpolated in value first: at x 50 it is at 10010 Hz, about 2.7 decades above 20 Hz, so
    // its y is about 300 - 270 = 30.
    EXPECT_FALSE(mapping.isNearSegment(services.get(), 0, 20.0, 100, 20000.0, QPoint(50, 150)));
}

// A column is the whole-number part of x. Its first, last, lowest and highest vertices survive in
// their original order, and so does a pinned one. Pinned holds indices into the vertices and is
// rewritten to point into the reduced line, keeping its own order; indices outside the line stay
// as they are.
TEST(ReduceVerticesTest, KeepsTheExtremesOfEachColumnAndThePinnedVertices)
{
    struct Case
    {
        const char* what;
        std::vector<QPointF> vertices;
        std::vector<int> pinned;
        std::vector<QPointF> expected;
        std::vector<int> expectedPinned;
    };
    const std::vector<QPointF> column = {{10.1, 5}, {10.2, 1}, {10.5, 9}, {10.7, 3}, {10.9, 4}};
    // In the runs case, column 0 loses only (0.6, 2), since its first vertex is also its lowest.
    // Column 1 is flat, so its first and last would do, but the pin keeps 1.3 as well. Two
    // vertices before it are gone in column 0 and 1, so index 6 becomes 4.
    const Case cases[] = {
        {"one column", column, {}, {{10.1, 5}, {10.2, 1}, {10.5, 9}, {10.9, 4}}, {}},
        {"a pinned vertex stays", column, {3, 4, 0}, {{10.1, 5}, {10.2, 1}, {10.5, 9}, {10.7, 3}, {10.9, 4}},
         {3, 4, 0}},
        {"pins outside are left alone", column, {-1, 9}, {{10.1, 5}, {10.2, 1}, {10.5, 9}, {10.9, 4}}, {-1, 9}},
        {"columns apart are untouched", {{1, 1}, {2.5, 2}, {3, 0}}, {2}, {{1, 1}, {2.5, 2}, {3, 0}}, {2}},
        {"empty", {}, {}, {}, {}},
        {"runs of columns",
         {{0.2, 0}, {0.4, 8}, {0.6, 2}, {0.8, 3}, {1.1, 1}, {1.2, 1}, {1.3, 1}, {1.4, 1}, {1.5, 1}, {2.0, 7}},
         {6},
         {{0.2, 0}, {0.4, 8}, {0.8, 3}, {1.1, 1}, {1.3, 1}, {1.5, 1}, {2.0, 7}},
         {4}},
    };
    for (const Case& c : cases) {
        // The two-argument form changes both vectors in place, so it works on copies of the
        // constant case.
        std::vector<QPointF> vertices = c.vertices;
        std::vector<int> pinned = c.pinned;
        reduceVerticesPerPixelColumn(vertices, pinned);
        EXPECT_EQ(vertices, c.expected) << c.what;
        EXPECT_EQ(pinned, c.expectedPinned) << c.what;
    }
}

// Whether a pixel within one of (x, y) in image is not the background.
bool inkNear(const QImage& image, int x, int y, const QColor& background)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p(x + dx, y + dy);
            if (image.rect().contains(p) && colourDistance(image.pixelColor(p), background) > 4)
                return true;
        }
    return false;
}

// 100,000 random points over 400 columns, each column between extremes of
// its own, drawn by the shared paint step: the picture is that of the whole
// polyline up to the antialiased edges of its strokes, and what the painter
// is given follows the lane's width.
TEST(ReduceVerticesTest, ThePaintStepDrawsTheWholeLinesImageFromAFewVertices)
{
    useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
    // A fixed seed repeats the same line on each run, so a failure at a pixel can be reproduced.
    std::mt19937 random(68);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<QPointF> vertices;
    vertices.reserve(100000);
    for (int column = 0; column < 400; ++column) {
        const double low = 10.0 + unit(random) * 270.0;
        const double high = low + 5.0 + unit(random) * (285.0 - low);
        // The offsets run from 0.002 to 0.998, which keeps all 250 vertices of a round inside one
        // pixel column.
        for (int k = 0; k < 250; ++k)
            vertices.emplace_back(10.0 + column + (k + 0.5) / 250.0, low + unit(random) * (high - low));
    }
    std::vector<int> pinned = {50000, 99999};
    std::vector<QPointF> reduced;
    reduceVerticesPerPixelColumn(vertices, reduced, pinned);
    // At most four vertices per column, plus one for each of the two pins.
    EXPECT_LE(reduced.size(), 4u * 400u + 2u);
    // Vertex 50000 opens column 200 and 99999 closes the last one. Both pins must now hold
    // positions in reduced that give the same points.
    EXPECT_EQ(reduced[static_cast<std::size_t>(pinned[0])], vertices[50000]);
    EXPECT_EQ(reduced[static_cast<std::size_t>(pinned[1])], vertices[99999]);

    ValueLineLane lane;
    lane.resize(420, 300);
    lane.vertices = vertices;
    const QImage painted = lane.image();
    const AppearanceColours* colours = appearanceColoursForWidget(&lane);
    const QColor base = colours->colour("SchematicBase");
    const QColor line = colours->colour("SchematicLine");

    QImage whole(lane.size(), QImage::Format_RGB32);
    whole.fill(base);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&whole);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(line, 1.0));
        painter.drawPolyline(vertices.data(), static_cast<int>(vertices.size()));
    }
    int covered = 0;
    for (int py = 0; py < whole.height(); ++py) {
        for (int px = 0; px < whole.width(); ++px) {
            // Line in one picture has line next to it in the other: only the
            // antialiased edges of strokes may differ.
            if (colourDistance(whole.pixelColor(px, py), line) < 40) {
                ++covered;
                ASSERT_TRUE(inkNear(painted, px, py, base)) << "lost at " << px << "," << py;
            }
            if (colourDistance(painted.pixelColor(px, py), line) < 40) {
                ASSERT_TRUE(inkNear(whole, px, py, base)) << "invented at " << px << "," << py;
            }
        }
    }
    // Guards against an empty comparison: two blank pictures would pass the loops above.
    EXPECT_GT(covered, 20000);

    // Recorded, the paint holds a few thousand vertices, not 100,000.
    QPicture picture;
    {
        QPainter painter(&picture);
        lane.render(&painter);
    }
    // Even at 8 bytes a point, 100,000 vertices would take 800,000 bytes, so an unreduced line
    // cannot stay under this limit.
    EXPECT_LT(picture.size(), 200000u);
}

// 200 pixels for 200 clocks without margins: a clock's x is its time + 0.499.
void setUpLane(ValueLineLane& lane)
{
    lane.resize(200, 100);
    lane.setMargins(0, 0, 0, 0);
    lane.setVisibleRange(0.0, 200.0);
    lane.setActiveRange(0.0, VL_TIMELINE_MAXIMUM_TIME);
}

TEST(PaintPointsWithSelectionTest, ALineAcrossTheSelectionEdgeTakesBothColours)
{
    for (int scheme : {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
        SCOPED_TRACE(schemeName(scheme));
        useColourScheme(scheme);
        ValueLineLane lane;
        setUpLane(lane);
        const AppearanceColours* colours = appearanceColoursForWidget(&lane);
        ASSERT_FALSE(isFallbackAppearanceColours(colours));
        const QColor line = colours->colour("SchematicLine");
        const QColor highlighted = colours->colour("HighlightedSchematicLine");
        const QColor hovered = colours->colour("HoveredSchematicLine");
        const QColor base = colours->colour("SchematicBase");
        const QColor fill = lane.palette().color(QPalette::Highlight);
        // The colours must differ by far more than the 2 a probe allows, or a probe could accept
        // the wrong one.
        ASSERT_GE(colourDistance(line, highlighted), 8);
        ASSERT_GE(colourDistance(line, hovered), 8);

        // A flat line through the middle of row 50, across the selection's
        // left edge at column 100; the segment from 40 to 70 is hovered.
        lane.vertices = {{10, 50.5}, {40, 50.5}, {70, 50.5}, {130, 50.5}, {190, 50.5}};
        lane.hoverFirst = 1;
        lane.hoverLast = 2;
        lane.showSelection(100.0, 160.0);
        const QImage image = lane.image();
        struct Probe
        {
            const char* what;
            QPoint at;
            QColor colour;
        };
        // A one-pixel pen centred on y 50.5 fills row 50 exactly, so these probes see the pure
        // line colour without antialiasing. Columns 95 and 105 lie on the same segment, from 70 to
        // 130, which must change colour part way.
        const Probe probes[] = {
            {"line outside", QPoint(25, 50), line},         {"hovered outside", QPoint(55, 50), hovered},
            {"line left of the edge", QPoint(95, 50), line}, {"line right of the edge", QPoint(105, 50), highlighted},
            {"line inside", QPoint(150, 50), highlighted},  {"line after", QPoint(175, 50), line},
            {"fill", QPoint(130, 20), fill},                {"base", QPoint(60, 20), base},
            {"fill near the bottom", QPoint(120, 95), fill},
        };
        for (const Probe& p : probes)
            EXPECT_LE(colourDistance(image.pixelColor(p.at), p.colour), 2)
                << p.what << ": " << image.pixelColor(p.at).name().toStdString() << " for "
                << p.colour.name().toStdString();

        // Without the selection the whole line is in the normal colour.
        lane.hideSelection();
        const QImage plain = lane.image();
        EXPECT_LE(colourDistance(plain.pixelColor(105, 50), line), 2);
        EXPECT_LE(colourDistance(plain.pixelColor(130, 20), base), 2);
    }
}

TEST(PaintPointsWithSelectionTest, ASingleVertexDrawsNoLine)
{
    useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
    ValueLineLane lane;
    setUpLane(lane);
    lane.showSelection(50.0, 120.0);
    // The reference has the selection fill but no vertices; the single vertex is then tried inside
    // the selection and outside it.
    const QImage empty = lane.image();
    for (const std::vector<QPointF>& one : {std::vector<QPointF>{{100, 50.5}}, std::vector<QPointF>{{20, 50.5}}}) {
        lane.vertices = one;
        EXPECT_EQ(lane.image(), empty);
    }
    // Two vertices do draw.
    lane.vertices = {{20, 50.5}, {30, 50.5}};
    // Shows that the equality above can fail, so it does depend on the line.
    EXPECT_NE(lane.image(), empty);
}

TEST(PaintPointsWithSelectionTest, SplitRunsOverlapByAVertexAtEachEdge)
{
    struct Case
    {
        std::vector<QPointF> vertices;
        int x1, x2;
        int end1, selectedBegin, selectedEnd, begin2;
    };
    const std::vector<QPointF> line = {{10, 0}, {40, 0}, {70, 0}, {130, 0}, {190, 0}};
    // The ends are inclusive indices. In the first case the runs are vertices 0 to 3, 2 to 4 and 3
    // to 4, so the segment from 70 to 130, which crosses x 100, belongs to both the first and the
    // selected run. Indices stay within the line: with no vertex beyond 199 the selected end is
    // the last one, 4.
    const Case cases[] = {
        {line, 100, 160, 3, 2, 4, 3},
        {line, 0, 50, 0, 0, 2, 1},    // the selection begins before the first vertex
        {line, 150, 199, 4, 3, 4, 4}, // and ends after the last
        {line, 40, 70, 2, 0, 3, 2},   // edges on vertices
        {{{10, 0}}, 0, 50, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // No case expects -9, so an output that is never written shows up as a failure.
        int end1 = -9, selectedBegin = -9, selectedEnd = -9, begin2 = -9;
        splitPointsBySelection(c.vertices, c.x1, c.x2, &end1, &selectedBegin, &selectedEnd, &begin2);
        EXPECT_EQ(end1, c.end1) << c.x1 << ".." << c.x2;
        EXPECT_EQ(selectedBegin, c.selectedBegin) << c.x1 << ".." << c.x2;
        EXPECT_EQ(selectedEnd, c.selectedEnd) << c.x1 << ".." << c.x2;
        EXPECT_EQ(begin2, c.begin2) << c.x1 << ".." << c.x2;
    }
}

} // namespace
