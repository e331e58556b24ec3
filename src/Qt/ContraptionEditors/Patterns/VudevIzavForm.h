#pragma once

#include "Qt/ContraptionEditors/Patterns/PatternEditorCore.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_VudevIzavForm.h"

#include <array>

// The VudevIzav filter's editor: detectors, followers, envelopes, LFOs and
// the modulation matrix bound by name, and one pattern shown on three
// timelines, one per envelope tab, each editing its envelope's "tt"
// channel. The three share the pattern's length, signatures and resolution
// and keep one visible window: a tab that comes up shows the window the
// envelope tab seen last showed. GUI thread.
class VudevIzavForm : public VLContraptionUiContentWidgetT<Ui_VudevIzavForm>
{
    Q_OBJECT

public:
    static constexpr int kEnvelopeCount = 3;

    VudevIzavForm(QWidget* parent, ContraptionView* view);
    ~VudevIzavForm() override;

    void uiUpdated() override;
    PatternEditorCore& core() { return core_; }
    VLTimelineChannelContainer* timeline(int index) const { return timelines_[std::size_t(index)]; }
    VLTimelineChannelContainer* currentTimeline() const { return current_; }

protected:
    void showEvent(QShowEvent* event) override;

protected slots:
    void currentTabIndexChanged(int newIndex);
    void userChangedVisibleTimeRange(double minimum, double maximum);
    void userChangedActiveTimeRange(double minimum, double maximum);
    void userEditedTimeSignatureSequence();
    void patternMatrixResolutionComboBoxItemActivated(int index);

private:
    PatternEditorCore core_;
    std::array<VLTimelineChannelContainer*, kEnvelopeCount> timelines_{};
    VLTimelineChannelContainer* current_ = nullptr;
};
