#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>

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

} // namespace editorgeometry
