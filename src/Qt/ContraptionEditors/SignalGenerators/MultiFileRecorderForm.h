#pragma once

#include "Qt/ContraptionEditors/SignalGenerators/MultiFileFormSupport.h"
#include "Qt/ContraptionEditors/SignalGenerators/MultiFilePlayerRecorderTable.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_MultiFileRecorderForm.h"

#include <vector>

// The editor of the multi-file recorders: the files one row per inlet
// channel with the channel count each row asks of a new file, the location
// and time, the record and punch modes and the record and play buttons,
// which the form drives itself after checking the files. GUI thread.
class MultiFileRecorderForm : public VLContraptionUiContentWidgetT<Ui_MultiFileRecorderForm>
{
    Q_OBJECT

public:
    static const char* const kRateRefusal;
    static const char* const kAppendRefusal;

    MultiFileRecorderForm(QWidget* parent, ContraptionView* view);
    ~MultiFileRecorderForm() override;

    void uiUpdated() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The checks over the files the recorder's layout walk meets.
    bool canRecord() const;
    bool canPlay() const;
    bool filesMatchEngineSampleRate() const;
    bool filesHaveEqualLength() const;
    double longestFileDuration() const;
    // The last control state applied (-100 before the first).
    int appliedControlState() const { return appliedControlState_; }

public slots:
    void locationSliderMoved(int value);
    void m_PlayActiveClicked(bool checked);
    void m_RecordActiveClicked(bool checked);
    void afterPunchModeComboBoxUserChange();
    void fileTableFileChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Calls visit(file) for every file the walk meets (ready, pending or
    // otherwise); false from visit stops the walk.
    template <class Visit>
    void walkFiles(Visit visit) const;
    void updateTransportControls(bool recordingPossible);
    bool setIfDifferent(TablePropertyRef& ref, bool value);
    int stateValue() const;

    TablePropertyRef playActive_;
    TablePropertyRef recordActive_;
    TablePropertyRef location_;
    TablePropertyRef state_;
    TablePropertyRef errorReason_;
    TablePropertyRef fileMode_;
    TablePropertyRef punchMode_;
    std::vector<TablePropertyRef> fileProperties_;
    std::vector<TablePropertyRef> requestedChannelCountProperties_;
    multifileform::DurationLabelState durationState_;
    int appliedControlState_ = -100;
};
