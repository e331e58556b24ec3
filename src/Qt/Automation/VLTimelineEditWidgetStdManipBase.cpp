/*
 * Runs a timeline lane's mouse and keyboard editing as a state machine whose state is one owned
 * delegate object. An input handler passes its event to that delegate and installs the one it
 * returns. While hovering, the hit tests turn a mouse position into a part and an item, and a
 * delegate is made for that pair. A press can lead to a drag delegate, and for items this carries
 * a drag info that calls back into the manipulation hooks, which emit signals and refresh the
 * display. List reads made here hold the services' lock.
 */
#include "Qt/Automation/VLTimelineEditWidgetStdManipBase.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"
#include "Qt/Automation/VLBreakpointDragInfo.h"
#include "Qt/Automation/VLBreakpointInteractionDelegates.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimelineEditSelectionInteractionDelegates.h"
#include "Qt/Widgets/VLToolTipLabel.h"

#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

#include <algorithm>
#include <cmath>
#include <memory>

using IdleDelegate = VLIdleInteractionDelegate<VLTimelineEditWidgetStdManipBase>;

// The services pointer starts at the shared null services and the delegate at an idle one, so
// event handlers and lockers can use both without a null check from the first event on.
VLTimelineEditWidgetStdManipBase::VLTimelineEditWidgetStdManipBase(QWidget* parent)
    : VLTimelineEditWidget(parent), services_(VLExtendedBreakpointsServices::nullServices()),
      currentDelegate_(new IdleDelegate(this))
{
    // Hover needs the moves made without a button.
    setMouseTracking(true);
}

VLTimelineEditWidgetStdManipBase::~VLTimelineEditWidgetStdManipBase()
{
    // Deleted in the destructor body, while the services pointer and the widget base still exist.
    delete currentDelegate_;
}

// Keeps services_ non-null, which the lockers and labelWidth() rely on.
void VLTimelineEditWidgetStdManipBase::setExtendedBreakpointsServices(VLExtendedBreakpointsServices* services)
{
    services_ = services != nullptr ? services : VLExtendedBreakpointsServices::nullServices();
}

// A delegate that returns itself keeps its place and nothing is deleted. The handlers evaluate the
// delegate's call before this one, so the old delegate has finished with the event by the time it
// is deleted. next must not be null, since the handlers call through currentDelegate_ unchecked.
void VLTimelineEditWidgetStdManipBase::switchDelegate(VLWidgetInteractionDelegate* next)
{
    if (next == currentDelegate_)
        return;
    // The new delegate is stored before the old one is deleted, so that anything the old
    // destructor sets off in the lane finds a live delegate.
    VLWidgetInteractionDelegate* previous = currentDelegate_;
    currentDelegate_ = next;
    delete previous;
}

// ---- Event routing

void VLTimelineEditWidgetStdManipBase::mousePressEvent(QMouseEvent* event)
{
    switchDelegate(currentDelegate_->mousePressEvent(event));
}

void VLTimelineEditWidgetStdManipBase::mouseReleaseEvent(QMouseEvent* event)
{
    switchDelegate(currentDelegate_->mouseReleaseEvent(event));
}

void VLTimelineEditWidgetStdManipBase::mouseMoveEvent(QMouseEvent* event)
{
    switchDelegate(currentDelegate_->mouseMoveEvent(event));
}

void VLTimelineEditWidgetStdManipBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The switch comes first, so the further press goes to the delegate that the double-click left
    // current.
    switchDelegate(currentDelegate_->mouseDoubleClickEvent(event));
    // QWidget treats the double-click as a further press, which starts a
    // drag where the first press did.
    VLTimelineEditWidget::mouseDoubleClickEvent(event);
}

void VLTimelineEditWidgetStdManipBase::enterEvent(QEnterEvent* event)
{
    switchDelegate(currentDelegate_->enterEvent(event));
}

void VLTimelineEditWidgetStdManipBase::leaveEvent(QEvent* event)
{
    switchDelegate(currentDelegate_->leaveEvent(event));
}

void VLTimelineEditWidgetStdManipBase::becameEnabled()
{
    switchDelegate(currentDelegate_->widgetEnabled());
}

void VLTimelineEditWidgetStdManipBase::becameDisabled()
{
    switchDelegate(currentDelegate_->interrupted());
}

void VLTimelineEditWidgetStdManipBase::cancelManipulation()
{
    switchDelegate(currentDelegate_->cancelRequested());
}

