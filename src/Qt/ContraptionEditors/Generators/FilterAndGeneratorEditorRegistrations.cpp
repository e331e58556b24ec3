// The editors of the filters and signal generators, with those of the file
// player, the file recorder and the sound output, registered under their
// contraptions' short type names when the program starts. The order of the
// definitions below is the order of registration (and, reversed, of removal
// at exit); the effect and looper editors come before these, and the
// pattern editors' rows, defined in their own library, fall between them at
// their places in the table.
#include "Portable/Application/ContraptionHelpTopics.h"
#include "Qt/ContraptionEditors/Generators/FilePlayerForm.h"
#include "Qt/ContraptionEditors/Generators/FileRecorderForm.h"
#include "Qt/ContraptionEditors/Generators/GranularForms.h"
#include "Qt/ContraptionEditors/Generators/RissetForms.h"
#include "Qt/ContraptionEditors/Generators/_10HarmonicsForm.h"
#include "Qt/ContraptionEditors/Generators/_5CombsForm.h"
#include "Qt/ContraptionEditors/EditorRegistrationOrder.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_LoopPlayerForm.h"
#include "ui_ParaEQForm.h"
#include "ui_TestGenForm.h"

namespace {

// Gives a contraption class a help page other than its own name, right
// after its editor is registered. Nothing removes it: the table lives for
// the whole run.
struct HelpTopicAlias
{
    HelpTopicAlias(const char* className, const char* page) { registerHelpTopicAlias(className, page); }
};

using ParaEQEditor = VLContraptionUiContentWidgetT<Ui_ParaEQForm>;

ContraptionEditorRegistration<_5CombsForm> fiveCombs VL_FILTER_GENERATOR_EDITOR_ROW(0)("5Combs");
ContraptionEditorRegistration<RodazovadForm> rodazovad VL_FILTER_GENERATOR_EDITOR_ROW(1)("Rodazovad");
ContraptionEditorRegistration<ParaEQEditor> mParaEQ VL_FILTER_GENERATOR_EDITOR_ROW(2)("MParaEQ");
const HelpTopicAlias mParaEQHelp VL_FILTER_GENERATOR_EDITOR_ROW(2)("MParaEQ", "ParaEQ");
ContraptionEditorRegistration<ParaEQEditor> sParaEQ VL_FILTER_GENERATOR_EDITOR_ROW(3)("SParaEQ");
const HelpTopicAlias sParaEQHelp VL_FILTER_GENERATOR_EDITOR_ROW(3)("SParaEQ", "ParaEQ");
ContraptionEditorRegistration<RissetFiltersForm> rissetFilters VL_FILTER_GENERATOR_EDITOR_ROW(4)("RissetFilters");
ContraptionEditorRegistration<_10HarmonicsForm> tenHarmonics VL_FILTER_GENERATOR_EDITOR_ROW(6)("10Harmonics");
ContraptionEditorRegistration<VLContraptionUiContentWidgetT<Ui_TestGenForm>> testGen VL_FILTER_GENERATOR_EDITOR_ROW(7)("TestGen");
ContraptionEditorRegistration<RissetTonesForm> rissetTones VL_FILTER_GENERATOR_EDITOR_ROW(8)("RissetTones");
ContraptionEditorRegistration<VLContraptionUiContentWidgetT<Ui_LoopPlayerForm>> loopPlayer VL_FILTER_GENERATOR_EDITOR_ROW(10)("LoopPlayer");
ContraptionEditorRegistration<BubbleBlowerForm> bubbleBlower VL_FILTER_GENERATOR_EDITOR_ROW(11)("BubbleBlower");
ContraptionEditorRegistration<FilePlayerForm> filePlayer VL_FILTER_GENERATOR_EDITOR_ROW(12)("FilePlayer");
ContraptionEditorRegistration<FileRecorderForm> fileRecorder VL_FILTER_GENERATOR_EDITOR_ROW(15)("FileRecorder");
ContraptionEditorRegistration<FileRecorderForm> soundOut VL_FILTER_GENERATOR_EDITOR_ROW(16)("SoundOut");

} // namespace
