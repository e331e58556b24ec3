/*
 * Ties five note-name labels to the frequencies of five combs, in both directions. The constructor
 * finds the labels, numbers them and connects them to one shared slot. uiUpdated carries changed
 * frequencies to the labels, and the slot writes an edited note back to the property and then runs
 * an update at once. The label, slider and frequency arrays share one index, which must stay in
 * step.
 */
#include "Qt/ContraptionEditors/Generators/_5CombsForm.h"

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/VLQtPointerProperty.h"
#include "Qt/Widgets/VLPitchLabel.h"
#include "Qt/Widgets/VLSlider.h"

#include <string>

namespace {

// Takes a comb index from 0, while the property names count from 1: comb 0 is "Frequency_1".
Property* combFrequencyProperty(const VLContraptionEditorContentWidget& form, int comb)
{
    const std::string name = "Frequency_" + std::to_string(comb + 1);
    return form.contraption().propertyTable().rep().findProperty(name);
}

} // namespace

_5CombsForm::_5CombsForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT(parent, view),
      combFrequencies_{WatchedPropertyRef<double>(combFrequencyProperty(*this, 0)),
                       WatchedPropertyRef<double>(combFrequencyProperty(*this, 1)),
                       WatchedPropertyRef<double>(combFrequencyProperty(*this, 2)),
                       WatchedPropertyRef<double>(combFrequencyProperty(*this, 3)),
                       WatchedPropertyRef<double>(combFrequencyProperty(*this, 4))}
{
    topHLine->setForegroundRole(QPalette::Base);
    VLSlider* const sliders[kCombCount] = {p1_Frequency_1, p1_Frequency_2, p1_Frequency_3, p1_Frequency_4,
                                           p1_Frequency_5};
    for (int comb = 0; comb < kCombCount; ++comb) {
        // The label is looked up by object name and used straight away, so the form must contain
        // frequencyLabel1 to frequencyLabel5.
        auto* label = findChild<VLPitchLabel*>(QStringLiteral("frequencyLabel%1").arg(comb + 1));
        pitchLabels_[static_cast<std::size_t>(comb)] = label;
        // The shared slot reads this number back to tell which comb was edited.
        label->setProperty("vlIndex", comb);
        const DoubleProperty& frequency = combFrequencies_[static_cast<std::size_t>(comb)].ref().property();
        // The pop-up then offers only notes the property can hold.
        label->setFrequencyRange(frequency.minimum(), frequency.maximum());
        connect(label, &VLPitchLabel::valueEdited, this, &_5CombsForm::noteNameLabelValueEdited);
    }
    // A dragged slider's read-out appears at the note name, where the eye is.
    for (int comb = 0; comb < kCombCount; ++comb)
        setPointerProperty(sliders[comb], "VLToolTipProxy",
                           static_cast<QObject*>(pitchLabels_[static_cast<std::size_t>(comb)]));
}

void _5CombsForm::uiUpdated()
{
    for (int comb = 0; comb < kCombCount; ++comb) {
        WatchedPropertyRef<double>& frequency = combFrequencies_[static_cast<std::size_t>(comb)];
        // Each comb is tested by itself, so a label whose frequency has not changed is left alone.
        if (frequency.changed())
            pitchLabels_[static_cast<std::size_t>(comb)]->setFrequency(frequency.value());
    }
}

void _5CombsForm::noteNameLabelValueEdited(double frequencyHz, int)
{
    // sender() is set only while a signal is being delivered, so this slot must be reached through
    // a connection. A label without "vlIndex" would read as 0 and pass for the first comb.
    const int comb = sender()->property("vlIndex").toInt();
    if (comb < 0 || comb >= kCombCount)
        return;
    combFrequencies_[static_cast<std::size_t>(comb)].write(frequencyHz);
    // The slider and the field follow before the next timer tick.
    updateUi();
}
