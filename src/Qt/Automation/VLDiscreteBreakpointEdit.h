#pragma once

#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"
#include "Qt/Automation/VLBreakpointDragInfo.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimelineEditWidgetStdManipBase.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"

#include <QtCore/QPoint>
#include <QtCore/QPointF>
#include <QtGui/QMouseEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

class QPainter;
class QPaintEvent;

// What the discrete lanes (trigger, bool, preset) share: their points stand
// as flags on a baseline, are dragged along time past each other within the
// active range, and are created by a press on the baseline. GUI thread;
// every access to the list holds the services' lock, which the audio thread
// takes while it plays and records.
class VLDiscreteBreakpointEditBase : public VLTimelineEditWidgetStdManipBase
{
    Q_OBJECT

public:
    explicit VLDiscreteBreakpointEditBase(QWidget* parent = nullptr);
    ~VLDiscreteBreakpointEditBase() override;

    // The baseline's y: the flags stand on it, centred in the lane.
    int baselineY() const;
    // An item's exact position at a time.
    QPointF pointPosition(double time) const { return QPointF(timeToX(time), baselineY() + 0.499); }

    // ---- VLTimelineEditWidgetStdManipBase, shared by the three lanes
    QPoint itemPosition(int index) const override;
    // Near the baseline: the line part, with the item before the mouse.
    void hitTest(int& part, int& item, const QPoint& point, Qt::KeyboardModifiers modifiers) const override;
    VLWidgetInteractionDelegate* createDelegateForPart(int part, int item) override;

    // A flag standing at (x, y): from the stem's foot out to the flag's
    // right edge at x + right (4 makes the trigger's narrow pennant, without
    // its lower chamfer), with its stem line.
    static void drawFlag(QPainter* painter, double x, double y, double right);

protected:
    // The lane's part under the point beyond the shared ones (the bool
    // lane's box, the preset lane's button); null when none.
    virtual VLWidgetInteractionDelegate* createButtonDelegate(int part, int item);

    // The value line: from time 0 to right, the hovered segment (when the
    // current delegate hovers the line) in the hover colour. For the lanes
    // that do not draw value bars.
    void paintBaseline(QPaintEvent* event, QPainter* painter, double rightX);
    // The time of item i under the lock, or fallback when there is none.
    double itemTimeOr(int index, double fallback) const;
};

template <class Edit>
class VLDiscreteBreakpointDragInfo;

// The typed half: the list of List (a discrete timepoint list). Derived is
// the final lane class, which its drags are typed on.
template <class List, class Derived>
class VLDiscreteBreakpointEditT : public VLDiscreteBreakpointEditBase
{
public:
    using Point = typename List::Point;
    using Modifier = typename List::TimepointModifier;

    using VLDiscreteBreakpointEditBase::VLDiscreteBreakpointEditBase;

    void setTimepoints(List* list)
    {
        list_ = list;
        itemsChanged();
    }
    List* list() const { return list_; }

    AbstractTimepointList* timepoints() const override { return list_; }

    VLBreakpointDragInfo* createItemDragInfo(int, int item, const QPoint& point,
                                             Qt::KeyboardModifiers) override
    {
        std::unique_ptr<Modifier> modifier;
        Point p{};
        {
            VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
            // The item was hit before the lock was taken: the recorder may
            // have removed points since.
            if (list_ == nullptr || item < 0 || item >= list_->pointCount())
                return nullptr;
            modifier = std::make_unique<Modifier>(*list_, item);
            p = modifier->point();
        }
        const QPointF grab = pointPosition(p.time) - QPointF(point);
        return new VLDiscreteBreakpointDragInfo<Derived>(grab, point, item, static_cast<Derived*>(this),
                                                         std::move(modifier));
    }

