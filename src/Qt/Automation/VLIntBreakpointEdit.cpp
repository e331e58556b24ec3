#include "Qt/Automation/VLIntBreakpointEdit.h"

#include "Portable/Foundation/Assert.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLBreakpointInteractionDelegates.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimelineEditSelectionInteractionDelegates.h"
#include "Qt/Automation/VLTimelineEditWidgetUtils.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"
#include "Qt/Widgets/VLToolTipLabel.h"

#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using Modifier = IntTimepoints::TimepointModifier;

constexpr int kToolTipTimeFormat = 7;

// An int of a value already limited to the value range; truncation toward
// zero is what a plain drag asks for.
int32_t truncated(double value)
{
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
        fractionalY_ += 0.1 * (point.y() - lastPoint().y());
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

    if (!writePoint(IntTimepoint{time, value}))
        return;
    lane->updateManipulation(itemIndex(), time);
}

// ---- The lane

VLIntBreakpointEdit::VLIntBreakpointEdit(QWidget* parent) : VLYValueTimelineEditWidget(parent)
{
    setMouseTracking(true);
    itemLeftExtent_ = 4;
    itemRightExtent_ = 5;
}

VLIntBreakpointEdit::~VLIntBreakpointEdit() = default;

void VLIntBreakpointEdit::setTimepoints(IntTimepoints* list)
{
    list_ = list;
    itemsChanged();
}

double VLIntBreakpointEdit::pointY(double value) const
{
    return valueToY(extendedBreakpointsServices()->valueToPosition(value));
}

QPointF VLIntBreakpointEdit::pointPosition(double time, int value) const
{
    return QPointF(timeToX(time), pointY(value));
}

bool VLIntBreakpointEdit::snapsWith(Qt::KeyboardModifiers modifiers) const
{
    return isSnappingOn() != ((modifiers & Qt::AltModifier) != 0);
}

QPoint VLIntBreakpointEdit::itemPosition(int index) const
{
    IntTimepoint p{};
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        if (list_ == nullptr || index < 0 || index >= list_->pointCount())
            return QPoint();
        p = list_->point(index);
    }
    const QPointF at = pointPosition(p.time, p.value);
    return QPoint(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y())));
}

QRect VLIntBreakpointEdit::itemRect(int index) const
{
    const QPoint p = itemPosition(index);
    return QRect(p - QPoint(21, 21), p + QPoint(21, 21));
}

QString VLIntBreakpointEdit::itemTimeText(int index) const
{
    IntTimepoint p{};
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        if (list_ == nullptr || index < 0 || index >= list_->pointCount())
            return QString();
        p = list_->point(index);
    }
    return timeToText(p.time, kToolTipTimeFormat) + QLatin1Char('\n') +
           extendedBreakpointsServices()->formatValue(p.value);
}

int VLIntBreakpointEdit::labelWidth() const
{
    double last = 0.0;
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        if (list_ != nullptr && list_->pointCount() > 0)
            last = list_->point(list_->pointCount() - 1).time;
    }
    return std::max(VLToolTipLabel::textWidth(extendedBreakpointsServices()->widestValueText()),
                    VLToolTipLabel::textWidth(timeToText(10.0 * last, kToolTipTimeFormat)));
}

AbstractTimepointList* VLIntBreakpointEdit::timepoints() const
{
    return list_;
}

void VLIntBreakpointEdit::hitTestItemHandle(int& part, int& item, const QPoint& point,
                                            Qt::KeyboardModifiers) const
{
    hitTestItemsInBox(QRect(QPoint(-3, -4), QPoint(3, 3)), part, item, point);
}

void VLIntBreakpointEdit::hitTest(int& part, int& item, const QPoint& point, Qt::KeyboardModifiers) const
{
    part = NO_PART;
    item = INVALID_ITEM_INDEX;
    if (list_ == nullptr)
        return;
    const double t = clampToActiveRange(xToTime(point.x()));
    const double before = clampToActiveRange(xToTime(point.x() - 5));
    const double after = clampToActiveRange(xToTime(point.x() + 5));
    int count = 0;
    int pair = -1;
    IntTimepoint a{};
    IntTimepoint b{};
    IntTimepoint last{};
    {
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
            return std::floor((b.value - a.value) * (time - a.time) / (b.time - a.time) + a.value + 0.5);
        };
        const double y1 = pointY(valueAt(before));
        const double y2 = pointY(valueAt(after));
        const double y = point.y();
        const bool near =
            std::abs(y - y1) < 5 || std::abs(y - y2) < 5 || (std::min(y1, y2) < y && y < std::max(y1, y2));
        if (near) {
            part = VALUE_LINE_PART;
            item = pair;
        }
        return;
    }
    if (point.x() >= timelinecolumns::toColumn(timeToX(last.time)) &&
        std::abs(point.y() - pointY(last.value)) < 5) {
        part = VALUE_LINE_PART;
        item = count - 1;
    }
}

