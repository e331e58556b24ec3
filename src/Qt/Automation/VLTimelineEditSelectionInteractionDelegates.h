#pragma once

#include "Portable/Foundation/Assert.h"
#include "Qt/Automation/VLTimelineEditWidgetStdManipBase.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"

#include <QtCore/QPoint>
#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

// The generic delegates of a standard-manipulation lane: idle, hovering over
// a part, and dragging an edge of the time selection. GUI thread.

// Over nothing: mouse moves and modifier keys look for a part under the
// mouse. Edit is the lane class (each lane class has its own type).
template <class Edit>
class VLIdleInteractionDelegate : public VLWidgetInteractionDelegate
{
public:
    explicit VLIdleInteractionDelegate(Edit* lane) : VLWidgetInteractionDelegate(NO_PART, INVALID_ITEM_INDEX, 0), lane_(lane)
    {
    }

    VLWidgetInteractionDelegate* mouseMoveEvent(QMouseEvent* event) override
    {
        return lane_->reevaluateHover(this, event->modifiers(), event->position().toPoint());
    }
    // Holding a modifier may change what the mouse is over.
    VLWidgetInteractionDelegate* keyPressEvent(QKeyEvent* event) override
    {
        return lane_->reevaluateHover(this, event->modifiers(), lane_->mapFromGlobal(QCursor::pos()));
    }
    VLWidgetInteractionDelegate* keyReleaseEvent(QKeyEvent* event) override
    {
        return lane_->reevaluateHover(this, event->modifiers(), lane_->mapFromGlobal(QCursor::pos()));
    }

private:
    Edit* lane_;
};

// Over one part of the lane. Actions supplies what is lane- and
// part-specific, as static functions of (lane, part, item):
//   highlight, unhighlight, reset (after a model change);
//   startDrag (also given the press event): the delegate of the drag that a
//   left press starts, or null when none starts;
// and emitsDoubleClick: whether a left double-click emits the lane's
// doubleClicked(int) with the item.
template <class Actions>
class VLHoveringOverInteractionDelegateT : public VLWidgetInteractionDelegate
{
public:
    VLHoveringOverInteractionDelegateT(VLTimelineEditWidgetStdManipBase* lane, int part, int item)
        : VLWidgetInteractionDelegate(part, item, HOVERING), lane_(lane)
    {
    }

    void activate() override
    {
        VL_ASSERT_MSG(!isTracking(), "!isTracking()");
        Actions::highlight(*lane_, part_, itemIndex_);
    }
    void deactivate() override
    {
        VL_ASSERT_MSG(!isTracking(), "!isTracking()");
        Actions::unhighlight(*lane_, part_, itemIndex_);
    }

    VLWidgetInteractionDelegate* leaveEvent(QEvent*) override
    {
        if (isTracking())
            return this;
        Actions::unhighlight(*lane_, part_, itemIndex_);
        return idle();
    }

    VLWidgetInteractionDelegate* mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || isTracking())
            return this;
        stateFlags_ = (stateFlags_ | TRACKING) & ~TRACKING_OUTSIDE;
        VLWidgetInteractionDelegate* drag = Actions::startDrag(*lane_, event, part_, itemIndex_);
        stateFlags_ &= ~TRACKING;
        if (drag != nullptr)
            return drag;
        Actions::unhighlight(*lane_, part_, itemIndex_);
        return idle();
    }

    VLWidgetInteractionDelegate* mouseMoveEvent(QMouseEvent* event) override
    {
        if (isTracking())
            return this;
        return lane_->reevaluateHover(this, event->modifiers(), event->position().toPoint());
    }

    VLWidgetInteractionDelegate* mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if constexpr (Actions::emitsDoubleClick) {
            if (event->button() == Qt::LeftButton && !isTracking())
                emit lane_->doubleClicked(itemIndex_);
        }
        return this;
    }

    // While tracking, this delegate's own press handler is still running
    // (a modal menu's event loop under it, for example): it goes idle when
    // that returns, and must not be replaced, and so deleted, before.
    VLWidgetInteractionDelegate* cancelRequested() override { return isTracking() ? this : unhighlightedIdle(); }
    VLWidgetInteractionDelegate* interrupted() override { return isTracking() ? this : unhighlightedIdle(); }

    VLWidgetInteractionDelegate* itemsChanged() override
    {
        Actions::reset(*lane_, part_, itemIndex_);
        return isTracking() ? this : idle();
    }

protected:
    VLTimelineEditWidgetStdManipBase* lane_;

private:
    VLWidgetInteractionDelegate* idle() { return lane_->createDelegateForPart(NO_PART, INVALID_ITEM_INDEX); }
    VLWidgetInteractionDelegate* unhighlightedIdle()
    {
        VL_ASSERT_MSG(!isTracking(), "!isTracking()");
        Actions::unhighlight(*lane_, part_, itemIndex_);
        return idle();
    }
};

// The empty area of the lane, where a press starts a selection drag.
struct SelectionAreaHoverDelegateActions
{
    static constexpr bool emitsDoubleClick = false;
    static void highlight(VLTimelineEditWidgetStdManipBase& lane, int, int) { lane.setCursor(Qt::IBeamCursor); }
    static void unhighlight(VLTimelineEditWidgetStdManipBase& lane, int, int) { lane.setCursor(Qt::ArrowCursor); }
    static void reset(VLTimelineEditWidgetStdManipBase& lane, int, int) { lane.setCursor(Qt::ArrowCursor); }
    static VLWidgetInteractionDelegate* startDrag(VLTimelineEditWidgetStdManipBase& lane, QMouseEvent* event,
                                                  int part, int)
    {
        return lane.createSelectionDragDelegate(event, part);
    }
};

// Dragging an edge of the time selection: a left release completes the
// selection edit and hovers over the selection area; Escape, an interruption
// or a model change cancels it. The two edges differ only in their moves.
class VLSelectionEdgeDragDelegate : public VLWidgetInteractionDelegate
{
public:
    VLWidgetInteractionDelegate* mouseReleaseEvent(QMouseEvent* event) override;
    VLWidgetInteractionDelegate* cancelRequested() override;
    VLWidgetInteractionDelegate* interrupted() override;
    VLWidgetInteractionDelegate* itemsChanged() override;

protected:
    VLSelectionEdgeDragDelegate(VLTimelineEditWidgetStdManipBase* lane, int part)
        : VLWidgetInteractionDelegate(part, INVALID_ITEM_INDEX, DRAGGING), lane_(lane)
    {
    }

    VLTimelineEditWidgetStdManipBase* lane_;
};

// Dragging the start edge; it hands over to the end delegate when the start
// passes the end.
class VLTimelineEditWidgetStdManipBase_DraggingSelectionStartDelegate : public VLSelectionEdgeDragDelegate
{
public:
    VLTimelineEditWidgetStdManipBase_DraggingSelectionStartDelegate(VLTimelineEditWidgetStdManipBase* lane, int part)
        : VLSelectionEdgeDragDelegate(lane, part)
    {
    }
    VLWidgetInteractionDelegate* mouseMoveEvent(QMouseEvent* event) override;
};

// The mirror image: dragging the end edge.
class VLTimelineEditWidgetStdManipBase_DraggingSelectionEndDelegate : public VLSelectionEdgeDragDelegate
{
public:
    VLTimelineEditWidgetStdManipBase_DraggingSelectionEndDelegate(VLTimelineEditWidgetStdManipBase* lane, int part)
        : VLSelectionEdgeDragDelegate(lane, part)
    {
    }
    VLWidgetInteractionDelegate* mouseMoveEvent(QMouseEvent* event) override;
};
