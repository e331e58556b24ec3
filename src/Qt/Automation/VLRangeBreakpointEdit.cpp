/*
 * Edits and paints a lane whose points each hold a low and a high value, shown as two lines with a
 * band between them and a handle at each end. A press on a handle or line is resolved by hit
 * testing into a part and an item, from which the lane builds a VLRangeBreakpointDragInfo that
 * owns the point's modifier. Each mouse move then goes through update, which works out time and
 * value, lets newEnds apply the Shift and Alt rules, and writes the point. The drag's two move
 * flags feed back into painting, where they decide which handle looks active. Points are copied
 * under the services lock and measured after it is released, apart from the column search in
 * hitTest.
 */
#include "Qt/Automation/VLRangeBreakpointEdit.h"

#include "Portable/Foundation/Assert.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimelineEditWidgetUtils.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"

#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

using Modifier = RangeTimepoints::TimepointModifier;

constexpr int MAXIMUM_HANDLE_PART = VLRangeBreakpointEdit::MAXIMUM_HANDLE_PART;
constexpr int MAXIMUM_VALUE_LINE_PART = VLRangeBreakpointEdit::MAXIMUM_VALUE_LINE_PART;
constexpr int MINIMUM_HANDLE_PART = VLRangeBreakpointEdit::MINIMUM_HANDLE_PART;
constexpr int MINIMUM_VALUE_LINE_PART = VLRangeBreakpointEdit::MINIMUM_VALUE_LINE_PART;

// The tip sits on the point and the body lies above it, as y grows downwards: for (10, 20) it
// spans x 6 to 14 and y 14 to 20. The hit box in hitTestItemHandle follows this shape.
QPolygonF maximumHandle(const QPointF& p)
{
    const double x = p.x();
    const double y = p.y();
    return QPolygonF({{x, y},
                      {x - 4, y - 4},
                      {x - 4, y - 5},
                      {x - 3, y - 6},
                      {x + 3, y - 6},
                      {x + 4, y - 5},
                      {x + 4, y - 4}});
}

// Mirror image of maximumHandle with its body below the point, so the two handles of a range with
// equal ends do not cover each other.
QPolygonF minimumHandle(const QPointF& p)
{
    const double x = p.x();
    const double y = p.y();
    return QPolygonF({{x, y},
                      {x - 4, y + 4},
                      {x - 4, y + 5},
                      {x - 3, y + 6},
                      {x + 3, y + 6},
                      {x + 4, y + 5},
                      {x + 4, y + 4}});
}

QPoint rounded(const QPointF& p)
{
    return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
}

// Moves the cursor to point (lane coordinates) where the platform lets us;
// true when it is there.
bool moveCursor(QWidget* lane, const QPoint& point)
{
    const QPoint global = lane->mapToGlobal(point);
    QCursor::setPos(global);
    // setPos reports no failure, so the position is read back; callers keep the real pointer
    // position when this is false.
    return QCursor::pos() == global;
}

} // namespace

// ---- The drag

VLRangeBreakpointDragInfo::VLRangeBreakpointDragInfo(const QPointF& grabOffset, const QPoint& pressPoint,
                                                     int itemIndex, VLRangeBreakpointEdit* lane,
                                                     std::unique_ptr<Modifier> modifier, int part,
                                                     Qt::KeyboardModifiers modifiers)
    : Base(grabOffset, pressPoint, itemIndex, lane, std::move(modifier)), part_(part)
{
    // Taken from the press, so that an Alt already held then does not count as a change in the
    // first update and make the cursor jump.
    swapped_ = (modifiers & Qt::AltModifier) != 0 && (modifiers & Qt::ShiftModifier) == 0;
    applyFlagRule(modifiers);
}

