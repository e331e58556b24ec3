/*
 * Paints a lane of on/off points and turns clicks on their check boxes into edits of the list.
 * Hovering a box installs a hover delegate; a press makes startDrag return a tracking delegate
 * that owns the list modifier until the press ends. A release inside the box writes the toggle and
 * goes back to hovering, while the other endings go back to the idle delegate. The services' lock
 * is held just around list access, and the manipulation signals are emitted after it is released.
 */
#include "Qt/Automation/VLBoolBreakpointEdit.h"

#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLTimelineEditSelectionInteractionDelegates.h"
#include "Qt/Automation/VLTimelineEditWidgetUtils.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace {

// The cast is unchecked: the hover actions may only be installed on a VLBoolBreakpointEdit, as
// createButtonDelegate does.
VLBoolBreakpointEdit& boolLane(VLTimelineEditWidgetStdManipBase& lane)
{
    return static_cast<VLBoolBreakpointEdit&>(lane);
}

} // namespace

// ---- The check box's hover

void CheckBoxHoverDelegateActions::highlight(VLTimelineEditWidgetStdManipBase& lane, int, int item)
{
    lane.repaintItem(item);
    lane.setCursor(Qt::ArrowCursor);
}

void CheckBoxHoverDelegateActions::unhighlight(VLTimelineEditWidgetStdManipBase& lane, int, int item)
{
    // The hovered point may have been removed in the meantime, so its index is checked before use.
    if (item >= 0 && item < lane.itemCount())
        lane.repaintItem(item);
}

void CheckBoxHoverDelegateActions::reset(VLTimelineEditWidgetStdManipBase& lane, int, int)
{
    lane.update();
}

VLWidgetInteractionDelegate* CheckBoxHoverDelegateActions::startDrag(VLTimelineEditWidgetStdManipBase& lane,
                                                                     QMouseEvent*, int, int item)
{
    VLBoolBreakpointEdit& edit = boolLane(lane);
    std::unique_ptr<BoolTimepoints::TimepointModifier> modifier;
    {
        // The index check and the making of the modifier share one lock, so the list cannot change
        // between them. Without a list or with an index out of range no press starts.
        VLExtendedBreakpointsServicesLocker locker(edit.extendedBreakpointsServices());
        if (edit.list() == nullptr || item < 0 || item >= edit.list()->pointCount())
            return nullptr;
        modifier = std::make_unique<BoolTimepoints::TimepointModifier>(*edit.list(), item);
    }
    edit.repaintItem(item);
    emit edit.manipulationInitiated(VL_TIMELINE_MAXIMUM_TIME);
    return new VLBoolBreakpointEdit_TrackingCheckBoxDelegate(&edit, item, std::move(modifier));
}

// ---- A tracked press on a check box

VLBoolBreakpointEdit_TrackingCheckBoxDelegate::VLBoolBreakpointEdit_TrackingCheckBoxDelegate(
    VLBoolBreakpointEdit* lane, int item, std::unique_ptr<BoolTimepoints::TimepointModifier> modifier)
    : VLWidgetInteractionDelegate(HANDLE_INNER_BOX_PART, item, TRACKING), lane_(lane),
      modifier_(std::move(modifier))
{
}

VLBoolBreakpointEdit_TrackingCheckBoxDelegate::~VLBoolBreakpointEdit_TrackingCheckBoxDelegate() = default;

VLWidgetInteractionDelegate* VLBoolBreakpointEdit_TrackingCheckBoxDelegate::idle()
{
    return lane_->createDelegateForPart(NO_PART, INVALID_ITEM_INDEX);
}

VLWidgetInteractionDelegate* VLBoolBreakpointEdit_TrackingCheckBoxDelegate::mouseMoveEvent(QMouseEvent* event)
{
    int part = NO_PART;
    int item = INVALID_ITEM_INDEX;
    lane_->hitTestItemHandle(part, item, event->position().toPoint(), event->modifiers());
    // The box must belong to the pressed item; the mouse over a neighbour's check box counts as
    // outside.
    const bool inside = part == HANDLE_INNER_BOX_PART && item == itemIndex_;
    // Only a crossing of the box's edge has an effect, so suspended and resumed alternate and
    // plain moves cause no repaint.
    if (inside == isInside())
        return this;
    if (inside) {
        stateFlags_ &= ~TRACKING_OUTSIDE;
        emit lane_->manipulationResumed(VL_TIMELINE_MAXIMUM_TIME);
    } else {
        stateFlags_ |= TRACKING_OUTSIDE;
        emit lane_->manipulationSuspended();
    }
    lane_->repaintItem(itemIndex_);
    return this;
}

