/*
 * Handles pressing, dragging and painting the points of an int automation lane. The hit test and
 * the painter both treat the stretch between two points as a rounded interpolation, so a press is
 * judged against stepped values and not a straight line. A drag turns the mouse position into a
 * time and a whole value, writes both through writePoint and then reports the new time to the
 * lane. Painting first collects the points to draw, then builds the vertices of the line and the
 * handle positions from them, and draws handles over the line.
 */
#include "Qt/Automation/VLIntBreakpointEdit.h"

#include "Portable/Foundation/Assert.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimelineEditWidgetUtils.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"

#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// An int of a value already limited to the value range; truncation toward
// zero is what a plain drag asks for.
int32_t truncated(double value)
{
    // Drops the fraction toward zero: 2.7 gives 2 and -2.7 gives -2. The caller must clamp first,
    // since converting a double outside the int32_t range is undefined.
    return static_cast<int32_t>(std::trunc(value));
}

} // namespace

// ---- The drag

void VLIntBreakpointDragInfo::update(QPoint& point, QMouseEvent* event)
{
    VLIntBreakpointEdit* lane = edit();
    const IntTimepoint before = currentPoint();
    const bool fine = (event->modifiers() & Qt::ControlModifier) != 0;

    const double time = lane->timeForDrag(this, point, before.time, event);

    int32_t value = 0;
    if (fine) {
        // A tenth of the mouse step is added to the kept y, so ten pixels of travel move the point
        // by one. Whole-pixel rounding here would lose the small steps, which is why the sum stays
        // a double.
        fractionalY_ += 0.1 * (point.y() - lastPoint().y());
        // Adding 0.5 before floor rounds to the nearest integer, so 3.4 gives 3 and 3.5 gives 4.
        // The truncation afterwards then merely converts a value that is already whole, unless the
        // clamp limit itself has a fraction.
        value = truncated(lane->clampValue(std::floor(lane->yToValue(fractionalY_) + 0.5)));
        const QPoint corrected(point.x(),
                               static_cast<int>(std::floor(fractionalY_ + 0.5) - grabOffset().y()));
        if (corrected != point) {
            // As the double lane: the cursor stays where the drag measures
            // from, where the platform lets us move it.
            const QPoint global = lane->mapToGlobal(corrected);
            QCursor::setPos(global);
            if (QCursor::pos() == global)
                point = corrected;
        }
    } else {
        value = truncated(lane->clampValue(lane->yToValue(grabOffset().y() + point.y())));
        fractionalY_ = point.y();
    }

    // When the write fails, the lane is not told of a new time.
    if (!writePoint(IntTimepoint{time, value}))
        return;
    lane->updateManipulation(itemIndex(), time);
}

// ---- The lane

VLIntBreakpointEdit::VLIntBreakpointEdit(QWidget* parent) : VLValueBreakpointEditT(parent) {}

VLIntBreakpointEdit::~VLIntBreakpointEdit() = default;

QString VLIntBreakpointEdit::itemTimeText(int index) const
{
    // If the point cannot be read, the text is empty and p's zeros are not shown.
    IntTimepoint p{};
    if (!readPoint(index, p))
        return QString();
    return timeToText(p.time, TOOL_TIP_TIME_FORMAT) + QLatin1Char('\n') +
           extendedBreakpointsServices()->formatValue(p.value);
}

void VLIntBreakpointEdit::hitTestItemHandle(int& part, int& item, const QPoint& point,
                                            Qt::KeyboardModifiers) const
{
    // QRect includes both corners, so the box is 7 pixels wide and 8 high, slightly larger than
    // the 5 by 5 handle that is painted.
    hitTestItemsInBox(QRect(QPoint(-3, -4), QPoint(3, 3)), part, item, point);
}

