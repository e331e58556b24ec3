#pragma once

// The patches the speed benchmarks build, built once here so that the
// timed benchmarks and the instruction-counting block loop measure the same
// patches: contraptions made through the factory by their short names, and
// their parameters set through their property tables as a document would.

#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"

#include <cstdint>

namespace benchpatches {

// Sets a double or int parameter; false when the contraption has no such
// number.
inline bool setNumber(SignalProcessor* contraption, const char* name, double value)
{
    Property* property = contraption->propertyTable().rep().findProperty(name);
    if (auto* number = dynamic_cast<DoubleProperty*>(property))
        number->setValue(value);
    else if (auto* integer = dynamic_cast<IntProperty*>(property))
        integer->setValue(static_cast<int32_t>(value));
    else
        return false;
    return true;
}

// A new contraption of the class with that short name in patch, or null
// when the factory has none.
inline SignalProcessor* create(VLPatch& patch, const char* shortName)
{
    const int32_t index = Factory<SignalProcessor>::indexOf(shortName);
    return index >= 0 ? patch.createContraption(index) : nullptr;
}

// The test oscillator (440 Hz, amplitude 1) through count contraptions of
// stageName, each given "Gain" gain where it has one, into both sides of
// out. False when a contraption is missing.
inline bool addStageChain(VLPatch& patch, SignalProcessor* out, const char* stageName, int32_t count, double gain)
{
    SignalProcessor* oscillator = create(patch, "TestGen");
    if (oscillator == nullptr || !setNumber(oscillator, "Amplitude", 1.0) ||
        !setNumber(oscillator, "Frequency", 440.0))
        return false;
    SignalProcessor* previous = oscillator;
    for (int32_t i = 0; i < count; ++i) {
        SignalProcessor* stage = create(patch, stageName);
        if (stage == nullptr)
            return false;
        setNumber(stage, "Gain", gain);
        patch.connectAudio(previous, 0, stage, 0);
        previous = stage;
    }
    patch.connectAudio(previous, 0, out, 0);
    patch.connectAudio(previous, 0, out, 1);
    return true;
}

// The export benchmark's reference chain: "TestGen" -> "MParaEQ" high shelf
// -> "SDelay" all wet without feedback -> "SGain", both sides into out.
struct ExportChain
{
    double frequency = 440.0;
    double cutoff = 1000.0;
    double shelfGainDb = -30.0;
    double delayMs = 250.0;
    double gain = 0.5;
};

// count reference chains, each oscillator at amplitude 1 / count, summed
// into out. False when a contraption or parameter is missing.
inline bool addExportChains(VLPatch& patch, SignalProcessor* out, int32_t count, const ExportChain& chain = {})
{
    for (int32_t i = 0; i < count; ++i) {
        SignalProcessor* oscillator = create(patch, "TestGen");
        SignalProcessor* lowPass = create(patch, "MParaEQ");
        SignalProcessor* delay = create(patch, "SDelay");
        SignalProcessor* gain = create(patch, "SGain");
        if (oscillator == nullptr || lowPass == nullptr || delay == nullptr || gain == nullptr)
            return false;
        const bool set = setNumber(oscillator, "Frequency", chain.frequency) &&
                         setNumber(oscillator, "Amplitude", 1.0 / count) &&
                         setNumber(lowPass, "HSCutoffFrequency", chain.cutoff) &&
                         setNumber(lowPass, "HSGain", chain.shelfGainDb) &&
                         setNumber(delay, "LeftDelay", chain.delayMs) &&
                         setNumber(delay, "RightDelay", chain.delayMs) && setNumber(delay, "Feedback", 0.0) &&
                         setNumber(delay, "WetDryMix", 1.0) && setNumber(gain, "Gain", chain.gain);
        if (!set)
            return false;
        patch.connectAudio(oscillator, 0, lowPass, 0);
        patch.connectAudio(lowPass, 0, delay, 0);
        patch.connectAudio(delay, 0, gain, 0);
        patch.connectAudio(delay, 1, gain, 1);
        patch.connectAudio(gain, 0, out, 0);
        patch.connectAudio(gain, 1, out, 1);
    }
    return true;
}

} // namespace benchpatches
