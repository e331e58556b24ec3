/*
 * Runs planRowMove on small lists and checks the removals, moves and copies it adds to a
 * RowMoveOperations. Each table case also has its plan carried out on a string with one character
 * per row, so a lost or misplaced item shows up as a wrong letter. The occupancy test handed in
 * records the rows it is asked about, which pins down how far the planner looks. Two further tests
 * cover a plan that already holds operations and an occupancy test given as an object with a
 * member function.
 */
#include "Portable/Property/RowMovePlanner.h"
#include "Portable/Property/RowMoveOperations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using Pairs = std::vector<RowMoveOperations::Pair>;
using Rows = std::vector<int32_t>;

// Rows 1.. of a list as one character each: a letter is an item, '.' an empty row.
bool occupiedIn(const std::string& rows, int32_t row)
{
    return row >= 1 && row <= static_cast<int32_t>(rows.size()) && rows[row - 1] != '.';
}

// Applies a plan the way every list does: copies taken, move sources taken
// out, cleared rows emptied, then moves and copies put in place in list order.
std::string applyPlan(std::string rows, const RowMoveOperations& plan)
{
    // Copies are read before move sources turn into '.'. at() throws for a row past the end, and
    // for row 0 too, since 0 - 1 converts to a huge index.
    std::vector<std::pair<int32_t, char>> copied;
    for (const auto& [from, to] : plan.copies_)
        copied.emplace_back(to, rows.at(from - 1));
    std::vector<std::pair<int32_t, char>> taken;
    // Every source is read before a target is written, so a chain of shifts cannot overwrite
    // itself: 4 to 5, 3 to 4, 2 to 3 and 5 to 2 on ABCDE empty rows 2 to 5, then fill them with E,
    // B, C, D.
    for (const auto& [from, to] : plan.moves_) {
        taken.emplace_back(to, rows.at(from - 1));
        rows.at(from - 1) = '.';
    }
    // Clearing has to precede the writes because a cleared row can also be a target: in "replace 5
    // onto 2", clearing row 2 last would wipe the E just put there.
    for (int32_t row : plan.removals_)
        rows.at(row - 1) = '.';
    for (const auto& [to, item] : taken)
        rows.at(to - 1) = item;
    for (const auto& [to, item] : copied)
        rows.at(to - 1) = item;
    return rows;
}

struct PlanCase
{
    const char* name;
    std::string rows;  // before the drop
    int mode;
    int32_t source;
    int32_t target;
    bool planned;
    Rows cleared;
    Pairs moves;
    Pairs copies;
    Rows asked;        // rows the occupancy test is asked, in order
    std::string after; // rows once the plan is applied
};

// For an insert the expected questions run from the target towards the source and end at the first
// empty row, which becomes the gap. With no empty row the source's own row is the gap, so nothing
// is cleared and the source is not asked about.
const PlanCase kCases[] = {
    {"copy 5 onto 2", "ABCDE", 0, 5, 2, true, {2}, {}, {{5, 2}}, {}, "AECDE"},
    {"replace 5 onto 2", "ABCDE", 1, 5, 2, true, {2}, {{5, 2}}, {}, {}, "AECD."},
    {"insert 5 at 2, block 2..4 full", "ABCDE", 2, 5, 2, true, {}, {{4, 5}, {3, 4}, {2, 3}, {5, 2}},
     {}, {2, 3, 4}, "AEBCD"},
    {"insert 5 at 2, row 3 empty", "AB.DE", 2, 5, 2, true, {3}, {{2, 3}, {5, 2}}, {}, {2, 3},
     "AEBD."},
    {"insert 5 at 2, row 2 empty", "A.CDE", 2, 5, 2, true, {2}, {{5, 2}}, {}, {2}, "AECD."},
    {"insert 2 at 5, block 3..5 full", "ABCDE", 2, 2, 5, true, {}, {{3, 2}, {4, 3}, {5, 4}, {2, 5}},
     {}, {5, 4, 3}, "ACDEB"},
    {"insert 2 at 5, row 4 empty", "ABC.E", 2, 2, 5, true, {4}, {{5, 4}, {2, 5}}, {}, {5, 4},
     "A.CEB"},
    {"insert next row down", "ABCDE", 2, 3, 2, true, {}, {{2, 3}, {3, 2}}, {}, {2}, "ACBDE"},
    {"any mode other than 0 and 1 inserts", "ABCDE", 7, 5, 2, true, {},
     {{4, 5}, {3, 4}, {2, 3}, {5, 2}}, {}, {2, 3, 4}, "AEBCD"},
    {"negative mode inserts", "ABCDE", -1, 1, 3, true, {}, {{2, 1}, {3, 2}, {1, 3}}, {}, {3, 2},
     "BCADE"},
    {"copy onto itself", "ABCDE", 0, 3, 3, false, {}, {}, {}, {}, "ABCDE"},
    {"replace onto itself", "ABCDE", 1, 3, 3, false, {}, {}, {}, {}, "ABCDE"},
    {"insert onto itself", "ABCDE", 2, 3, 3, false, {}, {}, {}, {}, "ABCDE"},
};

