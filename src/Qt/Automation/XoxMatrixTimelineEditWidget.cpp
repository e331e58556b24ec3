#include "Qt/Automation/XoxMatrixTimelineEditWidget.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/PatternStepModels.h"
#include "Portable/Utility/FormatValues.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLTimelineEditWidgetUtils.h"
#include "Qt/Widgets/PitchSelectionForm.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>

// ---- Steps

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

bool VLStepMatrixTimelineEditWidget::trackHover(const QPoint& point)
{
    const int step = stepAt(point);
    const int part = step >= 0 ? STEP_PART : NO_PART;
    if (part == hoveredPart_ && step == hoveredStep_)
        return false;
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

// ---- On/off steps

XOXMatrixTimelineEditWidget::XOXMatrixTimelineEditWidget(QWidget* parent)
    : VLStepMatrixTimelineEditWidget(parent)
{
}

XOXMatrixTimelineEditWidget::~XOXMatrixTimelineEditWidget() = default;

void XOXMatrixTimelineEditWidget::paintStep(int step)
{
    if (model_ != nullptr && step >= 0 && isStepActive(step))
        model_->setStep(step, paintValue_);
}

void XOXMatrixTimelineEditWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    switch (state_) {
    case IDLE:
    case HOVERING:
        if (trackHover(point))
            state_ = hoveredStep_ >= 0 ? HOVERING : IDLE;
        return;
    case PAINTING: {
        const int step = stepAt(point);
        if (step < 0) {
            state_ = PAINTING_OFF;
            repaintStep(hoveredStep_);
            return;
        }
        if (step == hoveredStep_)
            return;
        const int current = hoveredStep_;
        if (step > current) {
            for (int s = current + 1; s <= step; ++s) {
                paintStep(s);
                repaintStep(s);
            }
        } else {
            for (int s = step; s < current; ++s) {
                paintStep(s);
                repaintStep(s);
            }
        }
        repaintStep(current);
        hoveredStep_ = step;
        return;
    }
    case PAINTING_OFF: {
        const int step = stepAt(point);
        if (step < 0)
            return;
        repaintStep(hoveredStep_);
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
    if (event->button() != Qt::LeftButton || state_ != HOVERING || model_ == nullptr || hoveredStep_ < 0)
        return;
    // A step beyond the pattern's end is not written, and starts nothing.
    if (!isStepActive(hoveredStep_))
        return;
    paintValue_ = !model_->isStepOn(hoveredStep_);
    model_->setStep(hoveredStep_, paintValue_);
    state_ = PAINTING;
    repaintStep(hoveredStep_);
}

void XOXMatrixTimelineEditWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (state_ == PAINTING) {
        state_ = HOVERING;
        repaintStep(hoveredStep_);
    } else if (state_ == PAINTING_OFF) {
        repaintStep(hoveredStep_);
        hoveredStep_ = stepAt(event->position().toPoint());
        hoveredPart_ = hoveredStep_ >= 0 ? STEP_PART : NO_PART;
        state_ = hoveredStep_ >= 0 ? HOVERING : IDLE;
        repaintStep(hoveredStep_);
    }
}

void XOXMatrixTimelineEditWidget::leaveEvent(QEvent* event)
{
    if (state_ == HOVERING) {
        clearHover();
        state_ = IDLE;
    }
    VLStepMatrixTimelineEditWidget::leaveEvent(event);
}

double XOXMatrixTimelineEditWidget::furthestTimepoint() const
{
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
    for (int step = firstStepToDraw(exposed); stepX(step) - 3 <= exposed.right(); ++step) {
        const bool on = model_->isStepOn(step);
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
        if (!on && cell.width() < 2)
            continue;
        painter->setPen(pen);
        painter->setBrush(colours->colour(brush));
        painter->drawRect(cell);
        if (step == 2147483647)
            break;
    }
}

// ---- Note steps

MidiNoteMatrixTimelineEditWidget::MidiNoteMatrixTimelineEditWidget(QWidget* parent)
    : VLStepMatrixTimelineEditWidget(parent)
{
}

MidiNoteMatrixTimelineEditWidget::~MidiNoteMatrixTimelineEditWidget() = default;

QString MidiNoteMatrixTimelineEditWidget::noteText(int note)
{
    QString text = QString::fromStdString(midiNoteName(note));
    text.replace(QLatin1Char('#'), QChar(0x266F));
    return text;
}

bool MidiNoteMatrixTimelineEditWidget::nameFits(double cellWidth) const
{
    return QFontMetricsF(font()).horizontalAdvance(QStringLiteral("b#8")) + 2 <= cellWidth;
}

void MidiNoteMatrixTimelineEditWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (trackHover(point))
        state_ = hoveredStep_ >= 0 ? HOVERING : IDLE;
    if (hoveredStep_ < 0) {
        QToolTip::hideText();
        return;
    }
    if (model_ != nullptr && !nameFits(stepCell(hoveredStep_).width()))
        QToolTip::showText(event->globalPosition().toPoint(), noteText(model_->noteAt(hoveredStep_)), this,
                           stepRepaintRect(hoveredStep_));
}

void MidiNoteMatrixTimelineEditWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || state_ != HOVERING || model_ == nullptr || hoveredStep_ < 0)
        return;
    QToolTip::hideText();
    if (!isStepActive(hoveredStep_))
        return;
    const int step = hoveredStep_;
    const int note = model_->noteAt(step);
    const int chosen = showPitchSelectionPopup(12, note, event->globalPosition().toPoint(), 83 - 12 + 1);
    if (chosen >= 0 && chosen != note && model_ != nullptr) {
        model_->setNote(step, chosen);
        repaintStep(step);
    }
}

void MidiNoteMatrixTimelineEditWidget::leaveEvent(QEvent* event)
{
    if (state_ == HOVERING) {
        clearHover();
        state_ = IDLE;
    }
    VLStepMatrixTimelineEditWidget::leaveEvent(event);
}

double MidiNoteMatrixTimelineEditWidget::furthestTimepoint() const
{
    int step = model_ != nullptr ? model_->lastStepIndex() : 0;
    while (step > 0 && model_->noteAt(step) == 0)
        --step;
    return (std::max(step, 0) + 1) * stepLength_;
}

void MidiNoteMatrixTimelineEditWidget::paintContents(QPaintEvent* event, QPainter* painter)
{
    paintBackground(event, painter);
    if (!isEnabled() || model_ == nullptr)
        return;
    const AppearanceColours* colours = appearanceColoursForWidget(this);
    const QRect exposed = event->rect();
    const QFontMetricsF metrics(font());
    const double sampleWidth = metrics.horizontalAdvance(QStringLiteral("b#8")) + 2;
    painter->setPen(colours->colour("SchematicLine"));
    for (int step = firstStepToDraw(exposed); stepX(step) - 3 <= exposed.right(); ++step) {
        const QRectF cell = stepCell(step);
        const char* brush = "NonActiveSchematicBase";
        if (step == hoveredStep_ && state_ != IDLE) {
            VL_ASSERT_MSG(state_ == HOVERING, "false");
            brush = "HoveredSchematicFill";
        } else if (isStepActive(step)) {
            brush = "SchematicFill";
        }
        painter->setBrush(colours->colour(brush));
        painter->drawRect(cell);
        if (sampleWidth <= cell.width()) {
            double left = std::floor(cell.x() + 1 + cell.width() / 2 - sampleWidth / 2);
            if (left < 0)
                left = std::min(0.0, cell.right() - sampleWidth);
            if (left + sampleWidth > width())
                left = std::max(width() - sampleWidth, cell.left());
            painter->drawText(QRectF(left, cell.y(), sampleWidth, cell.height()),
                              Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip,
                              noteText(model_->noteAt(step)));
        } else {
            painter->drawText(cell, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip,
                              QStringLiteral("..."));
        }
        if (step == 2147483647)
            break;
    }
}