void VLIntBreakpointEdit::hitTest(int& part, int& item, const QPoint& point, Qt::KeyboardModifiers) const
{
    part = NO_PART;
    item = INVALID_ITEM_INDEX;
    if (list_ == nullptr)
        return;
    // The times five pixels to either side give the hit test its horizontal tolerance. All three
    // are clamped, so a press near an edge of the active range doesn't measure beyond it.
    const double t = clampToActiveRange(xToTime(point.x()));
    const double before = clampToActiveRange(xToTime(point.x() - 5));
    const double after = clampToActiveRange(xToTime(point.x() + 5));
    int count = 0;
    int pair = -1;
    IntTimepoint a{};
    IntTimepoint b{};
    IntTimepoint last{};
    {
        // The lock is held just long enough to copy the count and up to three points; the geometry
        // below works on those copies. The early return releases it too, through the destructor.
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        count = list_->pointCount();
        if (count == 0)
            return; // an empty list offers nothing to press
        const auto points = list_->points();
        last = points.back();
        // The first pair with ti <= t < tj: the right point is the first
        // later than t, its left neighbour the last not later.
        const auto upper = std::upper_bound(points.begin(), points.end(), t,
                                            [](double time, const IntTimepoint& p) { return time < p.time; });
        // The search relies on points sorted by time. j is 0 when t lies before the first point
        // and count when it is at or after the last; neither case has a pair.
        const int j = static_cast<int>(upper - points.begin());
        if (j > 0 && j < count) {
            // Among equal times the first pair whose right point is later
            // than t is the one ending at j.
            pair = j - 1;
            a = points[std::size_t(pair)];
            b = points[std::size_t(j)];
        }
    }
    if (pair >= 0) {
        const auto valueAt = [&](double time) {
            // The divisor cannot be zero, because the pair was chosen with a.time <= t < b.time.
            // From 2 at time 0 to 5 at time 1, time 0.5 interpolates to 3.5 and rounds to 4. A
            // time outside the pair extends the same slope.
            return std::floor((b.value - a.value) * (time - a.time) / (b.time - a.time) + a.value + 0.5);
        };
        const double y1 = pointY(valueAt(before));
        const double y2 = pointY(valueAt(after));
        const double y = point.y();
        // The last test catches steep stretches: with y1 at 100 and y2 at 40, a press at y 70 is
        // near neither end but lies between them.
        const bool near =
            std::abs(y - y1) < 5 || std::abs(y - y2) < 5 || (std::min(y1, y2) < y && y < std::max(y1, y2));
        if (near) {
            part = VALUE_LINE_PART;
            item = pair;
        }
        // A press between two points ends here even when it misses, so the level line after the
        // last point is not tried.
        return;
    }
    // From the last point's column onward the line is level, and a hit there names the last point
    // as the item.
    if (point.x() >= timelinecolumns::toColumn(timeToX(last.time)) &&
        std::abs(point.y() - pointY(last.value)) < 5) {
        part = VALUE_LINE_PART;
        item = count - 1;
    }
}

VLBreakpointDragInfo* VLIntBreakpointEdit::createItemDragInfo(int, int item, const QPoint& point,
                                                              Qt::KeyboardModifiers)
{
    return pointDrag<VLIntBreakpointDragInfo>(this, item, point);
}

VLBreakpointDragInfo* VLIntBreakpointEdit::createNewItemDragInfo(int& dragPart, int, int, const QPoint& point,
                                                                 Qt::KeyboardModifiers modifiers)
{
    // Holds the rounded value played at the time.
    dragPart = ITEM_HANDLE_PART;
    return newPointDrag<VLIntBreakpointDragInfo>(this, point, modifiers);
}

