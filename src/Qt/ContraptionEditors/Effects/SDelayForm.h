#pragma once

#include "Qt/ContraptionEditors/Effects/EffectWatchedProperty.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_SDelayForm.h"

class QButtonGroup;

// The stereo delay's editor. Besides its bindings it states the two delay
// times in milliseconds or in counts of a clock-synced unit, converting the
// stored times when the user switches, keeps the delay edits' range in step
// with the unit, and shows the feedback modes as palette-aware icons.
class SDelayForm : public VLContraptionUiContentWidgetT<Ui_SDelayForm>
{
    Q_OBJECT
public:
    // The delay edits' ranges in each unit.
    static constexpr double kMaximumMilliseconds = 2000.0;
    static constexpr double kMaximumUnits = 32.0;

    SDelayForm(QWidget* parent, ContraptionView* view);

    void aboutToUpdateUi() override;
    void invalidateUiState() override;

    // The length of one clock-synced unit in milliseconds; 0 when the unit
    // has no duration or the clock has no tempo.
    double unitMilliseconds() const;
    // The count of units a delay in milliseconds becomes: at least 1, and 1
    // when the unit has no length.
    static int32_t unitsForMilliseconds(double milliseconds, double unitMs);

    QButtonGroup* delayUnitsGroup() const { return delayUnitsGroup_; }

protected:
    bool event(QEvent* event) override;

protected slots:
    void delayUnitsToggled(bool checked);

private:
    void setFeedbackModeIcons();
    void setDelayEditRanges(bool inUnits);

    EffectWatchedProperty<EnumProperty> delayUnits_;
    PropertyRef<RhythmicUnitRef> clockSyncedDelayUnit_;
    PropertyRef<double> leftDelay_;
    PropertyRef<double> rightDelay_;
    bool updating_ = false;
    QButtonGroup* delayUnitsGroup_;
};