TEST(RowMovePlanner, PlansEachDropAndItsApplicationLosesNoItem)
{
    for (const PlanCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Rows asked;
        RowMoveOperations plan;
        const bool planned = planRowMove(
            [&](int32_t row) {
                asked.push_back(row);
                return occupiedIn(c.rows, row);
            },
            plan, c.mode, c.source, c.target);
        EXPECT_EQ(planned, c.planned);
        EXPECT_EQ(plan.removals_, c.cleared);
        EXPECT_EQ(plan.moves_, c.moves);
        EXPECT_EQ(plan.copies_, c.copies);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(applyPlan(c.rows, plan), c.after);
    }
}

TEST(RowMovePlanner, AppendsToAPlanThatAlreadyHoldsOperations)
{
    RowMoveOperations plan;
    plan.removals_ = {9};
    plan.moves_ = {{8, 7}};
    plan.copies_ = {{6, 5}};

    EXPECT_TRUE(planRowMove([](int32_t) { return true; }, plan, 0, 4, 1));
    EXPECT_EQ(plan.removals_, (Rows{9, 1}));
    EXPECT_EQ(plan.moves_, (Pairs{{8, 7}}));
    EXPECT_EQ(plan.copies_, (Pairs{{6, 5}, {4, 1}}));

    // With every row reported full, inserting 3 at 2 shifts 2 to 3 and adds no removal; the new
    // moves go behind the {8, 7} already there.
    EXPECT_TRUE(planRowMove([](int32_t) { return true; }, plan, 2, 3, 2));
    EXPECT_EQ(plan.removals_, (Rows{9, 1}));
    EXPECT_EQ(plan.moves_, (Pairs{{8, 7}, {2, 3}, {3, 2}}));

    EXPECT_FALSE(planRowMove([](int32_t) { return true; }, plan, 1, 6, 6));
    EXPECT_EQ(plan.removals_, (Rows{9, 1}));
    EXPECT_EQ(plan.moves_.size(), 3u);
    EXPECT_EQ(plan.copies_.size(), 2u);
}

struct Shelf
{
    std::map<int32_t, std::string> slots;
    bool holds(int32_t row) const { return slots.count(row) != 0; }
};

TEST(RowMovePlanner, TakesAnObjectAndItsMemberFunctionAsTheOccupancyTest)
{
    Shelf shelf;
    shelf.slots = {{10, "x"}, {11, "y"}, {13, "z"}};
    RowMoveOperations plan;
    // Rows 10 and 11 are held and 12 is free, so 12 is the gap and 13 stays put. Row 14 is not in
    // slots, yet its move is planned: an empty source is not refused.
    EXPECT_TRUE(planRowMove(shelf, &Shelf::holds, plan, 2, 14, 10));
    EXPECT_EQ(plan.removals_, (Rows{12}));
    EXPECT_EQ(plan.moves_, (Pairs{{11, 12}, {10, 11}, {14, 10}}));
    EXPECT_TRUE(plan.copies_.empty());
}

} // namespace