VLWidgetInteractionDelegate*
VLBoolBreakpointEdit_TrackingCheckBoxDelegate::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button leaves the press going.
    if (event->button() != Qt::LeftButton)
        return this;
    const int item = itemIndex_;
    // Nothing has been written since the press, so dropping the modifier is enough and the list
    // needs no restoring.
    if (!isInside()) {
        modifier_.reset();
        emit lane_->manipulationCancelled();
        lane_->repaintItem(item);
        return idle();
    }
    bool written = false;
    {
        VLExtendedBreakpointsServicesLocker locker(lane_->extendedBreakpointsServices());
        // Only the list the press saw: a recorded point or an undo since
        // would move what item names.
        if (modifier_->list().revision() == modifier_->startRevision()) {
            BoolTimepoint p = modifier_->point();
            p.value = !p.value;
            modifier_->setPoint(p);
            modifier_->commit();
            written = true;
        }
        modifier_.reset();
    }
    if (!written) {
        // The list changed during the press, so the toggle is given up. The whole lane is
        // repainted because the index may now name another point.
        emit lane_->manipulationCancelled();
        lane_->update();
        return idle();
    }
    emit lane_->manipulationCompleted();
    lane_->itemChanged(item);
    // The mouse is still over the box, so the lane goes straight back to hovering and another
    // click can follow.
    return new VLHoveringOverInteractionDelegateT<CheckBoxHoverDelegateActions>(lane_, HANDLE_INNER_BOX_PART,
                                                                                item);
}

VLWidgetInteractionDelegate* VLBoolBreakpointEdit_TrackingCheckBoxDelegate::leaveEvent(QEvent*)
{
    // Leaving the lane does not end the press: Qt keeps sending moves to the widget while the
    // button is down, and mouseMoveEvent tells inside from outside.
    return this;
}

VLWidgetInteractionDelegate* VLBoolBreakpointEdit_TrackingCheckBoxDelegate::revertAndCancel()
{
    {
        VLExtendedBreakpointsServicesLocker locker(lane_->extendedBreakpointsServices());
        // The saved point is put back only while the revision is the one from the press; on a
        // changed list these indices could overwrite a different point.
        if (modifier_ != nullptr && modifier_->list().revision() == modifier_->startRevision()) {
            if (const AbstractTimepointMemento* before = modifier_->memento())
                modifier_->list().movePointSilently(modifier_->currentIndex(), modifier_->originalIndex(),
                                                    *before);
        }
        modifier_.reset();
    }
    emit lane_->manipulationCancelled();
    lane_->update();
    return idle();
}

VLWidgetInteractionDelegate* VLBoolBreakpointEdit_TrackingCheckBoxDelegate::cancelRequested()
{
    return revertAndCancel();
}

VLWidgetInteractionDelegate* VLBoolBreakpointEdit_TrackingCheckBoxDelegate::interrupted()
{
    return revertAndCancel();
}

VLWidgetInteractionDelegate* VLBoolBreakpointEdit_TrackingCheckBoxDelegate::itemsChanged()
{
    // The modifier is dropped without writing, since the items it refers to have changed.
    modifier_.reset();
    emit lane_->manipulationCancelled();
    lane_->update();
    return idle();
}

// ---- The lane

VLBoolBreakpointEdit::VLBoolBreakpointEdit(QWidget* parent)
    : VLDiscreteBreakpointEditT<BoolTimepoints, VLBoolBreakpointEdit>(parent)
{
    itemLeftExtent_ = 5;
    itemRightExtent_ = 22;
}

VLBoolBreakpointEdit::~VLBoolBreakpointEdit() = default;

QRect VLBoolBreakpointEdit::checkBoxRect(const QPoint& position)
{
    // For a point at (100, 50) the box covers x 104 to 117 and y 30 to 42.
    return QRect(position.x() + 4, position.y() - 20, 14, 13);
}

