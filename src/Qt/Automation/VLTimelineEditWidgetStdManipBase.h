#pragma once

#include "Qt/Automation/VLTimelineEditWidget.h"

#include <QtCore/QPoint>
#include <QtCore/QRect>

class AbstractTimepointList;
class QMouseEvent;
class VLBreakpointDragInfo;
class VLExtendedBreakpointsServices;
class VLWidgetInteractionDelegate;

// The base of every lane that edits a list of time-stamped items with the
// mouse. The lane does not handle the mouse itself: it routes every input
// event to its current interaction delegate and switches to the delegate
// that answers. Item i is point i of the lane's timepoint list, read and
// changed only under the lock of the lane's services. The manipulation hooks
// turn an item drag into the base widget's manipulation signals, with the
// repaints and tool tips that go with them. GUI thread.
class VLTimelineEditWidgetStdManipBase : public VLTimelineEditWidget
{
    Q_OBJECT

public:
    explicit VLTimelineEditWidgetStdManipBase(QWidget* parent = nullptr);
    // Deletes the current delegate and, with it, a drag in progress (whose
    // change is then neither committed nor restored).
    ~VLTimelineEditWidgetStdManipBase() override;

    // The services are not owned; null sets the shared null services back.
    VLExtendedBreakpointsServices* extendedBreakpointsServices() const { return services_; }
    void setExtendedBreakpointsServices(VLExtendedBreakpointsServices* services);

    VLWidgetInteractionDelegate* currentDelegate() const { return currentDelegate_; }

    // ---- VLTimelineEditWidget
    double furthestTimepoint() const override;
    // While the current delegate has any of its capturing flags set.
    bool isCapturedManipulating() const override;
    void cancelManipulation() override;
    // Hands the change to the current delegate (a drag in progress is
    // abandoned), then repaints.
    void itemsChanged() override;
    // Escape cancels first; then the delegate sees the key.
    void keyPressed(QKeyEvent* event) override;
    void keyReleased(QKeyEvent* event) override;
    void becameEnabled() override;
    void becameDisabled() override;

    // ---- The item model. The list is read without the services' lock:
    // callers that may race the audio thread hold it.
    virtual bool isEmpty() const;
    virtual int itemCount() const;
    virtual double itemTime(int index) const;
    virtual QPoint itemPosition(int index) const = 0;
    virtual QRect itemRect(int index) const = 0;
    // How many pixels an item's drawing reaches left and right of its x.
    virtual int itemLeftExtent(int index) const;
    virtual int itemRightExtent(int index) const;
    // Repaints after one item changed.
    virtual void itemChanged(int index);
    // The width reserved for tool-tip labels.
    virtual int labelWidth() const;
    virtual QString itemTimeText(int index) const;
    // The lane's own parts other than handles (value lines, buttons).
    virtual void hitTest(int& part, int& item, const QPoint& point, Qt::KeyboardModifiers modifiers) const = 0;
    // The hover delegate for a part (new, owned by the caller); the base
    // makes only the idle delegate of NO_PART.
    virtual VLWidgetInteractionDelegate* createDelegateForPart(int part, int item);
    // The lane's timepoint list; null in the base.
    virtual AbstractTimepointList* timepoints() const;
    // The item whose handle is under the point, else INVALID_ITEM_INDEX.
    virtual int itemIndexAt(const QPoint& point) const;

    // ---- Manipulation hooks, called by the drag infos.
    virtual void beginManipulation(int index, double time);
    virtual void updateManipulation(int index, double time);
    virtual void suspendManipulation(int index);
    virtual void resumeManipulation(int index, double time);
    virtual void completeManipulation(int index);
    virtual void completeManipulationAndResetCursor(int index);
    virtual void abortManipulation(int index);