void VLIntBreakpointEdit::appendStaircase(std::vector<QPointF>& vertices, double x1, double y1, int a,
                                          double x2, double y2, int b)
{
    const int n = std::abs(b - a);
    const double c = x2 - x1;
    // Equal values must leave here, since n would be 0 and divide below. n / 4 is integer
    // division: eight steps need more than 2 pixels of width, while fewer than four need just a
    // positive width.
    if (a == b || c <= n / 4) {
        vertices.emplace_back(x2, y2);
        return;
    }
    const double w = c / n;
    const double dy = (y2 - y1) / n;
    // The first riser stands half a step in, where the interpolation passes the first half-way
    // value. From 1 at x 0 to 4 at x 30, w is 10 and the risers stand at x 5, 15 and 25.
    double x = x1 + w / 2;
    double y = y1;
    vertices.emplace_back(x, y);
    y += dy;
    vertices.emplace_back(x, y);
    for (int k = 1; k < n; ++k) {
        x += w;
        vertices.emplace_back(x, y);
        y += dy;
        vertices.emplace_back(x, y);
    }
    // Ending on the exact target keeps rounding errors of the repeated additions out of the next
    // segment's start. A staircase thus adds 2n + 1 vertices, 7 for three steps.
    vertices.emplace_back(x2, y2);
}

void VLIntBreakpointEdit::paintContents(QPaintEvent* event, QPainter* painter)
{
    VL_ASSERT_MSG(extendedBreakpointsServices()->scaleIsLinear(),
                  "extendedBreakpointsServices()->scaleIsLinear()");
    const VLWidgetInteractionDelegate* delegate = currentDelegate();
    const int part = delegate->part();
    bool appended = false;
    const int current = collectDrawnPoints(event->rect(), delegate, appended);

    vertices_.clear();
    handles_.clear();
    handleVertices_.clear();
    const AppearanceColours* colours = appearanceColoursForWidget(this);
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (drawn_.empty()) {
        // An empty list (a document can hold one): background and grid only.
        paintPointsWithSelection(painter, this, event, palette(), colours, vertices_, -1, -1, false);
        return;
    }
    for (std::size_t j = 0; j < drawn_.size(); ++j) {
        const IntTimepoint& p = drawn_[j];
        const double x = timeToX(p.time);
        const double y = pointY(p.value);
        if (j == 0) {
            vertices_.emplace_back(x, y);
        } else {
            const QPointF from = vertices_.back();
            appendStaircase(vertices_, from.x(), from.y(), drawn_[j - 1].value, x, y, p.value);
        }
        // Records where each point's own vertex ended up, as staircases put extra vertices between
        // points. After a first segment of three steps the entries are 0 and 7.
        handleVertices_.push_back(static_cast<int>(vertices_.size()) - 1);
        handles_.emplace_back(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    }
    // The appended last point shapes the line but gets no handle; its entry in handleVertices_
    // stays for the hover lookup.
    if (appended)
        handles_.pop_back();

    const auto [hoverFirst, hoverLast] = hoveredLineVertices(part, current, handleVertices_);
    paintPointsWithSelection(painter, this, event, palette(), colours, vertices_, hoverFirst, hoverLast,
                             false);

    // A disabled lane shows its line without handles.
    if (!isEnabled())
        return;
    const int hovered = part == ITEM_HANDLE_PART ? current : -1;
    const auto drawHandle = [painter](const QPoint& at) {
        painter->drawRoundedRect(QRect(at.x() - 2, at.y() - 2, 5, 5), 50, 50, Qt::RelativeSize);
    };
    painter->setPen(colours->colour("SchematicLine"));
    painter->setBrush(colours->colour("SchematicFill"));
    for (int i = 0; i < static_cast<int>(handles_.size()); ++i) {
        if (i != hovered)
            drawHandle(handles_[std::size_t(i)]);
    }
    // The highlighted handle is drawn after the others so that neighbours don't cover it. The
    // upper bound matters because the current point may be the one whose handle was just removed.
    if (hovered >= 0 && hovered < static_cast<int>(handles_.size())) {
        const bool dragging = (delegate->stateFlags() & VLWidgetInteractionDelegate::DRAGGING) != 0;
        painter->setBrush(
            colours->colour(dragging ? "HighlightedActivatedSchematicFill" : "HoveredSchematicFill"));
        drawHandle(handles_[std::size_t(hovered)]);
    }
}
