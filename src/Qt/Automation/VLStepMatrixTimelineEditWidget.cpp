/*
 * Maps between points, steps and pixels for a row of equal steps, and repaints the hovered step as
 * the mouse moves. Step k covers the times from k * stepLength_ up to the start of step k + 1, and
 * the hit test, the cell and the repaint area all rest on that. firstStepToDraw and nextStepToDraw
 * guide a paint's walk over the exposed steps.
 */
#include "Qt/Automation/VLStepMatrixTimelineEditWidget.h"

#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLTimelineEditWidgetUtils.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

VLStepMatrixTimelineEditWidget::VLStepMatrixTimelineEditWidget(QWidget* parent) : VLTimelineEditWidget(parent)
{
    setMouseTracking(true);
}

VLStepMatrixTimelineEditWidget::~VLStepMatrixTimelineEditWidget() = default;

int VLStepMatrixTimelineEditWidget::stepAt(const QPoint& point) const
{
    if (!(point.y() > 2 && point.y() <= height() - 3))
        return -1;
    const double step = std::floor(xToTime(point.x()) / stepLength_);
    // The negated test also turns away a NaN, and the upper bound keeps the cast to int in range.
    // With a step length of 6, time 13 gives floor(2.17), step 2.
    if (!(step >= 0.0) || step > 2147483647.0)
        return -1;
    return static_cast<int>(step);
}

QRect VLStepMatrixTimelineEditWidget::stepRepaintRect(int step) const
{
    const double x0 = stepX(step);
    const double x1 = stepX(step + 1);
    const int left = timelinecolumns::toColumn(x0 - 3);
    const int right = left + timelinecolumns::toColumn(x1 - x0 + 8) - 1;
    return QRect(QPoint(left, 0), QPoint(right, height() - 1));
}

QRectF VLStepMatrixTimelineEditWidget::stepCell(int step) const
{
    const double x0 = stepX(step);
    const double x1 = stepX(step + 1);
    // The gap of 2 pixels on each side would leave a narrow step no width, so one pixel is the
    // least.
    return QRectF(x0 + 2, 1.5, std::max(1.0, x1 - x0 - 4), height() - 3);
}

void VLStepMatrixTimelineEditWidget::repaintStep(int step)
{
    if (step >= 0)
        update(stepRepaintRect(step));
}

void VLStepMatrixTimelineEditWidget::paintBackground(QPaintEvent* event, QPainter* painter)
{
    const AppearanceColours* colours = appearanceColoursForWidget(this);
    painter->setRenderHint(QPainter::Antialiasing, false);
    const int end = timelinecolumns::toColumn(timeToX(activeEndTime()));
    if (end + 1 < width())
        painter->fillRect(QRect(QPoint(std::max(end + 1, 0), 0), QPoint(width() - 1, height() - 1)),
                          colours->colour("NonActiveSchematicBase"));
    painter->setRenderHint(QPainter::Antialiasing, true);
    bool selectionOnScreen = false;
    const QRect selection = selectionRectIn(event->rect(), selectionOnScreen);
    if (selectionOnScreen)
        painter->fillRect(selection, palette().highlight());
    drawGrid(colours->colour("SchematicGrid"), painter, event->rect(), false);
}

int VLStepMatrixTimelineEditWidget::firstStepToDraw(const QRect& exposed) const
{
    const double first = std::floor(xToTime(exposed.left() - 1.5) / stepLength_);
    return first > 0.0 ? static_cast<int>(std::min(first, 2147483647.0)) : 0;
}

int VLStepMatrixTimelineEditWidget::nextStepToDraw(int step) const
{
    // At 30 clocks a pixel and 6 a step, step 10 starts at 60; a pixel further is 90, so step 15
    // follows. With wide steps the pixel stays inside the step and step + 1 is taken.
    const double further = std::floor(xToTime(stepX(step) + 1.0) / stepLength_);
    const double next = further > step + 1.0 ? further : step + 1.0;
    return static_cast<int>(std::min(next, 2147483647.0));
}

bool VLStepMatrixTimelineEditWidget::trackHover(const QPoint& point)
{
    const int step = stepAt(point);
    const int part = step >= 0 ? STEP_PART : NO_PART;
    if (part == hoveredPart_ && step == hoveredStep_)
        return false;
    // The old step is repainted before the fields change and the new one after; repaintStep
    // ignores -1.
    repaintStep(hoveredStep_);
    hoveredPart_ = part;
    hoveredStep_ = step;
    repaintStep(step);
    return true;
}

void VLStepMatrixTimelineEditWidget::clearHover()
{
    repaintStep(hoveredStep_);
    hoveredPart_ = NO_PART;
    hoveredStep_ = -1;
}
