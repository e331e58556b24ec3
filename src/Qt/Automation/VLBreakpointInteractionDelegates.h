#pragma once

#include "Qt/Automation/VLTimelineEditWidgetStdManipBase.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"

#include <memory>

class VLBreakpointDragInfo;

// The hover actions of an item's handle and of the value line after an
// item, and the delegates that drive an item drag. GUI thread.

struct HandleHoverDelegateActions
{
    static constexpr bool emitsDoubleClick = true;
    static void highlight(VLTimelineEditWidgetStdManipBase& lane, int part, int item);
    static void unhighlight(VLTimelineEditWidgetStdManipBase& lane, int part, int item);
    static void reset(VLTimelineEditWidgetStdManipBase& lane, int part, int item);
    static VLWidgetInteractionDelegate* startDrag(VLTimelineEditWidgetStdManipBase& lane, QMouseEvent* event,
                                                  int part, int item);
};

struct LineHoverDelegateActions
{
    static constexpr bool emitsDoubleClick = false;
    static void highlight(VLTimelineEditWidgetStdManipBase& lane, int part, int item);
    static void unhighlight(VLTimelineEditWidgetStdManipBase& lane, int part, int item);
    static void reset(VLTimelineEditWidgetStdManipBase& lane, int part, int item);
    static VLWidgetInteractionDelegate* startDrag(VLTimelineEditWidgetStdManipBase& lane, QMouseEvent* event,
                                                  int part, int item);
};

// What the two item drags share. The drag info passes from delegate to
// delegate while the drag lasts; the delegate that ends the drag (complete,
// cancel or abandon) deletes it. A delegate destroyed while it still holds
// the drag info (its lane going away mid-drag) deletes it too. Keys go to the
// drag info; Escape, leaving the lane and an interruption cancel the drag, a
// change of the list underneath abandons it.
class VLBreakpointItemDragDelegate : public VLWidgetInteractionDelegate
{
public:
    ~VLBreakpointItemDragDelegate() override;

    VLBreakpointDragInfo* dragInfo() override { return info_.get(); }
    const VLBreakpointDragInfo* dragInfo() const override { return info_.get(); }

    VLWidgetInteractionDelegate* keyPressEvent(QKeyEvent* event) override;
    VLWidgetInteractionDelegate* keyReleaseEvent(QKeyEvent* event) override;
    VLWidgetInteractionDelegate* cancelRequested() override;
    VLWidgetInteractionDelegate* leaveEvent(QEvent* event) override;
    VLWidgetInteractionDelegate* interrupted() override;
    VLWidgetInteractionDelegate* itemsChanged() override;

protected:
    VLBreakpointItemDragDelegate(std::unique_ptr<VLBreakpointDragInfo> info, int part, int stateFlags);

    std::unique_ptr<VLBreakpointDragInfo> info_;
};

// Dragging an item inside the lane.
class VLBreakpointDragInfo_DraggingHandleDelegate : public VLBreakpointItemDragDelegate
{
public:
    VLBreakpointDragInfo_DraggingHandleDelegate(std::unique_ptr<VLBreakpointDragInfo> info, int part);

    VLWidgetInteractionDelegate* mouseMoveEvent(QMouseEvent* event) override;
    VLWidgetInteractionDelegate* mouseReleaseEvent(QMouseEvent* event) override;
};

// Dragging a removable item held outside the lane's vertical drag zone: the
// item is marked for removal until it comes back.
class VLBreakpointDragInfo_DraggingHandleOffDelegate : public VLBreakpointItemDragDelegate
{
public:
    VLBreakpointDragInfo_DraggingHandleOffDelegate(std::unique_ptr<VLBreakpointDragInfo> info, int part);

    VLWidgetInteractionDelegate* mouseMoveEvent(QMouseEvent* event) override;
    VLWidgetInteractionDelegate* mouseReleaseEvent(QMouseEvent* event) override;
};
