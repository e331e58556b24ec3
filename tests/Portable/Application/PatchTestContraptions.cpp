// The classes the patch tests build, registered like any contraption class.

#include "PatchTestSupport.h"

namespace patchtest {
namespace {

// A plug-in builder registered first: plug-ins still follow every type of
// the catalogue.
ContraptionRegistration<EffectSP> earlyPluginRegistration("Plugins.EarlyPlugin?type=vst", {2, 2, 1, 1});

ContraptionRegistration<PhaseSourceSP> phaseSourceRegistration("Test.PhaseSourceSP", {0, 1, 0, 0});
ContraptionRegistration<GainSP> gainRegistration("Test.Gain", {1, 1, 0, 0});
ContraptionRegistration<EffectSP> flangerRegistration("Test.Effects.Flanger", {2, 2, 1, 1});
ContraptionRegistration<EffectSP> delayRegistration("Test.Effects.Delay", {2, 2, 1, 1});
ContraptionRegistration<TestSoundInSP> soundInRegistration("InputOutput.SoundIn", {0, 2, 0, 0});
ContraptionRegistration<TestSoundOutSP> soundOutRegistration("InputOutput.SoundOut", {2, 0, 0, 0});
ContraptionRegistration<TestAuxIn5SP> auxIn5Registration("InputOutput.AuxIn5", {0, 2, 0, 0});
ContraptionRegistration<MidiEndpointSP<true, 3>> midiIn3Registration("InputOutput.MidiIn3", {0, 0, 0, 1});
ContraptionRegistration<MidiEndpointSP<false, 3>> midiOut3Registration("InputOutput.MidiOut3", {0, 0, 1, 0});
ContraptionRegistration<EffectSP> synthRegistration("Plugins.Synth?type=vst", {2, 2, 1, 1});
ContraptionRegistration<EffectSP> padRegistration("Plugins.Pad?type=au", {2, 2, 1, 1});
ContraptionRegistration<EffectSP> odditySynthRegistration("Plugins.Oddity?type=xyz", {2, 2, 1, 1});

// A builder that builds nothing.
Constructor<SignalProcessor> nothingBuilder("Test.Nothing");
BuilderRegistration<SignalProcessor> nothingRegistration(&nothingBuilder);

} // namespace

} // namespace patchtest
