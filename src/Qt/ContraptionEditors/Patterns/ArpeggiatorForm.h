#pragma once

#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Qt/ContraptionEditors/Patterns/PatternEditorCore.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_ArpeggiatorForm.h"

// The arpeggiator's editor: voice and arpeggio controls bound by name, a
// two-octave keyboard that shows and edits "PitchSet" (bit i for key 12 + i,
// bits 0 to 23), and the pattern's triggers and ties on a timeline. GUI
// thread.
class ArpeggiatorForm : public VLContraptionUiContentWidgetT<Ui_ArpeggiatorForm>
{
    Q_OBJECT

public:
    static constexpr int kFirstKey = 12;
    static constexpr int kKeyCount = 24;

    ArpeggiatorForm(QWidget* parent, ContraptionView* view);
    ~ArpeggiatorForm() override;

    void uiUpdated() override;
    PatternEditorCore& core() { return core_; }

protected:
    void showEvent(QShowEvent* event) override;

protected slots:
    void pitchSetSelectionChanged();
    void userChangedActiveTimeRange(double minimum, double maximum);
    void userEditedTimeSignatureSequence();
    void patternMatrixResolutionComboBoxItemActivated(int index);

private:
    PropertyRef<int32_t> pitchSet_;
    int32_t pitchSetSeen_;
    PatternEditorCore core_;
};
