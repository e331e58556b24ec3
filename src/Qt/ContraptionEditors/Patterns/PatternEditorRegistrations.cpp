// The editors of the contraptions played by a step pattern, registered under
// their contraptions' short type names when the program starts, in the
// order of their definitions below.
#include "Qt/ContraptionEditors/Patterns/ArpeggiatorForm.h"
#include "Qt/ContraptionEditors/Patterns/BasslineForm.h"
#include "Qt/ContraptionEditors/Patterns/DrumsForm.h"
#include "Qt/ContraptionEditors/Patterns/VudevIzavForm.h"

namespace {

ContraptionEditorRegistration<VudevIzavForm> vudevIzav("VudevIzav");
ContraptionEditorRegistration<BasslineForm> bassline("Bassline");
ContraptionEditorRegistration<DrumsForm> drums("Drums");
ContraptionEditorRegistration<ArpeggiatorForm> arpeggiator("Arpeggiator");

} // namespace
