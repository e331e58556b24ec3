#pragma once

#include "Portable/MusicalTime/PulseHierarchy.h"
#include "Portable/MusicalTime/TimeSignature.h"

#include <QtWidgets/QDialog>

#include <memory>
#include <string>

class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class TimeSignatureTimepoints;
class VLNumberEdit;
class VLPulseHierarchyWidget;
class VLTimelineChannelContainer;
class VLWidgetClock;
class VLWidgetTimer;

// "Select Time Signature": the user types a numerator (a beat grouping such
// as 3+2+2) and a denominator (8, or 8/3 for a dotted quarter); both are
// checked as they are typed, what is wrong is explained a second after the
// typing went wrong, and OK interns the signature in the document's pool.
// A hidden "Debug Information" box holds the derived pulse counts, the
// pulse-hierarchy editor and a one-lane preview, kept in step. GUI thread.
class TimeSignatureDialog : public QDialog
{
    Q_OBJECT

public:
    // The most nesting levels a numerator may give: the pulse-levels edit
    // shows no more.
    static constexpr int kMaximumLevelCount = 10;

    // The error delay's timer comes from clock (tests step it by hand).
    explicit TimeSignatureDialog(QWidget* parent, VLWidgetClock* clock = nullptr);
    ~TimeSignatureDialog() override;

    void setTimeSignature(TimeSignatureRef signature);
    // The state interned in pool as a document entry.
    TimeSignatureRef internIn(TimeSignaturePool& pool) const;

    bool numeratorValid() const { return numeratorValid_; }
    bool denominatorValid() const { return denominatorValid_; }
    const std::string& numeratorText() const { return numeratorText_; }
    const std::string& denominatorText() const { return denominatorText_; }
    const PulseHierarchy& committedHierarchy() const { return committed_; }
    PulseFraction basicPulseUnit() const { return unit_; }
    TimeSignatureRef previewSignature() const;
    bool errorMessageScheduled() const;

    QLineEdit* numeratorEdit() const { return numeratorEdit_; }
    QLineEdit* denominatorEdit() const { return denominatorEdit_; }
    QLabel* errorsLabel() const { return errorsLabel_; }
    QDialogButtonBox* buttonBox() const { return buttonBox_; }
    QGroupBox* debugGroupBox() const { return debugGroupBox_; }
    VLNumberEdit* basicPulsesPerCycleEdit() const { return basicPulsesPerCycleEdit_; }
    VLNumberEdit* pulseLevelsEdit() const { return pulseLevelsEdit_; }
    VLNumberEdit* unitNumeratorEdit() const { return unitNumeratorEdit_; }
    VLNumberEdit* unitDenominatorEdit() const { return unitDenominatorEdit_; }
    VLPulseHierarchyWidget* pulseHierarchyEditor() const { return pulseHierarchyEditor_; }
    VLTimelineChannelContainer* timelineContainer() const { return timelineContainer_; }

public slots:
    void vlDisplayF1Help();
    void timeSignatureNumeratorEditTextEdited(const QString& text);
    void timeSignatureDenominatorEditTextEdited(const QString& text);
    void basicPulsesPerCycleValueEdited(double value);
    void pulseLevelsValueEdited(double value);
    void basicPulseRhythmicUnitNumeratorNumberEditValueEdited(double value);
    void basicPulseRhythmicUnitDenominatorNumberEditValueEdited(double value);
    void pulseHierarchyEditorModelEdited();
    void showTimeSignatureTextErrorMessages();

private:
    void buildForm();
    void updateWidgets();
    void refreshPreview();
    void refreshEditor();
    void updateAcceptState();
    void showUnitInDenominatorEdit();
    PulseHierarchy& working() const;

    std::string numeratorText_ = "4";
    std::string denominatorText_ = "4";
    PulseHierarchy committed_;
    PulseFraction unit_;
    bool numeratorValid_ = true;
    bool denominatorValid_ = true;
    std::unique_ptr<TimeSignaturePool> previewPool_;
    std::unique_ptr<TimeSignatureTimepoints> previewList_;
    std::unique_ptr<VLWidgetTimer> errorTimer_;

    QLineEdit* numeratorEdit_ = nullptr;
    QLineEdit* denominatorEdit_ = nullptr;
    QLabel* errorsLabel_ = nullptr;
    QGroupBox* debugGroupBox_ = nullptr;
    VLNumberEdit* basicPulsesPerCycleEdit_ = nullptr;
    VLNumberEdit* pulseLevelsEdit_ = nullptr;
    VLNumberEdit* unitNumeratorEdit_ = nullptr;
    VLNumberEdit* unitDenominatorEdit_ = nullptr;
    VLPulseHierarchyWidget* pulseHierarchyEditor_ = nullptr;
    VLTimelineChannelContainer* timelineContainer_ = nullptr;
    QDialogButtonBox* buttonBox_ = nullptr;
};

// Runs the dialog over parent on start (a valid pooled signature): the
// signature interned in pool on OK, null on Cancel.
TimeSignatureRef execTimeSignatureDialog(QWidget* parent, TimeSignaturePool* pool, TimeSignatureRef start);

// Puts the dialog behind the dialog seam, over the current document's pool.
void installTimeSignatureDialog();
