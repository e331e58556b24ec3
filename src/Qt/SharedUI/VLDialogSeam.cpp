/*
 * Stores the functions that show the dialogs and forwards calls to them. Accessors in unnamed
 * namespaces own the slots as function-local static std::function objects; setters move a new
 * function in, and the calling functions copy it out, test the copy and run it. A call made while
 * a slot is empty therefore ends with a null reference, false or no effect. The slots are shared
 * by the whole program and have no locking, so installing and calling belong on one thread.
 */
#include "Qt/SharedUI/VLDialogSeam.h"

#include <utility>

namespace {

// The slot is built on the first call, so an installer that runs during static initialisation
// finds it ready whatever the order of the translation units. It is returned by reference because
// the setter assigns through it.
RhythmicUnitDialogFunction& rhythmicUnitDialog()
{
    static RhythmicUnitDialogFunction dialog;
    return dialog;
}

TimeSignatureDialogFunction& timeSignatureDialog()
{
    static TimeSignatureDialogFunction dialog;
    return dialog;
}

ParameterDialogFunction& setValueDialog()
{
    static ParameterDialogFunction dialog;
    return dialog;
}

SetValueForDoubleDialogFunction& setValueForDoubleDialog()
{
    static SetValueForDoubleDialogFunction dialog;
    return dialog;
}

SetValueForIntDialogFunction& setValueForIntDialog()
{
    static SetValueForIntDialogFunction dialog;
    return dialog;
}

SetValueForRangeDialogFunction& setValueForRangeDialog()
{
    static SetValueForRangeDialogFunction dialog;
    return dialog;
}

ParameterDialogFunction& quickMapMidiDialog()
{
    static ParameterDialogFunction dialog;
    return dialog;
}

ShowParameterControlFunction& showParameterControl()
{
    static ShowParameterControlFunction show;
    return show;
}

} // namespace

void setRhythmicUnitDialog(RhythmicUnitDialogFunction dialog)
{
    rhythmicUnitDialog() = std::move(dialog);
}

void setTimeSignatureDialog(TimeSignatureDialogFunction dialog)
{
    timeSignatureDialog() = std::move(dialog);
}

RhythmicUnitRef execRhythmicUnitDialog(QWidget* parent, RhythmicUnitRef start)
{
    // A copy, so that a dialog replacing itself while it runs stays alive.
    const RhythmicUnitDialogFunction dialog = rhythmicUnitDialog();
    return dialog ? dialog(parent, start) : RhythmicUnitRef();
}

TimeSignatureRef execTimeSignatureDialog(QWidget* parent, TimeSignatureRef start)
{
    const TimeSignatureDialogFunction dialog = timeSignatureDialog();
    return dialog ? dialog(parent, start) : TimeSignatureRef();
}

bool rhythmicUnitDialogInstalled()
{
    // std::function converts to bool only explicitly, hence the cast; it tells whether the slot
    // holds a target without calling it.
    return static_cast<bool>(rhythmicUnitDialog());
}

bool timeSignatureDialogInstalled()
{
    return static_cast<bool>(timeSignatureDialog());
}

void setSetValueDialog(ParameterDialogFunction dialog)
{
    setValueDialog() = std::move(dialog);
}

void setSetValueForDoubleDialog(SetValueForDoubleDialogFunction dialog)
{
    setValueForDoubleDialog() = std::move(dialog);
}

void setSetValueForIntDialog(SetValueForIntDialogFunction dialog)
{
    setValueForIntDialog() = std::move(dialog);
}

void setSetValueForRangeDialog(SetValueForRangeDialogFunction dialog)
{
    setValueForRangeDialog() = std::move(dialog);
}

// The dialog edits a copy, and the caller's value changes only once the dialog has returned true.
// With value 5, a dialog that writes 9 and returns false leaves 5 in place; had it returned true,
// value would be 9.
bool execSetValueDialogForInt(QWidget* parent, const ControllableParameterSpec& spec, int32_t& value)
{
    const SetValueForIntDialogFunction dialog = setValueForIntDialog();
    int32_t answer = value;
    // The emptiness test must come first: calling an empty std::function throws
    // std::bad_function_call.
    if (!dialog || !dialog(parent, spec, answer))
        return false;
    value = answer;
    return true;
}

bool setValueForIntDialogInstalled()
{
    return static_cast<bool>(setValueForIntDialog());
}

bool execSetValueDialogForRange(QWidget* parent, const ControllableParameterSpec& spec, Range& value)
{
    const SetValueForRangeDialogFunction dialog = setValueForRangeDialog();
    Range answer = value;
    if (!dialog || !dialog(parent, spec, answer))
        return false;
    value = answer;
    return true;
}

bool setValueForRangeDialogInstalled()
{
    return static_cast<bool>(setValueForRangeDialog());
}

void setQuickMapMidiDialog(ParameterDialogFunction dialog)
{
    quickMapMidiDialog() = std::move(dialog);
}

void setParameterControlWindow(ShowParameterControlFunction show)
{
    showParameterControl() = std::move(show);
}

bool execSetValueDialog(QWidget* parent, const ControllableParameterSpec& spec)
{
    const ParameterDialogFunction dialog = setValueDialog();
    return dialog && dialog(parent, spec);
}

bool execSetValueDialogForDouble(QWidget* parent, const ControllableParameterSpec& spec, double& value)
{
    // A copy, so that an answerer that uninstalls itself stays alive.
    const SetValueForDoubleDialogFunction dialog = setValueForDoubleDialog();
    double answer = value;
    if (!dialog || !dialog(parent, spec, answer))
        return false;
    value = answer;
    return true;
}

bool setValueForDoubleDialogInstalled()
{
    return static_cast<bool>(setValueForDoubleDialog());
}

bool execQuickMapMidiDialog(QWidget* parent, const ControllableParameterSpec& spec)
{
    const ParameterDialogFunction dialog = quickMapMidiDialog();
    return dialog && dialog(parent, spec);
}

bool parameterControlWindowExists()
{
    return static_cast<bool>(showParameterControl());
}

void showParameterControlDialog(const ControllableParameterSpec& spec)
{
    const ShowParameterControlFunction show = showParameterControl();
    if (show)
        show(spec);
}

// ---- The Parameter Control window around a Quick-Map ------------------------

namespace {

// Kept apart from the slot that shows the window, so parameterControlWindowExists says nothing
// about whether suspension is installed.
std::function<void(const ControllableParameterSpec&)>& parameterControlSuspend()
{
    static std::function<void(const ControllableParameterSpec&)> suspend;
    return suspend;
}

std::function<void()>& parameterControlResume()
{
    static std::function<void()> resume;
    return resume;
}

} // namespace

// Both slots are replaced in one call so that suspend and resume come from the same installer.
// Each is tested on its own later, so passing just one leaves the other call without effect.
void setParameterControlSuspension(std::function<void(const ControllableParameterSpec&)> suspend,
                                   std::function<void()> resume)
{
    parameterControlSuspend() = std::move(suspend);
    parameterControlResume() = std::move(resume);
}

void suspendParameterControlParameter(const ControllableParameterSpec& spec)
{
    const auto suspend = parameterControlSuspend();
    if (suspend)
        suspend(spec);
}

// No parameter is passed or remembered here: the installed function has to know by itself what was
// suspended, and calls are neither counted nor paired.
void resumeParameterControlParameter()
{
    const auto resume = parameterControlResume();
    if (resume)
        resume();
}