void VLTimelineEditWidgetStdManipBase::itemsChanged()
{
    // The delegate must let go of its drag first, because after a change its item index may name
    // another point or none. The assertion checks that no capturing delegate is left.
    switchDelegate(currentDelegate_->itemsChanged());
    VL_ASSERT_MSG(!isCapturedManipulating(), "!isCapturedManipulating()");
    update();
}

void VLTimelineEditWidgetStdManipBase::keyPressed(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        cancelManipulation();
    // currentDelegate_ is read afresh here, so Escape reaches the delegate that took over after
    // the cancel, not the cancelled one.
    switchDelegate(currentDelegate_->keyPressEvent(event));
}

void VLTimelineEditWidgetStdManipBase::keyReleased(QKeyEvent* event)
{
    switchDelegate(currentDelegate_->keyReleaseEvent(event));
}

bool VLTimelineEditWidgetStdManipBase::isCapturedManipulating() const
{
    return currentDelegate_->isCapturing();
}

double VLTimelineEditWidgetStdManipBase::furthestTimepoint() const
{
    const AbstractTimepointList* list = timepoints();
    if (list == nullptr)
        return 0.0;
    VLExtendedBreakpointsServicesLocker locker(services_);
    return list->lastPointTime();
}

// ---- The item model

bool VLTimelineEditWidgetStdManipBase::isEmpty() const
{
    return itemCount() == 0;
}

// The lock covers only this one read. The count can be out of date as soon as it is returned, so
// an index derived from it may have to be limited again, as itemTime() does.
int VLTimelineEditWidgetStdManipBase::itemCount() const
{
    const AbstractTimepointList* list = timepoints();
    if (list == nullptr)
        return 0;
    VLExtendedBreakpointsServicesLocker locker(services_);
    return list->pointCount();
}

double VLTimelineEditWidgetStdManipBase::itemTime(int index) const
{
    const AbstractTimepointList* list = timepoints();
    if (list == nullptr)
        return 0.0;
    VLExtendedBreakpointsServicesLocker locker(services_);
    // The audio thread may have recorded since the caller counted: an index
    // past the end reads as the last point.
    if (list->isEmpty() || index < 0)
        return 0.0;
    // The empty check and this read share one lock, so the upper limit cannot drop to -1 in
    // between. With 5 points, index 7 reads point 4.
    return list->pointTime(std::min(index, list->pointCount() - 1));
}

int VLTimelineEditWidgetStdManipBase::itemLeftExtent(int) const
{
    return itemLeftExtent_;
}

int VLTimelineEditWidgetStdManipBase::itemRightExtent(int) const
{
    return itemRightExtent_;
}

void VLTimelineEditWidgetStdManipBase::itemChanged(int index)
{
    repaintItemNeighbourhood(index);
}

// Measures the time text at ten times the furthest timepoint, which leaves room for times to grow
// during a drag: a last point at 960 clocks reserves the width of 9600. The format is the one
// itemTimeText() uses, so the measured text matches the kind shown.
int VLTimelineEditWidgetStdManipBase::labelWidth() const
{
    return std::max(VLToolTipLabel::textWidth(services_->widestValueText()),
                    VLToolTipLabel::textWidth(timeToText(furthestTimepoint() * 10.0, 7)));
}

QString VLTimelineEditWidgetStdManipBase::itemTimeText(int index) const
{
    return timeToText(itemTime(index), 7);
}

// A lane's override must handle the other parts partAt() can report, SELECTION_AREA_PART among
// them, and can leave NO_PART to this one.
VLWidgetInteractionDelegate* VLTimelineEditWidgetStdManipBase::createDelegateForPart(int part, int)
{
    VL_ASSERT_MSG(part == NO_PART, "part == NO_PART");
    return new IdleDelegate(this);
}

AbstractTimepointList* VLTimelineEditWidgetStdManipBase::timepoints() const
{
    return nullptr;
}

// Tests without modifiers, so the answer does not depend on the keys held. Only ITEM_HANDLE_PART
// counts; a hit reported as another part gives INVALID_ITEM_INDEX.
int VLTimelineEditWidgetStdManipBase::itemIndexAt(const QPoint& point) const
{
    int part = NO_PART;
    int item = INVALID_ITEM_INDEX;
    hitTestItemHandle(part, item, point, Qt::NoModifier);
    return part == ITEM_HANDLE_PART ? item : INVALID_ITEM_INDEX;
}

// ---- Manipulation hooks

void VLTimelineEditWidgetStdManipBase::beginManipulation(int index, double time)
{
    repaintItem(index);
    emit manipulationInitiated(time);
}

void VLTimelineEditWidgetStdManipBase::updateManipulation(int index, double time)
{
    itemChanged(index);
    updateItemToolTip(index);
    emit manipulationUpdated(time);
}

