/*
 * Decides, while a selection is dragged, which lanes show it and which time range all of them
 * carry. beginSelectionEdit picks two states from the modifiers and the lanes already shown, one
 * for the time range and one for the lanes; updateSelectionEdit then applies each mouse move
 * according to them, and endSelectionEdit returns both to idle. The master range lives behind the
 * channels interface, so it is set there first and then pushed to the lanes. Channel numbers are
 * kept between calls, so inserting, removing or moving a lane during an edit must be reported
 * here.
 */
#include "Qt/Automation/VLTimelineMultipleChannelSelectionInteractionCoordinator.h"

#include "Portable/Foundation/Assert.h"
#include "Qt/Automation/VLTimelineEditWidget.h"

#include <cstdlib>

VLTimelineMultipleChannelSelectionInterface::~VLTimelineMultipleChannelSelectionInterface() = default;

// The interface is held but not owned, so it must outlive the coordinator.
VLTimelineMultipleChannelSelectionInteractionCoordinator::
    VLTimelineMultipleChannelSelectionInteractionCoordinator(
        VLTimelineMultipleChannelSelectionInterface* channels)
    : channels_(channels)
{
}

bool VLTimelineMultipleChannelSelectionInteractionCoordinator::shows(int channel) const
{
    return channels_->channelEditWidget(channel)->isSelectionShown();
}

void VLTimelineMultipleChannelSelectionInteractionCoordinator::show(int channel)
{
    VLTimelineEditWidget* lane = channels_->channelEditWidget(channel);
    // A disabled lane is skipped, even when it lies within a range of lanes being selected.
    if (!lane->isEnabled())
        return;
    double start = 0.0;
    double end = 0.0;
    // The lane gets the master range as it is now, so a new range has to be set before show is
    // called.
    channels_->selectionTimeRange(start, end);
    lane->showSelection(start, end);
}

void VLTimelineMultipleChannelSelectionInteractionCoordinator::hide(int channel)
{
    channels_->channelEditWidget(channel)->hideSelection();
}

void VLTimelineMultipleChannelSelectionInteractionCoordinator::beginSelectionEdit(
    Qt::KeyboardModifiers modifiers, double start, double end, int channel)
{
    VL_ASSERT_MSG(selectionTimeManipulationState_ == stmsIdle, "selectionTimeManipulationState_ == stmsIdle");
    VL_ASSERT_MSG(selectionChannelManipulationState_ == scmsIdle,
                  "selectionChannelManipulationState_ == scmsIdle");
    // The anchor stays where the drag began, while currentChannel_ follows the mouse.
    anchorChannel_ = channel;
    currentChannel_ = channel;
    startChannel_ = channel;
    initialSet_.clear();

    const int count = channels_->channelCount();
    int shown = 0;
    for (int i = 0; i < count; ++i)
        shown += shows(i) ? 1 : 0;
    const bool shift = (modifiers & Qt::ShiftModifier) != 0;
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;

    // Without a modifier, or with nothing selected yet, the drag starts afresh: this lane alone
    // shows the new range. initialSet_ stays empty, so lanes passed later count as newly added.
    if (shown == 0 || (!shift && !ctrl)) {
        channels_->setSelectionTimeRange(start, end);
        for (int i = 0; i < count; ++i) {
            if (i == channel)
                show(i);
            else
                hide(i);
        }
        selectionChannelManipulationState_ = scmsAdd;
        selectionTimeManipulationState_ = stmsFollow;
    } else if (shown == 1 && shows(channel)) {
        // The only selected lane is the one being dragged in, so a modifier has nothing to combine
        // with and just a new range begins.
        channels_->setSelectionTimeRange(start, end);
        selectionChannelManipulationState_ = scmsAdd;
        selectionTimeManipulationState_ = stmsFollow;
    } else {
        // Taken before any lane changes below, so that updateSelectionEdit can tell lanes selected
        // earlier from those this drag added.
        for (int i = 0; i < count; ++i)
            if (shows(i))
                initialSet_.insert(i);
        if (ctrl && shift) {
            selectionChannelManipulationState_ = scmsAdd;
            if (shows(channel)) {
                selectionTimeManipulationState_ = stmsFollow;
            } else {
                show(channel);
                selectionTimeManipulationState_ = stmsExtend;
            }
        } else if (ctrl) {
            if (shows(channel)) {
                // The drag now takes lanes out, and stmsKeep leaves the time range of the
                // remaining ones untouched.
                hide(channel);
                selectionChannelManipulationState_ = scmsRemove;
                selectionTimeManipulationState_ = stmsKeep;
            } else {
                show(channel);
                selectionChannelManipulationState_ = scmsAdd;
                selectionTimeManipulationState_ = channels_->isSelectionEmpty() ? stmsKeep : stmsExtend;
            }
        } else {
            // The nearest shown lane before this one is preferred; lanes after it count only if
            // there is none. With 1 and 5 shown, Shift on 3 shows 1 to 3 and leaves 5 as it was;
            // with only 5 shown, it shows 3 to 5.
            int from = -1;
            for (int i = channel - 1; i >= 0 && from < 0; --i)
                if (shows(i))
                    from = i;
            int to = channel;
            if (from < 0) {
                from = channel;
                for (int i = channel + 1; i < count && to == channel; ++i)
                    if (shows(i))
                        to = i;
            }
            for (int i = from; i <= to; ++i)
                show(i);
            selectionChannelManipulationState_ = scmsAdd;
            selectionTimeManipulationState_ = stmsFollow;
        }
    }

    double masterStart = 0.0;
    double masterEnd = 0.0;
    // Read back instead of using start and end, because the Ctrl and Shift branches keep the old
    // master range until the first update.
    channels_->selectionTimeRange(masterStart, masterEnd);
    channels_->applySelectionTimeRange(masterStart, masterEnd);
}

