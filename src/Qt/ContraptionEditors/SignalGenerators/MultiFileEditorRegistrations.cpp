// The multi-file players' and recorders' editors, registered under their
// contraptions' short type names when the program starts, in this order.
#include "Qt/ContraptionEditors/SignalGenerators/MultiFilePlayerForm.h"
#include "Qt/ContraptionEditors/SignalGenerators/MultiFileRecorderForm.h"

namespace {

// These are static objects whose constructors do the registering, in the order written here.
// Nothing else refers to them, so removing one removes that editor. One form class serves all
// seven player sizes, because it takes its row count from the contraption's audioOutletCount() and
// not from the number in the name.
ContraptionEditorRegistration<MultiFilePlayerForm> player4("4FilePlayer");
ContraptionEditorRegistration<MultiFilePlayerForm> player6("6FilePlayer");
ContraptionEditorRegistration<MultiFilePlayerForm> player8("8FilePlayer");
ContraptionEditorRegistration<MultiFilePlayerForm> player10("10FilePlayer");
ContraptionEditorRegistration<MultiFilePlayerForm> player16("16FilePlayer");
ContraptionEditorRegistration<MultiFilePlayerForm> player24("24FilePlayer");
ContraptionEditorRegistration<MultiFilePlayerForm> player32("32FilePlayer");
// The string is the key the editor is registered under, so it has to stay equal to the
// contraption's short type name.
ContraptionEditorRegistration<MultiFileRecorderForm> recorder4("4FileRecorder");
ContraptionEditorRegistration<MultiFileRecorderForm> recorder6("6FileRecorder");
ContraptionEditorRegistration<MultiFileRecorderForm> recorder8("8FileRecorder");
ContraptionEditorRegistration<MultiFileRecorderForm> recorder10("10FileRecorder");
ContraptionEditorRegistration<MultiFileRecorderForm> recorder16("16FileRecorder");
ContraptionEditorRegistration<MultiFileRecorderForm> recorder24("24FileRecorder");
ContraptionEditorRegistration<MultiFileRecorderForm> recorder32("32FileRecorder");

} // namespace
