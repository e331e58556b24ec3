#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/qnamespace.h>

#include <span>

// The geometry rules of the editors pane and its frames, kept apart from the
// widgets so that each can be checked over plain numbers. Editors live on a
// 10-pixel grid: they open on it, move and resize in whole steps of it, and
// their outer size is a multiple of it. Coordinates are the canvas's unless
// said otherwise.

namespace editorgeometry {

// The grid's step in pixels.
inline constexpr int kGridStep = 10;

// Side of the square canvas the frames live on, in pixels: two less than
// 2 to the 23rd.
inline constexpr int kCanvasExtent = 8'388'606;

// What the free-place search looks at: the new frame's size hint, the scroll
// bars' values (the canvas point at the viewport's top-left corner), the
// pane's whole size (frame and scroll bars included) and the geometries of
// the editors already on the canvas.
struct FreePlaceQuery
{
    QSize frameSize;
    QPoint scrollValues;
    QSize paneSize;
    std::span<const QRect> occupied;
};

// Where a new frame goes. First the grid points from the first one at or
// after the visible corner, row by row from the top and left to right, as far
// as the frame still fits in the pane; the first whose rectangle overlaps no
// occupied one wins. Failing that, a diagonal cascade from the same grid
// origin: the first step whose x is no occupied rectangle's left edge and
// whose y is no occupied rectangle's top edge. Failing both, or when the pane
// is not larger than the frame in either direction, the canvas origin.
QPoint findFreeEditorPosition(const FreePlaceQuery& query);

// The change of a scroll bar's value that brings a frame into sight on one
// axis, given the frame's start in viewport coordinates, its extent and the
// viewport's extent: a frame cut off at the start is brought to the start,
// one cut off at the end is brought to the end, and one that already spans
// the viewport, or lies inside it, is left.
int scrollCorrectionToShow(int start, int extent, int viewportExtent);

// The part of an accumulated pointer movement that a drag applies: the
// movement truncated toward zero to whole grid steps.
int gridStepOf(int accumulated);

// value rounded up to a multiple of the grid (value is a size, 0 or more).
int roundUpToGrid(int value);

// An editor's position as a document stored it, made safe to show: each
// coordinate truncated to the grid, kept at 0 or more and small enough that
// a frame of the given size still starts inside the canvas.
QPoint gridPositionFromStored(QPoint stored, QSize frameSize);

// An outer extent on the grid for a layout's inner extent: the extent with
// the parent's margins (their sum given) rounded up to the grid, less the
// margins again, so that the widget around the layout is a whole number of
// steps.
int gridConstrainedExtent(int extent, int margins);

// What pressing the pointer at a place on a frame would drag.
enum class PointerZone
{
    none,
    move,
    resize,
};
enum class HorizontalSide
{
    none = 0,
    left = 1,
    right = 2,
};
enum class VerticalSide
{
    none = 0,
    top = 1,
    bottom = 2,
};

struct PointerZoneAt
{
    PointerZone zone = PointerZone::none;
    HorizontalSide horizontal = HorizontalSide::none;
    VerticalSide vertical = VerticalSide::none;

    bool operator==(const PointerZoneAt&) const = default;
};

// Height of the title bar's band that moves a frame, and the reach of the
// resize border's corners.
inline constexpr int kMoveBandHeight = 17;
inline constexpr int kResizeBorder = 4;
inline constexpr int kResizeCornerReach = 19;

// The zone at position (frame coordinates) of a frame of the given size: the
// 4-pixel border resizes a resizable frame, toward the sides the position is
// within the corner reach of; the title band (y up to 17) moves it; the rest,
// and everything outside the frame, is no zone.
PointerZoneAt pointerZoneAt(QSize frameSize, QPoint position, bool resizable);

// The cursor over a resize border: horizontal or vertical arrows along a
// side, a diagonal one in a corner (falling for top-left and bottom-right).
Qt::CursorShape resizeCursorFor(HorizontalSide horizontal, VerticalSide vertical);

// A drag's result: the frame's new geometry and the movement it used up,
// which the drag takes off its accumulator.
struct DragStepResult
{
    QRect geometry;
    QPoint applied;
};

// Moving by whole steps; neither coordinate goes below 0.
DragStepResult movedByStep(const QRect& geometry, QPoint steps);

// Resizing by whole steps at the given sides: the size stays between the
// minimum and maximum; a moved left or top edge keeps the opposite edge where
// it is and never goes below 0.
DragStepResult resizedByStep(const QRect& geometry, QPoint steps, HorizontalSide horizontal,
                             VerticalSide vertical, QSize minimum, QSize maximum);

} // namespace editorgeometry
