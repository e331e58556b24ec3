#pragma once

#include "Portable/ParameterControl/Automation/IntTimepoints.h"
#include "Qt/Automation/VLBreakpointDragInfo.h"
#include "Qt/Automation/VLValueBreakpointEditT.h"

#include <QtCore/QPoint>
#include <QtCore/QPointF>
#include <QtCore/QRect>

#include <memory>
#include <vector>

class VLIntBreakpointEdit;

// The drag of one point of an int lane. The value moves in whole units: a
// plain drag truncates toward zero, a Ctrl drag moves a tenth as fast and
// rounds, so it keeps a fractional y of its own between moves.
class VLIntBreakpointDragInfo final
    : public AutomationBreakpointDragInfo<VLIntBreakpointEdit, IntTimepoints::TimepointModifier,
                                          VLIntBreakpointDragInfo, PIN_FIRST_ITEM>
{
public:
    using Base = AutomationBreakpointDragInfo;
    VLIntBreakpointDragInfo(const QPointF& grabOffset, const QPoint& pressPoint, int itemIndex,
                            VLIntBreakpointEdit* lane,
                            std::unique_ptr<IntTimepoints::TimepointModifier> modifier)
        : Base(grabOffset, pressPoint, itemIndex, lane, std::move(modifier)), fractionalY_(pressPoint.y())
    {
    }

    void update(QPoint& point, QMouseEvent* event) override;

private:
    double fractionalY_;
};

extern template class VLValueBreakpointEditT<IntTimepoints>;

// The lane of an int parameter's automation. Playback rounds the linear
// interpolation between two points, so the line is drawn as a staircase
// whose risers stand where the interpolated value passes half-way between
// two integers. Linear scales only. GUI thread.
class VLIntBreakpointEdit : public VLValueBreakpointEditT<IntTimepoints>
{
    Q_OBJECT

public:
    explicit VLIntBreakpointEdit(QWidget* parent = nullptr);
    ~VLIntBreakpointEdit() override;

    IntTimepoints* intTimepoints() const { return list_; }

    // ---- VLTimelineEditWidgetStdManipBase
    void paintContents(QPaintEvent* event, QPainter* painter) override;
    QString itemTimeText(int index) const override;
    void hitTest(int& part, int& item, const QPoint& point, Qt::KeyboardModifiers modifiers) const override;
    void hitTestItemHandle(int& part, int& item, const QPoint& point,
                           Qt::KeyboardModifiers modifiers) const override;
    VLBreakpointDragInfo* createItemDragInfo(int part, int item, const QPoint& point,
                                             Qt::KeyboardModifiers modifiers) override;
    VLBreakpointDragInfo* createNewItemDragInfo(int& dragPart, int part, int lineItem, const QPoint& point,
                                                Qt::KeyboardModifiers modifiers) override;

    // The staircase of one segment from (x1, y1) holding a to (x2, y2)
    // holding b, appended to vertices after the segment's first vertex
    // (which the caller has added). A segment too narrow for its steps is a
    // straight line.
    static void appendStaircase(std::vector<QPointF>& vertices, double x1, double y1, int a, double x2,
                                double y2, int b);

private:
    // Paint scratch.
    std::vector<QPointF> vertices_;
    std::vector<QPoint> handles_;
    std::vector<int> handleVertices_;

    friend class VLIntBreakpointDragInfo;
};
