/*
 * Implements the value lanes for int, double and range lists: where points lie, which delegate
 * handles the part under the mouse, how edits begin, and what a paint has to draw. Other code may
 * change the list meanwhile, so its points are read under the services' lock and copied out, and
 * geometry and text are worked out from the copies. An edit starts with itemModifier for an
 * existing point or newItemModifier for a new one. Painting takes its points from drawn_, which
 * collectDrawnPoints refills.
 */
#include "Qt/Automation/VLValueBreakpointEditT.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Portable/ParameterControl/Automation/IntTimepoints.h"
#include "Portable/ParameterControl/Automation/RangeTimepoints.h"
#include "Qt/Automation/VLBreakpointInteractionDelegates.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimelineEditSelectionInteractionDelegates.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"
#include "Qt/Widgets/VLToolTipLabel.h"

#include <algorithm>
#include <cmath>

namespace {

// The value a point's handle position stands for. A range point has two
// positions; the shared repaints and tool tips of the base need only its
// column, and take its minimum's.
double anchorValue(const IntTimepoint& p)
{
    return p.value;
}

double anchorValue(const DoubleTimepoint& p)
{
    return p.value;
}

double anchorValue(const RangeTimepoint& p)
{
    return p.value.low;
}

} // namespace

template <class List>
VLValueBreakpointEditT<List>::VLValueBreakpointEditT(QWidget* parent) : VLYValueTimelineEditWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is down, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    itemLeftExtent_ = 4;
    itemRightExtent_ = 5;
}

template <class List>
VLValueBreakpointEditT<List>::~VLValueBreakpointEditT() = default;

template <class List>
void VLValueBreakpointEditT<List>::setTimepoints(List* list)
{
    list_ = list;
    itemsChanged();
}

template <class List>
double VLValueBreakpointEditT<List>::pointY(double value) const
{
    // Two steps: the services turn the value into a position, and the widget turns that position
    // into a pixel row.
    return valueToY(extendedBreakpointsServices()->valueToPosition(value));
}

template <class List>
QPointF VLValueBreakpointEditT<List>::pointPosition(double time, double value) const
{
    return QPointF(timeToX(time), pointY(value));
}

// Puts typographic signs into value text: "C#3" gets a real sharp sign, and "90(deg)" becomes 90
// followed by the degree sign.
template <class List>
QString VLValueBreakpointEditT<List>::withSigns(QString text)
{
    text.replace(QLatin1Char('#'), QChar(0x266F));
    text.replace(QStringLiteral("(deg)"), QString(QChar(0x00B0)));
    return text;
}

template <class List>
bool VLValueBreakpointEditT<List>::snapsWith(Qt::KeyboardModifiers modifiers) const
{
    // Alt inverts the snapping setting: with snapping on it suspends it, with snapping off it
    // snaps for this gesture.
    return isSnappingOn() != ((modifiers & Qt::AltModifier) != 0);
}

template <class List>
bool VLValueBreakpointEditT<List>::readPoint(int index, Timepoint& point) const
{
    // The bounds check and the copy share one lock, so the point cannot vanish between them. On
    // false, point is left untouched.
    VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
    if (list_ == nullptr || index < 0 || index >= list_->pointCount())
        return false;
    point = list_->point(index);
    return true;
}

template <class List>
QPoint VLValueBreakpointEditT<List>::itemPosition(int index) const
{
    Timepoint p{};
    // A missing point yields (0, 0), which callers cannot tell from a real position there.
    if (!readPoint(index, p))
        return QPoint();
    const QPointF at = pointPosition(p.time, anchorValue(p));
    return QPoint(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y())));
}

template <class List>
QRect VLValueBreakpointEditT<List>::itemRect(int index) const
{
    // Asked for only with a point's tool-tip text, so for a point there is.
    const QPoint p = itemPosition(index);
    // Both corners count, so the rectangle is 43 pixels square: a point at (100, 60) gives (79,
    // 39) to (121, 81).
    return QRect(p - QPoint(21, 21), p + QPoint(21, 21));
}

template <class List>
int VLValueBreakpointEditT<List>::labelWidth() const
{
    double last = 0.0;
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        if (list_ != nullptr && list_->pointCount() > 0)
            last = list_->point(list_->pointCount() - 1).time;
    }
    // Ten times the last point's time is measured rather than the time itself, to leave room for
    // longer time texts. With no points this measures time 0.
    return std::max(VLToolTipLabel::textWidth(extendedBreakpointsServices()->widestValueText()),
                    VLToolTipLabel::textWidth(timeToText(10.0 * last, TOOL_TIP_TIME_FORMAT)));
}

template <class List>
AbstractTimepointList* VLValueBreakpointEditT<List>::timepoints() const
{
    return list_;
}

