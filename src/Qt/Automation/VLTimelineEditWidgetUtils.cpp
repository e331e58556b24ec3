/*
 * Paints a lane's value line in its selection and hover colours, and maps values to y coordinates
 * for drawing and hit tests. paintPointsWithSelection draws the background, thins a dense line
 * through reduceVerticesPerPixelColumn, splits the result with splitPointsBySelection and hands
 * each run to paintPointRun, while the painter's clip decides what shows on either side of a
 * selection edge. Indices refer to the vertex vector in use, so the hovered range is renumbered
 * when the line is thinned. VLYValueMapping is separate from this path and works from its own
 * fields and the services passed in.
 */
#include "Qt/Automation/VLTimelineEditWidgetUtils.h"

#include "Portable/Foundation/Assert.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimelineEditWidget.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPalette>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

void drawPolyline(QPainter* painter, const std::vector<QPointF>& vertices, int first, int last, const QColor& colour)
{
    // A line needs two vertices, so a run whose ends coincide or are reversed draws nothing.
    if (last <= first)
        return;
    painter->setPen(QPen(colour, 1.0));
    painter->drawPolyline(vertices.data() + first, last - first + 1);
}

// The first index from 0 whose x is greater than limit, never past n - 1.
int firstIndexRightOf(const std::vector<QPointF>& vertices, double limit)
{
    const int n = static_cast<int>(vertices.size());
    int i = 0;
    // When no vertex lies right of limit the result is n - 1, and 0 for an empty vector, so the
    // index alone does not prove a match.
    while (i < n - 1 && !(vertices[static_cast<std::size_t>(i)].x() > limit))
        ++i;
    return i;
}

} // namespace

void splitPointsBySelection(const std::vector<QPointF>& vertices, int x1, int x2, int* nonSelectedEndIndex1,
                            int* selectedBeginIndex, int* selectedEndIndex, int* nonSelectedBeginIndex2)
{
    // With x at 0, 10, 20, 30, 40 and edges 12 and 28, the left run is 0 to 2, the inner one 1 to
    // 3 and the right one 2 to 4: the segments crossing an edge belong to both neighbours.
    const int a = firstIndexRightOf(vertices, x1 + 0.5);
    *nonSelectedEndIndex1 = a;
    *selectedBeginIndex = std::max(0, firstIndexRightOf(vertices, x1 - 0.5) - 1);
    *selectedEndIndex = firstIndexRightOf(vertices, x2 + 1.5);
    *nonSelectedBeginIndex2 = std::max({0, a, firstIndexRightOf(vertices, x2 + 0.5) - 1});
    const int lastIndex = static_cast<int>(vertices.size()) - 1;
    VL_ASSERT_MSG(*nonSelectedEndIndex1 <= 0 || *nonSelectedEndIndex1 == lastIndex ||
                      *nonSelectedBeginIndex2 >= *nonSelectedEndIndex1,
                  "*nonSelectedBeginIndex2 >= *nonSelectedEndIndex1");
}

void paintPointRun(QPainter* painter, const std::vector<QPointF>& vertices, int first, int last,
                   const QColor& colour, const QColor& hoverColour, int hoverFirst, int hoverLast)
{
    // Ranges that only touch at one vertex share no segment. The -1, -1 of no hover ends up here
    // too, as first is at least 0.
    if (first >= hoverLast || hoverFirst >= last) {
        drawPolyline(painter, vertices, first, last, colour);
        return;
    }
    if (first < hoverFirst)
        drawPolyline(painter, vertices, first, hoverFirst, colour);
    // The pieces share their end vertices, so the line has no gap: 0 to 10 with 3 to 6 hovered is
    // drawn as 0 to 3, 3 to 6 and 6 to 10.
    drawPolyline(painter, vertices, std::max(first, hoverFirst), std::min(last, hoverLast), hoverColour);
    if (hoverLast < last)
        drawPolyline(painter, vertices, hoverLast, last, colour);
}

