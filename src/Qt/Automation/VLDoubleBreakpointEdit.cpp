#include "Qt/Automation/VLDoubleBreakpointEdit.h"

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
#include <limits>

namespace {

// How far from its point a handle's antialiased outline can colour a pixel.
constexpr int kStampReach = 4;
// Handles drawn at one pixel beyond this many look as this many do: their
// outline's faintest antialiased pixels have reached their final colour.
constexpr int kMaxHandleRepeats = 64;

void drawHandle(QPainter* painter, const QPoint& at)
{
    painter->drawRoundedRect(QRect(at.x() - 2, at.y() - 2, 5, 5), 50, 50, Qt::RelativeSize);
}

} // namespace

// ---- The drag

void VLDoubleBreakpointDragInfo::update(QPoint& point, QMouseEvent* event)
{
    VLDoubleBreakpointEdit* lane = edit();
    const DoubleTimepoint before = currentPoint();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool fine = (modifiers & Qt::ControlModifier) != 0;

    const double time = lane->timeForDrag(this, point, before.time, event);

    double position = 0.0;
    if (fine) {
        VLExtendedBreakpointsServices* services = lane->extendedBreakpointsServices();
        position = lane->clampValue(lane->yToValue(lane->valueToY(services->valueToPosition(before.value)) +
                                                   0.1 * (point.y() - lastPoint().y())));
        const QPoint corrected(point.x(),
                               static_cast<int>(std::floor(lane->valueToY(position) - grabOffset().y())));
        if (corrected != point) {
            // Keep the cursor on the handle, so that the next move is again
            // measured from the point. Where the platform does not move the
            // cursor, the next move is measured from where the mouse is.
            const QPoint global = lane->mapToGlobal(corrected);
            QCursor::setPos(global);
            if (QCursor::pos() == global)
                point = corrected;
        }
    } else {
        position = lane->clampValue(lane->yToValue(grabOffset().y() + point.y()));
    }
    const double value = lane->extendedBreakpointsServices()->positionToValue(position);

    if (!writePoint(DoubleTimepoint{time, value}))
        return;
    lane->updateManipulation(itemIndex(), time);
}

// ---- The lane

VLDoubleBreakpointEdit::VLDoubleBreakpointEdit(QWidget* parent) : VLValueBreakpointEditT(parent) {}

VLDoubleBreakpointEdit::~VLDoubleBreakpointEdit() = default;

QString VLDoubleBreakpointEdit::pointText(const DoubleTimepoint& point) const
{
    return withSigns(timeToText(point.time, TOOL_TIP_TIME_FORMAT) + QLatin1Char('\n') +
                     extendedBreakpointsServices()->formatValue(point.value));
}

QString VLDoubleBreakpointEdit::itemTimeText(int index) const
{
    DoubleTimepoint p{};
    if (!readPoint(index, p))
        return QString();
    return pointText(p);
}

void VLDoubleBreakpointEdit::hitTestItemHandle(int& part, int& item, const QPoint& point,
                                               Qt::KeyboardModifiers) const
{
    hitTestItemsInBox(handleBox(), part, item, point);
}

void VLDoubleBreakpointEdit::hitTest(int& part, int& item, const QPoint& point, Qt::KeyboardModifiers) const
{
    part = NO_PART;
    item = INVALID_ITEM_INDEX;
    if (list_ == nullptr)
        return;
    // Only the two points around the mouse matter: the first pair whose
    // columns enclose the mouse decides, and pairs are in time order.
    const double mouseTime = xToTime(point.x());
    int count = 0;
    int before = 0;
    bool enclosed = false;
    DoubleTimepoint a{};
    DoubleTimepoint b{};
    DoubleTimepoint last{};
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        count = list_->pointCount();
        if (count == 0)
            return; // an empty list offers nothing to press
        const auto points = list_->points();
        // The first pair whose right point lies right of the mouse's column
        // may still have both points in one column; step back so that every
        // pair that can enclose the mouse is looked at.
        const auto upper = std::upper_bound(points.begin(), points.end(), mouseTime,
                                            [](double t, const DoubleTimepoint& p) { return t < p.time; });
        before = std::max(0, static_cast<int>(upper - points.begin()) - 2);
        last = points.back();
        for (int i = before; i + 1 < count; ++i) {
            const int xi = timelinecolumns::toColumn(timeToX(points[std::size_t(i)].time));
            const int xj = timelinecolumns::toColumn(timeToX(points[std::size_t(i) + 1].time));
            if (xi > point.x())
                break;
            if (xi < point.x() && point.x() < xj) {
                a = points[std::size_t(i)];
                b = points[std::size_t(i) + 1];
                before = i;
                enclosed = true;
                break;
            }
        }
    }
    if (enclosed) {
        if (isNearSegment(timeToX(a.time), a.value, timeToX(b.time), b.value, point)) {
            part = VALUE_LINE_PART;
            item = before;
        }
        return;
    }
    if (point.x() >= timelinecolumns::toColumn(timeToX(last.time)) && isNearValue(point, last.value)) {
        part = VALUE_LINE_PART;
        item = count - 1;
    }
}

