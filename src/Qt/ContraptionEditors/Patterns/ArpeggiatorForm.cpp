/*
 * Keeps a piano keyboard and the "PitchSet" bit mask in step and leaves the timeline work to
 * core_. A key click runs pitchSetSelectionChanged(), which writes the mask; a change made
 * elsewhere reaches the keys through uiUpdated(), which compares the property's change counter
 * with pitchSetSeen_. The timeline slots forward to the core, which holds the working copy of the
 * pattern.
 */
#include "Qt/ContraptionEditors/Patterns/ArpeggiatorForm.h"

#include "Portable/PatchCore/Pattern.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"

#include <QtWidgets/QComboBox>

namespace {

constexpr int kLabelColumn = 85;
constexpr uint32_t kKeyBits = (1u << ArpeggiatorForm::kKeyCount) - 1u;

Property* named(VLContraptionEditorContentWidget& form, const char* name)
{
    return form.contraption().propertyTable().rep().findProperty(name);
}

} // namespace

// pitchSetSeen_ starts one behind the property's counter, so the first uiUpdated() finds a
// difference and paints the keyboard.
ArpeggiatorForm::ArpeggiatorForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT<Ui_ArpeggiatorForm>(parent, view), pitchSet_(named(*this, "PitchSet")),
      pitchSetSeen_(pitchSet_->changeCounter() - 1), core_(*this)
{
    pitchSetPianoKeyboard->setSelectionMode(VLPianoKeyboard::Multiple);
    pitchSetPianoKeyboard->setLeftmostKey(kFirstKey);
    pitchSetPianoKeyboard->setKeyRange(kKeyCount);
    connect(pitchSetPianoKeyboard, &VLPianoKeyboard::selectionChanged, this,
            &ArpeggiatorForm::pitchSetSelectionChanged);

    core_.setUpTimeline(timelineChannelContainer, SLOT(userEditedTimeSignatureSequence()),
                        SLOT(userChangedActiveTimeRange(double, double)),
                        SLOT(patternMatrixResolutionComboBoxItemActivated(int)), kLabelColumn, QString(), false);
    // Both lanes edit the same "tt" record of channel 1: triggers in column 0, ties in column 1.
    const char* record = Pattern::triggerTieDefaultRecord;
    const auto length = static_cast<int32_t>(Pattern::triggerTieRecordLength);
    core_.addCellLane(timelineChannelContainer, QStringLiteral("Triggers"), 1, "tt", 0, 'x', '.', length, record);
    core_.addCellLane(timelineChannelContainer, QStringLiteral("Ties"), 1, "tt", 1, '-', ' ', length, record);
    core_.finishTimeline(timelineChannelContainer);
    // Must follow the addCellLane() calls, because it sets the step length on the lanes registered
    // so far.
    core_.applyResolution(core_.pattern().matrixResolution());
    core_.listenToRhythmicUnitPool();
}

ArpeggiatorForm::~ArpeggiatorForm() = default;

void ArpeggiatorForm::showEvent(QShowEvent* event)
{
    VLContraptionEditorContentWidget::showEvent(event);
    core_.shown();
}

void ArpeggiatorForm::uiUpdated()
{
    const int32_t counter = pitchSet_->changeCounter();
    if (counter != pitchSetSeen_) {
        pitchSetSeen_ = counter;
        const auto mask = static_cast<uint32_t>(pitchSet_.value());
        for (int i = 0; i < kKeyCount; ++i) {
            if ((mask >> i) & 1u)
                pitchSetPianoKeyboard->selectKey(kFirstKey + i);
            else
                pitchSetPianoKeyboard->deselectKey(kFirstKey + i);
        }
    }
    core_.uiUpdated();
}

void ArpeggiatorForm::pitchSetSelectionChanged()
{
    // Keys 12 and 16 selected give bits 0 and 4, so the mask is 17.
    uint32_t mask = 0;
    for (int i = 0; i < kKeyCount; ++i)
        if (pitchSetPianoKeyboard->isKeySelected(kFirstKey + i))
            mask |= 1u << i;
    mask &= kKeyBits;
    // An unchanged mask is not written, so the property's counter stays put.
    if (mask == static_cast<uint32_t>(pitchSet_.value()))
        return;
    pitchSet_.set(static_cast<int32_t>(mask));
    // Takes over the counter of this write, so the next uiUpdated() doesn't repaint keys that
    // already show it.
    pitchSetSeen_ = pitchSet_->changeCounter();
}

void ArpeggiatorForm::userChangedActiveTimeRange(double, double maximum)
{
    core_.activeRangeChanged(maximum);
}

void ArpeggiatorForm::userEditedTimeSignatureSequence()
{
    core_.timeSignaturesEdited();
}

void ArpeggiatorForm::patternMatrixResolutionComboBoxItemActivated(int index)
{
    core_.resolutionActivated(qobject_cast<QComboBox*>(sender()), index);
}
