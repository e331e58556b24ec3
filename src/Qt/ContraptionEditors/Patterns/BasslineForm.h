#pragma once

#include "Qt/ContraptionEditors/Patterns/PatternEditorCore.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_BasslineForm.h"

class QMenu;

// The bassline's editor: mute, waveform and nine knobs bound by name, and
// the pattern's one "bm" channel on a timeline of four lanes (on/off,
// accents, ties, notes), with buttons that randomise, transpose and rotate
// the steps. GUI thread.
class BasslineForm : public VLContraptionUiContentWidgetT<Ui_BasslineForm>
{
    Q_OBJECT

public:
    BasslineForm(QWidget* parent, ContraptionView* view);
    ~BasslineForm() override;

    void uiUpdated() override;
    PatternEditorCore& core() { return core_; }
    QMenu* transposeMenu() const { return transposeMenu_; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

protected slots:
    void reframeLeft();
    void reframeRight();
    void randomizeSequence();
    void transpose();
    void userChangedActiveTimeRange(double minimum, double maximum);
    void userEditedTimeSignatureSequence();
    void patternMatrixResolutionComboBoxItemActivated(int index);

private:
    void setWaveformIcons();
    void reframe(bool left);
    std::string& stepText();

    PatternEditorCore core_;
    QMenu* transposeMenu_ = nullptr;
};
