#pragma once

#include "Qt/Automation/VLYValueTimelineEditWidget.h"

#include <QtCore/QPoint>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QString>

#include <memory>
#include <utility>
#include <vector>

class AbstractTimepointList;
class VLWidgetInteractionDelegate;

// What the value lanes (int, double, range) do alike over their list: the
// reads of its points, the handle rectangles and tool-tip width, the
// interaction delegates by part, the drags and their modifiers, and the copy
// of the points a paint draws.
// List is the lane's timepoint list; its points have a time and a value.
// The list is not owned (it lives in the automation controller); every read
// and write of it holds the services' lock, which the audio thread also
// takes. GUI thread.
template <class List>
class VLValueBreakpointEditT : public VLYValueTimelineEditWidget
{
public:
    using Timepoints = List;
    using Timepoint = typename List::Point;
    using Modifier = typename List::TimepointModifier;

    explicit VLValueBreakpointEditT(QWidget* parent);
    ~VLValueBreakpointEditT() override;

    void setTimepoints(List* list);

    // The y of a value, mapped through the services, and a value's position
    // at a time; both unrounded.
    double pointY(double value) const;
    QPointF pointPosition(double time, double value) const;

    // ---- VLTimelineEditWidgetStdManipBase
    QPoint itemPosition(int index) const override;
    QRect itemRect(int index) const override;
    int labelWidth() const override;
    AbstractTimepointList* timepoints() const override;
    VLWidgetInteractionDelegate* createDelegateForPart(int part, int item) override;

protected:
    // The lane's handle and value-line parts (the range lane has two of
    // each).
    virtual bool isHandlePart(int part) const { return part == ITEM_HANDLE_PART; }
    virtual bool isValueLinePart(int part) const { return part == VALUE_LINE_PART; }

    // The time-text format of the tool tips.
    static constexpr int TOOL_TIP_TIME_FORMAT = 7;
    // Tool-tip text with sharps and degrees shown as their signs.
    static QString withSigns(QString text);

    // Snapping is in effect when the lane's flag and Alt differ.
    bool snapsWith(Qt::KeyboardModifiers modifiers) const;
    // The point at index, read under the lock; false when there is none.
    bool readPoint(int index, Timepoint& point) const;
    // The modifier of a drag of the point at item, and that point.
    std::unique_ptr<Modifier> itemModifier(int item, Timepoint& point);
    // The modifier of a drag that adds a point at the mouse's time (snapped
    // as the modifiers ask), with the new point's index and the point. It
    // holds the value the list plays at that time, so that nothing changes
    // until the mouse moves.
    std::unique_ptr<Modifier> newItemModifier(const QPoint& mouse, Qt::KeyboardModifiers modifiers,
                                              int& index, Timepoint& point);

    // The drags of a lane whose points have one handle each: from the
    // handle of the point at item, and from a new point at the mouse's
    // time. DragInfo takes the grab offset, the press point, the point's
    // index, the lane and the modifier.
    template <class DragInfo, class Lane>
    static DragInfo* pointDrag(Lane* lane, int item, const QPoint& point)
    {
        Timepoint p{};
        std::unique_ptr<Modifier> modifier = lane->itemModifier(item, p);
        if (modifier == nullptr)
            return nullptr;
        const QPointF grab = lane->pointPosition(p.time, p.value) - QPointF(point);
        return new DragInfo(grab, point, item, lane, std::move(modifier));
    }
    template <class DragInfo, class Lane>
    static DragInfo* newPointDrag(Lane* lane, const QPoint& point, Qt::KeyboardModifiers modifiers)
    {
        int index = 0;
        Timepoint p{};
        std::unique_ptr<Modifier> modifier = lane->newItemModifier(point, modifiers, index, p);
        const QPointF grab = lane->pointPosition(p.time, p.value) - QPointF(point);
        return new DragInfo(grab, point, index, lane, std::move(modifier));
    }

    // Copies into drawn_ the points that paint the exposed columns: the
    // last one before them (the first when none is), those within and the
    // first after, leaving out the delegate's item while it is held outside.
    // Copied under the lock, which the audio thread shares, so that they are
    // drawn after it is released. The line runs level to the right edge:
    // when the points end before it, drawn_ gets one more there with the
    // last value, and appended says so (that end gets no handle). Answers
    // where the delegate's item stands in drawn_, or -1.
    int collectDrawnPoints(const QRect& exposed, const VLWidgetInteractionDelegate* delegate, bool& appended);
    // The vertices from the hovered point to the next, when the delegate
    // hovers a value line; vertexOf holds each drawn point's vertex. -1 and
    // -1 when no line is hovered.
    std::pair<int, int> hoveredLineVertices(int part, int current, const std::vector<int>& vertexOf) const;

    List* list_ = nullptr;
    // Paint scratch, kept between paints so that painting allocates only
    // when the visible points grew.
    std::vector<Timepoint> drawn_;
};

// Built for the int, double and range lists in VLValueBreakpointEditT.cpp;
// each lane's header declares its own.
