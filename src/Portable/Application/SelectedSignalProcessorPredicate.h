#pragma once

class SignalProcessor;

// Which contraptions a selection holds: what the patch's clipboard form
// (VLPatch::writeSelectionXml) writes. The document answers it from the
// patcher selection. GUI thread.
class SelectedSignalProcessorPredicate
{
public:
    virtual bool isSelected(const SignalProcessor& contraption) const = 0;

protected:
    ~SelectedSignalProcessorPredicate() = default;
};