// Shift moves both ends and outranks Alt; Alt alone hands the move to the opposite end, so the
// maximum handle with Alt moves the minimum. newEnds derives its flags by the same rule, and the
// two must agree or the active handle would flicker between key and mouse events.
void VLRangeBreakpointDragInfo::applyFlagRule(Qt::KeyboardModifiers modifiers)
{
    const bool shift = (modifiers & Qt::ShiftModifier) != 0;
    const bool alt = (modifiers & Qt::AltModifier) != 0;
    if (shift) {
        maximumMoves_ = true;
        minimumMoves_ = true;
    } else if ((!alt && part_ == MAXIMUM_HANDLE_PART) || (alt && part_ == MINIMUM_HANDLE_PART)) {
        maximumMoves_ = true;
        minimumMoves_ = false;
    } else {
        maximumMoves_ = false;
        minimumMoves_ = true;
    }
}

void VLRangeBreakpointDragInfo::keyPressed(QKeyEvent* event)
{
    // Only the flags and the picture change here; the values follow with the next mouse move. The
    // modifiers are those after the event, so a Shift just pressed already counts.
    applyFlagRule(event->modifiers());
    edit()->repaintItem(itemIndex());
}

void VLRangeBreakpointDragInfo::keyReleased(QKeyEvent* event)
{
    applyFlagRule(event->modifiers());
    edit()->repaintItem(itemIndex());
}

// Computes both ends from d, the wanted value of the dragged end. Without Shift one end moves and
// stops at the other. With Shift the range keeps its width, and with Shift and Alt the ends move
// in opposite directions by the same amount.
VLRangeBreakpointDragInfo::Ends VLRangeBreakpointDragInfo::newEnds(int part, bool shift, bool alt,
                                                                   double minimum, double maximum, double d,
                                                                   double lowest, double highest)
{
    const auto clampValue = [&](double v) {
        // std::clamp needs ordered bounds, so a scale whose lowest exceeds its highest is turned
        // round first.
        return std::clamp(v, std::min(lowest, highest), std::max(lowest, highest));
    };
    Ends ends{minimum, maximum, false, false};
    if (part == MAXIMUM_HANDLE_PART) {
        if (shift && alt) {
            // The opposite end is clamped first and both ends use the resulting delta, so they
            // stay symmetric at the limit. With 20 to 60 in 0 to 100, d = 70 gives 10 to 70, while
            // d = 90 stops at 0 to 80.
            const double delta = clampValue(minimum - (d - maximum)) - minimum;
            ends.minimum = minimum + delta;
            ends.maximum = maximum - delta;
        } else if (shift) {
            // The same clamping keeps the width: from 20 to 60, d = 70 gives 30 to 70, and d = 30
            // would put the minimum at -10, so the result is 0 to 40.
            const double delta = clampValue(minimum + d - maximum) - minimum;
            ends.minimum = minimum + delta;
            ends.maximum = maximum + delta;
        } else if (alt) {
            // Alt: the minimum follows the drag but cannot pass the maximum.
            ends.minimum = std::min(d, maximum);
        } else {
            ends.maximum = std::max(d, minimum);
        }
    } else {
        if (shift && alt) {
            const double delta = clampValue(maximum - (d - minimum)) - maximum;
            ends.maximum = maximum + delta;
            ends.minimum = minimum - delta;
        } else if (shift) {
            const double delta = clampValue(maximum + d - minimum) - maximum;
            ends.maximum = maximum + delta;
            ends.minimum = minimum + delta;
        } else if (alt) {
            ends.maximum = std::max(d, minimum);
        } else {
            ends.minimum = std::min(d, maximum);
        }
    }
    if (shift) {
        ends.minimumMoves = true;
        ends.maximumMoves = true;
    } else {
        // Alt flips which end moves, so exactly one of the two flags is set without Shift.
        ends.maximumMoves = (part == MAXIMUM_HANDLE_PART) != alt;
        ends.minimumMoves = !ends.maximumMoves;
    }
    // Ends moved in opposite directions can cross: 20 to 60 with Shift, Alt and d = 30 gives 50
    // and 30, which both become 40. The stored range therefore never has its low above its high.
    if (ends.maximum < ends.minimum) {
        const double middle = (ends.minimum + ends.maximum) / 2;
        ends.minimum = middle;
        ends.maximum = middle;
    }
    return ends;
}

