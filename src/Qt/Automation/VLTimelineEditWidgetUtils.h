#pragma once

#include <QtCore/QPoint>
#include <QtCore/QPointF>

#include <span>
#include <vector>

// Pixel columns far outside any screen still fit an int, so that a time far
// off the view (the playback cursor's initial one) truncates safely.
namespace timelinecolumns {
inline constexpr double kColumnLimit = 1073741824.0;

inline int toColumn(double x)
{
    if (!(x > -kColumnLimit))
        return static_cast<int>(-kColumnLimit);
    if (x > kColumnLimit)
        return static_cast<int>(kColumnLimit);
    return static_cast<int>(x);
}
} // namespace timelinecolumns

class AppearanceColours;
class QColor;
class QPainter;
class QPaintEvent;
class QPalette;
class VLExtendedBreakpointsServices;
class VLTimelineEditWidget;

// The painting step every breakpoint lane shares: the selection fill, the
// grid, the watermark and the value line, drawn in the normal colours outside
// the selection and the highlighted ones inside it, with the hovered range
// of vertices in the hover colours. vertices are in x order; [hoverFirst,
// hoverLast] is the hovered range (-1, -1 for none). A line with more
// vertices than the lane has pixel columns is drawn reduced per column
// (reduceVerticesPerPixelColumn, the hovered range kept), so the cost of
// drawing follows the lane's width. GUI thread.
void paintPointsWithSelection(QPainter* painter, const VLTimelineEditWidget* lane, const QPaintEvent* event,
                              const QPalette& palette, const AppearanceColours* colours,
                              const std::vector<QPointF>& vertices, int hoverFirst, int hoverLast,
                              bool skipSubdivisions);

// Splits vertices at the selection's pixel edges x1 <= x2 into the run left
// of it [0, *nonSelectedEndIndex1], the run inside it [*selectedBeginIndex,
// *selectedEndIndex] and the run right of it [*nonSelectedBeginIndex2, n - 1].
// The runs overlap by one vertex at each edge, so a segment across an edge is
// drawn on both sides.
void splitPointsBySelection(const std::vector<QPointF>& vertices, int x1, int x2, int* nonSelectedEndIndex1,
                            int* selectedBeginIndex, int* selectedEndIndex, int* nonSelectedBeginIndex2);

// Draws vertices [first, last] as a polyline in colour, the part inside the
// hovered range [hoverFirst, hoverLast] in hoverColour.
void paintPointRun(QPainter* painter, const std::vector<QPointF>& vertices, int first, int last,
                   const QColor& colour, const QColor& hoverColour, int hoverFirst, int hoverLast);

// Keeps what a polyline covers in each pixel column: the first, the lowest,
// the highest and the last vertex of every run of vertices whose x truncate
// to one column, in their original order, and always the vertices named in
// pinned, whose entries are rewritten to the vertices' new indices (an entry
// outside the vertices is left alone). Painting cost then follows the lane's
// width, however many points it holds.
void reduceVerticesPerPixelColumn(std::vector<QPointF>& vertices, std::span<int> pinned);
// The same into reduced (cleared first), leaving vertices alone.
void reduceVerticesPerPixelColumn(std::span<const QPointF> vertices, std::vector<QPointF>& reduced,
                                  std::span<int> pinned);

// The vertical value mapping of the value lanes: values map through the
// services' positions onto the inner height, the bottom position at the
// bottom of the inner rectangle.
struct VLYValueMapping
{
    int topMargin = 5;
    int innerHeight = 0;
    double bottomPosition = 0.0;
    double topPosition = 1.0;
    double minimumValue = 0.0;
    double maximumValue = 1.0;

    // A position (in [bottomPosition, topPosition]) to y and back.
    double valueToY(double position) const;
    double yToValue(double y) const;
    double clampValue(double value) const;
    // Within 5 pixels of the y of value (mapped through the services).
    bool isNearValue(VLExtendedBreakpointsServices* services, const QPoint& point, double value) const;
    // Within 5 pixels of the line from (x1, value1) to (x2, value2), taken
    // over the columns either side of the point.
    bool isNearSegment(VLExtendedBreakpointsServices* services, double x1, double value1, double x2,
                       double value2, const QPoint& point) const;
};