template <class List>
VLWidgetInteractionDelegate* VLValueBreakpointEditT<List>::createDelegateForPart(int part, int item)
{
    if (part == NO_PART)
        return new VLIdleInteractionDelegate<VLTimelineEditWidgetStdManipBase>(this);
    if (part == SELECTION_AREA_PART)
        return new VLHoveringOverInteractionDelegateT<SelectionAreaHoverDelegateActions>(this, part,
                                                                                         INVALID_ITEM_INDEX);
    if (isHandlePart(part))
        return new VLHoveringOverInteractionDelegateT<HandleHoverDelegateActions>(this, part, item);
    if (isValueLinePart(part)) {
        VL_ASSERT_MSG(item != BEFORE_FIRST_ITEM_INDEX, "itemIndex != BEFORE_FIRST_ITEM_INDEX");
        return new VLHoveringOverInteractionDelegateT<LineHoverDelegateActions>(this, part, item);
    }
    // Reached only by a part that none of the tests above knows. Where the assertion is compiled
    // out, the idle delegate still gives the caller a valid object.
    VL_ASSERT_MSG(false, "part == NO_PART");
    return new VLIdleInteractionDelegate<VLTimelineEditWidgetStdManipBase>(this);
}

template <class List>
auto VLValueBreakpointEditT<List>::itemModifier(int item, Timepoint& point) -> std::unique_ptr<Modifier>
{
    VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
    // The item was hit before the lock was taken: the recorder may have
    // removed points since.
    if (list_ == nullptr || item < 0 || item >= list_->pointCount())
        return nullptr;
    // Built and read under the same lock as the check above, so item still names the point that
    // was checked. Callers must handle the null result, which leaves point unset.
    auto modifier = std::make_unique<Modifier>(*list_, item);
    point = modifier->point();
    return modifier;
}

template <class List>
auto VLValueBreakpointEditT<List>::newItemModifier(const QPoint& mouse, Qt::KeyboardModifiers modifiers,
                                                   int& index, Timepoint& point) -> std::unique_ptr<Modifier>
{
    double time = clampToActiveRange(xToTime(mouse.x()));
    // Snapping can carry the time past the active range, hence the second clamp: in a range ending
    // at 95 with a grid line at 96, a time of 94 may snap to 96 and comes back to 95.
    if (snapsWith(modifiers))
        time = clampToActiveRange(snapTimeToGrid(time));
    VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
    // A list must be set by now, as it is dereferenced here. The index is read back from the
    // modifier because the new point's place depends on its time.
    auto modifier = std::make_unique<Modifier>(*list_, time);
    index = modifier->currentIndex();
    point = modifier->point();
    return modifier;
}

template <class List>
int VLValueBreakpointEditT<List>::collectDrawnPoints(const QRect& exposed,
                                                     const VLWidgetInteractionDelegate* delegate,
                                                     bool& appended)
{
    const double t0 = clampToActiveRange(xToTime(exposed.left() - 4));
    const double t1 = clampToActiveRange(xToTime(exposed.right() + 3));
    const int delegateItem = delegate->itemIndex();
    const bool heldOutside = (delegate->stateFlags() & VLWidgetInteractionDelegate::DRAGGING_OUTSIDE) != 0;
    drawn_.clear();
    int current = -1;
    if (list_ != nullptr) {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        const auto points = list_->points();
        const auto firstAtT0 = std::lower_bound(points.begin(), points.end(), t0,
                                                [](const Timepoint& p, double t) { return p.time < t; });
        const auto afterT1 = std::upper_bound(points.begin(), points.end(), t1,
                                              [](double t, const Timepoint& p) { return t < p.time; });
        const int count = static_cast<int>(points.size());
        // One extra point is taken on each side so that lines crossing the exposed edges are drawn
        // whole. With points at 0, 10, 20, 30 and 40, t0 = 12 and t1 = 25, begin is 1 and end is
        // 4, which collects 10, 20 and 30. The binary searches rely on the list being sorted by
        // time.
        const int begin = std::max(0, static_cast<int>(firstAtT0 - points.begin()) - 1);
        const int end = std::min(count, static_cast<int>(afterT1 - points.begin()) + 1);
        for (int i = begin; i < end; ++i) {
            // A point dragged outside is left out, as if already removed, so drawn_ indices can
            // differ from list indices.
            if (heldOutside && i == delegateItem)
                continue;
            if (i == delegateItem)
                current = static_cast<int>(drawn_.size());
            drawn_.push_back(points[std::size_t(i)]);
        }
    }
    // Past the last collected point its value is held flat up to t1: a last point at 40 with t1 =
    // 50 gains an entry at 50. The flag tells the caller that this entry is no real point.
    appended = !drawn_.empty() && t1 > drawn_.back().time;
    if (appended)
        drawn_.push_back(Timepoint{t1, drawn_.back().value});
    return heldOutside ? -1 : current;
}

template <class List>
std::pair<int, int> VLValueBreakpointEditT<List>::hoveredLineVertices(int part, int current,
                                                                      const std::vector<int>& vertexOf) const
{
    // The hovered line runs from the current point to the next, so the last entry has none. With
    // current = 1 and vertexOf = {0, 2, 5} the result is {2, 5}.
    if (!isValueLinePart(part) || current < 0 || current + 1 >= static_cast<int>(vertexOf.size()))
        return {-1, -1};
    return {vertexOf[std::size_t(current)], vertexOf[std::size_t(current) + 1]};
}

// The member bodies live in this source file, so each list type used elsewhere must be
// instantiated here. A further type also needs an anchorValue overload.
template class VLValueBreakpointEditT<IntTimepoints>;
template class VLValueBreakpointEditT<DoubleTimepoints>;
template class VLValueBreakpointEditT<RangeTimepoints>;
