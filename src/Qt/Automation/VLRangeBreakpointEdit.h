#pragma once

#include "Portable/ParameterControl/Automation/RangeTimepoints.h"
#include "Qt/Automation/VLBreakpointDragInfo.h"
#include "Qt/Automation/VLValueBreakpointEditT.h"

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
    using Base = AutomationBreakpointDragInfo;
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

extern template class VLValueBreakpointEditT<RangeTimepoints>;

// The lane of a range parameter's automation: a line through the maxima and
// one through the minima with the band between them shaded, each point with
// a handle above its maximum and one below its minimum. GUI thread.
class VLRangeBreakpointEdit : public VLValueBreakpointEditT<RangeTimepoints>
{
    Q_OBJECT

public:
    static constexpr int MAXIMUM_HANDLE_PART = 2;
    static constexpr int MAXIMUM_VALUE_LINE_PART = 3;
    static constexpr int MINIMUM_HANDLE_PART = 4;
    static constexpr int MINIMUM_VALUE_LINE_PART = 5;

    explicit VLRangeBreakpointEdit(QWidget* parent = nullptr);
    ~VLRangeBreakpointEdit() override;

    RangeTimepoints* rangeTimepoints() const { return list_; }

    // ---- VLTimelineEditWidgetStdManipBase
    void paintContents(QPaintEvent* event, QPainter* painter) override;
    QString itemTimeText(int index) const override;
    int itemIndexAt(const QPoint& point) const override;
    void hitTest(int& part, int& item, const QPoint& point, Qt::KeyboardModifiers modifiers) const override;
    void hitTestItemHandle(int& part, int& item, const QPoint& point,
                           Qt::KeyboardModifiers modifiers) const override;
    VLBreakpointDragInfo* createItemDragInfo(int part, int item, const QPoint& point,
                                             Qt::KeyboardModifiers modifiers) override;
    VLBreakpointDragInfo* createNewItemDragInfo(int& dragPart, int part, int lineItem, const QPoint& point,
                                                Qt::KeyboardModifiers modifiers) override;

protected:
    bool isHandlePart(int part) const override
    {
        return part == MAXIMUM_HANDLE_PART || part == MINIMUM_HANDLE_PART;
    }
    bool isValueLinePart(int part) const override
    {
        return part == MAXIMUM_VALUE_LINE_PART || part == MINIMUM_VALUE_LINE_PART;
    }

private:
    friend class VLRangeBreakpointDragInfo;
};
