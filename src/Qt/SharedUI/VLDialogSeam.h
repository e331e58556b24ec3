#pragma once

#include "Portable/Application/ParameterDialogs/ControllableParameterSpec.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/Property/Range.h"

#include <cstdint>
#include <functional>

class QWidget;

// The one door through which the shared UI services reach the modal dialogs
// that live in the dialog libraries. Those libraries install their dialogs
// here when the program starts; tests install answerers. Until something is
// installed, every dialog answers "cancelled". GUI thread.

using RhythmicUnitDialogFunction = std::function<RhythmicUnitRef(QWidget* parent, RhythmicUnitRef start)>;
using ParameterDialogFunction = std::function<bool(QWidget* parent, const ControllableParameterSpec& spec)>;
using ShowParameterControlFunction = std::function<void(const ControllableParameterSpec& spec)>;
// The Set Value dialog over one value of a double parameter's lane: true
// when accepted, value then holding the chosen value.
using SetValueForDoubleDialogFunction =
    std::function<bool(QWidget* parent, const ControllableParameterSpec& spec, double& value)>;
// The same over one value of an int parameter's lane (the dialog in
// integer mode) and of a range parameter's lane (minimum and maximum).
using SetValueForIntDialogFunction =
    std::function<bool(QWidget* parent, const ControllableParameterSpec& spec, int32_t& value)>;
using SetValueForRangeDialogFunction =
    std::function<bool(QWidget* parent, const ControllableParameterSpec& spec, Range& value)>;
using TimeSignatureDialogFunction =
    std::function<TimeSignatureRef(QWidget* parent, TimeSignatureRef start)>;

// An empty function puts the "cancelled" answer back.
void setRhythmicUnitDialog(RhythmicUnitDialogFunction dialog);
void setTimeSignatureDialog(TimeSignatureDialogFunction dialog);
void setSetValueDialog(ParameterDialogFunction dialog);
void setSetValueForDoubleDialog(SetValueForDoubleDialogFunction dialog);
void setSetValueForIntDialog(SetValueForIntDialogFunction dialog);
void setSetValueForRangeDialog(SetValueForRangeDialogFunction dialog);
void setQuickMapMidiDialog(ParameterDialogFunction dialog);
// The Parameter Control window exists while a function to show it is installed.
void setParameterControlWindow(ShowParameterControlFunction show);

// The Set Value dialog for the parameter, modal over parent: true when OK.
bool execSetValueDialog(QWidget* parent, const ControllableParameterSpec& spec);
// The Set Value dialog for one lane value, modal over parent, starting from
// value: true when OK, value then holding the answer; value is left alone
// otherwise.
bool execSetValueDialogForDouble(QWidget* parent, const ControllableParameterSpec& spec, double& value);
// Whether such a dialog is installed; without one it always answers
// cancelled.
bool setValueForDoubleDialogInstalled();
// The int and range lane values likewise.
bool execSetValueDialogForInt(QWidget* parent, const ControllableParameterSpec& spec, int32_t& value);
bool setValueForIntDialogInstalled();
bool execSetValueDialogForRange(QWidget* parent, const ControllableParameterSpec& spec, Range& value);
bool setValueForRangeDialogInstalled();
// The Quick Map MIDI dialog, which makes the mapping when accepted: true then.
bool execQuickMapMidiDialog(QWidget* parent, const ControllableParameterSpec& spec);
bool parameterControlWindowExists();
// Shows the Parameter Control window with the parameter selected; nothing
// when the window does not exist.
void showParameterControlDialog(const ControllableParameterSpec& spec);

// The "Select Rhythmic Unit" dialog over parent, starting from start: the
// chosen pooled unit, or null when cancelled.
RhythmicUnitRef execRhythmicUnitDialog(QWidget* parent, RhythmicUnitRef start);
// Whether a rhythmic-unit dialog is installed; without one the dialog always
// answers cancelled.
bool rhythmicUnitDialogInstalled();
// The time-signature dialog likewise: the chosen pooled signature or null.
TimeSignatureRef execTimeSignatureDialog(QWidget* parent, TimeSignatureRef start);
// Whether a time-signature dialog is installed; without one the dialog
// always answers cancelled.
bool timeSignatureDialogInstalled();

// While the Quick-Map dialog edits a parameter, the Parameter Control window
// lets go of it when it shows it (suspend) and takes it up again afterwards
// (resume). Installed with the window; empty functions uninstall; nothing
// happens without them.
void setParameterControlSuspension(std::function<void(const ControllableParameterSpec&)> suspend,
                                   std::function<void()> resume);
void suspendParameterControlParameter(const ControllableParameterSpec& spec);
void resumeParameterControlParameter();