void VLTimelineMultipleChannelSelectionInteractionCoordinator::updateSelectionEdit(double start, double end,
                                                                                   int channel)
{
    VL_ASSERT_MSG(selectionTimeManipulationState_ != stmsIdle, "selectionTimeManipulationState_ != stmsIdle");
    VL_ASSERT_MSG(selectionChannelManipulationState_ != scmsIdle,
                  "selectionChannelManipulationState_ != scmsIdle");

    double ms = 0.0;
    double me = 0.0;
    channels_->selectionTimeRange(ms, me);
    switch (selectionTimeManipulationState_) {
    case stmsExtend:
        // The old range holds until the drag leaves it. With 10 to 20 selected, a drag over 12 to
        // 15 changes nothing, while 12 to 25 gives 10 to 25 and switches to stmsFollow, which
        // takes start and end as given.
        if (ms > start) {
            channels_->setSelectionTimeRange(start, me);
            selectionTimeManipulationState_ = stmsFollow;
        } else if (me < end) {
            channels_->setSelectionTimeRange(ms, end);
            selectionTimeManipulationState_ = stmsFollow;
        }
        break;
    case stmsFollow:
        channels_->setSelectionTimeRange(start, end);
        break;
    default:
        break;
    }

    // With no lane under the mouse the set of lanes stays as it is, and only the time range
    // changes.
    int c = channel == -1 ? currentChannel_ : channel;
    const int g = currentChannel_;
    const int h = anchorChannel_;
    if (c != g) {
        // One move never goes beyond the anchor: passing it, the move stops
        // there and the next one goes on.
        if ((g < h && h < c) || (c < h && h < g))
            c = h;
        // With the anchor at 2, going from 3 to 5 is away and handles 4 and 5; going back from 5
        // to 3 handles 4 and 5 again and undoes them.
        const bool away = std::abs(c - h) > std::abs(g - h);
        const int step = c > g ? 1 : -1;
        // Away from the anchor: the channels after g up to c; back towards
        // it: the channels after c up to g.
        const int first = away ? g + step : c - step;
        const int last = away ? c : g;
        const int direction = away ? step : -step;
        const bool addMode = selectionChannelManipulationState_ == scmsAdd;
        // The direction can be either way, so the loop ends on reaching last. That happens because
        // c and g differ here.
        for (int i = first;; i += direction) {
            // Adding leaves lanes that were selected before the drag alone, and removing touches
            // only those, so moving back restores each lane's earlier state.
            const bool initial = initialSet_.count(i) != 0;
            if (addMode && !initial) {
                if (away)
                    show(i);
                else
                    hide(i);
            } else if (!addMode && initial) {
                if (away)
                    hide(i);
                else
                    show(i);
            }
            if (i == last)
                break;
        }
        currentChannel_ = c;
    }

    // Read again because the range may have changed above; hidden lanes receive it as well.
    channels_->selectionTimeRange(ms, me);
    channels_->applySelectionTimeRange(ms, me);
}

