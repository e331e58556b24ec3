// The loopers' editors, registered under their contraptions' short type
// names when the program starts: right after the effects' editors and
// before every other editor whatever the link order, hence the priority one
// after the effects' rows.
#include "Qt/ContraptionEditors/Loopers/CanonLooperForm.h"
#include "Qt/ContraptionEditors/Loopers/LiveLooperForm.h"

namespace {

ContraptionEditorRegistration<CanonLooperForm> canonLooperEditor
    __attribute__((init_priority(1001))) ("CanonLooper");
ContraptionEditorRegistration<LiveLooperForm> liveLooperEditor
    __attribute__((init_priority(1001))) ("LiveLooper");

} // namespace
