#pragma once

class QEnterEvent;
class QEvent;
class QKeyEvent;
class QMouseEvent;
class VLBreakpointDragInfo;

// The state a standard-manipulation lane is in with respect to the mouse:
// the lane hands every mouse, key, enter, leave, enable and model-change
// event to its one current delegate, and the delegate answers with the
// delegate for the next event (itself, or a new one it has created; the lane
// deletes the old one after switching). The lane paints from its current
// delegate's part, item and flags. GUI thread.
class VLWidgetInteractionDelegate
{
public:
    // stateFlags bits.
    static constexpr int HOVERING = 1;
    static constexpr int RESERVED_FLAG = 2;
    // Dragging a selection edge or an item inside the lane.
    static constexpr int DRAGGING = 4;
    // Dragging an item held outside the lane's vertical drag zone.
    static constexpr int DRAGGING_OUTSIDE = 8;
    // A press is being turned into a drag.
    static constexpr int TRACKING = 16;
    // A press is tracked while the mouse is outside the tracked control.
    static constexpr int TRACKING_OUTSIDE = 32;
    // The lane holds the mouse while any of these is set.
    static constexpr int CAPTURING_FLAGS = 0x3E;

    VLWidgetInteractionDelegate(int part, int itemIndex, int stateFlags)
        : part_(part), itemIndex_(itemIndex), stateFlags_(stateFlags)
    {
    }
    // Never deletes the delegate's target.
    virtual ~VLWidgetInteractionDelegate();

    VLWidgetInteractionDelegate(const VLWidgetInteractionDelegate&) = delete;
    VLWidgetInteractionDelegate& operator=(const VLWidgetInteractionDelegate&) = delete;

    // The part code and item index this delegate is about (INVALID_ITEM_INDEX
    // when none) and its stateFlags bits.
    int part() const { return part_; }
    int itemIndex() const { return itemIndex_; }
    int stateFlags() const { return stateFlags_; }
    bool isTracking() const { return (stateFlags_ & TRACKING) != 0; }
    bool isCapturing() const { return (stateFlags_ & CAPTURING_FLAGS) != 0; }

    // The drag this delegate drives; null except while an item is dragged.
    virtual VLBreakpointDragInfo* dragInfo();
    virtual const VLBreakpointDragInfo* dragInfo() const;

    // Around a hover change: the new delegate is activated, the one it
    // replaces deactivated first. Nothing in the base.
    virtual void activate();
    virtual void deactivate();

    // Each returns the delegate for the next event; the base stays.
    virtual VLWidgetInteractionDelegate* enterEvent(QEnterEvent* event);
    virtual VLWidgetInteractionDelegate* leaveEvent(QEvent* event);
    virtual VLWidgetInteractionDelegate* mousePressEvent(QMouseEvent* event);
    virtual VLWidgetInteractionDelegate* mouseMoveEvent(QMouseEvent* event);
    virtual VLWidgetInteractionDelegate* mouseReleaseEvent(QMouseEvent* event);
    virtual VLWidgetInteractionDelegate* mouseDoubleClickEvent(QMouseEvent* event);
    virtual VLWidgetInteractionDelegate* keyPressEvent(QKeyEvent* event);
    virtual VLWidgetInteractionDelegate* keyReleaseEvent(QKeyEvent* event);
    // Escape, or the lane's cancelManipulation.
    virtual VLWidgetInteractionDelegate* cancelRequested();
    // The lane became enabled, or disabled.
    virtual VLWidgetInteractionDelegate* widgetEnabled();
    virtual VLWidgetInteractionDelegate* interrupted();
    // The lane's model changed under the delegate.
    virtual VLWidgetInteractionDelegate* itemsChanged();

protected:
    int part_;
    int itemIndex_;
    int stateFlags_;
};
