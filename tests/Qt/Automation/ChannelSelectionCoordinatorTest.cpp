// The rules of a selection over several lanes, on a row of real lanes behind
// a small implementation of the channel interface (the container's own
// adapter is the other implementation).

#include "Qt/Automation/VLTimelineEditWidget.h"
#include "Qt/Automation/VLTimelineMultipleChannelSelectionInteractionCoordinator.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

// Eight real lanes and the master selection; lanes listed as disabled are
// turned off, as a lane of an unavailable parameter is.
class LaneRow : public VLTimelineMultipleChannelSelectionInterface
{
public:
    // The lanes get no parent widget; the row owns them through lanes_ and destroys them with
    // itself. All have the same size and visible range, so they differ only in index and in what
    // prepare sets.
    explicit LaneRow(int count)
    {
        for (int i = 0; i < count; ++i) {
            lanes_.push_back(std::make_unique<VLTimelineEditWidget>());
            lanes_.back()->resize(410, 40);
            lanes_.back()->setVisibleRange(0.0, 400.0);
        }
    }

    // A range of zero length counts as empty wherever it lies, so a master of 96 to 96 is as empty
    // as the initial 0 to 0.
    bool isSelectionEmpty() const override { return start_ == end_; }
    // Stores the master range only; the lanes keep their old times until applySelectionTimeRange
    // passes a range on to them.
    void setSelectionTimeRange(double start, double end) override
    {
        start_ = start;
        end_ = end;
    }
    void selectionTimeRange(double& start, double& end) const override
    {
        start = start_;
        end = end_;
    }
    int channelCount() const override { return static_cast<int>(lanes_.size()); }
    VLTimelineEditWidget* channelEditWidget(int channel) const override
    {
        // The at() call checks the index: -1 becomes a huge size_t and throws std::out_of_range,
        // so a coordinator that asked for the lane of channel -1 would fail the test instead of
        // reading stray memory.
        return lanes_.at(std::size_t(channel)).get();
    }
    // Writes the times into each lane, hidden and disabled ones included, and leaves start_ and
    // end_ alone. The caller has to set the master separately, or lanes and master drift apart.
    void applySelectionTimeRange(double start, double end) override
    {
        ++applied_;
        for (auto& lane : lanes_) {
            lane->setSelectionStartTime(start);
            lane->setSelectionEndTime(end);
        }
    }

    // Collects the indexes of the lanes that show a selection as a set, so one comparison with an
    // expected set catches both missing and surplus lanes.
    std::set<int> shown() const
    {
        std::set<int> result;
        for (int i = 0; i < channelCount(); ++i)
            if (lanes_[std::size_t(i)]->isSelectionShown())
                result.insert(i);
        return result;
    }
    // Sets the starting state directly, without applySelectionTimeRange, so applied_ stays 0.
    // Hidden lanes are not given the master times here; they can only get them from a later apply.
    void prepare(const std::set<int>& shown, double start, double end, const std::set<int>& disabled)
    {
        start_ = start;
        end_ = end;
        for (int i = 0; i < channelCount(); ++i) {
            VLTimelineEditWidget& lane = *lanes_[std::size_t(i)];
            lane.setEnabled(disabled.count(i) == 0);
            if (shown.count(i) != 0)
                lane.showSelection(start, end);
            else
                lane.hideSelection();
        }
    }
    // Counts the calls of applySelectionTimeRange; public so that the test can read it.
    int applied_ = 0;

private:
    // Widgets can be neither copied nor moved, so the vector holds pointers, and a lane's address
    // stays the same while the vector grows.
    std::vector<std::unique_ptr<VLTimelineEditWidget>> lanes_;
    double start_ = 0.0;
    double end_ = 0.0;
};

using Coordinator = VLTimelineMultipleChannelSelectionInteractionCoordinator;

// One step of a drag: the arguments for updateSelectionEdit, then the state expected once it
// returns.
struct Move
{
    double start, end;
    // May be -1, a position on no lane. In the plain drag from 3 that has come back to 4, such a
    // move leaves lanes 3 and 4 shown while the end time still goes on to 120.
    int channel;
    std::set<int> shown;           // after the move
    double masterStart, masterEnd; // after the move
};

