/*
 * Shows one drum's hits as triangles on a line, lets the mouse edit them, and builds the row that
 * sets this lane beside its header. Hit testing reports a hit's handle or the line; the create
 * methods then open a modifier on the list for an old or a new hit and pass it to a drag info. The
 * drag info writes each move through that modifier and decides on release whether the hit stays.
 * Painting, handles and grab offsets all use the same centre line, and list modifiers are opened
 * under the breakpoints services lock.
 */
#include "Qt/ContraptionEditors/Patterns/VLDrumsChannelBreakpointEdit.h"

#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLTimelineEditWidgetUtils.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPolygonF>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLaneHeight = 17;
// A hit's handle, relative to its position: the triangle and a margin.
const QRect kHandle(QPoint(0, -10), QPoint(11, 4));

void drawMarker(QPainter* painter, double x, double y)
{
    // The flat left edge stands at the hit's time and the tip points 10 pixels to the right, so
    // the shape is not centred on x.
    QPolygonF triangle;
    triangle << QPointF(x, y - 5) << QPointF(x, y + 5) << QPointF(x + 10, y);
    painter->drawPolygon(triangle);
}

} // namespace

VLDrumsChannelBreakpointEdit::VLDrumsChannelBreakpointEdit(QWidget* parent)
    : VLDiscreteBreakpointEditT<TriggerTimepoints, VLDrumsChannelBreakpointEdit>(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and hovering would not
    // be noticed.
    setMouseTracking(true);
    // The triangle covers 0 to 10 pixels right of the position; the extents add one pixel on
    // either side.
    itemLeftExtent_ = 1;
    itemRightExtent_ = 11;
}

VLDrumsChannelBreakpointEdit::~VLDrumsChannelBreakpointEdit() = default;

int VLDrumsChannelBreakpointEdit::centreY() const
{
    const QRect r = contentsRect();
    // QRect::bottom() is the last row inside, so a lane 17 high from 0 gives (0 + 16) / 2 = 8.
    return (r.top() + r.bottom()) / 2;
}

QPoint VLDrumsChannelBreakpointEdit::itemPosition(int index) const
{
    const QPointF p = exactPosition(itemTimeOr(index, 0.0));
    // Rounding brings the 0.499 added by exactPosition back to the centre row: 8.499 becomes 8.
    return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
}

QRect VLDrumsChannelBreakpointEdit::itemRect(int index) const
{
    return kHandle.translated(itemPosition(index));
}

void VLDrumsChannelBreakpointEdit::itemChanged(int index)
{
    repaintItem(index);
}

QString VLDrumsChannelBreakpointEdit::itemTimeText(int) const
{
    return QString();
}

double VLDrumsChannelBreakpointEdit::snappedTimeAt(int x, Qt::KeyboardModifiers modifiers) const
{
    const double t = xToTime(x);
    // Alt reverses the lane's setting for this event: it frees the time when snapping is on and
    // snaps it when snapping is off.
    return isSnappingOn() != ((modifiers & Qt::AltModifier) != 0) ? snapTimeToGrid(t) : t;
}

void VLDrumsChannelBreakpointEdit::hitTestItemHandle(int& part, int& item, const QPoint& point,
                                                     Qt::KeyboardModifiers modifiers) const
{
    // Both results are set before the first return, so a lane without a list reports no hit.
    part = NO_PART;
    item = INVALID_ITEM_INDEX;
    if (list() == nullptr)
        return;
    hitTestItemsInBox(kHandle, part, item, point);
    if (part != NO_PART)
        return;
    // Where a click would put a new hit: a hit already standing there is
    // the one clicked, so that a second click on a grid position removes
    // what the first added.
    const int x = static_cast<int>(timeToX(snappedTimeAt(point.x(), modifiers)) + 1.0);
    // The added pixel makes up for the truncation. A snapped x of 99.6 gives 100, the same as
    // itemPosition's rounding, where plain truncation would give 99 and miss the handle's left
    // edge.
    hitTestItemsInBox(kHandle, part, item, QPoint(x, point.y()));
}

void VLDrumsChannelBreakpointEdit::hitTest(int& part, int& item, const QPoint& point,
                                           Qt::KeyboardModifiers) const
{
    part = NO_PART;
    item = INVALID_ITEM_INDEX;
    const double centre = centreY();
    // With the centre at 8 this accepts rows 4 to 13. The item reported is the hit before the
    // pointer, and paintContents reads -1 as the stretch before the first hit.
    if (list() != nullptr && point.y() > centre - 4.501 && point.y() < centre + 5.499) {
        part = VALUE_LINE_PART;
        item = itemIndexBeforeX(point);
    }
}

