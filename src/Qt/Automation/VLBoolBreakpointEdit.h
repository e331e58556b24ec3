#pragma once

#include "Portable/ParameterControl/Automation/BoolTimepoints.h"
#include "Qt/Automation/VLDiscreteBreakpointEdit.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"

#include <memory>
#include <vector>

class QStyleOptionButton;
class VLBoolBreakpointEdit;

// Over a point's check box: a left press toggles it, with the press
// tracked until the release (VLBoolBreakpointEdit_TrackingCheckBoxDelegate).
struct CheckBoxHoverDelegateActions
{
    static constexpr bool emitsDoubleClick = false;
    static void highlight(VLTimelineEditWidgetStdManipBase& lane, int part, int item);
    static void unhighlight(VLTimelineEditWidgetStdManipBase& lane, int part, int item);
    static void reset(VLTimelineEditWidgetStdManipBase& lane, int part, int item);
    static VLWidgetInteractionDelegate* startDrag(VLTimelineEditWidgetStdManipBase& lane, QMouseEvent* event,
                                                  int part, int item);
};

// A press on a check box, tracked until its release: released inside the
// box it toggles the point's value as one edit, released outside it
// changes nothing. The toggle is written only when the list is still the one
// the press saw (the audio thread records into it, an undo may change it).
class VLBoolBreakpointEdit_TrackingCheckBoxDelegate : public VLWidgetInteractionDelegate
{
public:
    VLBoolBreakpointEdit_TrackingCheckBoxDelegate(
        VLBoolBreakpointEdit* lane, int item, std::unique_ptr<BoolTimepoints::TimepointModifier> modifier);
    ~VLBoolBreakpointEdit_TrackingCheckBoxDelegate() override;

    bool isInside() const { return (stateFlags_ & TRACKING_OUTSIDE) == 0; }

    VLWidgetInteractionDelegate* mouseMoveEvent(QMouseEvent* event) override;
    VLWidgetInteractionDelegate* mouseReleaseEvent(QMouseEvent* event) override;
    VLWidgetInteractionDelegate* leaveEvent(QEvent* event) override;
    VLWidgetInteractionDelegate* cancelRequested() override;
    VLWidgetInteractionDelegate* interrupted() override;
    VLWidgetInteractionDelegate* itemsChanged() override;

private:
    VLWidgetInteractionDelegate* idle();
    VLWidgetInteractionDelegate* revertAndCancel();

    VLBoolBreakpointEdit* lane_;
    std::unique_ptr<BoolTimepoints::TimepointModifier> modifier_;
};

// The lane of a bool parameter's automation: each point is a flag with a
// check box showing the value it switches to, and a thick bar above the
// baseline shows where the value is on. A new point always switches the
// value. GUI thread.
class VLBoolBreakpointEdit : public VLDiscreteBreakpointEditT<BoolTimepoints, VLBoolBreakpointEdit>
{
    Q_OBJECT

public:
    explicit VLBoolBreakpointEdit(QWidget* parent = nullptr);
    ~VLBoolBreakpointEdit() override;

    // A point's check box around its position.
    static QRect checkBoxRect(const QPoint& position);

    void paintContents(QPaintEvent* event, QPainter* painter) override;
    QRect itemRect(int index) const override;
    void itemChanged(int index) override;
    void hitTestItemHandle(int& part, int& item, const QPoint& point,
                           Qt::KeyboardModifiers modifiers) const override;

protected:
    VLWidgetInteractionDelegate* createButtonDelegate(int part, int item) override;
    void initialiseNewPoint(Modifier& modifier) override;

private:
    void drawCheckBox(QPainter* painter, const QPoint& position, bool on, bool sunken);

    std::vector<BoolTimepoint> drawn_;
};
