#pragma once

#include "Portable/Application/ParameterDialogs/ControllableParameterSpec.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/MusicalTime/TimeSignature.h"

#include <QtWidgets/QDialog>

#include <cstdint>

class QDialogButtonBox;
class QLabel;
class SetValueDialogFacade;
class VLNumberEdit;
class VLPitchLabel;
struct Range;

// ---- Insert Time

// "Insert Time": a number of bars and beats of the signature in force at
// the insertion point.
class InsertTimeDialog : public QDialog
{
    Q_OBJECT

public:
    explicit InsertTimeDialog(QWidget* parent);

    VLNumberEdit* barsNumberEdit = nullptr;
    VLNumberEdit* beatsNumberEdit = nullptr;
    QLabel* beatsOfLabel = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

// The timeline length (96 to a whole note) of bars and beats of signature:
// beat = 96 × n / d of its basic-pulse unit, bar = its pulse count × beat.
double insertTimeLength(const TimeSignature& signature, double bars, double beats);

// Runs the dialog: true with the length when accepted with something to
// insert; false, leaving length alone, on Cancel or 0 bars and 0 beats.
bool execInsertTimeDialog(const TimeSignature& signature, QWidget* parent, double& length);

// ---- Rhythmic unit

// "Select Rhythmic Unit": a note value as a fraction of a whole note with a
// tuplet ratio, answered as a unit of the document's pool.
class RhythmicUnitDialog : public QDialog
{
    Q_OBJECT

public:
    RhythmicUnitDialog(QWidget* parent, RhythmicUnitPool& pool);

    void showRhythmicUnit(RhythmicUnitRef unit);
    // The pool's unit of the four edits, rounded to whole numbers; created
    // among the document's units when new.
    RhythmicUnitRef rhythmicUnitFromForm() const;

    VLNumberEdit* rhythmicUnitNumeratorNumberEdit = nullptr;
    VLNumberEdit* rhythmicUnitDenominatorNumberEdit = nullptr;
    VLNumberEdit* tupletRatioTerm1NumberEdit = nullptr;
    VLNumberEdit* tupletRatioTerm2NumberEdit = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void vlDisplayF1Help();

private:
    RhythmicUnitPool& rhythmicUnitPool_;
};

// The chosen unit, or null when cancelled.
RhythmicUnitRef execRhythmicUnitDialog(QWidget* parent, RhythmicUnitRef initial, RhythmicUnitPool& pool);

// ---- Set value

// "Set Value": an exact value for one parameter, or the minimum and maximum
// of a range parameter, with note names for frequencies. It edits a
// facade, into which it writes its edits when it is destroyed; the facade
// commits them only when the dialog was accepted.
class SetValueDialog : public QDialog
{
    Q_OBJECT

public:
    SetValueDialog(QWidget* parent, SetValueDialogFacade& facade);
    ~SetValueDialog() override;

    bool isRangeMode() const { return rangeMode_; }

    QLabel* parameterNameLabel = nullptr;
    QLabel* parameterValueRangeLabel = nullptr;
    QLabel* upperValueLabel = nullptr;
    VLNumberEdit* upperValueNumberEdit = nullptr;
    QLabel* upperUnitsLabel = nullptr;
    VLPitchLabel* upperValuePitchLabel = nullptr;
    QLabel* lowerValueLabel = nullptr;
    VLNumberEdit* lowerValueNumberEdit = nullptr;
    QLabel* lowerUnitsLabel = nullptr;
    VLPitchLabel* lowerValuePitchLabel = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void upperValuePitchLabelEdited(double frequency, int note);
    void lowerValuePitchLabelEdited(double frequency, int note);
    void upperValueNumberEditEdited(double value);
    void lowerValueNumberEditEdited(double value);

protected:
    void showEvent(QShowEvent* event) override;

private:
    SetValueDialogFacade& facade_;
    bool rangeMode_ = false;
};

// The entries, each true when the user pressed OK. The first writes the
// property; the others the outside value they are given.
bool execSetValueDialogForProperty(QWidget* editor, const ControllableParameterSpec& spec);
bool execSetValueDialogForDouble(const ControllableParameterSpec& spec, double* value, QWidget* parent = nullptr);
bool execSetValueDialogForRange(const ControllableParameterSpec& spec, Range* value, QWidget* parent = nullptr);
bool execSetValueDialogForInt(const ControllableParameterSpec& spec, int32_t* value, QWidget* parent = nullptr);

// Puts the rhythmic-unit, time-signature and Set Value dialogs behind the
// dialog seam, over the current document's pools.
void installStandAloneDialogs();
