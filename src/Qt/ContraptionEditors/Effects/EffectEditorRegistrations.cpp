// The effects' editors, registered under their contraptions' short type
// names when the program starts. The order of the definitions below is the
// order of registration (and, reversed, of removal at exit). The effect and
// looper editors come before every other editor whatever order the program's
// libraries are linked in, so their rows are constructed with an early
// initialisation priority (the loopers' rows take the next one).
#include "Qt/ContraptionEditors/Effects/SDelayForm.h"
#include "Qt/ContraptionEditors/Effects/SSpatForm.h"
#include "Qt/ContraptionEditors/Effects/ShaperForm.h"
#include "Qt/ContraptionEditors/Effects/VERoduvuzireForm.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_DigiGrungeForm.h"
#include "ui_FlangerForm.h"
#include "ui_FrequencyShifterForm.h"
#include "ui_NastyReverbForm.h"
#include "ui_PhaserForm.h"
#include "ui_PulseCombForm.h"
#include "ui_RingAMForm.h"
#include "ui_SChorusForm.h"

#define VL_EFFECT_EDITOR_ROW __attribute__((init_priority(1000)))

namespace {

template <class UiForm>
using Generic = VLContraptionUiContentWidgetT<UiForm>;

ContraptionEditorRegistration<VERoduvuzireForm> granulator VL_EFFECT_EDITOR_ROW("VERoduvuzire");
ContraptionEditorRegistration<Generic<Ui_FlangerForm>> flanger VL_EFFECT_EDITOR_ROW("Flanger");
ContraptionEditorRegistration<Generic<Ui_PhaserForm>> phaser VL_EFFECT_EDITOR_ROW("Phaser");
ContraptionEditorRegistration<Generic<Ui_DigiGrungeForm>> digiGrunge VL_EFFECT_EDITOR_ROW("DigiGrunge");
ContraptionEditorRegistration<Generic<Ui_NastyReverbForm>> nastyReverb VL_EFFECT_EDITOR_ROW("NastyReverb");
ContraptionEditorRegistration<Generic<Ui_FrequencyShifterForm>>
    frequencyShifter VL_EFFECT_EDITOR_ROW("FrequencyShifter");
ContraptionEditorRegistration<SDelayForm> stereoDelay VL_EFFECT_EDITOR_ROW("SDelay");
ContraptionEditorRegistration<Generic<Ui_RingAMForm>> ringAM VL_EFFECT_EDITOR_ROW("RingAM");
ContraptionEditorRegistration<Generic<Ui_PulseCombForm>> pulseComb VL_EFFECT_EDITOR_ROW("PulseComb");
ContraptionEditorRegistration<Generic<Ui_SChorusForm>> stereoChorus VL_EFFECT_EDITOR_ROW("SChorus");
ContraptionEditorRegistration<SSpatForm> spatialiser VL_EFFECT_EDITOR_ROW("SSpat");
ContraptionEditorRegistration<ShaperForm> waveshaper VL_EFFECT_EDITOR_ROW("Shaper");

} // namespace
