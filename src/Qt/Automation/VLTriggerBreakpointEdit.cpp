/*
 * Draws a trigger lane and tells which flag lies under the mouse. Inherited code supplies point
 * positions, collection and hit testing, while this class gives it the extents and box of a flag
 * and does the painting. Each paint refills drawn_ with the points near the exposed rectangle,
 * then draws the baseline, the plain flags and finally the highlighted one.
 */
#include "Qt/Automation/VLTriggerBreakpointEdit.h"

#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

VLTriggerBreakpointEdit::VLTriggerBreakpointEdit(QWidget* parent)
    : VLDiscreteBreakpointEditT<TriggerTimepoints, VLTriggerBreakpointEdit>(parent)
{
    itemLeftExtent_ = 5;
    itemRightExtent_ = 5;
}

VLTriggerBreakpointEdit::~VLTriggerBreakpointEdit() = default;

QRect VLTriggerBreakpointEdit::itemRect(int index) const
{
    const QPoint p = itemPosition(index);
    // A point at (100, 60) gets the box from (96, 37) to (105, 64), both corners included.
    // hitTestItemHandle uses the same offsets, so change the two together.
    return QRect(p + QPoint(-4, -23), p + QPoint(5, 4));
}

void VLTriggerBreakpointEdit::itemChanged(int index)
{
    repaintItem(index);
}

void VLTriggerBreakpointEdit::hitTestItemHandle(int& part, int& item, const QPoint& point,
                                                Qt::KeyboardModifiers) const
{
    hitTestItemsInBox(QRect(QPoint(-4, -23), QPoint(5, 4)), part, item, point);
}

void VLTriggerBreakpointEdit::paintContents(QPaintEvent* event, QPainter* painter)
{
    const QRect exposed = event->rect();
    const double t0 = clampToActiveRange(xToTime(exposed.left() - 4));
    const double t1 = clampToActiveRange(xToTime(exposed.right() + 4));
    int highlighted = collectPoints(t0, t1, drawn_);
    const VLWidgetInteractionDelegate* delegate = currentDelegate();
    // A flag is highlighted only while the delegate is on a handle.
    if (delegate->part() != ITEM_HANDLE_PART)
        highlighted = -1;

    paintBaseline(event, painter, exposed.right() + 4);
    // A disabled lane shows its baseline but no flags.
    if (!isEnabled())
        return;

    const AppearanceColours* colours = appearanceColoursForWidget(this);
    const double y = baselineY() + 0.499;
    painter->setPen(colours->colour("SchematicLine"));
    painter->setBrush(colours->colour("SchematicFill"));
    for (int i = 0; i < static_cast<int>(drawn_.size()); ++i) {
        if (i != highlighted && !coveredByNext(drawn_, i, highlighted))
            drawFlag(painter, timeToX(drawn_[std::size_t(i)].time), y, 4);
    }
    // Drawn after the others so that no neighbouring flag covers it.
    if (highlighted >= 0) {
        const bool dragging = (delegate->stateFlags() & VLWidgetInteractionDelegate::DRAGGING) != 0;
        painter->setPen(colours->colour(dragging ? "ActivatedSchematicLine" : "HoveredSchematicLine"));
        painter->setBrush(
            colours->colour(dragging ? "HighlightedActivatedSchematicFill" : "HoveredSchematicFill"));
        drawFlag(painter, timeToX(drawn_[std::size_t(highlighted)].time), y, 4);
    }
}
