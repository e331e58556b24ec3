// The editors of the gate matrices, crossfaders, gains and channel mixers,
// registered under their contraptions' short type names when the program
// starts, in this order, each family's help page named after it.
#include "Portable/Application/ContraptionHelpTopics.h"
#include "Qt/ContraptionEditors/Mixers/GainForm.h"
#include "Qt/ContraptionEditors/Mixers/MatrixForm.h"
#include "Qt/ContraptionEditors/Mixers/MixerForms.h"

#include "ui_CrossfaderForm.h"

namespace {

// A contraption class's help page, given right after its editor.
struct HelpTopicAlias
{
    // Constructing the object is the whole registration; it keeps no state. Objects at namespace
    // scope in one file are initialised in the order they are declared, so the order of the rows
    // below is the order of the calls.
    HelpTopicAlias(const char* className, const char* page) { registerHelpTopicAlias(className, page); }
};

using CrossfaderForm = VLContraptionUiContentWidgetT<Ui_CrossfaderForm>;

// The three sizes share one form class, which takes its row and column counts from the
// contraption, and one help page.
ContraptionEditorRegistration<MatrixForm> matrix4("4x4Matrix");
const HelpTopicAlias matrix4Help("4x4Matrix", "Matrix");
ContraptionEditorRegistration<MatrixForm> matrix8("8x8Matrix");
const HelpTopicAlias matrix8Help("8x8Matrix", "Matrix");
ContraptionEditorRegistration<MatrixForm> matrix16("16x16Matrix");
const HelpTopicAlias matrix16Help("16x16Matrix", "Matrix");
// Both crossfaders' help pages are their own class names.
ContraptionEditorRegistration<CrossfaderForm> crossfader("Crossfader");
// Uses the same designed form as Crossfader, with no code of its own.
ContraptionEditorRegistration<CrossfaderForm> vedevorade("Vedevorade");
// GainForm has no code that depends on the channel count, so one class and one page do for the
// four gains.
ContraptionEditorRegistration<GainForm> mGain("MGain");
const HelpTopicAlias mGainHelp("MGain", "Gain");
ContraptionEditorRegistration<GainForm> sGain("SGain");
const HelpTopicAlias sGainHelp("SGain", "Gain");
ContraptionEditorRegistration<GainForm> qGain("QGain");
const HelpTopicAlias qGainHelp("QGain", "Gain");
ContraptionEditorRegistration<GainForm> oGain("OGain");
const HelpTopicAlias oGainHelp("OGain", "Gain");

// Each use declares two objects. The name serves both as the string to register and as the start
// of the variable names, so M2Mixer gives M2MixerEditor and M2MixerHelp. It must be a valid
// identifier, which rules out names such as 4x4Matrix. The last semicolon comes from the row
// itself.
#define VL_MIXER_EDITOR(Form, name, page)                                                          \
    ContraptionEditorRegistration<Form> name##Editor(#name);                                       \
    const HelpTopicAlias name##Help(#name, page)

// MMixerForm makes its strips from the contraption's audio inlet count, so these rows differ only
// in the name.
VL_MIXER_EDITOR(MMixerForm, M2Mixer, "M_Mixer");
VL_MIXER_EDITOR(MMixerForm, M3Mixer, "M_Mixer");
VL_MIXER_EDITOR(MMixerForm, M4Mixer, "M_Mixer");
VL_MIXER_EDITOR(MMixerForm, M6Mixer, "M_Mixer");
VL_MIXER_EDITOR(MMixerForm, M8Mixer, "M_Mixer");
VL_MIXER_EDITOR(MMixerForm, M12Mixer, "M_Mixer");
VL_MIXER_EDITOR(MMixerForm, M16Mixer, "M_Mixer");
// SMixerForm makes one strip for each complete pair of audio inlets rather than one per inlet.
VL_MIXER_EDITOR(SMixerForm, S2Mixer, "S_Mixer");
VL_MIXER_EDITOR(SMixerForm, S3Mixer, "S_Mixer");
VL_MIXER_EDITOR(SMixerForm, S4Mixer, "S_Mixer");
VL_MIXER_EDITOR(SMixerForm, S6Mixer, "S_Mixer");
VL_MIXER_EDITOR(SMixerForm, S8Mixer, "S_Mixer");
VL_MIXER_EDITOR(SMixerForm, S12Mixer, "S_Mixer");
VL_MIXER_EDITOR(SMixerForm, S16Mixer, "S_Mixer");
// PMixerForm counts channels as MMixerForm does, but its strips also carry a pan knob.
VL_MIXER_EDITOR(PMixerForm, P2Mixer, "P_Mixer");
VL_MIXER_EDITOR(PMixerForm, P3Mixer, "P_Mixer");
VL_MIXER_EDITOR(PMixerForm, P4Mixer, "P_Mixer");
VL_MIXER_EDITOR(PMixerForm, P6Mixer, "P_Mixer");
VL_MIXER_EDITOR(PMixerForm, P8Mixer, "P_Mixer");
VL_MIXER_EDITOR(PMixerForm, P12Mixer, "P_Mixer");
VL_MIXER_EDITOR(PMixerForm, P16Mixer, "P_Mixer");

#undef VL_MIXER_EDITOR

} // namespace
