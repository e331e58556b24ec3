// The editors' grid rules over plain numbers: where a new editor opens, how
// far the desk scrolls to show one, the steps of a drag and the placement
// read from a document.

#include "Qt/ContraptionEditors/EditorGeometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace editorgeometry {
namespace {

// Feeds tables of plain numbers to the free functions that place, scroll, move and resize editor
// frames, and compares the results exactly, without creating a widget. A test lists its cases,
// loops over them and checks with EXPECT, so one wrong case does not hide the ones after it, and
// the message carries the case's text or its input. The tests share no state and can run in any
// order. The expected values are written out for a grid step of 10, so a change of kGridStep means
// working them out again.
struct FreePlaceCase
{
    const char* what;
    QSize frameSize;
    // The canvas point shown at the pane's top-left corner; the search begins there, rounded up to
    // the grid.
    QPoint scrollValues;
    QSize paneSize;
    // In canvas coordinates like the result, not relative to the visible part.
    std::vector<QRect> occupied;
    QPoint expected;
};

TEST(EditorGeometryTest, FreePlaceForANewEditor)
{
    const QSize frame(100, 50);
    // For a 100 x 50 frame this leaves 300 to move in across and 250 down.
    const QSize pane(400, 300);
    // Two frames that leave no grid point free in a 150 x 100 pane: every
    // candidate overlaps one, so the cascade decides.
    const QRect first(0, 0, 100, 50);
    // In the 150 x 100 pane a 100 x 50 frame can start from 0 to 50 either way. Even at (50, 50)
    // it covers rows 50 to 99, and this rectangle reaches down to row 59.
    const QRect second(10, 10, 100, 50);
    // The cascade cases build on each other. From (0, 0) it goes diagonally by 10: 0 is held by
    // first, 10 by second, so (20, 20) is free. A rectangle with its left edge at 20 pushes the
    // result to (30, 30), one with its top at 30 to (40, 40). With 40 held as well the next step
    // would be 50, which is no longer short of the free room of 50, so the answer is (0, 0).
    const FreePlaceCase cases[] = {
        {"empty desk at the origin", frame, {0, 0}, pane, {}, {0, 0}},
        {"scroll value 13 starts 7 further, on the grid", frame, {13, 0}, pane, {}, {20, 0}},
        {"both scroll values off the grid", frame, {13, 27}, pane, {}, {20, 30}},
        {"scroll values on the grid are kept", frame, {20, 40}, pane, {}, {20, 40}},
        {"a second editor goes right of the first on its row", frame, {0, 0}, pane, {first}, {100, 0}},
        {"the row is tried before a lower one, from its left",
         frame,
         {0, 0},
         pane,
         {QRect(0, 0, 100, 20), QRect(200, 0, 100, 20)},
         {100, 0}},
        {"no room on the row: the first free row below", frame, {0, 0}, {150, 300}, {first}, {0, 50}},
        {"a frame just touching the edge of another does not overlap it",
         frame,
         {0, 0},
         {100, 300},
         {QRect(0, 0, 100, 30)},
         {0, 30}},
        {"every grid point taken: the cascade skips the steps whose left or top edge is held",
         frame,
         {0, 0},
         {150, 100},
         {first, second},
         {20, 20}},
        {"a held left edge alone skips a step",
         frame,
         {0, 0},
         {150, 100},
         {first, second, QRect(20, 500, 10, 10)},
         {30, 30}},
        {"a held top edge alone skips a step",
         frame,
         {0, 0},
         {150, 100},
         {first, second, QRect(20, 500, 10, 10), QRect(700, 30, 10, 10)},
         {40, 40}},
        {"the cascade ends short of the larger free room: the canvas origin",
         frame,
         {0, 0},
         {150, 100},
         {first, second, QRect(20, 500, 10, 10), QRect(700, 30, 10, 10), QRect(900, 40, 10, 10)},
         {0, 0}},
        {"the cascade starts at the grid origin of the scrolled view",
         frame,
         {5, 5},
         {160, 110},
         {QRect(5, 5, 150, 100)},
         {10, 10}},
        {"a pane smaller than the frame both ways: the canvas origin", frame, {13, 27}, {90, 40}, {}, {0, 0}},
        {"a pane exactly the frame's size, scrolled off the grid: no room, the origin",
         frame,
         {13, 27},
         frame,
         {},
         {0, 0}},
        {"a pane exactly the frame's size on the grid: the corner itself",
         frame,
         {20, 30},
         frame,
         {},
         {20, 30}},
        {"a pane narrower than the frame but tall: the cascade's first step",
         frame,
         {13, 27},
         {90, 300},
         {},
         {20, 30}},
    };
    for (const FreePlaceCase& c : cases) {
        // Filled by position. The frame size and the pane size have the same type, so swapping
        // them would still compile.
        const FreePlaceQuery query{c.frameSize, c.scrollValues, c.paneSize, c.occupied};
        EXPECT_EQ(findFreeEditorPosition(query), c.expected) << c.what;
    }
}

TEST(EditorGeometryTest, ScrollCorrectionThatShowsAFrame)
{
    struct Case
    {
        const char* what;
        // Relative to the visible part: 0 is its first pixel, a negative value lies before it.
        int start;
        int extent;
        // The amount to add to the scroll value: positive scrolls towards the end, negative
        // towards the start, 0 leaves the view alone.
        int expected;
    };
    // A frame at 450 with extent 100 ends at 550, 50 past this view, so the correction is 50. One
    // at 20 with extent 600 ends at 620 and needs 120, which then puts its start at -100.
    const int viewport = 500;
    const Case cases[] = {
        {"inside", 10, 100, 0},
        {"flush with both ends", 0, 500, 0},
        {"cut off at the start", -30, 100, -30},
        {"wholly before the start", -300, 100, -300},
        {"cut off at the end", 450, 100, 50},
        {"wholly after the end", 900, 100, 500},
        {"wider than the view and spanning it", -10, 600, 0},
        {"wider than the view, starting at its start", 0, 600, 0},
        {"wider than the view, starting inside: its end is brought in", 20, 600, 120},
        {"wider than the view, ending inside: its start is brought in", -200, 600, -200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scrollCorrectionToShow(c.start, c.extent, viewport), c.expected) << c.what;
}

TEST(EditorGeometryTest, GridStepsAndRounding)
{
    struct StepCase
    {
        int accumulated;
        int step;
    };
    // Steps are cut towards zero, not downwards: -13 gives -10 and -7 gives 0, so a drag behaves
    // alike in both directions. Of 25, 20 is applied and 5 waits for more movement.
    for (const StepCase& c :
         {StepCase{0, 0}, StepCase{7, 0}, StepCase{9, 0}, StepCase{10, 10}, StepCase{13, 10},
          StepCase{25, 20}, StepCase{-7, 0}, StepCase{-13, -10}, StepCase{-20, -20}}) {
        EXPECT_EQ(gridStepOf(c.accumulated), c.step) << c.accumulated;
        // What is not applied stays behind, less than one step, with the sign
        // of the movement.
        EXPECT_LT(std::abs(c.accumulated - c.step), kGridStep) << c.accumulated;
    }

    struct RoundCase
    {
        int value;
        int rounded;
    };
    // Rounding goes up to the next multiple and keeps exact ones: 10 stays 10, while 11 already
    // becomes 20.
    for (const RoundCase& c : {RoundCase{0, 0}, RoundCase{1, 10}, RoundCase{10, 10}, RoundCase{11, 20},
                               RoundCase{203, 210}, RoundCase{97, 100}})
        EXPECT_EQ(roundUpToGrid(c.value), c.rounded) << c.value;
}

TEST(EditorGeometryTest, StoredPositionsAreMadeSafeToShow)
{
    struct Case
    {
        const char* what;
        // Read from a document, so any integer has to be accepted, including the extremes.
        QPoint stored;
        QSize frameSize;
        QPoint expected;
    };
    const QSize frame(100, 50);
    // Unlike the start of a free place search, stored values are cut down to the grid: 37 becomes
    // 30. The upper limit is the canvas extent less the frame, cut down too, so a width of 100 and
    // a height of 50 give limits 50 apart. For an oversized frame that limit would be negative,
    // and 0 wins.
    const Case cases[] = {
        {"truncated to the grid", {37, 52}, frame, {30, 50}},
        {"on the grid already", {40, 8'000'000}, frame, {40, 8'000'000}},
        {"negative coordinates become 0", {-5, -15}, frame, {0, 0}},
        {"the most negative integer", {INT_MIN, INT_MIN}, frame, {0, 0}},
        {"past the canvas: the last grid point from which the frame fits",
         {kCanvasExtent, INT_MAX},
         frame,
         {8'388'500, 8'388'550}},
        {"a frame larger than the canvas starts at its origin",
         {500, 500},
         {kCanvasExtent + 1, kCanvasExtent + 1},
         {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gridPositionFromStored(c.stored, c.frameSize), c.expected) << c.what;
}

} // namespace
} // namespace editorgeometry

namespace editorgeometry {
namespace {

TEST(EditorGeometryTest, LayoutExtentsKeepTheOuterSizeOnTheGrid)
{
    struct Case
    {
        int extent;
        int margins;
        int expected;
    };
    // The extent is rounded up together with its margins, which are then taken off again: 203 + 8
    // = 211 becomes 220, leaving 212. 192 + 8 is 200 already, so 192 is kept.
    for (const Case& c :
         {Case{203, 8, 212}, Case{192, 8, 192}, Case{97, 0, 100}, Case{0, 0, 0}, Case{1, 9, 1}}) {
        EXPECT_EQ(gridConstrainedExtent(c.extent, c.margins), c.expected) << c.extent << " + " << c.margins;
        EXPECT_EQ((gridConstrainedExtent(c.extent, c.margins) + c.margins) % kGridStep, 0);
    }
}

TEST(EditorGeometryTest, PointerZonesOfAFrame)
{
    using H = HorizontalSide;
    using V = VerticalSide;
    struct Case
    {
        const char* what;
        QPoint position;
        // False for a frame of fixed size: its border offers no resizing, and the part of it
        // within the title band moves the frame instead.
        bool resizable;
        // Empty braces expect the default value, a position where the pointer does nothing; a move
        // gives no sides.
        PointerZoneAt expected;
    };
    // A 200 x 100 frame: the border is 4 pixels deep, the corners reach 19
    // pixels from the left and top edges and 18 from the right and bottom.
    const Case cases[] = {
        {"outside, as the leave event asks", {-1, -1}, true, {}},
        {"just past the right edge", {200, 50}, true, {}},
        {"the title band moves", {100, 10}, true, {PointerZone::move}},
        {"the title band's last row", {100, 17}, true, {PointerZone::move}},
        {"the body below the band", {100, 18}, true, {}},
        {"the top border", {100, 0}, true, {PointerZone::resize, H::none, V::top}},
        {"the left border", {0, 50}, true, {PointerZone::resize, H::left, V::none}},
        {"the right border", {199, 50}, true, {PointerZone::resize, H::right, V::none}},
        {"the bottom border", {100, 96}, true, {PointerZone::resize, H::none, V::bottom}},
        {"top border 18 from the left: the corner", {18, 0}, true, {PointerZone::resize, H::left, V::top}},
        {"top border 19 from the left: the side", {19, 0}, true, {PointerZone::resize, H::none, V::top}},
        {"top border 18 from the right: the corner", {182, 0}, true, {PointerZone::resize, H::right, V::top}},
        {"top border 19 from the right: the side", {181, 0}, true, {PointerZone::resize, H::none, V::top}},
        {"left border 19 from the bottom: the side", {0, 81}, true, {PointerZone::resize, H::left, V::none}},
        {"left border 18 from the bottom: the corner",
         {0, 82},
         true,
         {PointerZone::resize, H::left, V::bottom}},
        {"the bottom-right pixel", {199, 99}, true, {PointerZone::resize, H::right, V::bottom}},
        {"the border beside the title band resizes", {2, 10}, true, {PointerZone::resize, H::left, V::top}},
        {"fixed size: the top border moves", {100, 0}, false, {PointerZone::move}},
        {"fixed size: the left border below the band is nothing", {0, 50}, false, {}},
        {"fixed size: the bottom-right pixel is nothing", {199, 99}, false, {}},
    };
    // The border is tested before the title band: (2, 10) lies in both, and as it is within 19
    // pixels of the top it counts as the top-left corner. From the right the corner begins at 200
    // - 18 = 182, so 181 is still the side.
    for (const Case& c : cases)
        EXPECT_EQ(pointerZoneAt(QSize(200, 100), c.position, c.resizable), c.expected) << c.what;
}

TEST(EditorGeometryTest, ResizeCursors)
{
    using H = HorizontalSide;
    using V = VerticalSide;
    struct Case
    {
        H horizontal;
        V vertical;
        Qt::CursorShape expected;
    };
    // Opposite corners share a cursor, as they are dragged along the same diagonal: top-left and
    // bottom-right one, top-right and bottom-left the other.
    for (const Case& c :
         {Case{H::left, V::none, Qt::SizeHorCursor}, Case{H::right, V::none, Qt::SizeHorCursor},
          Case{H::none, V::top, Qt::SizeVerCursor}, Case{H::none, V::bottom, Qt::SizeVerCursor},
          Case{H::left, V::top, Qt::SizeFDiagCursor}, Case{H::right, V::bottom, Qt::SizeFDiagCursor},
          Case{H::right, V::top, Qt::SizeBDiagCursor}, Case{H::left, V::bottom, Qt::SizeBDiagCursor}})
        EXPECT_EQ(resizeCursorFor(c.horizontal, c.vertical), c.expected)
            << static_cast<int>(c.horizontal) << ", " << static_cast<int>(c.vertical);
}

TEST(EditorGeometryTest, MovingByWholeSteps)
{
    struct Case
    {
        const char* what;
        QPoint steps;
        QRect expected;
        // The part of the steps that really moved the frame, with its sign; the caller can keep
        // the difference for later.
        QPoint applied;
    };
    const QRect geometry(30, 40, 100, 50);
    // The axes are limited separately. From x = 30 a step of -50 stops at 0 with -30 applied and
    // -20 left over, while the -10 on y is applied in full.
    const Case cases[] = {
        {"no step", {0, 0}, geometry, {0, 0}},
        {"one step right", {10, 0}, QRect(40, 40, 100, 50), {10, 0}},
        {"stopped at 0, the rest not used up", {-50, -10}, QRect(0, 30, 100, 50), {-30, -10}},
    };
    for (const Case& c : cases) {
        const DragStepResult result = movedByStep(geometry, c.steps);
        EXPECT_EQ(result.geometry, c.expected) << c.what;
        EXPECT_EQ(result.applied, c.applied) << c.what;
    }
}

TEST(EditorGeometryTest, ResizingByWholeSteps)
{
    using H = HorizontalSide;
    using V = VerticalSide;
    struct Case
    {
        const char* what;
        QPoint steps;
        H horizontal;
        V vertical;
        QRect expected;
        // The movement of the dragged edge, not the change in size: a left edge moved by -10 makes
        // the frame 10 wider.
        QPoint applied;
    };
    // Right edge at 230, bottom edge at 140.
    const QRect geometry(30, 40, 200, 100);
    // From 200 x 100 the width can shrink by 100 or grow by 200, the height shrink by 40 or grow
    // by 200.
    const QSize minimum(100, 60);
    const QSize maximum(400, 300);
    // Dragging the left or top edge must leave the opposite edge where it is. With the right edge
    // at 230 and a minimum width of 100, the left edge goes no further than 130, so 100 of 150 is
    // applied. The top edge pulled by -300 is held at 0 after 40, where the height is 140, well
    // below the limit of 300.
    const Case cases[] = {
        {"right edge out", {10, 0}, H::right, V::none, QRect(30, 40, 210, 100), {10, 0}},
        {"bottom edge in", {0, -20}, H::none, V::bottom, QRect(30, 40, 200, 80), {0, -20}},
        {"right edge stops at the minimum", {-200, 0}, H::right, V::none, QRect(30, 40, 100, 100), {-100, 0}},
        {"right edge stops at the maximum", {500, 0}, H::right, V::none, QRect(30, 40, 400, 100), {200, 0}},
        {"left edge out keeps the right edge", {-10, 0}, H::left, V::none, QRect(20, 40, 210, 100), {-10, 0}},
        {"left edge stops at 0, the right edge stays",
         {-50, 0},
         H::left,
         V::none,
         QRect(0, 40, 230, 100),
         {-30, 0}},
        {"left edge in stops at the minimum", {150, 0}, H::left, V::none, QRect(130, 40, 100, 100), {100, 0}},
        {"top edge stops at the maximum", {0, -300}, H::none, V::top, QRect(30, 0, 200, 140), {0, -40}},
        {"top-left corner in", {10, 10}, H::left, V::top, QRect(40, 50, 190, 90), {10, 10}},
        {"a step along a side not dragged is ignored",
         {10, 10},
         H::none,
         V::bottom,
         QRect(30, 40, 200, 110),
         {0, 10}},
    };
    for (const Case& c : cases) {
        // The minimum comes before the maximum; both are sizes, so the compiler would not notice
        // an exchange.
        const DragStepResult result =
            resizedByStep(geometry, c.steps, c.horizontal, c.vertical, minimum, maximum);
        EXPECT_EQ(result.geometry, c.expected) << c.what;
        EXPECT_EQ(result.applied, c.applied) << c.what;
    }
}

} // namespace
} // namespace editorgeometry