    VLBreakpointDragInfo* createNewItemDragInfo(int& dragPart, int, int, const QPoint& point,
                                                Qt::KeyboardModifiers modifiers) override
    {
        double time = clampToActiveRange(xToTime(point.x()));
        if (isSnappingOn() != ((modifiers & Qt::AltModifier) != 0))
            time = clampToActiveRange(snapTimeToGrid(time));
        std::unique_ptr<Modifier> modifier;
        int index = 0;
        {
            VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
            modifier = std::make_unique<Modifier>(*list_, time);
            initialiseNewPoint(*modifier);
            index = modifier->currentIndex();
        }
        dragPart = ITEM_HANDLE_PART;
        const QPointF grab = pointPosition(time) - QPointF(point);
        return new VLDiscreteBreakpointDragInfo<Derived>(grab, point, index, static_cast<Derived*>(this),
                                                         std::move(modifier));
    }

protected:
    // A new point as made at its time, under the lock; the bool lane
    // switches its value.
    virtual void initialiseNewPoint(Modifier&) {}

    // The points to draw for an exposed span from t0 to t1 (clamped to the
    // active range): the last before t0, those in [t0, t1] and the first
    // after t1, copied under the lock; a point held off the lane is left
    // out. Returns where the current delegate's item falls among them (-1
    // when it is not among them).
    int collectPoints(double t0, double t1, std::vector<Point>& out, int* firstIndex = nullptr) const
    {
        out.clear();
        if (firstIndex != nullptr)
            *firstIndex = 0;
        if (list_ == nullptr)
            return -1;
        const VLWidgetInteractionDelegate* delegate = currentDelegate();
        const int delegateItem = delegate->itemIndex();
        const bool heldOutside =
            (delegate->stateFlags() & VLWidgetInteractionDelegate::DRAGGING_OUTSIDE) != 0;
        int current = -1;
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        const auto points = list_->points();
        const auto firstAtT0 = std::lower_bound(points.begin(), points.end(), t0,
                                                [](const Point& p, double t) { return p.time < t; });
        const auto afterT1 = std::upper_bound(points.begin(), points.end(), t1,
                                              [](double t, const Point& p) { return t < p.time; });
        const int count = static_cast<int>(points.size());
        const int begin = std::max(0, static_cast<int>(firstAtT0 - points.begin()) - 1);
        const int end = std::min(count, static_cast<int>(afterT1 - points.begin()) + 1);
        if (firstIndex != nullptr)
            *firstIndex = begin;
        for (int i = begin; i < end; ++i) {
            if (i == delegateItem) {
                if (heldOutside)
                    continue;
                current = static_cast<int>(out.size());
            }
            out.push_back(points[std::size_t(i)]);
        }
        return current;
    }

    // Whether drawn point i lies under the next one: both in one pixel
    // column, and the next not the highlighted one (drawn last, on top).
    // Skipping those, a lane zoomed out over a long recording draws as many
    // flags as it has columns, not as many as it has points.
    bool coveredByNext(const std::vector<Point>& drawn, int i, int highlighted) const
    {
        return i + 1 < static_cast<int>(drawn.size()) && i + 1 != highlighted &&
               std::floor(timeToX(drawn[std::size_t(i) + 1].time)) ==
                   std::floor(timeToX(drawn[std::size_t(i)].time));
    }

    List* list_ = nullptr;
};

// The drag of one point of a discrete lane: it moves along time anywhere in
// the active range, passing its neighbours; the list stays in time order
// and the drag follows the point's index.
template <class Edit>
class VLDiscreteBreakpointDragInfo final
    : public AutomationBreakpointDragInfo<Edit, typename Edit::Modifier, VLDiscreteBreakpointDragInfo<Edit>,
                                          ITEMS_MAY_PASS>
{
    using Base = AutomationBreakpointDragInfo<Edit, typename Edit::Modifier,
                                              VLDiscreteBreakpointDragInfo<Edit>, ITEMS_MAY_PASS>;

public:
    using Base::Base;

    void update(QPoint& point, QMouseEvent* event) override
    {
        Edit* lane = this->edit();
        typename Edit::Point p = this->currentPoint();
        const double time = lane->timeForDrag(this, point, p.time, event);
        lane->itemChanged(this->itemIndex());
        p.time = time;
        if (!this->writePoint(p))
            return;
        lane->updateManipulation(this->itemIndex(), time);
    }
};
