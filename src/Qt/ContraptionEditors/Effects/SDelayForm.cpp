#include "Qt/ContraptionEditors/Effects/SDelayForm.h"

#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/VLQtThemedIcons.h"

#include <QtCore/QEvent>
#include <QtWidgets/QButtonGroup>

#include <cmath>

namespace {

Property* named(const SignalProcessor& contraption, const char* name)
{
    return contraption.propertyTable().rep().findProperty(name);
}

} // namespace

SDelayForm::SDelayForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT(parent, view), delayUnits_(named(contraption(), "DelayUnits")),
      clockSyncedDelayUnit_(named(contraption(), "ClockSyncedDelayUnit")),
      leftDelay_(named(contraption(), "LeftDelay")), rightDelay_(named(contraption(), "RightDelay")),
      delayUnitsGroup_(new QButtonGroup(this))
{
    delayUnitsGroup_->addButton(x0_DelayUnits);
    delayUnitsGroup_->addButton(x1_DelayUnits);
    setFeedbackModeIcons();
    connect(x0_DelayUnits, &QAbstractButton::toggled, this, &SDelayForm::delayUnitsToggled);
    connect(x1_DelayUnits, &QAbstractButton::toggled, this, &SDelayForm::delayUnitsToggled);
}

void SDelayForm::setFeedbackModeIcons()
{
    // Checked, a mode shows its image inverted, as a lit button would.
    p0_FeedbackMode->setIcon(themedIcon(":/images/SDelay_StereoFeedback.png"));
    p1_FeedbackMode->setIcon(themedIcon(":/images/SDelay_PingPongFeedback.png"));
    p2_FeedbackMode->setIcon(themedIcon(":/images/SDelay_LeftFeedback.png"));
    p3_FeedbackMode->setIcon(themedIcon(":/images/SDelay_RightFeedback.png"));
}

bool SDelayForm::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        setFeedbackModeIcons();
    return VLContraptionEditorContentWidget::event(event);
}

void SDelayForm::invalidateUiState()
{
    delayUnits_.invalidate();
}

void SDelayForm::setDelayEditRanges(bool inUnits)
{
    for (VLNumberEdit* edit : {p_LeftDelay, p_RightDelay}) {
        edit->setRange(0.0, inUnits ? kMaximumUnits : kMaximumMilliseconds);
        edit->setAutoIncrement(!inUnits);
    }
}

void SDelayForm::aboutToUpdateUi()
{
    // Changes from elsewhere (a preset, automation, undo) only select the
    // unit; the times were stored in it already.
    if (!delayUnits_.changed())
        return;
    const int32_t units = delayUnits_.value();
    updating_ = true;
    x0_DelayUnits->setChecked(units == 0);
    x1_DelayUnits->setChecked(units == 1);
    updating_ = false;
    setDelayEditRanges(units == 1);
}

double SDelayForm::unitMilliseconds() const
{
    const RhythmicUnitRef unit = clockSyncedDelayUnit_.value();
    const VLClock* clock = contraption().context()->patchClock();
    if (!unit || clock == nullptr || clock->sampleRate() <= 0.0)
        return 0.0;
    const double ms = unit->ticks() * clock->samplesPerTick() / clock->sampleRate() * 1000.0;
    return std::isfinite(ms) && ms > 0.0 ? ms : 0.0;
}

int32_t SDelayForm::unitsForMilliseconds(double milliseconds, double unitMs)
{
    // A unit without length would divide into an infinite count; one unit
    // is the shortest delay clock units can state.
    if (!(unitMs > 0.0))
        return 1;
    const double units = std::trunc((milliseconds + 1.0) / unitMs);
    if (!(units >= 1.0))
        return 1;
    return units >= double(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(units);
}

void SDelayForm::delayUnitsToggled(bool checked)
{
    // Of the two signals one switch sends, only the newly checked button's
    // acts.
    if (updating_ || !checked)
        return;
    const int32_t wanted = sender() != x0_DelayUnits ? 1 : 0;
    const int32_t current = delayUnits_.value();
    if (wanted == current)
        return;
    const double unitMs = unitMilliseconds();
    double left = 0.0;
    double right = 0.0;
    // One lock round the three writes: no block sees the new unit with the
    // old times, or the other way round.
    contraption().lockPatch();
    if (current != 0) {
        left = leftDelay_.value() * unitMs;
        right = rightDelay_.value() * unitMs;
        delayUnits_.write(0);
        leftDelay_.set(left);
        rightDelay_.set(right);
    } else {
        left = unitsForMilliseconds(leftDelay_.value(), unitMs);
        right = unitsForMilliseconds(rightDelay_.value(), unitMs);
        leftDelay_.set(left);
        rightDelay_.set(right);
        delayUnits_.write(1);
    }
    unlockPatch();
    setDelayEditRanges(current == 0);
    p_LeftDelay->setValue(left);
    p_RightDelay->setValue(right);
}