void VLRangeBreakpointDragInfo::update(QPoint& point, QMouseEvent* event)
{
    VLRangeBreakpointEdit* lane = edit();
    VLExtendedBreakpointsServices* services = lane->extendedBreakpointsServices();
    const RangeTimepoint before = currentPoint();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
    const bool shift = (modifiers & Qt::ShiftModifier) != 0;
    const bool alt = (modifiers & Qt::AltModifier) != 0;
    const bool linear = services->scaleIsLinear();

    double minimum = before.value.low;
    double maximum = before.value.high;
    // On a non-linear scale the drag is computed in positions, the unit passed to valueToY and
    // newEnds, and converted back just before writing.
    if (!linear) {
        minimum = services->valueToPosition(minimum);
        maximum = services->valueToPosition(maximum);
    }
    const bool ownEndIsMaximum = part_ == MAXIMUM_HANDLE_PART;

    // Alt changed: the cursor goes to the end that now moves, so that the
    // next move is measured from it.
    const bool swapped = alt && !shift;
    if (swapped != swapped_) {
        swapped_ = swapped;
        const double end = (ownEndIsMaximum != swapped) ? maximum : minimum;
        // Subtracting the grab offset puts the cursor where adding the offset again lands exactly
        // on the new end, so that end does not jump. If the cursor cannot be moved, the end goes
        // to the pointer instead.
        const QPoint there(point.x(), static_cast<int>(lane->valueToY(end) - grabOffset().y()));
        if (moveCursor(lane, there))
            point = there;
        // Resets the base of the fine Ctrl movement below, which would otherwise count the jump of
        // the cursor as a drag.
        setLastPoint(point);
    }

    // Time: Alt never inverts snapping in this lane.
    const bool snapping = lane->isSnappingOn();
    const auto snapped = [&](double t) { return snapping ? lane->snapTimeToGrid(t) : t; };
    double time = 0.0;
    // Fine movement: the time advances by a tenth of the pointer's travel from its previous value,
    // so 20 pixels count as 2. It applies with snapping off and Alt up, or snapping on and Alt
    // down; otherwise the time follows the pointer directly.
    if (ctrl && snapping == alt) {
        // Clamping comes after snapping, so a grid time outside the drag's limits cannot be
        // written.
        time = std::clamp(
            snapped(lane->xToTime(lane->timeToX(before.time) + 0.1 * (point.x() - lastPoint().x()))),
            minimumTime(), maximumTime());
        // Pulls x back to the time actually reached; the cursor itself is moved with the corrected
        // y below.
        point.setX(static_cast<int>(std::floor(lane->timeToX(time) - grabOffset().x())));
    } else {
        time = std::clamp(snapped(lane->xToTime(grabOffset().x() + point.x())), minimumTime(), maximumTime());
    }

    double d = 0.0;
    if (ctrl) {
        // Fine value movement starts from the end that moves, which with Alt is not the grabbed
        // one. Ten pixels of travel shift it by one.
        const double end = (ownEndIsMaximum != swapped) ? maximum : minimum;
        d = lane->clampValue(lane->yToValue(lane->valueToY(end) + 0.1 * (point.y() - lastPoint().y())));
        const QPoint corrected(point.x(), static_cast<int>(std::floor(lane->valueToY(d) - grabOffset().y())));
        // The cursor is moved only if it is not already there.
        if (corrected != event->position().toPoint()) {
            if (moveCursor(lane, corrected))
                point = corrected;
        }
    } else {
        d = lane->clampValue(lane->yToValue(grabOffset().y() + point.y()));
    }

    const Ends ends =
        newEnds(part_, shift, alt, minimum, maximum, d, lane->minimumValue(), lane->maximumValue());
    // Keeps the painted flags in step with the modifiers of this mouse event, even if no key event
    // reached the drag.
    minimumMoves_ = ends.minimumMoves;
    maximumMoves_ = ends.maximumMoves;
    double low = ends.minimum;
    double high = ends.maximum;
    if (!linear) {
        low = services->positionToValue(low);
        high = services->positionToValue(high);
    }
    // When nothing was written, no progress is reported to the lane.
    if (!writePoint(RangeTimepoint{time, Range{static_cast<float>(low), static_cast<float>(high)}}))
        return;
    lane->updateManipulation(itemIndex(), time);
}

