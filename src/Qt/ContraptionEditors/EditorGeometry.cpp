/*
 * Computes editor placement, scrolling, grid snapping and drag results as plain integer and
 * rectangle arithmetic, with no state kept between calls. The results are made to chain:
 * pointerZoneAt gives the sides, gridStepOf cuts the accumulated movement to whole steps, and
 * movedByStep or resizedByStep turns those into a geometry plus the movement really used. Limits
 * are applied before that used part is measured, so movement lost to a limit is not reported as
 * applied.
 */
#include "Qt/ContraptionEditors/EditorGeometry.h"

#include <algorithm>

namespace editorgeometry {
namespace {

// Distance from a scroll value to the first grid line at or after it; C++'s
// remainder keeps the sign of the value, and the outer remainder folds both
// signs onto 0 .. 9.
int gridOffsetAfter(int scrollValue)
{
    return (kGridStep - scrollValue % kGridStep) % kGridStep;
}

bool overlapsAny(const QRect& candidate, std::span<const QRect> occupied)
{
    return std::any_of(occupied.begin(), occupied.end(),
                       [&](const QRect& other) { return candidate.intersects(other); });
}

bool sharesLeftOrTopEdge(const QPoint& candidate, std::span<const QRect> occupied)
{
    return std::any_of(occupied.begin(), occupied.end(), [&](const QRect& other) {
        return other.x() == candidate.x() || other.y() == candidate.y();
    });
}

int clampedGridCoordinate(int stored, int extent)
{
    // The inner max keeps the limit at 0 for a frame larger than the canvas, as std::clamp needs
    // its bounds in order. An extent of 25 gives the limit 8388580.
    const int limit = gridStepOf(std::max(0, kCanvasExtent - extent));
    return std::clamp(gridStepOf(stored), 0, limit);
}

// The minimum wins over a smaller maximum, as in Qt's own sizing.
int boundedExtent(int minimum, int value, int maximum)
{
    return std::max(minimum, std::min(value, maximum));
}

struct AxisStep
{
    int start;
    int extent;
    int applied;
};

// One axis of a resize; side 0 none, 1 the start edge, 2 the end edge.
AxisStep resizedAxis(int start, int extent, int step, int side, int minimum, int maximum)
{
    // Without this exit, a frame already outside its size limits would jump to them on an axis the
    // drag does not touch.
    if (side == 0 || step == 0)
        return {start, extent, 0};
    if (side == 2) {
        const int newExtent = boundedExtent(minimum, extent + step, maximum);
        return {start, newExtent, newExtent - extent};
    }
    const int end = start + extent;
    // The end stays fixed and the extent follows from the clamped start. Start 20, extent 100 and
    // step -30 ask for extent 130, but the start stops at 0: extent 120, applied -20.
    const int newStart = std::max(0, end - boundedExtent(minimum, extent - step, maximum));
    return {newStart, end - newStart, newStart - start};
}

} // namespace

QPoint findFreeEditorPosition(const FreePlaceQuery& query)
{
    const int w = query.frameSize.width();
    const int h = query.frameSize.height();
    const int hv = query.scrollValues.x();
    const int vv = query.scrollValues.y();
    const int availW = query.paneSize.width() - w;
    const int availH = query.paneSize.height() - h;
    const int x0 = gridOffsetAfter(hv);
    const int y0 = gridOffsetAfter(vv);

    // The offsets are relative to the viewport, the candidates to the canvas. A frame larger than
    // the pane makes availW or availH negative, and the search finds nothing.
    for (int dy = y0; dy <= availH; dy += kGridStep) {
        for (int dx = x0; dx <= availW; dx += kGridStep) {
            const QRect candidate(hv + dx, vv + dy, w, h);
            if (!overlapsAny(candidate, query.occupied))
                return candidate.topLeft();
        }
    }

    // The cascade runs as far as the roomier axis allows and accepts overlap; it only avoids
    // lining up with another editor's left or top edge.
    const int n = std::max(availW, availH);
    for (int k = 0; k < n; k += kGridStep) {
        const QPoint candidate(hv + x0 + k, vv + y0 + k);
        if (!sharesLeftOrTopEdge(candidate, query.occupied))
            return candidate;
    }
    return QPoint(0, 0);
}

int scrollCorrectionToShow(int start, int extent, int viewportExtent)
{
    const int end = start + extent;
    if (start < 0 && end < viewportExtent)
        return start;
    // Start 350 and extent 100 in a viewport of 400 end at 450, so the correction is 50.
    if (start > 0 && end > viewportExtent)
        return end - viewportExtent;
    return 0;
}

int gridStepOf(int accumulated)
{
    return accumulated / kGridStep * kGridStep;
}

int roundUpToGrid(int value)
{
    return (value + kGridStep - 1) / kGridStep * kGridStep;
}

QPoint gridPositionFromStored(QPoint stored, QSize frameSize)
{
    return QPoint(clampedGridCoordinate(stored.x(), frameSize.width()),
                  clampedGridCoordinate(stored.y(), frameSize.height()));
}

int gridConstrainedExtent(int extent, int margins)
{
    // Extent 95 with margins 8 makes 103, rounded up to 110, so 102 is returned.
    return roundUpToGrid(extent + margins) - margins;
}

PointerZoneAt pointerZoneAt(QSize frameSize, QPoint position, bool resizable)
{
    const QRect frame(QPoint(0, 0), frameSize);
    if (!frame.contains(position))
        return {};
    const QRect inner = frame.adjusted(kResizeBorder, kResizeBorder, -kResizeBorder, -kResizeBorder);
    // Tested before the move band, so the top 4 rows of a resizable frame resize it, while those
    // of a fixed one move it.
    if (resizable && !inner.contains(position)) {
        PointerZoneAt at{PointerZone::resize};
        const int x = position.x();
        const int y = position.y();
        if (x < kResizeCornerReach)
            at.horizontal = HorizontalSide::left;
        else if (frameSize.width() - x < kResizeCornerReach)
            at.horizontal = HorizontalSide::right;
        if (y < kResizeCornerReach)
            at.vertical = VerticalSide::top;
        else if (frameSize.height() - y < kResizeCornerReach)
            at.vertical = VerticalSide::bottom;
        return at;
    }
    if (position.y() <= kMoveBandHeight)
        return {PointerZone::move};
    return {};
}

Qt::CursorShape resizeCursorFor(HorizontalSide horizontal, VerticalSide vertical)
{
    if (vertical == VerticalSide::none)
        return Qt::SizeHorCursor;
    if (horizontal == HorizontalSide::none)
        return Qt::SizeVerCursor;
    // Top-left and bottom-right make both comparisons equal; the other two corners make them
    // differ.
    const bool falling = (horizontal == HorizontalSide::left) == (vertical == VerticalSide::top);
    return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
}

DragStepResult movedByStep(const QRect& geometry, QPoint steps)
{
    const QPoint target(std::max(0, geometry.x() + steps.x()), std::max(0, geometry.y() + steps.y()));
    return {QRect(target, geometry.size()), target - geometry.topLeft()};
}

DragStepResult resizedByStep(const QRect& geometry, QPoint steps, HorizontalSide horizontal,
                             VerticalSide vertical, QSize minimum, QSize maximum)
{
    // The casts rely on left and top both being 1, and right and bottom both 2, as resizedAxis
    // expects.
    const AxisStep x = resizedAxis(geometry.x(), geometry.width(), steps.x(), static_cast<int>(horizontal),
                                   minimum.width(), maximum.width());
    const AxisStep y = resizedAxis(geometry.y(), geometry.height(), steps.y(), static_cast<int>(vertical),
                                   minimum.height(), maximum.height());
    return {QRect(x.start, y.start, x.extent, y.extent), QPoint(x.applied, y.applied)};
}

} // namespace editorgeometry
