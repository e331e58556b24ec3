// The editors of the signal generators, registered under their contraptions'
// short type names when the program starts.
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_TestGenForm.h"

namespace {

ContraptionEditorRegistration<VLContraptionUiContentWidgetT<Ui_TestGenForm>> testGen("TestGen");

} // namespace