VLBreakpointDragInfo* VLDrumsChannelBreakpointEdit::createItemDragInfo(int, int item, const QPoint& point,
                                                                       Qt::KeyboardModifiers)
{
    std::unique_ptr<Modifier> modifier;
    double time = 0.0;
    {
        // The lock covers opening the modifier and reading its point; the modifier itself lives on
        // in the drag info.
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        modifier = std::make_unique<Modifier>(*list(), item);
        time = modifier->point().time;
    }
    // The offset from the pointer to the hit: a hit at x 100 pressed at 104 gives -4, which lets
    // the drag keep the hit from jumping to the pointer.
    const QPointF grab = exactPosition(time) - QPointF(point);
    return new VLDrumsChannelBreakpointDragInfo(grab, point, item, this, std::move(modifier));
}

VLBreakpointDragInfo* VLDrumsChannelBreakpointEdit::createNewItemDragInfo(int& dragPart, int, int,
                                                                          const QPoint& point,
                                                                          Qt::KeyboardModifiers modifiers)
{
    // Past the pattern's end is allowed: the hit waits there until the
    // pattern grows to it.
    const double time = std::max(snappedTimeAt(point.x(), modifiers), 0.0);
    std::unique_ptr<Modifier> modifier;
    int index = 0;
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        modifier = std::make_unique<Modifier>(*list(), time);
        // The index is known only once the modifier exists, as the new hit's place in the list
        // follows from its time.
        index = modifier->currentIndex();
    }
    // The press did not start on a handle, but from here on the gesture drags the new hit's
    // handle.
    dragPart = ITEM_HANDLE_PART;
    const QPointF grab = exactPosition(time) - QPointF(point);
    return new VLDrumsChannelBreakpointDragInfo(grab, point, index, this, std::move(modifier));
}

void VLDrumsChannelBreakpointEdit::paintContents(QPaintEvent* event, QPainter* painter)
{
    const QRect exposed = event->rect();
    const double y = centreY() + 0.499;
    const AppearanceColours* colours = appearanceColoursForWidget(this);
    const VLWidgetInteractionDelegate* delegate = currentDelegate();

    int firstIndex = 0;
    // Reaches 10 pixels further left because a triangle extends to the right of its time: a hit
    // just outside the exposed area can still show inside it. firstIndex turns list indices into
    // indices of drawn_.
    const int current = collectPoints(xToTime(exposed.left() - 10), xToTime(exposed.right()), drawn_, &firstIndex);

    // The line, with the hovered run between the hit before the pointer and
    // the next one.
    std::vector<QPointF> vertices;
    vertices.emplace_back(timeToX(0.0), y);
    int hoverFirst = -1;
    int hoverLast = -1;
    if (delegate->part() == VALUE_LINE_PART && list() != nullptr) {
        const int item = delegate->itemIndex();
        const int local = item - firstIndex;
        // The hovered hit may lie outside the collected points, and then nothing is highlighted.
        // With firstIndex 3 and item 4, local is 1 and the run goes from vertex 1, that hit, to
        // vertex 2, the next hit or the right end of the line.
        if (item >= 0 && local >= 0 && local < static_cast<int>(drawn_.size())) {
            vertices.emplace_back(timeToX(drawn_[std::size_t(local)].time), y);
            if (local + 1 < static_cast<int>(drawn_.size()))
                vertices.emplace_back(timeToX(drawn_[std::size_t(local + 1)].time), y);
            hoverFirst = 1;
            hoverLast = 2;
        } else if (item == -1) {
            // Before the first hit the run starts at time 0 and ends at the first drawn hit, or at
            // the right end when there is none.
            if (!drawn_.empty())
                vertices.emplace_back(timeToX(drawn_.front().time), y);
            hoverFirst = 0;
            hoverLast = 1;
        }
    }
    vertices.emplace_back(exposed.right() + 10, y);

    painter->setRenderHint(QPainter::Antialiasing, false);
    // Filled before the line and the triangles, so hits past the pattern's end stay visible. The
    // clamp to 0 matters when the end is scrolled off to the left.
    const double endX = timeToX(activeEndTime());
    if (endX < width())
        painter->fillRect(QRectF(QPointF(std::max(0.0, endX), 0), QPointF(width(), height())),
                          colours->colour("NonActiveSchematicBase"));
    painter->setRenderHint(QPainter::Antialiasing, true);
    paintPointsWithSelection(painter, this, event, palette(), colours, vertices, hoverFirst, hoverLast, false);
    // A disabled lane gets no triangles.
    if (!isEnabled())
        return;

    // The current hit is left out of the loop and drawn last, so that it lies on top of neighbours
    // it overlaps.
    const int special = delegate->part() == ITEM_HANDLE_PART ? current : -1;
    painter->setPen(colours->colour("SchematicLine"));
    painter->setBrush(colours->colour("SchematicFill"));
    for (int i = 0; i < static_cast<int>(drawn_.size()); ++i)
        if (i != special)
            drawMarker(painter, timeToX(drawn_[std::size_t(i)].time), y);
    if (special >= 0) {
        const bool dragging = (delegate->stateFlags() & VLWidgetInteractionDelegate::DRAGGING) != 0;
        painter->setBrush(colours->colour(dragging ? "HighlightedActivatedSchematicFill" : "HoveredSchematicFill"));
        drawMarker(painter, timeToX(drawn_[std::size_t(special)].time), y);
    }
}