VLBreakpointDragInfo* VLDoubleBreakpointEdit::createItemDragInfo(int, int item, const QPoint& point,
                                                                 Qt::KeyboardModifiers)
{
    return pointDrag<VLDoubleBreakpointDragInfo>(this, item, point);
}

VLBreakpointDragInfo* VLDoubleBreakpointEdit::createNewItemDragInfo(int& dragPart, int, int, const QPoint& point,
                                                                    Qt::KeyboardModifiers modifiers)
{
    dragPart = ITEM_HANDLE_PART;
    return newPointDrag<VLDoubleBreakpointDragInfo>(this, point, modifiers);
}

void VLDoubleBreakpointEdit::paintContents(QPaintEvent* event, QPainter* painter)
{
    const int left = event->rect().left();
    const int right = event->rect().right();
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

    const auto handleAt = [](double x, double y) {
        return QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    };
    if (extendedBreakpointsServices()->scaleIsLinear()) {
        for (const DoubleTimepoint& p : drawn_) {
            const double x = timeToX(p.time);
            const double y = pointY(p.value);
            handleVertices_.push_back(static_cast<int>(vertices_.size()));
            vertices_.emplace_back(x, y);
            handles_.push_back(handleAt(x, y));
        }
    } else {
        // Linear in value, so curved on the lane: one vertex per column.
        double previousX = timeToX(drawn_[0].time);
        double previousValue = drawn_[0].value;
        if (previousX < left - 10) {
            previousX = left - 10;
            if (drawn_.size() > 1) {
                const DoubleTimepoint& a = drawn_[0];
                const DoubleTimepoint& b = drawn_[1];
                if (a.time == b.time) {
                    previousValue = b.value;
                } else {
                    const double t = clampToActiveRange(xToTime(previousX));
                    previousValue = a.value + (t - a.time) * (b.value - a.value) / (b.time - a.time);
                }
            }
        }
        const double firstY = pointY(previousValue);
        handleVertices_.push_back(0);
        vertices_.emplace_back(previousX, firstY);
        handles_.push_back(handleAt(previousX, firstY));
        for (std::size_t j = 1; j < drawn_.size(); ++j) {
            const DoubleTimepoint& p = drawn_[j];
            const double x = timeToX(p.time);
            const double y = pointY(p.value);
            const int distance = timelinecolumns::toColumn(x - previousX);
            if (distance > 0) {
                const double step = (p.value - previousValue) / distance;
                for (int k = 1; previousX + k < x; ++k) {
                    const double column = previousX + k;
                    vertices_.emplace_back(column, pointY(previousValue + k * step));
                    if (column >= right + 3)
                        break;
                }
            }
            handleVertices_.push_back(static_cast<int>(vertices_.size()));
            vertices_.emplace_back(x, y);
            handles_.push_back(handleAt(x, y));
            previousX = x;
            previousValue = p.value;
        }
    }
    if (appended)
        handles_.pop_back();

    const auto [hoverFirst, hoverLast] = hoveredLineVertices(part, current, handleVertices_);
    paintPointsWithSelection(painter, this, event, palette(), colours, vertices_, hoverFirst, hoverLast, false);

    if (!isEnabled())
        return;
    const int hovered = part == ITEM_HANDLE_PART ? current : -1;
    const QColor line = colours->colour("SchematicLine");
    paintRestingHandles(painter, hovered, line, colours->colour("SchematicFill"));
    if (hovered >= 0 && hovered < static_cast<int>(handles_.size())) {
        const bool dragging = (delegate->stateFlags() & VLWidgetInteractionDelegate::DRAGGING) != 0;
        painter->setPen(line);
        painter->setBrush(
            colours->colour(dragging ? "HighlightedActivatedSchematicFill" : "HoveredSchematicFill"));
        drawHandle(painter, handles_[std::size_t(hovered)]);
    }
}

