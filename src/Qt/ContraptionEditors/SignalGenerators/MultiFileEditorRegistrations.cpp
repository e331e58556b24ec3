// The multi-file players' and recorders' editors, registered under their
// contraptions' short type names when the program starts, in this order.
#include "Qt/ContraptionEditors/SignalGenerators/MultiFilePlayerForm.h"

namespace {

ContraptionEditorRegistration<MultiFilePlayerForm> player4("4FilePlayer");
ContraptionEditorRegistration<MultiFilePlayerForm> player6("6FilePlayer");
ContraptionEditorRegistration<MultiFilePlayerForm> player8("8FilePlayer");
ContraptionEditorRegistration<MultiFilePlayerForm> player10("10FilePlayer");
ContraptionEditorRegistration<MultiFilePlayerForm> player16("16FilePlayer");
ContraptionEditorRegistration<MultiFilePlayerForm> player24("24FilePlayer");
ContraptionEditorRegistration<MultiFilePlayerForm> player32("32FilePlayer");

} // namespace
