#pragma once

#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Qt/Automation/VLDiscreteBreakpointEdit.h"
#include "Qt/Automation/VLTimelineChannelPanel.h"

#include <vector>

class QCheckBox;
class VLToolButton;

// The lane of one drum of the drums editor: the channel's hits as small
// triangles on a line across the lane. A click on the line adds a hit at the
// snapped time (at 0 or later, also past the pattern's end), a click on a hit
// removes it, a drag moves it (past its neighbours too) and a drag off the
// lane removes it; Escape takes a drag back. Without a trigger list the lane
// shows its line and nothing is hit. The list is the drums editor's private
// working copy: the lane is edited on the GUI thread only.
class VLDrumsChannelBreakpointEdit
    : public VLDiscreteBreakpointEditT<TriggerTimepoints, VLDrumsChannelBreakpointEdit>
{
    Q_OBJECT

public:
    explicit VLDrumsChannelBreakpointEdit(QWidget* parent = nullptr);
    ~VLDrumsChannelBreakpointEdit() override;

    // The line's y: the middle of the lane.
    int centreY() const;

    QPoint itemPosition(int index) const override;
    QRect itemRect(int index) const override;
    void itemChanged(int index) override;
    QString itemTimeText(int index) const override;
    void hitTestItemHandle(int& part, int& item, const QPoint& point,
                           Qt::KeyboardModifiers modifiers) const override;
    void hitTest(int& part, int& item, const QPoint& point, Qt::KeyboardModifiers modifiers) const override;
    VLBreakpointDragInfo* createItemDragInfo(int part, int item, const QPoint& point,
                                             Qt::KeyboardModifiers modifiers) override;
    VLBreakpointDragInfo* createNewItemDragInfo(int& dragPart, int part, int lineItem, const QPoint& point,
                                                Qt::KeyboardModifiers modifiers) override;
    void paintContents(QPaintEvent* event, QPainter* painter) override;

private:
    QPointF exactPosition(double time) const { return QPointF(timeToX(time), centreY() + 0.499); }
    double snappedTimeAt(int x, Qt::KeyboardModifiers modifiers) const;

    std::vector<TriggerTimepoint> drawn_;
};

// The drag of one hit. A press on a hit that is released without the hit
// having moved removes it; a new hit released where it was made stays.
class VLDrumsChannelBreakpointDragInfo final
    : public AutomationBreakpointDragInfo<VLDrumsChannelBreakpointEdit, TriggerTimepoints::TimepointModifier,
                                          VLDrumsChannelBreakpointDragInfo, ITEMS_MAY_PASS | NO_UPPER_TIME_LIMIT>
{
    using Base = AutomationBreakpointDragInfo<VLDrumsChannelBreakpointEdit, TriggerTimepoints::TimepointModifier,
                                              VLDrumsChannelBreakpointDragInfo, ITEMS_MAY_PASS | NO_UPPER_TIME_LIMIT>;

public:
    using Base::Base;

    void update(QPoint& point, QMouseEvent* event) override;
    void complete() override;

    bool wasMoved() const { return moved_; }

private:
    bool moved_ = false;
};

// A row of the drums editor: the drum's enable switch ("p_Enable_n", its
// number left of the box) and sample button ("pf_File_n") in the header,
// then the drum's lane. Its height is fixed, and its lane offers no menu.
class DrumsTimelineChannelPanel : public VLTimelineChannelPanel
{
    Q_OBJECT

public:
    // channel counts from 1; list may be null.
    DrumsTimelineChannelPanel(int channel, TriggerTimepoints* list, QWidget* parent = nullptr);

    VLDrumsChannelBreakpointEdit* lane() const { return lane_; }
    QWidget* headerWidget() const { return header_; }
    QCheckBox* enableBox() const { return enable_; }
    VLToolButton* fileButton() const { return file_; }

    bool isHeightResizable() const override { return false; }
    void setHeaderWidth(int width) override;

private:
    VLDrumsChannelBreakpointEdit* lane_;
    QWidget* header_;
    QCheckBox* enable_;
    VLToolButton* file_;
};
