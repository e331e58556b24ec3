// The sound input's editor, registered under its contraption's short type
// name when the program starts.
#include "Qt/ContraptionEditors/InputOutput/SoundInForm.h"

namespace {

ContraptionEditorRegistration<SoundInForm> soundIn("SoundIn");

} // namespace
