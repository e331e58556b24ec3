// The loopers' editors, registered under their contraptions' short type
// names when the program starts.
#include "Qt/ContraptionEditors/Loopers/CanonLooperForm.h"
#include "Qt/ContraptionEditors/Loopers/LiveLooperForm.h"

namespace {

ContraptionEditorRegistration<CanonLooperForm> canonLooperEditor("CanonLooper");
ContraptionEditorRegistration<LiveLooperForm> liveLooperEditor("LiveLooper");

} // namespace