// ---- The lane

VLRangeBreakpointEdit::VLRangeBreakpointEdit(QWidget* parent) : VLValueBreakpointEditT(parent)
{
    // The handles reach 6 pixels beyond their points.
    setMargins(0, 7, 0, 8);
}

VLRangeBreakpointEdit::~VLRangeBreakpointEdit() = default;

QString VLRangeBreakpointEdit::itemTimeText(int index) const
{
    RangeTimepoint p{};
    if (!readPoint(index, p))
        return QString();
    VLExtendedBreakpointsServices* services = extendedBreakpointsServices();
    // The high value comes before the low one, in the same order as the handles on the lane.
    return withSigns(timeToText(p.time, TOOL_TIP_TIME_FORMAT) + QLatin1Char('\n') +
                     services->formatValue(p.value.high) + QLatin1Char('\n') +
                     services->formatValue(p.value.low));
}

int VLRangeBreakpointEdit::itemIndexAt(const QPoint& point) const
{
    int part = NO_PART;
    int item = INVALID_ITEM_INDEX;
    // Only handles count here; a position on one of the lines gives the invalid index.
    hitTestItemHandle(part, item, point, Qt::NoModifier);
    return part == MAXIMUM_HANDLE_PART || part == MINIMUM_HANDLE_PART ? item : INVALID_ITEM_INDEX;
}

void VLRangeBreakpointEdit::hitTestItemHandle(int& part, int& item, const QPoint& point,
                                              Qt::KeyboardModifiers) const
{
    part = NO_PART;
    item = INVALID_ITEM_INDEX;
    if (list_ == nullptr)
        return;
    std::vector<RangeTimepoint> points;
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        // The copy lets the lock go before the geometry is worked out.
        points.assign(list_->points().begin(), list_->points().end());
    }
    const int mx = point.x();
    const int my = point.y();
    // Runs backwards because later points are painted over earlier ones, so the topmost handle
    // wins.
    for (int i = static_cast<int>(points.size()) - 1; i >= 0; --i) {
        const RangeTimepoint& p = points[std::size_t(i)];
        const QPoint top = rounded(pointPosition(p.time, p.value.high));
        const QPoint bottom = rounded(pointPosition(p.time, p.value.low));
        // Accepts a pointer from 6 pixels above the high point to 1 below it. The maximum is
        // tested first, so for equal ends at row 50, rows 44 to 51 give the maximum and rows 52 to
        // 56 the minimum.
        if (mx - 4 <= top.x() && top.x() <= mx + 4 && my - 1 <= top.y() && top.y() <= my + 6) {
            part = MAXIMUM_HANDLE_PART;
            item = i;
            return;
        }
        if (mx - 4 <= bottom.x() && bottom.x() <= mx + 4 && my - 6 <= bottom.y() && bottom.y() <= my) {
            part = MINIMUM_HANDLE_PART;
            item = i;
            return;
        }
    }
}