void VLTimelineEditWidgetStdManipBase::suspendManipulation(int index)
{
    emit manipulationSuspended();
    itemChanged(index);
    clearToolTip();
}

void VLTimelineEditWidgetStdManipBase::resumeManipulation(int index, double time)
{
    itemChanged(index);
    // suspendManipulation() cleared the tool tip, so it is requested anew here instead of updated.
    showItemToolTip(index);
    emit manipulationResumed(time);
}

void VLTimelineEditWidgetStdManipBase::completeManipulation(int index)
{
    repaintItem(index);
    emit manipulationCompleted();
}

// Does not use the index, so unlike completeManipulation() it does not need the item to exist
// still.
void VLTimelineEditWidgetStdManipBase::completeManipulationAndResetCursor(int)
{
    setCursor(Qt::ArrowCursor);
    emit manipulationCompleted();
}

void VLTimelineEditWidgetStdManipBase::abortManipulation(int)
{
    emit manipulationCancelled();
    // The whole lane is repainted because the index is not relied on after an abort. update() only
    // schedules the paint, so directly connected listeners have handled the signal before it
    // happens.
    update();
    clearToolTip();
    setCursor(Qt::ArrowCursor);
}

// ---- Hit tests and hover

void VLTimelineEditWidgetStdManipBase::partAt(const QPoint& point, Qt::KeyboardModifiers modifiers, int& part,
                                              int& item) const
{
    part = NO_PART;
    item = INVALID_ITEM_INDEX;
    if (!isEnabled() || !rect().contains(point))
        return;
    hitTestItemHandle(part, item, point, modifiers);
    if (part != NO_PART)
        return;
    hitTest(part, item, point, modifiers);
    if (part != NO_PART)
        return;
    // hitTest() may have written an item without finding a part. The reset keeps the selection
    // area paired with one item value; otherwise reevaluateHover(), which compares both, would
    // replace the delegate for no reason.
    item = INVALID_ITEM_INDEX;
    if (isSelectionAllowed())
        part = SELECTION_AREA_PART;
}

VLWidgetInteractionDelegate* VLTimelineEditWidgetStdManipBase::reevaluateHover(VLWidgetInteractionDelegate* current,
                                                                               Qt::KeyboardModifiers modifiers,
                                                                               const QPoint& point)
{
    int part = NO_PART;
    int item = INVALID_ITEM_INDEX;
    partAt(point, modifiers, part, item);
    if (part == current->part() && item == current->itemIndex())
        return current;
    // Going from the handle of item 3 to that of item 4 also gets here, as the part is equal but
    // the item is not. The old delegate is deactivated before the new one is activated, so that it
    // cannot undo what the new one sets up.
    current->deactivate();
    VLWidgetInteractionDelegate* next = createDelegateForPart(part, item);
    next->activate();
    return next;
}

void VLTimelineEditWidgetStdManipBase::hitTestItemsInBox(const QRect& handle, int& part, int& item,
                                                         const QPoint& point) const
{
    part = NO_PART;
    item = INVALID_ITEM_INDEX;
    int last = itemCount() - 1;
    int first = 0;
    // Handles stand at their item's x, in time order: only the items whose x
    // may reach the point need a look, however long the lane. Two pixels
    // spare cover the rounding of time to x.
    const AbstractTimepointList* list = timepoints();
    // A handle reaches the point when the item's x lies between point.x() - right and point.x() -
    // left. For a handle from -4 to 4 and a point at 100 that is 96 to 104, widened to 94 to 106.
    // The search starts at the last point before 94, or at 0 when there is none. Without a list or
    // an inner width, the full index range is tested.
    if (list != nullptr && innerWidth() > 0) {
        VLExtendedBreakpointsServicesLocker locker(services_);
        last = std::min(last, list->indexOfLastPointAtOrBefore(xToTime(point.x() - handle.left() + 2)));
        first = std::max(0, list->indexOfLastPointBefore(xToTime(point.x() - handle.right() - 2)));
    }
    for (int i = last; i >= first; --i) {
        if (handle.translated(itemPosition(i)).contains(point)) {
            part = ITEM_HANDLE_PART;
            item = i;
            return;
        }
    }
}

void VLTimelineEditWidgetStdManipBase::hitTestItemsInTwoBoxes(const QRect& outer, const QRect& inner, int& part,
                                                              int& item, const QPoint& point) const
{
    hitTestItemsInBox(outer, part, item, point);
    // Only the item that won the outer test is tried, so the inner box of an item covered by it is
    // not considered, nor is any area of inner outside outer.
    if (part == ITEM_HANDLE_PART && inner.translated(itemPosition(item)).contains(point))
        part = HANDLE_INNER_BOX_PART;
}

