/*
 * Lets the mouse highlight, press and drag breakpoints on a timeline lane. The hover actions
 * repaint what is under the mouse and turn a press into a drag delegate. A drag then has two
 * states, inside the lane and held far above or below it, and one drag info moves between their
 * delegates by unique_ptr. Each event handler returns the delegate to use next: itself to go on,
 * the other state, or a hover or idle one once the drag is over. A delegate that has passed on or
 * ended its drag info holds null.
 */
#include "Qt/Automation/VLBreakpointInteractionDelegates.h"

#include "Qt/Automation/VLBreakpointDragInfo.h"
#include "Qt/Automation/VLTimelineEditSelectionInteractionDelegates.h"

#include <QtGui/QMouseEvent>

// ---- Hover actions

void HandleHoverDelegateActions::highlight(VLTimelineEditWidgetStdManipBase& lane, int, int item)
{
    lane.repaintItem(item);
    lane.showItemToolTip(item);
    lane.setCursor(Qt::ArrowCursor);
}

void HandleHoverDelegateActions::unhighlight(VLTimelineEditWidgetStdManipBase& lane, int, int item)
{
    lane.repaintItem(item);
    lane.clearToolTip();
    lane.setCursor(Qt::ArrowCursor);
}

void HandleHoverDelegateActions::reset(VLTimelineEditWidgetStdManipBase& lane, int, int)
{
    // The item may be gone with the change: repaint everything.
    lane.update();
    lane.clearToolTip();
    lane.setCursor(Qt::ArrowCursor);
}

VLWidgetInteractionDelegate* HandleHoverDelegateActions::startDrag(VLTimelineEditWidgetStdManipBase& lane,
                                                                   QMouseEvent* event, int part, int item)
{
    return lane.createHandleDragDelegate(event, part, item);
}

// Repaints just the stretch after the item and shows no tool tip, so unhighlight and reset have
// none to clear.
void LineHoverDelegateActions::highlight(VLTimelineEditWidgetStdManipBase& lane, int, int item)
{
    lane.repaintSegmentAfter(item);
    lane.setCursor(Qt::ArrowCursor);
}

void LineHoverDelegateActions::unhighlight(VLTimelineEditWidgetStdManipBase& lane, int, int item)
{
    lane.repaintSegmentAfter(item);
    lane.setCursor(Qt::ArrowCursor);
}

void LineHoverDelegateActions::reset(VLTimelineEditWidgetStdManipBase& lane, int, int)
{
    lane.update();
    lane.setCursor(Qt::ArrowCursor);
}

VLWidgetInteractionDelegate* LineHoverDelegateActions::startDrag(VLTimelineEditWidgetStdManipBase& lane,
                                                                 QMouseEvent* event, int part, int item)
{
    return lane.createNewItemDragDelegate(event, part, item);
}

// ---- Item drags

namespace {

VLWidgetInteractionDelegate* idleOf(VLTimelineEditWidgetStdManipBase* lane)
{
    return lane->createDelegateForPart(NO_PART, INVALID_ITEM_INDEX);
}

// Ends the drag the user gave up: the list is restored.
VLWidgetInteractionDelegate* cancelDrag(std::unique_ptr<VLBreakpointDragInfo>& info)
{
    // Read before the reset: the lane is reached through the drag info, which info.reset()
    // deletes.
    VLTimelineEditWidgetStdManipBase* lane = info->lane();
    info->cancel();
    info.reset();
    return idleOf(lane);
}

// Ends the drag whose list changed underneath.
VLWidgetInteractionDelegate* abandonDrag(std::unique_ptr<VLBreakpointDragInfo>& info)
{
    VLTimelineEditWidgetStdManipBase* lane = info->lane();
    info->abandon();
    info.reset();
    return idleOf(lane);
}

} // namespace

using DraggingHandle = VLBreakpointDragInfo_DraggingHandleDelegate;
using DraggingHandleOff = VLBreakpointDragInfo_DraggingHandleOffDelegate;

// The base class is built before info_, so info->itemIndex() still reads a filled pointer; the
// move empties it only afterwards.
VLBreakpointItemDragDelegate::VLBreakpointItemDragDelegate(std::unique_ptr<VLBreakpointDragInfo> info, int part,
                                                           int stateFlags)
    : VLWidgetInteractionDelegate(part, info->itemIndex(), stateFlags), info_(std::move(info))
{
}

// Defined here because the header only forward-declares VLBreakpointDragInfo, and unique_ptr needs
// the complete type to delete it.
VLBreakpointItemDragDelegate::~VLBreakpointItemDragDelegate() = default;

VLWidgetInteractionDelegate* VLBreakpointItemDragDelegate::keyPressEvent(QKeyEvent* event)
{
    info_->keyPressed(event);
    return this;
}

VLWidgetInteractionDelegate* VLBreakpointItemDragDelegate::keyReleaseEvent(QKeyEvent* event)
{
    info_->keyReleased(event);
    return this;
}

