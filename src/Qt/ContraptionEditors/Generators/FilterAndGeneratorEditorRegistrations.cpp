// The editors of the filters and signal generators, with those of the file
// player, the file recorder and the sound output, registered under their
// contraptions' short type names when the program starts. The order of the
// definitions below is the order of registration (and, reversed, of removal
// at exit); the effect and looper editors come before these.
#include "Portable/Application/ContraptionHelpTopics.h"
#include "Qt/ContraptionEditors/Generators/FilePlayerForm.h"
#include "Qt/ContraptionEditors/Generators/FileRecorderForm.h"
#include "Qt/ContraptionEditors/Generators/GranularForms.h"
#include "Qt/ContraptionEditors/Generators/RissetForms.h"
#include "Qt/ContraptionEditors/Generators/_10HarmonicsForm.h"
#include "Qt/ContraptionEditors/Generators/_5CombsForm.h"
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

ContraptionEditorRegistration<_5CombsForm> fiveCombs("5Combs");
ContraptionEditorRegistration<RodazovadForm> rodazovad("Rodazovad");
ContraptionEditorRegistration<ParaEQEditor> mParaEQ("MParaEQ");
const HelpTopicAlias mParaEQHelp("MParaEQ", "ParaEQ");
ContraptionEditorRegistration<ParaEQEditor> sParaEQ("SParaEQ");
const HelpTopicAlias sParaEQHelp("SParaEQ", "ParaEQ");
ContraptionEditorRegistration<RissetFiltersForm> rissetFilters("RissetFilters");
ContraptionEditorRegistration<_10HarmonicsForm> tenHarmonics("10Harmonics");
ContraptionEditorRegistration<VLContraptionUiContentWidgetT<Ui_TestGenForm>> testGen("TestGen");
ContraptionEditorRegistration<RissetTonesForm> rissetTones("RissetTones");
ContraptionEditorRegistration<VLContraptionUiContentWidgetT<Ui_LoopPlayerForm>> loopPlayer("LoopPlayer");
ContraptionEditorRegistration<BubbleBlowerForm> bubbleBlower("BubbleBlower");
ContraptionEditorRegistration<FilePlayerForm> filePlayer("FilePlayer");
ContraptionEditorRegistration<FileRecorderForm> fileRecorder("FileRecorder");
ContraptionEditorRegistration<FileRecorderForm> soundOut("SoundOut");

} // namespace