// Finds the line under the pointer, naming the point at its left end as the item. Left of the
// first point there is no line to hit, and right of the last one both values continue level.
void VLRangeBreakpointEdit::hitTest(int& part, int& item, const QPoint& point, Qt::KeyboardModifiers) const
{
    part = NO_PART;
    item = INVALID_ITEM_INDEX;
    if (list_ == nullptr)
        return;
    int count = 0;
    int pair = -1;
    RangeTimepoint a{};
    RangeTimepoint b{};
    RangeTimepoint last{};
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        count = list_->pointCount();
        if (count == 0)
            return;
        const auto points = list_->points();
        last = points.back();
        for (int i = 0; i + 1 < count; ++i) {
            const int xi = timelinecolumns::toColumn(timeToX(points[std::size_t(i)].time));
            const int xj = timelinecolumns::toColumn(timeToX(points[std::size_t(i) + 1].time));
            if (xi > point.x())
                break;
            // Both comparisons are strict, so the column of a point belongs to neither
            // neighbouring segment; only the last point's column is accepted, further down.
            if (xi < point.x() && point.x() < xj) {
                pair = i;
                a = points[std::size_t(i)];
                b = points[std::size_t(i) + 1];
                break;
            }
        }
    }
    if (pair >= 0) {
        const double xa = timeToX(a.time);
        const double xb = timeToX(b.time);
        // Where both lines are within reach, the maximum line wins.
        if (isNearSegment(xa, a.value.high, xb, b.value.high, point)) {
            part = MAXIMUM_VALUE_LINE_PART;
            item = pair;
        } else if (isNearSegment(xa, a.value.low, xb, b.value.low, point)) {
            part = MINIMUM_VALUE_LINE_PART;
            item = pair;
        }
        return;
    }
    // Also serves a list with a single point, for which the loop above finds no pair.
    if (point.x() >= timelinecolumns::toColumn(timeToX(last.time))) {
        if (isNearValue(point, last.value.high)) {
            part = MAXIMUM_VALUE_LINE_PART;
            item = count - 1;
        } else if (isNearValue(point, last.value.low)) {
            part = MINIMUM_VALUE_LINE_PART;
            item = count - 1;
        }
    }
}

VLBreakpointDragInfo* VLRangeBreakpointEdit::createItemDragInfo(int part, int item, const QPoint& point,
                                                                Qt::KeyboardModifiers modifiers)
{
    VL_ASSERT_MSG(part == MAXIMUM_HANDLE_PART || part == MINIMUM_HANDLE_PART, "part == MINIMUM_HANDLE_PART");
    RangeTimepoint p{};
    std::unique_ptr<Modifier> modifier = itemModifier(item, p);
    if (modifier == nullptr)
        return nullptr;
    const double end = part == MAXIMUM_HANDLE_PART ? p.value.high : p.value.low;
    // Offset from the pointer to the grabbed end: an end at (100, 40) pressed at (102, 37) gives
    // (-2, 3). update adds it to each pointer position, so the press itself moves nothing.
    const QPointF grab = pointPosition(p.time, end) - QPointF(point);
    return new VLRangeBreakpointDragInfo(grab, point, item, this, std::move(modifier), part, modifiers);
}

// Creates a point from a press on a line and goes straight on to dragging it. The pressed line
// decides which handle is grabbed, and dragPart tells the caller so.
VLBreakpointDragInfo* VLRangeBreakpointEdit::createNewItemDragInfo(int& dragPart, int part, int,
                                                                   const QPoint& point,
                                                                   Qt::KeyboardModifiers modifiers)
{
    VL_ASSERT_MSG(part == MAXIMUM_VALUE_LINE_PART || part == MINIMUM_VALUE_LINE_PART,
                  "hoverPart == MINIMUM_VALUE_LINE_PART");
    int index = 0;
    RangeTimepoint p{};
    std::unique_ptr<Modifier> modifier = newItemModifier(point, modifiers, index, p);
    dragPart = part == MAXIMUM_VALUE_LINE_PART ? MAXIMUM_HANDLE_PART : MINIMUM_HANDLE_PART;
    const double end = dragPart == MAXIMUM_HANDLE_PART ? p.value.high : p.value.low;
    const QPointF grab = pointPosition(p.time, end) - QPointF(point);
    return new VLRangeBreakpointDragInfo(grab, point, index, this, std::move(modifier), dragPart, modifiers);
}