    // The item handles under the point.
    virtual void hitTestItemHandle(int& part, int& item, const QPoint& point,
                                   Qt::KeyboardModifiers modifiers) const = 0;
    // A new drag info (owned by the caller) for an existing item; null when
    // the item is no longer in the list (another thread removed it since
    // it was hit).
    virtual VLBreakpointDragInfo* createItemDragInfo(int part, int item, const QPoint& point,
                                                     Qt::KeyboardModifiers modifiers) = 0;
    // Creates an item at the pressed position on the line of lineItem and
    // returns the drag info (owned by the caller) that drags it; dragPart
    // receives the part its drag uses (a handle).
    virtual VLBreakpointDragInfo* createNewItemDragInfo(int& dragPart, int part, int lineItem,
                                                        const QPoint& point,
                                                        Qt::KeyboardModifiers modifiers) = 0;

    // ---- Helpers of the delegates and the lanes.

    // The part and item under the point: handles first, then the lane's own
    // parts, then the selection area where selection is allowed; NO_PART
    // and INVALID_ITEM_INDEX outside the enabled lane.
    void partAt(const QPoint& point, Qt::KeyboardModifiers modifiers, int& part, int& item) const;
    // The delegate for what lies under the point: current itself when the
    // part and item are its own, otherwise a new activated one (current is
    // deactivated first; the caller deletes it when it switches).
    VLWidgetInteractionDelegate* reevaluateHover(VLWidgetInteractionDelegate* current,
                                                 Qt::KeyboardModifiers modifiers, const QPoint& point);
    // The starts of the three drags; each returns the delegate that drives
    // it (new, owned by the caller).
    VLWidgetInteractionDelegate* createSelectionDragDelegate(QMouseEvent* event, int part);
    VLWidgetInteractionDelegate* createHandleDragDelegate(QMouseEvent* event, int part, int item);
    VLWidgetInteractionDelegate* createNewItemDragDelegate(QMouseEvent* event, int part, int lineItem);

    // From the last item down, the first whose handle rectangle (relative to
    // the item's position) contains the point: the handle part and its
    // index; else NO_PART and INVALID_ITEM_INDEX. The later item wins where
    // handles overlap.
    void hitTestItemsInBox(const QRect& handle, int& part, int& item, const QPoint& point) const;
    // As hitTestItemsInBox with the outer rectangle; a hit inside the inner
    // one gives HANDLE_INNER_BOX_PART.
    void hitTestItemsInTwoBoxes(const QRect& outer, const QRect& inner, int& part, int& item,
                                const QPoint& point) const;
    // The index of the last point before the time at the point's x (that
    // time clamped to the active range); -1 when none.
    int itemIndexBeforeX(const QPoint& point) const;
    // More than 5 pixels above or below the lane.
    bool isFarOutsideVertically(const QPoint& point) const;
    // The time an item dragged by info moves to for a move to point, the
    // item standing at currentTime. Snapping is in effect when the snapping
    // flag and Alt differ. Ctrl without snapping is a fine drag: the item
    // moves a tenth of the mouse's movement, point is moved to where the
    // item then sits under the grab, and the mouse cursor with it where the
    // platform lets us move it.
    double timeForDrag(VLBreakpointDragInfo* info, QPoint& point, double currentTime, QMouseEvent* event);

    void showItemToolTip(int index);
    void updateItemToolTip(int index);
    void repaintItem(int index);
    void repaintSegmentAfter(int index);
    void repaintItemNeighbourhood(int index);
    void repaintItemAndSegmentAfter(int index);

signals:
    void doubleClicked(int item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    // Makes next current when it differs from the current delegate, which
    // is then deleted.
    void switchDelegate(VLWidgetInteractionDelegate* next);

    int itemLeftExtent_ = 0;
    int itemRightExtent_ = 0;

private:
    // The x of an item, or of the lane's edges for the ends of the list.
    int xOfItemOr(int index, int otherwise) const;

    VLExtendedBreakpointsServices* services_;
    VLWidgetInteractionDelegate* currentDelegate_;
};