void VLTimelineMultipleChannelSelectionInteractionCoordinator::endSelectionEdit()
{
    VL_ASSERT_MSG(selectionTimeManipulationState_ != stmsIdle, "selectionTimeManipulationState_ != stmsIdle");
    VL_ASSERT_MSG(selectionChannelManipulationState_ != scmsIdle,
                  "selectionChannelManipulationState_ != scmsIdle");
    // Only the bookkeeping is reset. The lanes and the master range stay as the last update left
    // them.
    selectionTimeManipulationState_ = stmsIdle;
    selectionChannelManipulationState_ = scmsIdle;
    initialSet_.clear();
}

bool VLTimelineMultipleChannelSelectionInteractionCoordinator::channelRemoved(int channel)
{
    if (selectionTimeManipulationState_ == stmsIdle)
        return false;
    if (channel == anchorChannel_) {
        endSelectionEdit();
        return false;
    }
    // Removing 3 turns 5 into 4 and leaves 2. With the anchor at 6 and the mouse on a removed 4,
    // the number 4 stays and now means the next lane towards the anchor.
    const auto shifted = [channel](int i) { return i > channel ? i - 1 : i; };
    // The channel under the mouse went: the nearest one already passed,
    // towards the anchor, takes its place.
    if (currentChannel_ == channel && currentChannel_ > anchorChannel_)
        currentChannel_ = channel - 1;
    else
        currentChannel_ = shifted(currentChannel_);
    // Shifted only after the comparison above, which needs both numbers in the old numbering.
    anchorChannel_ = shifted(anchorChannel_);
    startChannel_ = shifted(startChannel_);
    std::set<int> initial;
    for (int i : initialSet_)
        if (i != channel)
            initial.insert(shifted(i));
    initialSet_.swap(initial);
    return true;
}

void VLTimelineMultipleChannelSelectionInteractionCoordinator::channelInserted(int channel)
{
    if (selectionTimeManipulationState_ == stmsIdle)
        return;
    // The lane that held this number moves as well, so the newcomer's number is in none of the
    // stored channels.
    const auto shifted = [channel](int i) { return i >= channel ? i + 1 : i; };
    currentChannel_ = shifted(currentChannel_);
    anchorChannel_ = shifted(anchorChannel_);
    startChannel_ = shifted(startChannel_);
    std::set<int> initial;
    for (int i : initialSet_)
        initial.insert(shifted(i));
    initialSet_.swap(initial);
}

void VLTimelineMultipleChannelSelectionInteractionCoordinator::channelMoved(int from, int to)
{
    if (selectionTimeManipulationState_ == stmsIdle || from == to)
        return;
    // Moving 1 to 4 turns 1 into 4, and 2, 3, 4 into 1, 2, 3. Moving 4 to 1 turns 4 into 1, and 1,
    // 2, 3 into 2, 3, 4.
    const auto moved = [from, to](int i) {
        if (i == from)
            return to;
        if (from < to && i > from && i <= to)
            return i - 1;
        if (to < from && i >= to && i < from)
            return i + 1;
        return i;
    };
    currentChannel_ = moved(currentChannel_);
    anchorChannel_ = moved(anchorChannel_);
    startChannel_ = moved(startChannel_);
    std::set<int> initial;
    for (int i : initialSet_)
        initial.insert(moved(i));
    initialSet_.swap(initial);
}
