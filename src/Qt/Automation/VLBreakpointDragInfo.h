#pragma once

#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimelineEditWidget.h"
#include "Qt/Automation/VLTimelineEditWidgetStdManipBase.h"

#include <QtCore/QPoint>
#include <QtCore/QPointF>

#include <memory>
#include <type_traits>
#include <utility>

class QKeyEvent;
class QMouseEvent;

// The state of one drag of one item of a standard-manipulation lane: which
// item, the limits its time may move within, where the mouse grabbed it.
// The dragging-handle delegates drive it: begin at the press, update at each
// move, suspend and resume when the item is dragged off and back onto the
// lane, and exactly one of complete, completeAndResetCursor, cancel or
// abandon at the end. GUI thread.
//
// A drag never writes at a stale index: every step takes the services' lock
// and compares the list's revision with the one the drag started from. When
// someone else changed the list meanwhile (the audio thread recording, an
// undo), the step writes nothing and marks the drag overtaken; the delegate
// then ends it with abandon.
class VLBreakpointDragInfo
{
public:
    // grabOffset: the item's handle position minus the mouse position at
    // the press. The lane is not owned.
    VLBreakpointDragInfo(VLTimelineEditWidgetStdManipBase* lane, int itemIndex, const QPoint& pressPoint,
                         const QPointF& grabOffset)
        : lane_(lane), itemIndex_(itemIndex), lastPoint_(pressPoint), grabOffset_(grabOffset)
    {
    }
    virtual ~VLBreakpointDragInfo();

    VLBreakpointDragInfo(const VLBreakpointDragInfo&) = delete;
    VLBreakpointDragInfo& operator=(const VLBreakpointDragInfo&) = delete;

    virtual void begin() = 0;
    // Follows the mouse at point (lane coordinates); a fine drag moves point
    // to where the item sits under the grab.
    virtual void update(QPoint& point, QMouseEvent* event) = 0;
    virtual void keyPressed(QKeyEvent* event) = 0;
    virtual void keyReleased(QKeyEvent* event) = 0;
    // The item was dragged off the lane: it is marked for removal.
    virtual void suspend() = 0;
    // The item came back onto the lane.
    virtual void resume() = 0;
    // The drag ended inside the lane: one notified edit.
    virtual void complete() = 0;
    // The drag ended off the lane: the item is removed.
    virtual void completeAndResetCursor() = 0;
    // The user gave the drag up: the list is restored silently.
    virtual void cancel() = 0;
    // The list changed underneath. When the item still stands at its index
    // holding what the drag last wrote, the drag's change is committed and
    // the drag ends as complete ends it (one notification, so that undo and
    // the other views stay true); otherwise nothing is written and the drag
    // ends as cancel ends it.
    virtual void abandon() = 0;

    VLTimelineEditWidgetStdManipBase* lane() const { return lane_; }
    bool isRemovable() const { return removable_; }
    int itemIndex() const { return itemIndex_; }
    double minimumTime() const { return minimumTime_; }
    double maximumTime() const { return maximumTime_; }
    const QPoint& lastPoint() const { return lastPoint_; }
    void setLastPoint(const QPoint& point) { lastPoint_ = point; }
    const QPointF& grabOffset() const { return grabOffset_; }
    // A step found the list changed by someone else and wrote nothing.
    bool wasOvertaken() const { return overtaken_; }

protected:
    VLTimelineEditWidgetStdManipBase* lane_;
    bool removable_ = false;
    int itemIndex_;
    double minimumTime_ = 0.0;
    double maximumTime_ = 0.0;
    QPoint lastPoint_;
    QPointF grabOffset_;
    bool overtaken_ = false;
};

// Limit flags of AutomationBreakpointDragInfo's N.
enum VLBreakpointDragLimits
{
    // Item 0 is pinned at the active start and cannot be removed.
    PIN_FIRST_ITEM = 1,
    // Items may pass each other anywhere within the active range.
    ITEMS_MAY_PASS = 2,
    // No upper time limit.
    NO_UPPER_TIME_LIMIT = 4,
};

// Everything of a drag but the lane-specific update, once for all lanes.
// Edit is the lane class, TimepointModifier the list's modifier, Derived the
// final class and N a set of VLBreakpointDragLimits. Derived's update
// computes the point and writes it with writePoint.
template <class Edit, class TimepointModifier, class Derived, int N>
class AutomationBreakpointDragInfo : public VLBreakpointDragInfo
{
public:
    using Point = std::remove_cvref_t<decltype(std::declval<const TimepointModifier&>().point())>;

    // The modifier is owned from here on; it must have been made for the
    // lane's list, under the lane's services' lock, at itemIndex.
    AutomationBreakpointDragInfo(const QPointF& grabOffset, const QPoint& pressPoint, int itemIndex, Edit* lane,
                                 std::unique_ptr<TimepointModifier> modifier)
        : VLBreakpointDragInfo(lane, itemIndex, pressPoint, grabOffset), edit_(lane), modifier_(std::move(modifier))
    {
        computeTimeLimits();
        Locker locker(*this);
        lastWritten_ = modifier_->point();
    }