// The comparison is strict: a point exactly at the clamped time does not count, so at the active
// start a first point standing there gives -1. That value equals BEFORE_FIRST_ITEM_INDEX, which
// repaintSegmentAfter() accepts but repaintItem() asserts against.
int VLTimelineEditWidgetStdManipBase::itemIndexBeforeX(const QPoint& point) const
{
    const AbstractTimepointList* list = timepoints();
    if (list == nullptr)
        return -1;
    const double time = clampToActiveRange(xToTime(point.x()));
    VLExtendedBreakpointsServicesLocker locker(services_);
    return list->indexOfLastPointBefore(time);
}

// QRect::bottom() is the last row inside, so for a lane 40 pixels high y from -5 to 44 is still
// near, and -6 and 45 are far.
bool VLTimelineEditWidgetStdManipBase::isFarOutsideVertically(const QPoint& point) const
{
    return point.y() < rect().top() - 5 || point.y() > rect().bottom() + 5;
}

double VLTimelineEditWidgetStdManipBase::timeForDrag(VLBreakpointDragInfo* info, QPoint& point, double currentTime,
                                                     QMouseEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool snapping = isSnappingOn() != ((modifiers & Qt::AltModifier) != 0);
    // Ctrl gives the fine drag only without snapping. The grab offset is the item's x minus the
    // mouse's x, so an item at 100 grabbed at 102 goes to 148 when the mouse is at 150.
    if ((modifiers & Qt::ControlModifier) == 0 || snapping) {
        double time = xToTime(point.x() + info->grabOffset().x());
        if (snapping)
            time = snapTimeToGrid(time);
        // The clamp follows the snap because the nearest grid line may lie beyond the drag limits.
        // The minimum must not exceed the maximum, as std::clamp requires.
        return std::clamp(time, info->minimumTime(), info->maximumTime());
    }
    // Fine drag: a tenth of the mouse's movement since the last move.
    const double time =
        std::clamp(xToTime(timeToX(currentTime) + 0.1 * (point.x() - info->lastPoint().x())), info->minimumTime(),
                   info->maximumTime());
    // With no grab offset, an item at x 200 and a mouse moved from 200 to 230 give x 203, and the
    // mouse belongs at 203. The returned time keeps the fraction of a pixel that the cursor
    // cannot, so slow movements still add up.
    const QPoint corrected(static_cast<int>(std::floor(timeToX(time) - info->grabOffset().x())), point.y());
    if (corrected != point) {
        // Put the mouse back on the item, so that the next move is measured
        // from the item again. Where the platform does not let us move the
        // cursor, the next move is measured from where the mouse is, which
        // still moves the item a tenth of the mouse's movement.
        const QPoint global = mapToGlobal(corrected);
        QCursor::setPos(global);
        // setPos() reports no failure, so the position is read back, and point changes only if the
        // cursor really got there.
        if (QCursor::pos() == global)
            point = corrected;
    }
    return time;
}

// ---- Tool tips and repaints

void VLTimelineEditWidgetStdManipBase::showItemToolTip(int index)
{
    const QString text = itemTimeText(index);
    // An empty time text requests nothing. The label width is passed only here;
    // updateItemToolTip() sends just the rectangle and the text.
    if (!text.isEmpty())
        requestToolTip(itemRect(index), labelWidth(), text);
}

void VLTimelineEditWidgetStdManipBase::updateItemToolTip(int index)
{
    const QString text = itemTimeText(index);
    if (!text.isEmpty())
        requestToolTipUpdate(itemRect(index), text);
}

// Accepts out-of-range indices, so the repaint helpers can ask for index - 1 and index + 1
// unchecked.
int VLTimelineEditWidgetStdManipBase::xOfItemOr(int index, int otherwise) const
{
    return index >= 0 && index < itemCount() ? itemPosition(index).x() : otherwise;
}

void VLTimelineEditWidgetStdManipBase::repaintItem(int index)
{
    VL_ASSERT_MSG(index != INVALID_ITEM_INDEX, "index != INVALID_ITEM_INDEX");
    VL_ASSERT_MSG(index != BEFORE_FIRST_ITEM_INDEX, "index != BEFORE_FIRST_ITEM_INDEX");
    const int x = itemPosition(index).x();
    repaintXSpan(x - itemLeftExtent(index), x + itemRightExtent(index));
}