void VLDoubleBreakpointEdit::paintRestingHandles(QPainter* painter, int skipped, const QColor& line,
                                                 const QColor& fill)
{
    // Zoomed out, many points share a pixel. Handles come in time order, so
    // those that share a pixel share a run of equal x: walking back, each
    // pixel is kept at its last handle, with the number of handles there.
    // Its handles are then drawn together in the place of the last one, so
    // the topmost stays on top and the antialiased outline darkens as much
    // as the repeated drawing darkened it.
    handleOrder_.clear();
    handleRepeats_.clear();
    const int count = static_cast<int>(handles_.size());
    int top = std::numeric_limits<int>::max();
    int bottom = std::numeric_limits<int>::min();
    for (const QPoint& h : handles_) {
        top = std::min(top, h.y());
        bottom = std::max(bottom, h.y());
    }
    const bool dedupe = count > 0 && static_cast<long long>(bottom) - top < 65536;
    if (dedupe && rowSeen_.size() < std::size_t(bottom - top + 1)) {
        rowSeen_.assign(std::size_t(bottom - top + 1), 0u);
        rowSlot_.assign(std::size_t(bottom - top + 1), 0);
    }
    int runX = 0;
    bool runOpen = false;
    for (int i = count - 1; i >= 0; --i) {
        if (i == skipped)
            continue;
        const QPoint& h = handles_[std::size_t(i)];
        if (dedupe) {
            if (!runOpen || h.x() != runX) {
                runOpen = true;
                runX = h.x();
                if (++seenRun_ == 0u) {
                    std::fill(rowSeen_.begin(), rowSeen_.end(), 0u);
                    seenRun_ = 1u;
                }
            }
            const std::size_t row = std::size_t(h.y() - top);
            if (rowSeen_[row] == seenRun_) {
                int& repeats = handleRepeats_[std::size_t(rowSlot_[row])];
                repeats = std::min(repeats + 1, kMaxHandleRepeats);
                continue;
            }
            rowSeen_[row] = seenRun_;
            rowSlot_[row] = static_cast<int>(handleOrder_.size());
        }
        handleOrder_.push_back(i);
        handleRepeats_.push_back(1);
    }
    std::reverse(handleOrder_.begin(), handleOrder_.end());
    std::reverse(handleRepeats_.begin(), handleRepeats_.end());

    // A stamp composes as the drawn paths do only where each logical pixel
    // is a whole square of device pixels (a scale of 1 to 4) at a whole
    // offset, in full opacity and over.
    const QTransform device = painter->deviceTransform();
    const double scale = device.m11();
    const bool stamps = device.type() <= QTransform::TxScale && device.m22() == scale && scale >= 1.0 &&
                        scale <= 4.0 && scale == std::floor(scale) &&
                        device.dx() == std::floor(device.dx()) && device.dy() == std::floor(device.dy()) &&
                        painter->opacity() == 1.0 &&
                        painter->compositionMode() == QPainter::CompositionMode_SourceOver &&
                        painter->testRenderHint(QPainter::Antialiasing);
    if (!stamps) {
        painter->setPen(line);
        painter->setBrush(fill);
        for (std::size_t k = 0; k < handleOrder_.size(); ++k)
            for (int r = 0; r < handleRepeats_[k]; ++r)
                drawHandle(painter, handles_[std::size_t(handleOrder_[k])]);
        return;
    }
    if (stampLine_ != line || stampFill_ != fill || stampScale_ != scale) {
        handleStamps_.clear();
        stampLine_ = line;
        stampFill_ = fill;
        stampScale_ = scale;
    }
    handleStamps_.resize(std::size_t(kMaxHandleRepeats));
    for (std::size_t k = 0; k < handleOrder_.size(); ++k) {
        QImage& stamp = handleStamps_[std::size_t(handleRepeats_[k] - 1)];
        if (stamp.isNull()) {
            // The handle drawn as often as its pixel's points, onto nothing.
            const int side = static_cast<int>(scale) * (2 * kStampReach + 1);
            stamp = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
            stamp.setDevicePixelRatio(scale);
            stamp.fill(Qt::transparent);
            QPainter onStamp(&stamp);
            onStamp.setRenderHint(QPainter::Antialiasing, true);
            onStamp.setPen(line);
            onStamp.setBrush(fill);
            for (int r = 0; r < handleRepeats_[k]; ++r)
                drawHandle(&onStamp, QPoint(kStampReach, kStampReach));
        }
        const QPoint& h = handles_[std::size_t(handleOrder_[k])];
        painter->drawImage(QPoint(h.x() - kStampReach, h.y() - kStampReach), stamp);
    }
}