void paintPointsWithSelection(QPainter* painter, const VLTimelineEditWidget* lane, const QPaintEvent* event,
                              const QPalette& palette, const AppearanceColours* colours,
                              const std::vector<QPointF>& vertices, int hoverFirst, int hoverLast,
                              bool skipSubdivisions)
{
    bool selectionOnScreen = false;
    const QRect selection = lane->selectionRectIn(event->rect(), selectionOnScreen);
    if (selectionOnScreen)
        painter->fillRect(selection, palette.highlight());

    lane->drawGrid(colours->colour("SchematicGrid"), painter, event->rect(), skipSubdivisions);
    lane->drawTitleWatermark(painter);

    const std::vector<QPointF>* drawn = &vertices;
    std::vector<QPointF> reduced;
    // A lane 500 pixels wide draws up to 1000 vertices as they are; above that the line is
    // reduced.
    if (vertices.size() > 2 * static_cast<std::size_t>(std::max(lane->width(), 1))) {
        reduced.reserve(4 * static_cast<std::size_t>(lane->width()) + 64);
        // Pinning the hovered ends keeps both vertices in the reduced line. The -1 entries of no
        // hover lie outside the vertices and come back unchanged.
        int hover[2] = {hoverFirst, hoverLast};
        reduceVerticesPerPixelColumn(vertices, reduced, hover);
        // From here on the hovered range counts in reduced, not in vertices.
        hoverFirst = hover[0];
        hoverLast = hover[1];
        drawn = &reduced;
    }
    const std::vector<QPointF>& points = *drawn;

    const int lastIndex = static_cast<int>(points.size()) - 1;
    if (lastIndex < 1)
        return;
    const QColor line = colours->colour("SchematicLine");
    const QColor hovered = colours->colour("HoveredSchematicLine");
    if (!selectionOnScreen) {
        paintPointRun(painter, points, 0, lastIndex, line, hovered, hoverFirst, hoverLast);
        return;
    }

    int x1 = 0;
    int x2 = 0;
    int top = 0;
    int bottom = 0;
    lane->selectionPixelBounds(x1, x2, top, bottom);
    int end1 = 0;
    int selectedBegin = 0;
    int selectedEnd = 0;
    int begin2 = 0;
    splitPointsBySelection(points, x1, x2, &end1, &selectedBegin, &selectedEnd, &begin2);

    // The runs overlap at the selection edges, so each side is clipped to its own area; otherwise
    // the normal colour would run into the selection.
    painter->setClipRegion(event->region() - QRegion(selection));
    if (end1 > 0)
        paintPointRun(painter, points, 0, end1, line, hovered, hoverFirst, hoverLast);
    if (begin2 < lastIndex)
        paintPointRun(painter, points, begin2, lastIndex, line, hovered, hoverFirst, hoverLast);
    // This replaces the previous clip, which excluded exactly this rectangle.
    painter->setClipRect(selection);
    if (selectedBegin < selectedEnd)
        paintPointRun(painter, points, selectedBegin, selectedEnd, colours->colour("HighlightedSchematicLine"),
                      colours->colour("HighlightedHoveredSchematicLine"), hoverFirst, hoverLast);
    painter->setClipping(false);
}

namespace {

// The reduction, reading vertices [0, n) and handing each kept vertex to
// keepVertex in order. Kept vertices never outnumber those read, so the
// output may overwrite the input in place.
template <class KeepVertex>
void reduceColumns(const QPointF* vertices, std::size_t n, std::span<int> pinned, KeepVertex keepVertex)
{
    // The pinned entries by vertex index, so that each column finds its own
    // in one forward walk.
    std::vector<std::pair<int, std::size_t>> pins;
    pins.reserve(pinned.size());
    // Entries outside the vertices get no pin, which is why their values are never rewritten.
    for (std::size_t k = 0; k < pinned.size(); ++k)
        if (pinned[k] >= 0 && static_cast<std::size_t>(pinned[k]) < n)
            pins.emplace_back(pinned[k], k);
    std::sort(pins.begin(), pins.end());
    std::size_t nextPin = 0;

    int kept = 0;
    std::size_t i = 0;
    std::vector<std::size_t> keep; // reused: its room outlives the columns
    keep.reserve(8);
    while (i < n) {
        // floor, unlike truncation, keeps -0.5 and 0.5 in separate columns, -1 and 0.
        const double column = std::floor(vertices[i].x());
        std::size_t j = i + 1;
        std::size_t lowest = i;
        std::size_t highest = i;
        while (j < n && std::floor(vertices[j].x()) == column) {
            if (vertices[j].y() < vertices[lowest].y())
                lowest = j;
            if (vertices[j].y() > vertices[highest].y())
                highest = j;
            ++j;
        }
        // With y values 5, 9, 6, 2, 4, 7 at indices 10 to 15, lowest is 13 and highest 11, so 10,
        // 11, 13 and 15 stay. On equal y the earliest vertex wins.
        keep.assign({i, lowest, highest, j - 1});
        // Only looks ahead: nextPin has to stay put, because the loop below still needs these pins
        // to write the new indices back.
        for (std::size_t scan = nextPin; scan < pins.size() && static_cast<std::size_t>(pins[scan].first) < j; ++scan)
            keep.push_back(static_cast<std::size_t>(pins[scan].first));
        std::sort(keep.begin(), keep.end());
        // One vertex can fill several roles; one alone in its column is listed four times.
        keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
        for (std::size_t index : keep) {
            // A loop, since several entries may name the same vertex, as a hovered range of one
            // vertex does.
            while (nextPin < pins.size() && static_cast<std::size_t>(pins[nextPin].first) == index)
                pinned[pins[nextPin++].second] = kept;
            keepVertex(vertices[index]);
            ++kept;
        }
        i = j;
    }
}

} // namespace