VLWidgetInteractionDelegate* VLBreakpointItemDragDelegate::cancelRequested()
{
    return cancelDrag(info_);
}

VLWidgetInteractionDelegate* VLBreakpointItemDragDelegate::leaveEvent(QEvent*)
{
    return cancelDrag(info_);
}

VLWidgetInteractionDelegate* VLBreakpointItemDragDelegate::interrupted()
{
    return cancelDrag(info_);
}

VLWidgetInteractionDelegate* VLBreakpointItemDragDelegate::itemsChanged()
{
    return abandonDrag(info_);
}

DraggingHandle::VLBreakpointDragInfo_DraggingHandleDelegate(std::unique_ptr<VLBreakpointDragInfo> info, int part)
    : VLBreakpointItemDragDelegate(std::move(info), part, DRAGGING)
{
}

VLWidgetInteractionDelegate* DraggingHandle::mouseMoveEvent(QMouseEvent* event)
{
    VLTimelineEditWidgetStdManipBase* lane = info_->lane();
    const QPoint position = event->position().toPoint();
    // An item that is not removable skips this branch and goes on being updated, however far the
    // mouse strays.
    if (info_->isRemovable() && lane->isFarOutsideVertically(position)) {
        info_->suspend();
        if (info_->wasOvertaken())
            return abandonDrag(info_);
        info_->setLastPoint(position);
        return new DraggingHandleOff(std::move(info_), part_);
    }
    // update() takes the point by reference and may change it, as the double lane's fine drag does
    // when it puts the cursor back on the handle. The changed point is stored as the last one, so
    // the next move is measured from there.
    QPoint point = position;
    info_->update(point, event);
    if (info_->wasOvertaken())
        return abandonDrag(info_);
    info_->setLastPoint(point);
    // A discrete point may pass its neighbours: dragged beyond item 3, item 2 becomes item 3, and
    // painting finds the dragged item by this index.
    itemIndex_ = info_->itemIndex();
    return this;
}

VLWidgetInteractionDelegate* DraggingHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return this;
    VLTimelineEditWidgetStdManipBase* lane = info_->lane();
    info_->complete();
    // The final index and the outcome exist only after complete() and must be read before the
    // reset deletes the info.
    const int dragged = info_->itemIndex();
    const bool completed = !info_->wasOvertaken();
    info_.reset();
    const QPoint position = event->position().toPoint();
    int part = NO_PART;
    int item = INVALID_ITEM_INDEX;
    lane->hitTestItemHandle(part, item, position, event->modifiers());
    // Still on the handle just dropped, so hover it directly. If the hit test names another item,
    // or the drag was overtaken, the hover is worked out afresh from idle.
    if (completed && part == part_ && item == dragged)
        return lane->createDelegateForPart(part, item);
    // reevaluateHover() may return the idle delegate it was given or another one. In the first
    // case release() keeps it alive for the caller; in the second the unique_ptr deletes it on
    // return.
    std::unique_ptr<VLWidgetInteractionDelegate> idle(idleOf(lane));
    VLWidgetInteractionDelegate* next = lane->reevaluateHover(idle.get(), event->modifiers(), position);
    if (next == idle.get())
        return idle.release();
    return next;
}

DraggingHandleOff::VLBreakpointDragInfo_DraggingHandleOffDelegate(std::unique_ptr<VLBreakpointDragInfo> info,
                                                                  int part)
    : VLBreakpointItemDragDelegate(std::move(info), part, DRAGGING_OUTSIDE)
{
}

VLWidgetInteractionDelegate* DraggingHandleOff::mouseMoveEvent(QMouseEvent* event)
{
    VLTimelineEditWidgetStdManipBase* lane = info_->lane();
    const QPoint position = event->position().toPoint();
    // Stored while outside too. A fine drag in the double lane steps from the last point, so on
    // coming back its first vertical step is 0, not the whole way in.
    info_->setLastPoint(position);
    if (lane->isFarOutsideVertically(position))
        return this;
    info_->resume();
    if (info_->wasOvertaken())
        return abandonDrag(info_);
    // The same mouse event runs through a new inside delegate, so the item is placed by this move
    // instead of waiting for the next.
    auto* back = new DraggingHandle(std::move(info_), part_);
    VLWidgetInteractionDelegate* next = back->mouseMoveEvent(event);
    // The move that brought the item back keeps it dragged, unless the list
    // changed between the two steps (the audio thread may record between
    // them) and the drag was abandoned.
    if (next != back)
        delete back;
    return next;
}

VLWidgetInteractionDelegate* DraggingHandleOff::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return this;
    VLTimelineEditWidgetStdManipBase* lane = info_->lane();
    // No resume() comes first, so the drag completes with the item still suspended.
    info_->completeAndResetCursor();
    info_.reset();
    return idleOf(lane);
}
