#pragma once

#include "Qt/ContraptionEditors/SignalGenerators/MultiFilePlayerRecorderTable.h"

class QLabel;
class QSlider;
class VLContraptionEditorContentWidget;

// What the multi-file player's and recorder's forms share: their property
// references, the elapsed and total time label and the location slider.
// GUI thread.
namespace multifileform {

// baseName<n> for n = 1 to count, each of which must exist with the type
// code (a programming error otherwise).
std::vector<TablePropertyRef> indexedReferences(VLContraptionEditorContentWidget& form, const char* baseName,
                                                int count, int32_t typeCode);
TablePropertyRef namedReference(VLContraptionEditorContentWidget& form, const char* name, int32_t typeCode);

// True, and the seen count brought up, when the property changed since.
bool takeChange(TablePropertyRef& ref);

// The elapsed and total time, redrawn only when either changed; the tool tip
// names the format, and nothing while there is no total.
struct DurationLabelState
{
    double shownTotal = -1.0;
    double shownLocation = -1.0;
};
void updateDurationLabel(QLabel& label, DurationLabelState& state, double totalSeconds, double locationMs);

// The slider position (0 to 10000) of a location in ms over a total in s.
int sliderValueForLocation(double locationMs, double totalSeconds);
// The location in ms a slider position stands for.
double locationForSliderValue(int value, double totalSeconds);
// Seeks "Location" to where the slider's handle was dragged over the longest
// file of totalSeconds; nothing without a file to seek in.
void seekToSliderValue(TablePropertyRef& location, int value, double totalSeconds);

// The wheel would seek at every notch while the form scrolls; the slider
// moves only by hand.
bool swallowWheel(QEvent* event);

} // namespace multifileform
