/*
 * Runs a lane's mouse and keyboard handling as a state machine: each handler returns the delegate
 * that is to be current next, or itself to stay. The base class stays put for every event, so a
 * state overrides only those it reacts to. Dragging a selection edge moves between the start and
 * end delegates as the edges cross, and ends in hovering on a left release or in the idle delegate
 * on a cancel.
 */
#include "Qt/Automation/VLTimelineEditSelectionInteractionDelegates.h"

#include "Qt/Automation/VLBreakpointDragInfo.h"

VLWidgetInteractionDelegate::~VLWidgetInteractionDelegate() = default;

// Null means that this state drags no breakpoints; callers have to test for it.
VLBreakpointDragInfo* VLWidgetInteractionDelegate::dragInfo()
{
    return nullptr;
}

const VLBreakpointDragInfo* VLWidgetInteractionDelegate::dragInfo() const
{
    return nullptr;
}

void VLWidgetInteractionDelegate::activate() {}

void VLWidgetInteractionDelegate::deactivate() {}

VLWidgetInteractionDelegate* VLWidgetInteractionDelegate::enterEvent(QEnterEvent*)
{
    return this;
}

VLWidgetInteractionDelegate* VLWidgetInteractionDelegate::leaveEvent(QEvent*)
{
    return this;
}

VLWidgetInteractionDelegate* VLWidgetInteractionDelegate::mousePressEvent(QMouseEvent*)
{
    return this;
}

VLWidgetInteractionDelegate* VLWidgetInteractionDelegate::mouseMoveEvent(QMouseEvent*)
{
    return this;
}

VLWidgetInteractionDelegate* VLWidgetInteractionDelegate::mouseReleaseEvent(QMouseEvent*)
{
    return this;
}

VLWidgetInteractionDelegate* VLWidgetInteractionDelegate::mouseDoubleClickEvent(QMouseEvent*)
{
    return this;
}

VLWidgetInteractionDelegate* VLWidgetInteractionDelegate::keyPressEvent(QKeyEvent*)
{
    return this;
}

VLWidgetInteractionDelegate* VLWidgetInteractionDelegate::keyReleaseEvent(QKeyEvent*)
{
    return this;
}

VLWidgetInteractionDelegate* VLWidgetInteractionDelegate::cancelRequested()
{
    return this;
}

VLWidgetInteractionDelegate* VLWidgetInteractionDelegate::widgetEnabled()
{
    return this;
}

VLWidgetInteractionDelegate* VLWidgetInteractionDelegate::interrupted()
{
    return this;
}

VLWidgetInteractionDelegate* VLWidgetInteractionDelegate::itemsChanged()
{
    return this;
}

namespace {

using SelectionAreaHover = VLHoveringOverInteractionDelegateT<SelectionAreaHoverDelegateActions>;
using StartDelegate = VLTimelineEditWidgetStdManipBase_DraggingSelectionStartDelegate;
using EndDelegate = VLTimelineEditWidgetStdManipBase_DraggingSelectionEndDelegate;

// Shared by the three ways a drag can be broken off. The lane's signal goes out first, and the
// lane then supplies its own idle delegate, since that type depends on the lane class.
VLWidgetInteractionDelegate* cancelSelectionDrag(VLTimelineEditWidgetStdManipBase* lane)
{
    emit lane->selectionEditCancelled();
    return lane->createDelegateForPart(NO_PART, INVALID_ITEM_INDEX);
}

} // namespace

// The release happens over the selection area, whose hover is already shown.
VLWidgetInteractionDelegate* VLSelectionEdgeDragDelegate::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button leaves the drag running.
    if (event->button() != Qt::LeftButton)
        return this;
    emit lane_->selectionEditCompleted(event->modifiers(), event->position().toPoint());
    return new SelectionAreaHover(lane_, part_, INVALID_ITEM_INDEX);
}

VLWidgetInteractionDelegate* VLSelectionEdgeDragDelegate::cancelRequested()
{
    return cancelSelectionDrag(lane_);
}

VLWidgetInteractionDelegate* VLSelectionEdgeDragDelegate::interrupted()
{
    return cancelSelectionDrag(lane_);
}

VLWidgetInteractionDelegate* VLSelectionEdgeDragDelegate::itemsChanged()
{
    return cancelSelectionDrag(lane_);
}

VLWidgetInteractionDelegate* StartDelegate::mouseMoveEvent(QMouseEvent* event)
{
    // A result of 3 means that the start passed the end, so the mouse now holds the other edge.
    // The swap itself emits neither completion nor cancellation: it is still one edit.
    if (lane_->dragSelectionStart(event->position().toPoint(), event->modifiers()) == 3)
        return new EndDelegate(lane_, part_);
    return this;
}

VLWidgetInteractionDelegate* EndDelegate::mouseMoveEvent(QMouseEvent* event)
{
    // Here 2 is the result that hands the drag back to the start edge.
    if (lane_->dragSelectionEnd(event->position().toPoint(), event->modifiers()) == 2)
        return new StartDelegate(lane_, part_);
    return this;
}
