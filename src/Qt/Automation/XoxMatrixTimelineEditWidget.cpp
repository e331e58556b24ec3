/*
 * Lets the user paint a row of on/off steps with the mouse, and draws it. A press on a hovered
 * step fixes the value to write, moves then write it to the steps from the last one handled to the
 * one under the mouse, and a release ends the stroke. hoveredStep_ is both the highlighted step
 * and the stroke's last handled one, so its old cell needs a repaint whenever it changes. Steps go
 * straight to the model, which each paint reads back.
 */
#include "Qt/Automation/XoxMatrixTimelineEditWidget.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/PatternStepModels.h"
#include "Qt/AppearanceColours.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

XOXMatrixTimelineEditWidget::XOXMatrixTimelineEditWidget(QWidget* parent)
    : VLStepMatrixTimelineEditWidget(parent)
{
}

XOXMatrixTimelineEditWidget::~XOXMatrixTimelineEditWidget() = default;

void XOXMatrixTimelineEditWidget::paintStep(int step)
{
    if (model_ != nullptr && step >= 0)
        model_->setStep(step, paintValue_);
}

void XOXMatrixTimelineEditWidget::paintSteps(int first, int last)
{
    if (model_ == nullptr)
        return;
    for (int s = first; s <= last; ++s) {
        // Read before the write, because setStep may raise lastStepIndex. A step that was within
        // it to begin with never ends the loop.
        const bool past = s > model_->lastStepIndex();
        model_->setStep(s, paintValue_);
        // Zoomed far out a move passes millions of steps; once the model
        // would not grow to one, none further is kept either.
        if (past && model_->lastStepIndex() < s)
            break;
    }
}

void XOXMatrixTimelineEditWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    // A window that came up during the drag (a message box, a dialog opened
    // by a key) took the release: the drag ended there.
    if ((state_ == PAINTING || state_ == PAINTING_OFF) && !(event->buttons() & Qt::LeftButton))
        endPainting(point);
    switch (state_) {
    case IDLE:
    case HOVERING:
        if (trackHover(point))
            state_ = hoveredStep_ >= 0 ? HOVERING : IDLE;
        return;
    case PAINTING: {
        const int step = stepAt(point);
        // The stroke is only suspended: hoveredStep_ keeps the last step painted, which
        // paintContents now draws without the painting highlight.
        if (step < 0) {
            state_ = PAINTING_OFF;
            repaintStep(hoveredStep_);
            return;
        }
        if (step == hoveredStep_)
            return;
        // The current step is already written, so the run starts beside it: from 4 to 7 writes 5,
        // 6 and 7, and from 4 back to 2 writes 2 and 3. A fast move thus leaves no gaps.
        const int current = hoveredStep_;
        if (step > current)
            paintSteps(current + 1, step);
        else
            paintSteps(step, current - 1);
        update(stepRepaintRect(std::min(step, current)).united(stepRepaintRect(std::max(step, current))));
        hoveredStep_ = step;
        return;
    }
    case PAINTING_OFF: {
        const int step = stepAt(point);
        if (step < 0)
            return;
        repaintStep(hoveredStep_);
        // Coming back writes the step of entry alone: a stroke that left at 4 and returns at 9
        // leaves 5 to 8 as they were.
        if (step != hoveredStep_)
            paintStep(step);
        hoveredStep_ = step;
        hoveredPart_ = STEP_PART;
        state_ = PAINTING;
        repaintStep(step);
        return;
    }
    default:
        return;
    }
}

void XOXMatrixTimelineEditWidget::mousePressEvent(QMouseEvent* event)
{
    // The view may have moved under a resting mouse since its last move.
    if ((state_ == IDLE || state_ == HOVERING) && trackHover(event->position().toPoint()))
        state_ = hoveredStep_ >= 0 ? HOVERING : IDLE;
    if (event->button() != Qt::LeftButton || state_ != HOVERING || model_ == nullptr || hoveredStep_ < 0)
        return;
    paintValue_ = !model_->isStepOn(hoveredStep_);
    model_->setStep(hoveredStep_, paintValue_);
    state_ = PAINTING;
    repaintStep(hoveredStep_);
}

void XOXMatrixTimelineEditWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        endPainting(event->position().toPoint());
}

void XOXMatrixTimelineEditWidget::endPainting(const QPoint& point)
{
    // The last step painted simply becomes the hovered one; point matters only when the stroke
    // ends off the steps.
    if (state_ == PAINTING) {
        state_ = HOVERING;
        repaintStep(hoveredStep_);
    } else if (state_ == PAINTING_OFF) {
        repaintStep(hoveredStep_);
        hoveredStep_ = stepAt(point);
        hoveredPart_ = hoveredStep_ >= 0 ? STEP_PART : NO_PART;
        state_ = hoveredStep_ >= 0 ? HOVERING : IDLE;
        repaintStep(hoveredStep_);
    }
}

void XOXMatrixTimelineEditWidget::leaveEvent(QEvent* event)
{
    // A stroke in progress outlives the leave, since it needs hoveredStep_ to go on from.
    if (state_ == HOVERING) {
        clearHover();
        state_ = IDLE;
    }
    VLStepMatrixTimelineEditWidget::leaveEvent(event);
}

double XOXMatrixTimelineEditWidget::furthestTimepoint() const
{
    // Trailing off steps do not count: with step 6 the last one on and a step length of 0.25, the
    // answer is 7 * 0.25 = 1.75. With no step on, or no model, it is one step length.
    int step = model_ != nullptr ? model_->lastStepIndex() : 0;
    while (step > 0 && !model_->isStepOn(step))
        --step;
    return (std::max(step, 0) + 1) * stepLength_;
}

void XOXMatrixTimelineEditWidget::paintContents(QPaintEvent* event, QPainter* painter)
{
    paintBackground(event, painter);
    if (!isEnabled() || model_ == nullptr)
        return;
    const AppearanceColours* colours = appearanceColoursForWidget(this);
    const QRect exposed = event->rect();
    const int lastStep = model_->lastStepIndex();
    for (int step = firstStepToDraw(exposed); stepX(step) - 3 <= exposed.right();) {
        const int next = nextStepToDraw(step);
        // A column that several steps share shows on when one of them is.
        bool on = model_->isStepOn(step);
        // Only steps up to the last written one can be on; from there on
        // (the last drawable step among them) there is nothing to look at.
        if (step < lastStep)
            for (int s = step + 1; !on && s < next && s <= lastStep; ++s)
                on = model_->isStepOn(s);
        const QRectF cell = stepCell(step);
        QColor pen = colours->colour(on ? "SchematicLine" : "SchematicGrid");
        const char* brush = "SchematicBase";
        if (step == hoveredStep_ && state_ != IDLE) {
            switch (state_) {
            case HOVERING:
                if (on)
                    brush = "HoveredSchematicFill";
                else
                    pen = colours->colour("HoveredSchematicLine");
                break;
            case PAINTING:
                brush = on ? "HighlightedActivatedSchematicFill" : "ActivatedSchematicFill";
                break;
            case PAINTING_OFF:
                brush = on ? "SchematicFill" : "SchematicBase";
                break;
            default:
                VL_ASSERT_MSG(false, "false");
                break;
            }
        } else if (isStepActive(step)) {
            brush = on ? "SchematicFill" : "SchematicBase";
        } else {
            brush = "NonActiveSchematicBase";
        }
        // Off cells narrower than 2 are skipped, while lit ones are drawn at any width, so that
        // they do not vanish when zoomed out.
        if (on || cell.width() >= 2) {
            painter->setPen(pen);
            painter->setBrush(colours->colour(brush));
            painter->drawRect(cell);
        }
        // No int is greater, so no step can follow and the loop must end here.
        if (step == 2147483647)
            break;
        step = next;
    }
}
