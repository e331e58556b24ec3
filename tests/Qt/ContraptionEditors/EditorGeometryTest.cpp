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

struct FreePlaceCase
{
    const char* what;
    QSize frameSize;
    QPoint scrollValues;
    QSize paneSize;
    std::vector<QRect> occupied;
    QPoint expected;
};

TEST(EditorGeometryTest, FreePlaceForANewEditor)
{
    const QSize frame(100, 50);
    const QSize pane(400, 300);
    // Two frames that leave no grid point free in a 150 x 100 pane: every
    // candidate overlaps one, so the cascade decides.
    const QRect first(0, 0, 100, 50);
    const QRect second(10, 10, 100, 50);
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
        {"a pane exactly the frame's size on the grid: the corner itself", frame, {20, 30}, frame, {}, {20, 30}},
        {"a pane narrower than the frame but tall: the cascade's first step",
         frame,
         {13, 27},
         {90, 300},
         {},
         {20, 30}},
    };
    for (const FreePlaceCase& c : cases) {
        const FreePlaceQuery query{c.frameSize, c.scrollValues, c.paneSize, c.occupied};
        EXPECT_EQ(findFreeEditorPosition(query), c.expected) << c.what;
    }
}

TEST(EditorGeometryTest, ScrollCorrectionThatShowsAFrame)
{
    struct Case
    {
        const char* what;
        int start;
        int extent;
        int expected;
    };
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
    for (const StepCase& c : {StepCase{0, 0}, StepCase{7, 0}, StepCase{9, 0}, StepCase{10, 10}, StepCase{13, 10},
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
    for (const RoundCase& c : {RoundCase{0, 0}, RoundCase{1, 10}, RoundCase{10, 10}, RoundCase{11, 20},
                               RoundCase{203, 210}, RoundCase{97, 100}})
        EXPECT_EQ(roundUpToGrid(c.value), c.rounded) << c.value;
}

TEST(EditorGeometryTest, StoredPositionsAreMadeSafeToShow)
{
    struct Case
    {
        const char* what;
        QPoint stored;
        QSize frameSize;
        QPoint expected;
    };
    const QSize frame(100, 50);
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