void reduceVerticesPerPixelColumn(std::vector<QPointF>& vertices, std::span<int> pinned)
{
    std::size_t out = 0;
    QPointF* data = vertices.data();
    // The write position never passes the vertex being read, and a column is scanned in full
    // before its kept vertices are written, so no unread vertex is overwritten.
    reduceColumns(data, vertices.size(), pinned, [&](const QPointF& vertex) { data[out++] = vertex; });
    vertices.resize(out);
}

void reduceVerticesPerPixelColumn(std::span<const QPointF> vertices, std::vector<QPointF>& reduced,
                                  std::span<int> pinned)
{
    // reduced must not be the storage that vertices views, as clearing and growing it would
    // destroy the input.
    reduced.clear();
    reduceColumns(vertices.data(), vertices.size(), pinned, [&](const QPointF& vertex) { reduced.push_back(vertex); });
}

double VLYValueMapping::valueToY(double position) const
{
    const double h = innerHeight;
    // With topMargin 5, innerHeight 100 and positions 0 to 1, position 0 gives 105.499, 0.25 gives
    // 80.499 and 1 gives 5.499. The two end positions must differ, or this divides by zero.
    return topMargin + 0.499 + h - h * (position - bottomPosition) / (topPosition - bottomPosition);
}

double VLYValueMapping::yToValue(double y) const
{
    const double h = innerHeight;
    // Without height there is nothing to divide by, so every y gives the bottom position. The
    // result is a position in all cases, not yet a value.
    if (h <= 0)
        return bottomPosition;
    return bottomPosition + (h - (y - topMargin - 0.499)) / h * (topPosition - bottomPosition);
}

double VLYValueMapping::clampValue(double value) const
{
    // std::clamp needs its bounds in order, and minimumValue may be the larger one.
    return std::clamp(value, std::min(minimumValue, maximumValue), std::max(minimumValue, maximumValue));
}

bool VLYValueMapping::isNearValue(VLExtendedBreakpointsServices* services, const QPoint& point, double value) const
{
    // The y is truncated and the bounds are exclusive: 80.499 becomes 80 and accepts 76 to 84.
    const int y0 = static_cast<int>(valueToY(services->valueToPosition(value)));
    return y0 - 5 < point.y() && point.y() < y0 + 5;
}

bool VLYValueMapping::isNearSegment(VLExtendedBreakpointsServices* services, double x1, double value1, double x2,
                                    double value2, const QPoint& point) const
{
    // A vertical segment has no slope to interpolate, so its whole value span is used.
    double before = value1;
    double after = value2;
    if (x2 != x1) {
        // For x from 100 to 200 and a point at 150, the fractions are 0.49 and 0.51. On a steep
        // line the two y values lie far apart, which widens the band accepted below.
        const double f1 = (point.x() - 1 - x1) / (x2 - x1);
        const double f2 = (point.x() + 1 - x1) / (x2 - x1);
        before = value1 + f1 * (value2 - value1);
        after = value1 + f2 * (value2 - value1);
    }
    const double y1 = valueToY(services->valueToPosition(before));
    const double y2 = valueToY(services->valueToPosition(after));
    return std::min(y1, y2) - 5 < point.y() && point.y() < std::max(y1, y2) + 5;
}
