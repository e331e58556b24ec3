/*
 * Makes the test contraptions known by name through static objects, whose constructors run without
 * a call from any test.
 */
#include "VstSPTestContraptions.h"

#include "Portable/PatchCore/ContraptionFactory.h"

namespace vsptest {
namespace {

// The four counts are audio inlets, audio outlets, MIDI inlets and MIDI outlets, as in each
// constructor.
ContraptionRegistration<SampleSourceSP> sourceRegistration("VspTest.SampleSource", {0, 2, 0, 0});
ContraptionRegistration<CaptureSP> captureRegistration("VspTest.Capture", {2, 0, 0, 0});
ContraptionRegistration<MidiSourceSP> midiSourceRegistration("VspTest.MidiSource", {0, 0, 0, 1});
ContraptionRegistration<MidiCaptureSP> midiCaptureRegistration("VspTest.MidiCapture", {0, 0, 1, 0});
ContraptionRegistration<ModeProbeSP> modeProbeRegistration("VspTest.ModeProbe", {1, 1, 0, 0});
ContraptionRegistration<ModeSinkSP> modeSinkRegistration("VspTest.ModeSink", {1, 0, 0, 0});

} // namespace
} // namespace vsptest
