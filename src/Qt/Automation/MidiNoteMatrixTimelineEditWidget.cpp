/*
 * Paints a row of note cells and lets the mouse choose a new note for a step. Moves and presses go
 * through trackHover, which keeps hoveredStep_; state_ is then brought into line with it, and
 * painting reads both. A press on a hovered step runs a popup and writes the result to the model.
 * Where a sample name does not fit, the cell shows dots and the tooltip gives the name instead.
 */
#include "Qt/Automation/MidiNoteMatrixTimelineEditWidget.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/PatternStepModels.h"
#include "Portable/Utility/FormatValues.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Widgets/PitchSelectionForm.h"

#include <QtCore/QPointer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>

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
    // One sample name stands for every note, so the answer depends on the font and the cell width
    // alone and not on the step's note.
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
    // The view may have moved under a resting mouse since its last move.
    if (trackHover(event->position().toPoint()))
        state_ = hoveredStep_ >= 0 ? HOVERING : IDLE;
    if (event->button() != Qt::LeftButton || state_ != HOVERING || model_ == nullptr || hoveredStep_ < 0)
        return;
    QToolTip::hideText();
    // Both values are copied before the popup, because mouse events handled in its event loop can
    // change hoveredStep_.
    const int step = hoveredStep_;
    const int note = model_->noteAt(step);
    // The popup runs the event loop: the editor, and this row with it, may
    // be gone when it returns (an undo that takes the contraption away).
    const QPointer<MidiNoteMatrixTimelineEditWidget> self(this);
    const int chosen = showPitchSelectionPopup(12, note, event->globalPosition().toPoint(), 83 - 12 + 1);
    if (self.isNull())
        return;
    // A negative result or the same note writes nothing. model_ is tested again because setModel
    // may have run during the popup.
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
    // Trailing steps with note 0 do not count: if step 5 is the last and steps 4 and 5 hold 0, the
    // result is 4 * stepLength_. An empty row or a null model still gives one step length.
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
    for (int step = firstStepToDraw(exposed); stepX(step) - 3 <= exposed.right();
         step = nextStepToDraw(step)) {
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
            // A cell at x 100, 40 wide, with a 22 wide sample puts the text at 110. If that falls
            // left of the widget, the text slides right, but not past the cell's right edge; the
            // test after it does the same at the other side.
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
        // The largest int has no successor, so the loop ends before asking for one.
        if (step == 2147483647)
            break;
    }
}