VLWidgetInteractionDelegate* VLIntBreakpointEdit::createDelegateForPart(int part, int item)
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
        VL_ASSERT_MSG(item != BEFORE_FIRST_ITEM_INDEX, "itemIndex != BEFORE_FIRST_ITEM_INDEX");
        return new VLHoveringOverInteractionDelegateT<LineHoverDelegateActions>(this, part, item);
    default:
        VL_ASSERT_MSG(false, "part == NO_PART");
        return new VLIdleInteractionDelegate<VLTimelineEditWidgetStdManipBase>(this);
    }
}

VLBreakpointDragInfo* VLIntBreakpointEdit::createItemDragInfo(int, int item, const QPoint& point,
                                                              Qt::KeyboardModifiers)
{
    std::unique_ptr<Modifier> modifier;
    IntTimepoint p{};
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        modifier = std::make_unique<Modifier>(*list_, item);
        p = modifier->point();
    }
    const QPointF grab = pointPosition(p.time, p.value) - QPointF(point);
    return new VLIntBreakpointDragInfo(grab, point, item, this, std::move(modifier));
}

VLBreakpointDragInfo* VLIntBreakpointEdit::createNewItemDragInfo(int& dragPart, int, int, const QPoint& point,
                                                                 Qt::KeyboardModifiers modifiers)
{
    double time = clampToActiveRange(xToTime(point.x()));
    if (snapsWith(modifiers))
        time = clampToActiveRange(snapTimeToGrid(time));
    std::unique_ptr<Modifier> modifier;
    int index = 0;
    IntTimepoint p{};
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        // Holds the rounded value played at the time.
        modifier = std::make_unique<Modifier>(*list_, time);
        index = modifier->currentIndex();
        p = modifier->point();
    }
    dragPart = ITEM_HANDLE_PART;
    const QPointF grab = pointPosition(p.time, p.value) - QPointF(point);
    return new VLIntBreakpointDragInfo(grab, point, index, this, std::move(modifier));
}

void VLIntBreakpointEdit::appendStaircase(std::vector<QPointF>& vertices, double x1, double y1, int a,
                                          double x2, double y2, int b)
{
    const int n = std::abs(b - a);
    const double c = x2 - x1;
    if (a == b || c <= n / 4) {
        vertices.emplace_back(x2, y2);
        return;
    }
    const double w = c / n;
    const double dy = (y2 - y1) / n;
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
    vertices.emplace_back(x2, y2);
}

void VLIntBreakpointEdit::paintContents(QPaintEvent* event, QPainter* painter)
{
    VL_ASSERT_MSG(extendedBreakpointsServices()->scaleIsLinear(),
                  "extendedBreakpointsServices()->scaleIsLinear()");
    const QRect exposed = event->rect();
    const double t0 = clampToActiveRange(xToTime(exposed.left() - 4));
    const double t1 = clampToActiveRange(xToTime(exposed.right() + 3));

    const VLWidgetInteractionDelegate* delegate = currentDelegate();
    const int part = delegate->part();
    const int delegateItem = delegate->itemIndex();
    const bool heldOutside = (delegate->stateFlags() & VLWidgetInteractionDelegate::DRAGGING_OUTSIDE) != 0;

    drawn_.clear();
    int current = -1;
    if (list_ != nullptr) {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        const auto points = list_->points();
        const auto firstAtT0 = std::lower_bound(points.begin(), points.end(), t0,
                                                [](const IntTimepoint& p, double t) { return p.time < t; });
        const auto afterT1 = std::upper_bound(points.begin(), points.end(), t1,
                                              [](double t, const IntTimepoint& p) { return t < p.time; });
        const int count = static_cast<int>(points.size());
        const int begin = std::max(0, static_cast<int>(firstAtT0 - points.begin()) - 1);
        const int end = std::min(count, static_cast<int>(afterT1 - points.begin()) + 1);
        for (int i = begin; i < end; ++i) {
            if (heldOutside && i == delegateItem)
                continue;
            if (i == delegateItem)
                current = static_cast<int>(drawn_.size());
            drawn_.push_back(points[std::size_t(i)]);
        }
    }
    if (heldOutside)
        current = -1;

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
    bool appended = false;
    if (t1 > drawn_.back().time) {
        drawn_.push_back(IntTimepoint{t1, drawn_.back().value});
        appended = true;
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
        handleVertices_.push_back(static_cast<int>(vertices_.size()) - 1);
        handles_.emplace_back(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    }
    if (appended)
        handles_.pop_back();

    int hoverFirst = -1;
    int hoverLast = -1;
    if (part == VALUE_LINE_PART && current >= 0 && current + 1 < static_cast<int>(handleVertices_.size())) {
        hoverFirst = handleVertices_[std::size_t(current)];
        hoverLast = handleVertices_[std::size_t(current) + 1];
    }
    paintPointsWithSelection(painter, this, event, palette(), colours, vertices_, hoverFirst, hoverLast,
                             false);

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
    if (hovered >= 0 && hovered < static_cast<int>(handles_.size())) {
        const bool dragging = (delegate->stateFlags() & VLWidgetInteractionDelegate::DRAGGING) != 0;
        painter->setBrush(
            colours->colour(dragging ? "HighlightedActivatedSchematicFill" : "HoveredSchematicFill"));
        drawHandle(handles_[std::size_t(hovered)]);
    }
}
