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
    const int limit = gridStepOf(std::max(0, kCanvasExtent - extent));
    return std::clamp(gridStepOf(stored), 0, limit);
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

    for (int dy = y0; dy <= availH; dy += kGridStep) {
        for (int dx = x0; dx <= availW; dx += kGridStep) {
            const QRect candidate(hv + dx, vv + dy, w, h);
            if (!overlapsAny(candidate, query.occupied))
                return candidate.topLeft();
        }
    }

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

} // namespace editorgeometry
