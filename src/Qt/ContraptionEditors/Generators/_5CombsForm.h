#pragma once

#include "Qt/ContraptionEditors/Loopers/LooperWatchedProperty.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui__5CombsForm.h"

#include <array>

class VLPitchLabel;

// The five-comb filter's editor. Sliders and fields bind by object name;
// the form's own code keeps each comb's note-name label on its frequency,
// whatever moved it, and turns a note picked on a label into that comb's
// frequency at once. Dragging a frequency slider shows its value at the
// comb's label.
class _5CombsForm : public VLContraptionUiContentWidgetT<Ui__5CombsForm>
{
    Q_OBJECT
public:
    static constexpr int kCombCount = 5;

    _5CombsForm(QWidget* parent, ContraptionView* view);

    void uiUpdated() override;

    VLPitchLabel* pitchLabel(int comb) const { return pitchLabels_[static_cast<std::size_t>(comb)]; }

public slots:
    void noteNameLabelValueEdited(double frequencyHz, int midiNote);

private:
    std::array<WatchedPropertyRef<double>, kCombCount> combFrequencies_;
    std::array<VLPitchLabel*, kCombCount> pitchLabels_{};
};