QRect VLBoolBreakpointEdit::itemRect(int index) const
{
    const QPoint p = itemPosition(index);
    // QRect takes both corners as inclusive: a point at (100, 50) gives x 96 to 122 and y 27 to
    // 54. The outer box in hitTestItemHandle uses the same offsets, so change them together.
    return QRect(p + QPoint(-4, -23), p + QPoint(22, 4));
}

void VLBoolBreakpointEdit::itemChanged(int index)
{
    // The bar after the point changes with it.
    repaintItemAndSegmentAfter(index);
}

void VLBoolBreakpointEdit::hitTestItemHandle(int& part, int& item, const QPoint& point,
                                             Qt::KeyboardModifiers) const
{
    // The inner box has inclusive corners too and reaches one pixel further right and down than
    // checkBoxRect.
    hitTestItemsInTwoBoxes(QRect(QPoint(-4, -23), QPoint(22, 4)), QRect(QPoint(4, -20), QPoint(18, -7)), part,
                           item, point);
}

VLWidgetInteractionDelegate* VLBoolBreakpointEdit::createButtonDelegate(int part, int item)
{
    if (part != HANDLE_INNER_BOX_PART)
        return nullptr;
    return new VLHoveringOverInteractionDelegateT<CheckBoxHoverDelegateActions>(this, part, item);
}

void VLBoolBreakpointEdit::initialiseNewPoint(Modifier& modifier)
{
    // A new point always switches the value in force at its time.
    BoolTimepoint p = modifier.point();
    p.value = !p.value;
    modifier.setPoint(p);
}

void VLBoolBreakpointEdit::drawCheckBox(QPainter* painter, const QPoint& position, bool on, bool sunken)
{
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = checkBoxRect(position);
    // This replaces the state initFrom copied from the lane, so that the lane's own hover or focus
    // does not show on every check box.
    option.state = QStyle::State_Enabled | (on ? QStyle::State_On : QStyle::State_Off);
    if (sunken)
        option.state |= QStyle::State_Sunken;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter, this);
    painter->restore();
}

