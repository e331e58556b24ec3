#pragma once

#include "Portable/Application/ExportToSoundfile.h"

#include <QtWidgets/QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QLabel;
class QRadioButton;
class VLNumberEdit;
class VLPatch;

// "Export to Sound File": which stretch of the patch output is rendered and
// how (mode, pre-roll, start, end or duration, loop points, tail, rate).
// It edits the export command's details in place and writes the form back
// whichever way it closes, so the next export starts from these choices.
// Pre-roll, duration and tail are shown in bars and beats in the clock
// synchronised mode and in seconds otherwise, converted through the patch
// clock's tempo and time signatures on every mode change. GUI thread.
class ExportToSoundFileDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr double SAMPLE_RATES[8] = {22050, 32000, 44100, 48000, 64000, 88200, 96000, 192000};
    static constexpr const char* kEmptyRangeText =
        "The duration of the selected time range must be greater than zero. Please adjust the Start Time, "
        "End Time or Duration.";

    ExportToSoundFileDialog(QWidget* parent, ExportToSoundfileDetails* details, VLPatch* patch);
    ~ExportToSoundFileDialog() override;

    // x rounded up to thousandths, forgiving the tempo map's last-bit error.
    static double roundUpToThousandths(double x);

    bool timeUnitIsBarsAndBeats() const { return timeUnitIsBarsAndBeats_; }
    QButtonGroup* modeButtonGroup() const { return modeButtonGroup_; }
    QButtonGroup* rangeButtonGroup() const { return rangeButtonGroup_; }
    QButtonGroup* tailButtonGroup() const { return tailButtonGroup_; }

    // The form, by the names the user interface description gives them.
    QRadioButton* clockSynchronisedPatternRadioButton = nullptr;
    QRadioButton* timedSegmentRadioButton = nullptr;
    QRadioButton* processedSoundInFileRadioButton = nullptr;
    QLabel* soundInFileDurationLabel = nullptr;
    QFrame* line = nullptr;
    QFrame* line_2 = nullptr;
    VLNumberEdit* preRollNumberEdit1 = nullptr;
    QLabel* preRollUnitsLabel1 = nullptr;
    VLNumberEdit* preRollNumberEdit2 = nullptr;
    QLabel* preRollUnitsLabel2 = nullptr;
    VLNumberEdit* startTimeBarsNumberEdit = nullptr;
    VLNumberEdit* startTimeBeatsNumberEdit = nullptr;
    QRadioButton* endTimeRadioButton = nullptr;
    VLNumberEdit* endTimeBarsNumberEdit = nullptr;
    QLabel* endTimeUnitsLabel1 = nullptr;
    VLNumberEdit* endTimeBeatsNumberEdit = nullptr;
    QLabel* endTimeUnitsLabel2 = nullptr;
    QRadioButton* durationRadioButton = nullptr;
    VLNumberEdit* durationNumberEdit1 = nullptr;
    QLabel* durationUnitsLabel1 = nullptr;
    VLNumberEdit* durationNumberEdit2 = nullptr;
    QLabel* durationUnitsLabel2 = nullptr;
    QCheckBox* useAutomationLoopPointsCheckBox = nullptr;
    QRadioButton* noTailRadioButton = nullptr;
    QRadioButton* fixedTailDurationRadioButton = nullptr;
    VLNumberEdit* fixedTailDurationNumberEdit1 = nullptr;
    QLabel* fixedTailDurationUnitsLabel1 = nullptr;
    VLNumberEdit* fixedTailDurationNumberEdit2 = nullptr;
    QLabel* fixedTailDurationUnitsLabel2 = nullptr;
    QRadioButton* automaticTailDurationRadioButton = nullptr;
    VLNumberEdit* maximumAutomaticTailDurationNumberEdit = nullptr;
    QLabel* maximumAutomaticTailDurationUnitsLabel = nullptr;
    QComboBox* sampleRateComboBox = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void accept() override;
    void reject() override;
    void exportModeButtonClicked(int id);
    void helpButtonClicked();
    void startTimeBarsNumberEditValueChanged(double);
    void startTimeBeatsNumberEditValueChanged(double);
    void endTimeBarsNumberEditValueChanged(double);
    void endTimeBeatsNumberEditValueChanged(double);
    void durationNumberEdit1ValueChanged(double);
    void durationNumberEdit2ValueChanged(double);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildForm();
    void convertToBarsAndBeats();
    void convertToSeconds();
    void updateFromStartTime();
    void updateDurationFromEndTime();
    void updateEndTimeFromDuration();
    void storeDetails();
    // A (bars, beats) difference with a bar lent to negative beats.
    BarsAndBeats withoutNegativeBeats(BarsAndBeats difference, double bar, double beat) const;
    // Seconds between two (bar, beat) positions under the patch clock.
    double intervalSeconds(double fromBar, double fromBeat, double toBar, double toBeat) const;

    ExportToSoundfileDetails* details_;
    VLPatch* patch_;
    bool timeUnitIsBarsAndBeats_ = true;
    QButtonGroup* modeButtonGroup_ = nullptr;
    QButtonGroup* rangeButtonGroup_ = nullptr;
    QButtonGroup* tailButtonGroup_ = nullptr;
};