void VLTimelineEditWidgetStdManipBase::repaintSegmentAfter(int index)
{
    VL_ASSERT_MSG(index != INVALID_ITEM_INDEX, "index != INVALID_ITEM_INDEX");
    if (isEmpty()) {
        repaintXSpan(0, width());
        return;
    }
    // Before the first item the segment starts at the left edge, and after the last it ends at the
    // right edge. An item scrolled out of view can lie beyond the edge used for the other end,
    // hence the ordering by min and max.
    const int x1 = index == BEFORE_FIRST_ITEM_INDEX ? 0 : xOfItemOr(index, 0);
    const int x2 = xOfItemOr(index + 1, width());
    repaintXSpan(std::min(x1, x2), std::max(x1, x2));
}

void VLTimelineEditWidgetStdManipBase::repaintItemNeighbourhood(int index)
{
    VL_ASSERT_MSG(index != INVALID_ITEM_INDEX, "index != INVALID_ITEM_INDEX");
    VL_ASSERT_MSG(index != BEFORE_FIRST_ITEM_INDEX, "index != BEFORE_FIRST_ITEM_INDEX");
    // Reaching to both neighbours covers the item's old and new places as long as it moved between
    // them. With items at 100, 200 and 300 and extents of 4, a change to the middle one repaints
    // 96 to 304.
    const int x1 = (index == 0 ? 0 : xOfItemOr(index - 1, 0)) - itemLeftExtent(index);
    const int x2 = xOfItemOr(index + 1, width()) + itemRightExtent(index);
    repaintXSpan(std::min(x1, x2), std::max(x1, x2));
}

void VLTimelineEditWidgetStdManipBase::repaintItemAndSegmentAfter(int index)
{
    VL_ASSERT_MSG(index != INVALID_ITEM_INDEX, "index != INVALID_ITEM_INDEX");
    VL_ASSERT_MSG(index != BEFORE_FIRST_ITEM_INDEX, "index != BEFORE_FIRST_ITEM_INDEX");
    const int x = xOfItemOr(index, 0);
    const int x1 = x - itemLeftExtent(index);
    // The next item may stand closer than the drawing reaches: with x 100, an extent of 4 and the
    // next item at 102, the span must end at 104.
    const int x2 = std::max(xOfItemOr(index + 1, width()), x + itemRightExtent(index));
    repaintXSpan(x1, x2);
}

// ---- Starting the drags

VLWidgetInteractionDelegate* VLTimelineEditWidgetStdManipBase::createSelectionDragDelegate(QMouseEvent* event,
                                                                                           int part)
{
    const int edge = beginSelectionDrag(event->position().toPoint(), event->modifiers());
    if (edge == 2)
        return new VLTimelineEditWidgetStdManipBase_DraggingSelectionStartDelegate(this, part);
    if (edge == 3)
        return new VLTimelineEditWidgetStdManipBase_DraggingSelectionEndDelegate(this, part);
    VL_ASSERT_MSG(false, "false");
    return nullptr;
}

VLWidgetInteractionDelegate* VLTimelineEditWidgetStdManipBase::createHandleDragDelegate(QMouseEvent* event, int part,
                                                                                        int item)
{
    std::unique_ptr<VLBreakpointDragInfo> info(
        createItemDragInfo(part, item, event->position().toPoint(), event->modifiers()));
    // None when the item went since the hover found it.
    if (info == nullptr)
        return nullptr;
    // begin() runs while info still owns the drag info; after the std::move below, the pointer
    // here is null.
    info->begin();
    return new VLBreakpointDragInfo_DraggingHandleDelegate(std::move(info), part);
}

VLWidgetInteractionDelegate* VLTimelineEditWidgetStdManipBase::createNewItemDragDelegate(QMouseEvent* event, int part,
                                                                                         int lineItem)
{
    // The press goes straight from hovering a line to dragging a handle without reevaluateHover(),
    // so the highlights are swapped by hand. The line is unhighlighted before the new item is
    // created, because an insertion can shift the indices that lineItem refers to.
    LineHoverDelegateActions::unhighlight(*this, part, lineItem);
    int dragPart = NO_PART;
    std::unique_ptr<VLBreakpointDragInfo> info(
        createNewItemDragInfo(dragPart, part, lineItem, event->position().toPoint(), event->modifiers()));
    // createNewItemDragInfo() must have set dragPart and returned a drag info, as neither is
    // checked here.
    HandleHoverDelegateActions::highlight(*this, dragPart, info->itemIndex());
    info->begin();
    return new VLBreakpointDragInfo_DraggingHandleDelegate(std::move(info), dragPart);
}