void VLBoolBreakpointEdit::paintContents(QPaintEvent* event, QPainter* painter)
{
    const QRect exposed = event->rect();
    // Flags and check boxes hang to the right of their point, so the search reaches 21 pixels
    // beyond the left edge but only 4 beyond the right.
    const double t0 = clampToActiveRange(xToTime(exposed.left() - 21));
    const double t1 = clampToActiveRange(xToTime(exposed.right() + 4));
    int firstIndex = 0;
    int current = collectPoints(t0, t1, drawn_, &firstIndex);
    const VLWidgetInteractionDelegate* delegate = currentDelegate();
    const int part = delegate->part();
    const int highlighted = part == ITEM_HANDLE_PART || part == HANDLE_INNER_BOX_PART ? current : -1;
    const double y = baselineY() + 0.499;

    // The value line's vertices, each with whether the value is on from it
    // to the next: never before the first point nor after the end.
    std::vector<QPointF> vertices;
    // Runs parallel to vertices: on[i] holds for the stretch from vertex i to i + 1. Points
    // switching on at 1 and off at 3 give false, true, false, false, and so one bar from 1 to 3.
    std::vector<bool> on;
    vertices.emplace_back(timeToX(0.0), y);
    on.push_back(false);
    for (const BoolTimepoint& p : drawn_) {
        vertices.emplace_back(timeToX(p.time), y);
        on.push_back(p.value);
    }
    vertices.emplace_back(exposed.right() + 21, y);
    // Keeps both vectors the same length; the bar loop stops before reading this entry.
    on.push_back(false);
    int hoverFirst = -1;
    int hoverLast = -1;
    if (part == VALUE_LINE_PART) {
        const int item = delegate->itemIndex();
        // A negative item means the stretch before the first point. Otherwise vertex 0 is time
        // zero, which shifts points by one: with firstIndex 5, item 7 is vertex 3 and its stretch
        // ends at vertex 4.
        if (item < 0) {
            hoverFirst = 0;
            hoverLast = 1;
        } else if (item - firstIndex + 2 < static_cast<int>(vertices.size())) {
            hoverFirst = item - firstIndex + 1;
            hoverLast = hoverFirst + 1;
        }
    }

    const AppearanceColours* colours = appearanceColoursForWidget(this);
    bool selectionOnScreen = false;
    const QRect selection = selectionRectIn(exposed, selectionOnScreen);
    if (selectionOnScreen)
        painter->fillRect(selection, palette().highlight());
    painter->setRenderHint(QPainter::Antialiasing, true);
    drawGrid(colours->colour("SchematicGrid"), painter, exposed, false);
    drawTitleWatermark(painter);

    painter->setRenderHint(QPainter::Antialiasing, false);
    const auto drawRuns = [&](const QColor& line, const QColor& hovered) {
        QPen bar(line, 4.0);
        bar.setCapStyle(Qt::FlatCap);
        painter->setPen(bar);
        // On stretches whose gap lies within one pixel column are drawn as
        // one bar: a lane zoomed out over a long recording then draws about
        // one bar a column instead of one for each point.
        bool open = false;
        double barStart = 0.0;
        double barEnd = 0.0;
        for (std::size_t i = 0; i + 1 < vertices.size(); ++i) {
            if (!on[i])
                continue;
            const double x0 = vertices[i].x();
            const double x1 = vertices[i + 1].x();
            // With barEnd at 40.7, a stretch starting at 40.9 extends the bar, while one starting
            // at 41.0 begins a new one. Neighbouring on stretches share a vertex and so merge as
            // well.
            if (open && std::floor(x0) <= std::floor(barEnd)) {
                barEnd = std::max(barEnd, x1);
                continue;
            }
            if (open)
                painter->drawLine(QPointF(barStart, y - 2), QPointF(barEnd, y - 2));
            open = true;
            barStart = x0;
            barEnd = x1;
        }
        // A bar is drawn only when the next one starts, so the last is still pending here. Drawn 4
        // wide and centred at y - 2, it rests on the value line.
        if (open)
            painter->drawLine(QPointF(barStart, y - 2), QPointF(barEnd, y - 2));
        paintPointRun(painter, vertices, 0, static_cast<int>(vertices.size()) - 1, line, hovered, hoverFirst,
                      hoverLast);
    };
    if (!selectionOnScreen) {
        drawRuns(colours->colour("SchematicLine"), colours->colour("HoveredSchematicLine"));
    } else {
        // The runs are drawn twice under complementary clips, so a bar crossing the selection's
        // edge changes colour exactly there.
        painter->setClipRegion(event->region() - QRegion(selection));
        drawRuns(colours->colour("SchematicLine"), colours->colour("HoveredSchematicLine"));
        painter->setClipRect(selection);
        drawRuns(colours->colour("HighlightedSchematicLine"),
                 colours->colour("HighlightedHoveredSchematicLine"));
        // Clipping must end here, or the flags drawn next would be cut off at the selection.
        painter->setClipping(false);
    }

    // A disabled lane shows its line and bars but no flags or check boxes.
    if (!isEnabled())
        return;
    const bool tracking = part == HANDLE_INNER_BOX_PART && delegate->isTracking();
    const auto drawPoint = [&](int i) {
        const BoolTimepoint& p = drawn_[std::size_t(i)];
        const double x = timeToX(p.time);
        painter->setRenderHint(QPainter::Antialiasing, true);
        drawFlag(painter, x, y, 21);
        // The flag keeps its fractional x, while the check box needs whole pixels and is rounded
        // to the nearest.
        const QPoint position(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
        drawCheckBox(painter, position, p.value, tracking && i == highlighted);
    };
    painter->setPen(colours->colour("SchematicLine"));
    painter->setBrush(colours->colour("SchematicFill"));
    for (int i = 0; i < static_cast<int>(drawn_.size()); ++i) {
        if (i != highlighted && !coveredByNext(drawn_, i, highlighted))
            drawPoint(i);
    }
    // Drawn last so that the highlighted point lies on top of its neighbours; the loop above left
    // it out.
    if (highlighted >= 0) {
        const bool dragging = (delegate->stateFlags() & VLWidgetInteractionDelegate::DRAGGING) != 0;
        painter->setPen(colours->colour("SchematicLine"));
        painter->setBrush(
            colours->colour(dragging ? "HighlightedActivatedSchematicFill" : "HoveredSchematicFill"));
        drawPoint(highlighted);
    }
}
