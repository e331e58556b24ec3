// The editors of the contraptions played by a step pattern, registered under
// their contraptions' short type names when the program starts, each at
// its place in the filter and generator editors' table.
#include "Qt/ContraptionEditors/Patterns/ArpeggiatorForm.h"
#include "Qt/ContraptionEditors/Patterns/BasslineForm.h"
#include "Qt/ContraptionEditors/Patterns/DrumsForm.h"
#include "Qt/ContraptionEditors/Patterns/VudevIzavForm.h"
#include "Qt/ContraptionEditors/EditorRegistrationOrder.h"

namespace {

ContraptionEditorRegistration<VudevIzavForm> vudevIzav VL_FILTER_GENERATOR_EDITOR_ROW(5)("VudevIzav");
ContraptionEditorRegistration<BasslineForm> bassline VL_FILTER_GENERATOR_EDITOR_ROW(9)("Bassline");
ContraptionEditorRegistration<DrumsForm> drums VL_FILTER_GENERATOR_EDITOR_ROW(13)("Drums");
ContraptionEditorRegistration<ArpeggiatorForm> arpeggiator VL_FILTER_GENERATOR_EDITOR_ROW(14)("Arpeggiator");

} // namespace
