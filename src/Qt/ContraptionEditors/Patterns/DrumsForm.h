#pragma once

#include "Qt/ContraptionEditors/Patterns/PatternEditorCore.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_DrumsForm.h"

class DrumsTimelineChannelPanel;
class QComboBox;
class VLToolButton;

// The drum machine's editor: volumes, mute and the gate switch bound by
// name, and one lane per drum on which the user places, moves and removes
// hits; each lane's header holds the drum's enable switch and sample
// button. "Snap to:" chooses the snapping unit, which is also the step by
// which the two reframe buttons rotate the hits. GUI thread.
class DrumsForm : public VLContraptionUiContentWidgetT<Ui_DrumsForm>
{
    Q_OBJECT

public:
    static constexpr int kDrumCount = 8;

    DrumsForm(QWidget* parent, ContraptionView* view);
    ~DrumsForm() override;

    void uiUpdated() override;
    PatternEditorCore& core() { return core_; }
    DrumsTimelineChannelPanel* drumPanel(int index) const;
    QComboBox* snapComboBox() const { return core_.resolutionBoxes().front(); }
    VLToolButton* reframeLeftButton() const { return reframeLeftButton_; }
    VLToolButton* reframeRightButton() const { return reframeRightButton_; }
    // The distance a reframe moves the hits now.
    double reframeStep();

protected:
    void showEvent(QShowEvent* event) override;

protected slots:
    void reframeLeft();
    void reframeRight();
    void userChangedActiveTimeRange(double minimum, double maximum);
    void userEditedSequence();
    void timelineSnapResolutionComboBoxItemActivated(int index);

private:
    void createReframeButtons();
    void createDrumsLanes();
    void refreshLanes();
    void reframe(bool left);

    PatternEditorCore core_;
    VLToolButton* reframeLeftButton_ = nullptr;
    VLToolButton* reframeRightButton_ = nullptr;
};
