#pragma once

#include "Qt/ContraptionEditors/SignalGenerators/MultiFileFormSupport.h"
#include "Qt/ContraptionEditors/SignalGenerators/MultiFilePlayerRecorderTable.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_MultiFilePlayerForm.h"

#include <vector>

// The editor of the multi-file players: the files one row per outlet
// channel, a location slider over the longest file, the elapsed and total
// time, and the transport and loop settings (bound by name). GUI thread.
class MultiFilePlayerForm : public VLContraptionUiContentWidgetT<Ui_MultiFilePlayerForm>
{
    Q_OBJECT

public:
    MultiFilePlayerForm(QWidget* parent, ContraptionView* view);
    ~MultiFilePlayerForm() override;

    void uiUpdated() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Some row holds a ready file and none a file still being identified.
    bool canPlay() const;
    // Seconds of the longest ready file the layout walk meets; 0 for none.
    double longestFileDuration() const;

public slots:
    void locationSliderMoved(int value);
    void fileTableFileChanged();
    // Play on files that a stream could not read tries them again.
    void playButtonClicked(bool checked);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::vector<TablePropertyRef> fileProperties_;
    TablePropertyRef location_;
    TablePropertyRef state_;
    multifileform::DurationLabelState durationState_;
};
