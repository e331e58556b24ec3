#pragma once

#include "Portable/ParameterControl/Automation/RangeTimepoints.h"
#include "Qt/Automation/VLBreakpointDragInfo.h"
#include "Qt/Automation/VLYValueTimelineEditWidget.h"

#include <QtCore/QPoint>
#include <QtCore/QPointF>
#include <QtCore/QRect>

#include <memory>
#include <vector>

class VLRangeBreakpointEdit;

// The drag of one handle of a range lane. Without modifiers the handle's
// own end moves; Alt moves the other end; Shift moves both, with Alt in
// opposite directions. Pressing or releasing Shift or Alt recolours the
// handles at once; the ends follow at the next mouse move.
class VLRangeBreakpointDragInfo final
    : public AutomationBreakpointDragInfo<VLRangeBreakpointEdit, RangeTimepoints::TimepointModifier,
                                          VLRangeBreakpointDragInfo, PIN_FIRST_ITEM>
{
public:
    using Base = AutomationBreakpointDragInfo<VLRangeBreakpointEdit, RangeTimepoints::TimepointModifier,
                                              VLRangeBreakpointDragInfo, PIN_FIRST_ITEM>;
    VLRangeBreakpointDragInfo(const QPointF& grabOffset, const QPoint& pressPoint, int itemIndex,
                              VLRangeBreakpointEdit* lane,
                              std::unique_ptr<RangeTimepoints::TimepointModifier> modifier, int part,
                              Qt::KeyboardModifiers modifiers);

    void update(QPoint& point, QMouseEvent* event) override;
    void keyPressed(QKeyEvent* event) override;
    void keyReleased(QKeyEvent* event) override;

    int draggedPart() const { return part_; }
    bool maximumMoves() const { return maximumMoves_; }
    bool minimumMoves() const { return minimumMoves_; }

    // The new ends when the dragged part's moving end goes to d, by the
    // modifiers; clamp limits a value to the value range. Sets which ends
    // move. Ends that would cross meet at their middle.
    struct Ends
    {
        double minimum;
        double maximum;
        bool minimumMoves;
        bool maximumMoves;
    };
    static Ends newEnds(int part, bool shift, bool alt, double minimum, double maximum, double d,
                        double lowest, double highest);

private:
    void applyFlagRule(Qt::KeyboardModifiers modifiers);

    int part_;
    bool swapped_ = false;
    bool maximumMoves_ = false;
    bool minimumMoves_ = false;
};

// The lane of a range parameter's automation: a line through the maxima and
// one through the minima with the band between them shaded, each point with
// a handle above its maximum and one below its minimum. The list is not
// owned; every read and write holds the services' lock. GUI thread.
class VLRangeBreakpointEdit : public VLYValueTimelineEditWidget
{
    Q_OBJECT

public:
    static constexpr int MAXIMUM_HANDLE_PART = 2;
    static constexpr int MAXIMUM_VALUE_LINE_PART = 3;
    static constexpr int MINIMUM_HANDLE_PART = 4;
    static constexpr int MINIMUM_VALUE_LINE_PART = 5;

    explicit VLRangeBreakpointEdit(QWidget* parent = nullptr);
    ~VLRangeBreakpointEdit() override;

    void setTimepoints(RangeTimepoints* list);
    RangeTimepoints* rangeTimepoints() const { return list_; }

    // The exact position of a value at a time.
    QPointF pointPosition(double time, double value) const;
    double pointY(double value) const;

    // ---- VLTimelineEditWidgetStdManipBase
    void paintContents(QPaintEvent* event, QPainter* painter) override;
    QPoint itemPosition(int index) const override;
    QRect itemRect(int index) const override;
    int labelWidth() const override;
    QString itemTimeText(int index) const override;
    int itemIndexAt(const QPoint& point) const override;
    void hitTest(int& part, int& item, const QPoint& point, Qt::KeyboardModifiers modifiers) const override;
    VLWidgetInteractionDelegate* createDelegateForPart(int part, int item) override;
    AbstractTimepointList* timepoints() const override;
    void hitTestItemHandle(int& part, int& item, const QPoint& point,
                           Qt::KeyboardModifiers modifiers) const override;
    VLBreakpointDragInfo* createItemDragInfo(int part, int item, const QPoint& point,
                                             Qt::KeyboardModifiers modifiers) override;
    VLBreakpointDragInfo* createNewItemDragInfo(int& dragPart, int part, int lineItem, const QPoint& point,
                                                Qt::KeyboardModifiers modifiers) override;

private:
    RangeTimepoints* list_ = nullptr;

    std::vector<RangeTimepoint> drawn_;

    friend class VLRangeBreakpointDragInfo;
};