// One row of the table, filled by position, so the order of the fields must match the initialisers
// below.
struct Case
{
    const char* what;
    std::set<int> shownBefore;
    // Equal values, such as 0 and 0 or 96 and 96, start the case with an empty master.
    double masterStart, masterEnd;
    Qt::KeyboardModifiers modifiers;
    double start, end;
    int channel;
    std::set<int> shownAfterBegin;
    // Kept apart from the times of the moves because beginning need not change the master: with
    // Shift in 5 and lane 2 selected it stays 96 to 192, and only the first move makes it 48 to
    // 72.
    double beginStart, beginEnd;
    // Both states are compared right after the begin, before any move.
    Coordinator::SelectionTimeManipulationState timeState;
    Coordinator::SelectionChannelManipulationState channelState;
    // The moves run in order on one coordinator, each starting from what the last one left. After
    // Ctrl has removed lane 1 from {1, 2, 3}, moving to 3 empties the set and moving back to 2
    // gives lane 3 its selection again. An empty list tests begin and end alone.
    std::vector<Move> moves;
    // Last and with a default, so that only a case with disabled lanes has to name it.
    std::set<int> disabled = {};
};

TEST(ChannelSelectionCoordinatorTest, BeginUpdateAndEndFollowTheRules)
{
    constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
    constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
    constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // In the extending case with a master of 96 to 192, a drag of 120 to 150 lies inside and
    // changes nothing, and 120 to 240 moves only the end, giving 96 to 240. The following 120 to
    // 200 is expected to give exactly 120 to 200, not to return to a start of 96.
    const Case cases[] = {
        {"a plain drag in 3 while 1 and 2 are selected selects 3 only",
         {1, 2},
         96,
         192,
         kNone,
         48,
         48,
         3,
         {3},
         48,
         48,
         Coordinator::stmsFollow,
         Coordinator::scmsAdd,
         {{48, 72, 3, {3}, 48, 72}}},
        {"Ctrl in an unselected lane adds it; the times change only beyond the master's",
         {1, 2},
         96,
         192,
         kCtrl,
         120,
         120,
         4,
         {1, 2, 4},
         96,
         192,
         Coordinator::stmsExtend,
         Coordinator::scmsAdd,
         {{120, 150, 4, {1, 2, 4}, 96, 192},
          {120, 240, 4, {1, 2, 4}, 96, 240},
          {120, 200, 4, {1, 2, 4}, 120, 200}}},
        {"Ctrl in an unselected lane with an empty master keeps the times",
         {1, 2},
         96,
         96,
         kCtrl,
         120,
         120,
         4,
         {1, 2, 4},
         96,
         96,
         Coordinator::stmsKeep,
         Coordinator::scmsAdd,
         {{120, 240, 4, {1, 2, 4}, 96, 96}}},
        {"a Ctrl click on a selected lane removes it and keeps the times",
         {1, 2},
         96,
         192,
         kCtrl,
         50,
         50,
         2,
         {1},
         96,
         192,
         Coordinator::stmsKeep,
         Coordinator::scmsRemove,
         {{50, 60, 2, {1}, 96, 192}}},
        {"Ctrl dragging out of a removed lane takes the lanes passed off",
         {1, 2, 3},
         96,
         192,
         kCtrl,
         50,
         50,
         1,
         {2, 3},
         96,
         192,
         Coordinator::stmsKeep,
         Coordinator::scmsRemove,
         {{50, 60, 3, {}, 96, 192}, {50, 60, 2, {3}, 96, 192}}},
        {"Shift in 5 with 2 the nearest selected above selects 2 to 5",
         {2, 7},
         96,
         192,
         kShift,
         48,
         48,
         5,
         {2, 3, 4, 5, 7},
         96,
         192,
         Coordinator::stmsFollow,
         Coordinator::scmsAdd,
         {{48, 72, 5, {2, 3, 4, 5, 7}, 48, 72}}},
        {"Shift in 5 with nothing above and 7 below selects 5 to 7",
         {7},
         96,
         192,
         kShift,
         48,
         48,
         5,
         {5, 6, 7},
         96,
         192,
         Coordinator::stmsFollow,
         Coordinator::scmsAdd,
         {}},
        {"Shift skips a disabled lane",
         {2},
         96,
         192,
         kShift,
         48,
         48,
         5,
         {2, 4, 5},
         96,
         192,
         Coordinator::stmsFollow,
         Coordinator::scmsAdd,
         {},
         {3}},
        {"Shift in the only selected lane starts over there",
         {5},
         96,
         192,
         kShift,
         48,
         48,
         5,
         {5},
         48,
         48,
         Coordinator::stmsFollow,
         Coordinator::scmsAdd,
         {}},
        {"Ctrl+Shift on a selected lane follows the drag",
         {1, 5},
         96,
         192,
         ctrlShift,
         48,
         48,
         5,
         {1, 5},
         96,
         192,
         Coordinator::stmsFollow,
         Coordinator::scmsAdd,
         {{48, 72, 5, {1, 5}, 48, 72}}},
        {"Ctrl+Shift on an unselected lane adds it and extends",
         {1, 5},
         96,
         192,
         ctrlShift,
         100,
         100,
         3,
         {1, 3, 5},
         96,
         192,
         Coordinator::stmsExtend,
         Coordinator::scmsAdd,
         {{50, 100, 3, {1, 3, 5}, 50, 192}}},
        {"a plain drag from 3 down to 6 and back to 4 leaves 3 and 4",
         {},
         0,
         0,
         kNone,
         48,
         48,
         3,
         {3},
         48,
         48,
         Coordinator::stmsFollow,
         Coordinator::scmsAdd,
         {{48, 96, 6, {3, 4, 5, 6}, 48, 96}, {48, 96, 4, {3, 4}, 48, 96}, {48, 120, -1, {3, 4}, 48, 120}}},
        {"lanes selected before a Ctrl drag keep the selection when passed back",
         {4, 5},
         96,
         192,
         kCtrl,
         100,
         100,
         2,
         {2, 4, 5},
         96,
         192,
         Coordinator::stmsExtend,
         Coordinator::scmsAdd,
         {{100, 120, 6, {2, 3, 4, 5, 6}, 96, 192}, {100, 120, 2, {2, 4, 5}, 96, 192}}},
        {"a jump over the anchor stops there, the next move goes on",
         {},
         0,
         0,
         kNone,
         48,
         48,
         3,
         {3},
         48,
         48,
         Coordinator::stmsFollow,
         Coordinator::scmsAdd,
         {{48, 96, 5, {3, 4, 5}, 48, 96}, {48, 96, 1, {3}, 48, 96}, {48, 96, 1, {1, 2, 3}, 48, 96}}},
    };
    // A new row and coordinator for each case keep selections, states and the apply count from
    // leaking into the next one.
    for (const Case& c : cases) {
        // All cases share the same assertions, so the trace is what tells which one failed.
        SCOPED_TRACE(c.what);
        LaneRow row(8);
        row.prepare(c.shownBefore, c.masterStart, c.masterEnd, c.disabled);
        // The coordinator works on the row through a pointer; declared after it, it is destroyed
        // first.
        Coordinator coordinator(&row);
        coordinator.beginSelectionEdit(c.modifiers, c.start, c.end, c.channel);
        EXPECT_EQ(row.shown(), c.shownAfterBegin);
        double s = 0.0;
        double e = 0.0;
        row.selectionTimeRange(s, e);
        // Exact comparison is fine here: the times are small whole numbers, which a double holds
        // exactly.
        EXPECT_EQ(s, c.beginStart);
        EXPECT_EQ(e, c.beginEnd);
        EXPECT_EQ(coordinator.timeState(), c.timeState);
        EXPECT_EQ(coordinator.channelState(), c.channelState);
        // Beginning must apply the times exactly once, even where the master stays as it was, as
        // when a Ctrl click removes lane 2 and keeps 96 to 192.
        EXPECT_EQ(row.applied_, 1);
        for (std::size_t i = 0; i < c.moves.size(); ++i) {
            const Move& m = c.moves[i];
            // The index is needed beside the channel, since the case that jumps over the anchor
            // moves to channel 1 twice.
            SCOPED_TRACE(testing::Message() << "move " << i << " to channel " << m.channel);
            // The same arguments can give different results: with the anchor in 3 and lanes 3 to 5
            // shown, the first move to 1 leaves only 3, and repeating it selects 1 to 3.
            coordinator.updateSelectionEdit(m.start, m.end, m.channel);
            EXPECT_EQ(row.shown(), m.shown);
            row.selectionTimeRange(s, e);
            EXPECT_EQ(s, m.masterStart);
            EXPECT_EQ(e, m.masterEnd);
            // Every lane carries the master times, shown or not.
            for (int lane = 0; lane < row.channelCount(); ++lane) {
                // Compared with the master just read back rather than with the table, so this
                // checks that lanes and master agree even if the master itself is wrong.
                EXPECT_EQ(row.channelEditWidget(lane)->selectionStartTime(), s);
                EXPECT_EQ(row.channelEditWidget(lane)->selectionEndTime(), e);
            }
        }
        // Ending must bring both states back to idle, also in the cases that made no move.
        coordinator.endSelectionEdit();
        EXPECT_EQ(coordinator.timeState(), Coordinator::stmsIdle);
        EXPECT_EQ(coordinator.channelState(), Coordinator::scmsIdle);
    }
}

} // namespace
