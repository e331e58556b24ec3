#pragma once

#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Qt/Automation/VLBreakpointDragInfo.h"
#include "Qt/Automation/VLValueBreakpointEditT.h"

#include <QtCore/QPoint>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <memory>
#include <vector>

class VLDoubleBreakpointEdit;

// The drag of one point of a double lane. The first point stays at the
// start of the active range; every other point moves between its
// neighbours' times.
class VLDoubleBreakpointDragInfo final
    : public AutomationBreakpointDragInfo<VLDoubleBreakpointEdit, DoubleTimepoints::TimepointModifier,
                                          VLDoubleBreakpointDragInfo, PIN_FIRST_ITEM>
{
public:
    using Base = AutomationBreakpointDragInfo;
    using Base::Base;

    void update(QPoint& point, QMouseEvent* event) override;
};

extern template class VLValueBreakpointEditT<DoubleTimepoints>;

// The lane of a double parameter's automation: a line through square
// handles, linear in value between points and level after the last one.
// A parameter whose scale is not linear has its line drawn curved, one
// vertex per pixel column, and the hit test follows the curve. GUI thread.
class VLDoubleBreakpointEdit : public VLValueBreakpointEditT<DoubleTimepoints>
{
    Q_OBJECT

public:
    explicit VLDoubleBreakpointEdit(QWidget* parent = nullptr);
    ~VLDoubleBreakpointEdit() override;

    DoubleTimepoints* doubleTimepoints() const { return list_; }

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

    // The handle box relative to a point's position.
    static QRect handleBox() { return QRect(QPoint(-3, -4), QPoint(3, 3)); }

    // The tool-tip text of a point: its time, a line break and its value,
    // with sharps and degrees shown as their signs.
    QString pointText(const DoubleTimepoint& point) const;

private:
    // Draws the resting handles (all but `skipped`): each distinct pixel in
    // one step, in the order of its last point, so the topmost stays on top.
    void paintRestingHandles(QPainter* painter, int skipped, const QColor& line, const QColor& fill);

    // More paint scratch, kept as drawn_ is.
    std::vector<QPointF> vertices_;
    std::vector<QPoint> handles_;
    std::vector<int> handleVertices_;
    std::vector<int> handleOrder_;
    std::vector<int> handleRepeats_;
    // Per row, the last run of equal x that drew a handle there, and where
    // in handleOrder_ it stands.
    std::vector<unsigned> rowSeen_;
    std::vector<int> rowSlot_;
    unsigned seenRun_ = 0;

    // The resting handle rendered as if drawn 1, 2, ... times at one place,
    // in device pixels, stamped where the painter maps each logical pixel
    // onto whole device pixels; made when first needed, dropped when the
    // colours or the scale change.
    std::vector<QImage> handleStamps_;
    QColor stampLine_;
    QColor stampFill_;
    double stampScale_ = 0.0;

    friend class VLDoubleBreakpointDragInfo;
};
