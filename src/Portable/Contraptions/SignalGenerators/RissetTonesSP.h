#pragma once

#include "Portable/Contraptions/SignalGenerators/RotatingSineOscillator.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/GainRamp.h"

#include <array>
#include <cstdint>

// An endless glissando: a ladder of up to 50 sine oscillators, each
// "Spacing" above the one below, gliding at "Rate" octaves per second. A
// bell-shaped gain over the logarithmic frequency "Range" fades oscillators
// in at one end and out at the other; oscillators that leave the range come
// back at the opposite end. One audio outlet, one scratch vector.
//
// Registered as "Signal Generators.RissetTones". Thread: as SignalProcessor;
// updateParameters (which moves the ladder every block) and process run on
// the audio thread and allocate nothing.
class RissetTonesSP final : public SignalProcessor
{
public:
    static constexpr int32_t slotCount_ = 50;
    // The ranges of the properties, also applied to whatever is written.
    static constexpr double minimumRate_ = -5.0;
    static constexpr double maximumRate_ = 5.0;
    // One cent.
    static constexpr double minimumSpacing_ = 1.0005777895065548;
    static constexpr double maximumSpacing_ = 4.0;
    static constexpr double minimumFrequency_ = 20.0;
    static constexpr double maximumFrequency_ = 18000.0;
    static constexpr int32_t maximumOscillators_ = slotCount_;

    // One ring slot: an oscillator with its frequency and gain.
    struct Slot
    {
        double frequency = 0.0;
        RotatingSineOscillator oscillator;
        GainRamp gain;
    };

    // Slot i starts at 100 * (i + 1) Hz, silent; the sample rate is the
    // context's (44100 without a context).
    RissetTonesSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // GUI thread.
    void setSampleRate(double sampleRate) override;
    // Audio thread, every block: moves the ladder one block on, recycles the
    // oscillators that left the range and aims their gains.
    void updateParameters() override;
    // Audio thread: the active oscillators, summed under their gains.
    void process(const ProcessIo& io) override;
    int32_t scratchVectorCount() const override;

    // "Rate": octaves per second, -5 to 5.
    DoubleProperty rate_;
    // "Spacing": the frequency ratio between neighbours, one cent to 4.
    DoubleProperty spacing_;
    // "Range": the frequencies in Hz that sound, within 20 to 18000.
    RangeProperty range_;
    // "MaxOscillators": 1 to 50.
    IntProperty maxOscillators_;

    // For tests: the ring and the active part of it, which starts at
    // lowest() and runs upwards around the ring.
    const Slot& slot(int32_t index) const { return slots_[static_cast<std::size_t>(index)]; }
    int32_t lowest() const { return lowest_; }
    int32_t active() const { return active_; }

private:
    double sampleRate_;
    std::array<Slot, slotCount_> slots_;
    int32_t lowest_ = 0;
    int32_t active_ = 0;
    StaticPropertyTableRep rep_;
};
