/*
 * Gives the discrete lanes their shared geometry, hit testing, delegates and baseline painting. A
 * hit near the baseline yields a part and an item, createDelegateForPart() turns them into a hover
 * delegate, and paintBaseline() reads them back from the current delegate to colour the hovered
 * stretch. The list can change between these steps, so an item index is checked again under the
 * services' lock before it is used to read a time.
 */
#include "Qt/Automation/VLDiscreteBreakpointEdit.h"

#include "Portable/Foundation/Assert.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLBreakpointInteractionDelegates.h"
#include "Qt/Automation/VLTimelineEditSelectionInteractionDelegates.h"
#include "Qt/Automation/VLTimelineEditWidgetUtils.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPolygonF>

VLDiscreteBreakpointEditBase::VLDiscreteBreakpointEditBase(QWidget* parent)
    : VLTimelineEditWidgetStdManipBase(parent)
{
    // Qt otherwise sends move events only while a button is down, and hovering needs them without
    // one.
    setMouseTracking(true);
}

VLDiscreteBreakpointEditBase::~VLDiscreteBreakpointEditBase() = default;

// A flag is 23 pixels high, and the rest of the height is split above and below it. With h = 63
// the baseline is 63 - 20 = 43, so the flag spans 20 to 43. An odd remainder leaves the extra
// pixel above.
int VLDiscreteBreakpointEditBase::baselineY() const
{
    const int h = contentsRect().height();
    return h - (h - 23) / 2;
}

double VLDiscreteBreakpointEditBase::itemTimeOr(int index, double fallback) const
{
    const AbstractTimepointList* list = timepoints();
    if (list == nullptr)
        return fallback;
    // The lock covers both the range check and the read, so the point cannot be removed between
    // them.
    VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
    if (index < 0 || index >= list->pointCount())
        return fallback;
    return list->pointTime(index);
}

QPoint VLDiscreteBreakpointEditBase::itemPosition(int index) const
{
    // A missing item is placed at time 0. The 0.499 in pointPosition() rounds back down to the
    // baseline's own row, where 0.5 would round to the next.
    const QPointF p = pointPosition(itemTimeOr(index, 0.0));
    return QPoint(timelinecolumns::toColumn(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
}

void VLDiscreteBreakpointEditBase::hitTest(int& part, int& item, const QPoint& point,
                                           Qt::KeyboardModifiers) const
{
    part = NO_PART;
    item = INVALID_ITEM_INDEX;
    // With the baseline at 43 the centre is 43.499, so rows 39 to 48 count as a hit.
    if (timepoints() != nullptr && std::abs(point.y() - (baselineY() + 0.499)) < 5) {
        part = VALUE_LINE_PART;
        item = itemIndexBeforeX(point);
    }
}

VLWidgetInteractionDelegate* VLDiscreteBreakpointEditBase::createButtonDelegate(int, int)
{
    return nullptr;
}

// The result is not null on any path: a part that neither the cases nor createButtonDelegate()
// know falls back to idle if execution continues past the assertion.
VLWidgetInteractionDelegate* VLDiscreteBreakpointEditBase::createDelegateForPart(int part, int item)
{
    switch (part) {
    case NO_PART:
        return new VLIdleInteractionDelegate<VLTimelineEditWidgetStdManipBase>(this);
    case SELECTION_AREA_PART:
        return new VLHoveringOverInteractionDelegateT<SelectionAreaHoverDelegateActions>(this, part,
                                                                                         INVALID_ITEM_INDEX);
    case ITEM_HANDLE_PART:
        return new VLHoveringOverInteractionDelegateT<HandleHoverDelegateActions>(this, part, item);
    case VALUE_LINE_PART:
        return new VLHoveringOverInteractionDelegateT<LineHoverDelegateActions>(this, part, item);
    default:
        if (VLWidgetInteractionDelegate* button = createButtonDelegate(part, item))
            return button;
        VL_ASSERT_MSG(false, "part == NO_PART");
        return new VLIdleInteractionDelegate<VLTimelineEditWidgetStdManipBase>(this);
    }
}

void VLDiscreteBreakpointEditBase::drawFlag(QPainter* painter, double x, double y, double right)
{
    QPolygonF flag;
    flag << QPointF(x, y) << QPointF(x - 4, y - 4) << QPointF(x - 4, y - 21.5) << QPointF(x - 2.5, y - 23)
         << QPointF(x + right - 1.5, y - 23) << QPointF(x + right, y - 21.5);
    // With right = 4 these two points would be (x + 4, y - 5.5) and (x + 2.5, y - 4), and the
    // outline would double back on its way to (x + 4, y - 4).
    if (right > 4) {
        flag << QPointF(x + right, y - 5.5) << QPointF(x + right - 1.5, y - 4);
    }
    flag << QPointF(x + 4, y - 4);
    painter->drawPolygon(flag);
    painter->drawLine(QPointF(x, y - 20), QPointF(x, y - 7));
}

void VLDiscreteBreakpointEditBase::paintBaseline(QPaintEvent* event, QPainter* painter, double rightX)
{
    const double y = baselineY() + 0.499;
    // Used without a null check, so a current delegate must be set before the lane paints.
    const VLWidgetInteractionDelegate* delegate = currentDelegate();
    std::vector<QPointF> vertices;
    vertices.emplace_back(timeToX(0.0), y);
    int hoverFirst = -1;
    int hoverLast = -1;
    if (delegate->part() == VALUE_LINE_PART) {
        const int item = delegate->itemIndex();
        double itemTime = 0.0;
        double nextTime = 0.0;
        bool hasItem = false;
        bool hasNext = false;
        if (item >= 0 && timepoints() != nullptr) {
            // Only the times are read under the lock; the painting comes after its release, so the
            // audio thread need not wait for it.
            VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
            const AbstractTimepointList* list = timepoints();
            hasItem = item < list->pointCount();
            hasNext = item + 1 < list->pointCount();
            if (hasItem)
                itemTime = list->pointTime(item);
            if (hasNext)
                nextTime = list->pointTime(item + 1);
        }
        if (hasItem) {
            vertices.emplace_back(timeToX(itemTime), y);
            if (hasNext)
                vertices.emplace_back(timeToX(nextTime), y);
            // After the last item the hovered run reaches the end vertex.
            hoverFirst = 1;
            // Vertex 1 is the hovered item. Hovering item 2 of 5 gives time 0, item 2, item 3 and
            // the right end, so the run 1 to 2 ends at item 3.
            hoverLast = 2;
        } else {
            hoverFirst = 0;
            hoverLast = 1;
        }
    }
    vertices.emplace_back(rightX, y);
    painter->setRenderHint(QPainter::Antialiasing, true);
    paintPointsWithSelection(painter, this, event, palette(), appearanceColoursForWidget(this), vertices,
                             hoverFirst, hoverLast, false);
}