// ---- The drag ------------------------------------------------------------------------

void VLDrumsChannelBreakpointDragInfo::update(QPoint& point, QMouseEvent* event)
{
    VLDrumsChannelBreakpointEdit* lane = edit();
    TriggerTimepoint p = currentPoint();
    const double before = p.time;
    const double time = lane->timeForDrag(this, point, before, event);
    // Asked for while the list still holds the old time; after the write, the hit's rectangle
    // would be that of the new place.
    lane->itemChanged(itemIndex());
    p.time = time;
    if (!writePoint(p))
        return;
    // The index is fetched again because the hit may have passed a neighbour.
    lane->updateManipulation(itemIndex(), time);
    // Compares the stored time, so a pointer that wavers within one grid position does not count
    // as a move. Once set, the flag stays set even if the hit is dragged back to its start.
    if (currentPoint().time != before)
        moved_ = true;
}

void VLDrumsChannelBreakpointDragInfo::complete()
{
    // A memento marks a hit that was there before the drag. A new hit has none and takes the
    // ordinary path, which keeps it even when it was not moved.
    const bool existed = modifier_ != nullptr && modifier_->memento() != nullptr;
    if (moved_ || !existed) {
        Base::complete();
        return;
    }
    // A click on a hit: it goes.
    {
        VLExtendedBreakpointsServicesLocker locker(lane_->extendedBreakpointsServices());
        modifier_->setRemoved(true);
    }
    lane_->suspendManipulation(itemIndex_);
    completeAndResetCursor();
}

// ---- The row ---------------------------------------------------------------------------

DrumsTimelineChannelPanel::DrumsTimelineChannelPanel(int channel, TriggerTimepoints* list, QWidget* parent)
    : VLTimelineChannelPanel(parent), lane_(new VLDrumsChannelBreakpointEdit(this)), header_(new QWidget(this))
{
    lane_->setTimepoints(list);
    lane_->setSnappingOn(true);
    setEditWidget(lane_);
    // With this policy Qt emits a signal for a menu request, and the panel's own handler receives
    // it.
    lane_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lane_, &QWidget::customContextMenuRequested, this,
            &VLTimelineChannelPanel::editWidgetCustomContextMenuRequested);
    lane_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    // Its own minimum, not its size hint, bounds the lane: the row stays as
    // high as the header.
    lane_->setMinimumSize(1, kLaneHeight);

    const QString number = QString::number(channel);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(2);
    // The parent given here is temporary: adding the box and the button to headerRow moves them
    // into header_.
    enable_ = new QCheckBox(number, this);
    enable_->setObjectName(QStringLiteral("p_Enable_") + number);
    enable_->setLayoutDirection(Qt::RightToLeft);
    file_ = new VLToolButton(this);
    file_->setObjectName(QStringLiteral("pf_File_") + number);
    file_->setText(QStringLiteral("C:\\blah\\blah..."));
    file_->setAutoRaise(true);
    // Ignored keeps the button's own size hint from affecting the height of the row.
    file_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    headerRow->addWidget(enable_);
    headerRow->addWidget(file_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(header_);
    row->addWidget(lane_);

    // The width of 100 holds until setHeaderWidth is called; the height is the lane's minimum, so
    // header and lane agree.
    header_->setFixedSize(100, kLaneHeight);
    resize(width(), kLaneHeight);
}

void DrumsTimelineChannelPanel::setHeaderWidth(int width)
{
    header_->setFixedSize(width, kLaneHeight);
}