namespace {

// Draws a line through vertices, the hovered range in the hover colour,
// with the highlighted colours inside the selection.
void drawLineWithSelection(QPainter* painter, const VLTimelineEditWidget* lane, const QPaintEvent* event,
                           const AppearanceColours* colours, const std::vector<QPointF>& vertices,
                           int hoverFirst, int hoverLast)
{
    const int last = static_cast<int>(vertices.size()) - 1;
    // A line needs two vertices.
    if (last < 1)
        return;
    bool selectionOnScreen = false;
    const QRect selection = lane->selectionRectIn(event->rect(), selectionOnScreen);
    const QColor line = colours->colour("SchematicLine");
    const QColor hovered = colours->colour("HoveredSchematicLine");
    if (!selectionOnScreen) {
        paintPointRun(painter, vertices, 0, last, line, hovered, hoverFirst, hoverLast);
        return;
    }
    // The line is drawn twice with clips that exclude each other, first outside and then inside
    // the selection, so the colour changes exactly at the selection's edge.
    painter->setClipRegion(event->region() - QRegion(selection));
    paintPointRun(painter, vertices, 0, last, line, hovered, hoverFirst, hoverLast);
    painter->setClipRect(selection);
    paintPointRun(painter, vertices, 0, last, colours->colour("HighlightedSchematicLine"),
                  colours->colour("HighlightedHoveredSchematicLine"), hoverFirst, hoverLast);
    // Clipping must be off again, or the handles painted later would be cut to the selection.
    painter->setClipping(false);
}

} // namespace