    ~AutomationBreakpointDragInfo() override = default;

    void begin() override
    {
        double time = 0.0;
        {
            Locker locker(*this);
            time = modifier_->point().time;
        }
        lane_->beginManipulation(itemIndex_, time);
    }

    void keyPressed(QKeyEvent*) override {}
    void keyReleased(QKeyEvent*) override {}

    void suspend() override
    {
        {
            Locker locker(*this);
            if (isStale())
                return;
            modifier_->setRemoved(true);
        }
        lane_->suspendManipulation(itemIndex_);
    }

    void resume() override
    {
        double time = 0.0;
        {
            Locker locker(*this);
            if (isStale())
                return;
            modifier_->setRemoved(false);
            time = modifier_->point().time;
        }
        lane_->resumeManipulation(itemIndex_, time);
    }

    void complete() override
    {
        if (commitUnlessStale())
            lane_->completeManipulation(itemIndex_);
        else
            abandon();
    }

    void completeAndResetCursor() override
    {
        if (commitUnlessStale())
            lane_->completeManipulationAndResetCursor(itemIndex_);
        else
            abandon();
    }

    void cancel() override
    {
        {
            Locker locker(*this);
            if (!isStale()) {
                AbstractTimepointList& list = modifier_->list();
                if (const AbstractTimepointMemento* before = modifier_->memento())
                    list.movePointSilently(modifier_->currentIndex(), modifier_->originalIndex(), *before);
                else
                    list.erasePointSilently(modifier_->currentIndex());
                modifier_.reset();
            }
        }
        if (modifier_ != nullptr) {
            abandon();
            return;
        }
        lane_->abortManipulation(itemIndex_);
    }

    void abandon() override
    {
        bool committed = false;
        if (modifier_ != nullptr) {
            Locker locker(*this);
            AbstractTimepointList& list = modifier_->list();
            const int index = modifier_->currentIndex();
            if (index >= 0 && index < list.pointCount() && modifier_->point() == lastWritten_) {
                // The change the drag made is still there: record it, as
                // made after the other change.
                modifier_->adoptListRevision();
                modifier_->commit();
                committed = true;
            }
            modifier_.reset();
        }
        // A committed drag ends as a completed one, so that its owner keeps
        // the edit (one undo step) instead of reverting it.
        if (committed)
            lane_->completeManipulation(itemIndex_);
        else
            lane_->abortManipulation(itemIndex_);
    }

    Edit* edit() const { return edit_; }

protected:
    // The point the drag moves, under the lock; the caller holds none.
    Point currentPoint() const
    {
        Locker locker(*this);
        return modifier_->point();
    }

    // Writes the dragged point silently, moving it to its place among points
    // of equal time when its time passed a neighbour, and follows its index.
    // False, writing nothing and marking the drag overtaken, when the list
    // changed underneath.
    bool writePoint(const Point& point)
    {
        Locker locker(*this);
        if (isStale())
            return false;
        modifier_->setPoint(point);
        lastWritten_ = point;
        itemIndex_ = modifier_->currentIndex();
        return true;
    }

    Edit* edit_;
    std::unique_ptr<TimepointModifier> modifier_;

private:
    class Locker
    {
    public:
        explicit Locker(const AutomationBreakpointDragInfo& info)
            : services_(info.lane_->extendedBreakpointsServices())
        {
            services_->lock();
        }
        ~Locker() { services_->unlock(); }
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;

    private:
        VLExtendedBreakpointsServices* services_;
    };

    // Under the lock.
    bool isStale()
    {
        if (modifier_->list().revision() == modifier_->startRevision())
            return false;
        overtaken_ = true;
        return true;
    }

    // True when the modifier was committed; false (nothing written) when the
    // list changed underneath.
    bool commitUnlessStale()
    {
        Locker locker(*this);
        if (isStale())
            return false;
        modifier_->commit();
        modifier_.reset();
        return true;
    }

    void computeTimeLimits()
    {
        const double start = lane_->activeStartTime();
        const double upper = (N & NO_UPPER_TIME_LIMIT) != 0 ? VL_TIMELINE_MAXIMUM_TIME : lane_->activeEndTime();
        if ((N & PIN_FIRST_ITEM) != 0 && itemIndex_ == 0) {
            minimumTime_ = start;
            maximumTime_ = start;
            removable_ = false;
            return;
        }
        removable_ = true;
        if ((N & ITEMS_MAY_PASS) != 0) {
            minimumTime_ = start;
            maximumTime_ = upper;
            return;
        }
        Locker locker(*this);
        const AbstractTimepointList& list = modifier_->list();
        minimumTime_ = itemIndex_ > 0 ? list.pointTime(itemIndex_ - 1) : start;
        maximumTime_ = itemIndex_ + 1 < list.pointCount() ? list.pointTime(itemIndex_ + 1) : upper;
    }

    // What the drag last wrote (the point as it stood at the start before
    // the first write).
    Point lastWritten_{};
};