void VLRangeBreakpointEdit::paintContents(QPaintEvent* event, QPainter* painter)
{
    const int left = event->rect().left();
    const int right = event->rect().right();
    const VLWidgetInteractionDelegate* delegate = currentDelegate();
    const int part = delegate->part();
    bool appended = false;
    const int current = collectDrawnPoints(event->rect(), delegate, appended);

    const AppearanceColours* colours = appearanceColoursForWidget(this);
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Selection fill, grid and watermark: the shared step with no line.
    const std::vector<QPointF> none;
    paintPointsWithSelection(painter, this, event, palette(), colours, none, -1, -1, false);
    if (drawn_.empty())
        return; // an empty list: background and grid only

    std::vector<QPointF> maxima;
    std::vector<QPointF> minima;
    std::vector<int> vertexOf; // the vertex index of each point
    VLExtendedBreakpointsServices* services = extendedBreakpointsServices();
    if (services->scaleIsLinear()) {
        for (const RangeTimepoint& p : drawn_) {
            const double x = timeToX(p.time);
            // Maps a point to its vertex, since the non-linear branch adds vertices between
            // points. Maxima and minima grow in step, so one index serves both.
            vertexOf.push_back(static_cast<int>(maxima.size()));
            maxima.emplace_back(x, pointY(p.value.high));
            minima.emplace_back(x, pointY(p.value.low));
        }
    } else {
        // Linear in value, so curved on the lane: one vertex per column.
        vertexOf.push_back(0);
        maxima.push_back(pointPosition(drawn_[0].time, drawn_[0].value.high));
        minima.push_back(pointPosition(drawn_[0].time, drawn_[0].value.low));
        for (std::size_t j = 1; j < drawn_.size(); ++j) {
            const RangeTimepoint& a = drawn_[j - 1];
            const RangeTimepoint& b = drawn_[j];
            const double xa = timeToX(a.time);
            const double xb = timeToX(b.time);
            const int distance = timelinecolumns::toColumn(xb - xa);
            // Starts near the left edge of the exposed area instead of at the point, which saves
            // work on long segments. Points less than two columns apart add nothing, so the
            // division below never sees a zero distance.
            for (int k = std::max(1, static_cast<int>(left - 10 - xa)); k < distance && xa + k < xb; ++k) {
                const double column = xa + k;
                // Interpolates the value, not the height: with distance 4 and values from 0.2 to
                // 0.6, k = 1 gives 0.3, which pointY then places on the curved scale.
                const double f = static_cast<double>(k) / distance;
                maxima.emplace_back(column, pointY(a.value.high + f * (b.value.high - a.value.high)));
                minima.emplace_back(column, pointY(a.value.low + f * (b.value.low - a.value.low)));
                if (column >= right + 3)
                    break;
            }
            vertexOf.push_back(static_cast<int>(maxima.size()));
            maxima.emplace_back(xb, pointY(b.value.high));
            minima.emplace_back(xb, pointY(b.value.low));
        }
    }

    // Both lines receive the same vertex range, so hovering over one highlights that stretch in
    // both.
    const auto [hoverFirst, hoverLast] = hoveredLineVertices(part, current, vertexOf);

    // The band between the lines, then the lines over it.
    QPolygonF band;
    for (const QPointF& p : maxima)
        band << p;
    // The minima are added backwards so that the outline runs round the band instead of crossing
    // itself.
    for (auto p = minima.rbegin(); p != minima.rend(); ++p)
        band << *p;
    QColor fill = colours->colour("SchematicFill");
    fill.setAlpha(128);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawPolygon(band);
    painter->setBrush(Qt::NoBrush);
    drawLineWithSelection(painter, this, event, colours, maxima, hoverFirst, hoverLast);
    drawLineWithSelection(painter, this, event, colours, minima, hoverFirst, hoverLast);

    // A disabled lane shows its band and lines but no handles.
    if (!isEnabled())
        return;
    // An appended last entry only carries the lines on and is no point to grab, so it gets no
    // handles.
    const int handleCount = static_cast<int>(drawn_.size()) - (appended ? 1 : 0);
    const int hovered = part == MAXIMUM_HANDLE_PART || part == MINIMUM_HANDLE_PART ? current : -1;
    painter->setPen(colours->colour("SchematicLine"));
    painter->setBrush(colours->colour("SchematicFill"));
    const auto handlesOf = [&](int i) {
        const int v = vertexOf[std::size_t(i)];
        return std::make_pair(maximumHandle(maxima[std::size_t(v)]), minimumHandle(minima[std::size_t(v)]));
    };
    for (int i = 0; i < handleCount; ++i) {
        if (i == hovered)
            continue;
        const auto handles = handlesOf(i);
        painter->drawPolygon(handles.first);
        painter->drawPolygon(handles.second);
    }
    // Drawn after the others so that neighbouring handles cannot cover it.
    if (hovered >= 0 && hovered < handleCount) {
        const auto handles = handlesOf(hovered);
        const bool dragging = (delegate->stateFlags() & VLWidgetInteractionDelegate::DRAGGING) != 0;
        // Gives null when there is no drag or one of another type, and both handles then get the
        // plain hover colour.
        const auto* info = dynamic_cast<const VLRangeBreakpointDragInfo*>(delegate->dragInfo());
        // Activity follows the move flags and not the grabbed part, so with Alt the opposite
        // handle lights up and with Shift both do.
        const bool maximumActive = dragging && info != nullptr && info->maximumMoves();
        const bool minimumActive = dragging && info != nullptr && info->minimumMoves();
        painter->setBrush(
            colours->colour(maximumActive ? "HighlightedActivatedSchematicFill" : "HoveredSchematicFill"));
        painter->drawPolygon(handles.first);
        painter->setBrush(
            colours->colour(minimumActive ? "HighlightedActivatedSchematicFill" : "HoveredSchematicFill"));
        painter->drawPolygon(handles.second);
    }
}
