#pragma once

#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTraits.h"
#include "Portable/Property/Range.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/DynamicsMeter.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct ProcessIo;

// What the three dynamics contraptions share beyond the dsp building blocks:
// the engine's largest sample rate, for which their hold windows are sized,
// the stereo form's name, the hold window, and the five meters with the
// read-only level properties they publish to.

// The highest sample rate the audio settings offer, in Hz.
inline constexpr double largestDynamicsSampleRate = 384000.0;

// Writes a meter's {reading, held peak} into its level property as the
// contraption's own value: the change counter moves and is marked as seen at
// once, so that it is not taken for a user's change. Audio thread.
inline void publishLevel(RangeProperty& property, const DynamicsMeter& meter)
{
    property.setSeenCounter(property.setValue(Range{meter.reading(), meter.heldPeak()}));
}

// The same for a gain-reduction meter, where 1 means no reduction.
inline void publishReduction(RangeProperty& property, const DynamicsMeter& meter)
{
    property.setSeenCounter(property.setValue(Range{meter.reductionReading(), meter.reductionHeldPeak()}));
}

// Publishes the rest value {value, value}.
inline void publishRest(RangeProperty& property, float value)
{
    property.setSeenCounter(property.setValue(Range{value, value}));
}

// The stereo form of each dynamics contraption is the one whose type name
// begins with 'S'.
inline bool isStereoDynamicsName(const char* typeName)
{
    return typeName != nullptr && typeName[0] == 'S';
}

// The hold window for milliseconds at sampleRate: at least 2 samples, and at
// most capacity, for a rate above the engine's largest would need more room
// than the hold has; it gets the longest window there is instead.
uint32_t dynamicsHoldWindow(double milliseconds, double sampleRate, uint32_t capacity);

// The descriptors of the five read-only level properties, in table order:
// the detector's levels (named by the contraption: "KeyLevel_0" or
// "InputLevel_0" and so on), "GainReductionLevel", "OutputLevel_0" and
// "OutputLevel_1". A class keeps one as a static object.
struct DynamicsLevelTraits
{
    DynamicsLevelTraits(const char* detectorLevel0, const char* detectorLevel1);

    ScalarPropertyTraits detectorLevel0_;
    ScalarPropertyTraits detectorLevel1_;
    ScalarPropertyTraits gainReductionLevel_;
    ScalarPropertyTraits outputLevel0_;
    ScalarPropertyTraits outputLevel1_;
};

// Binds the five level properties, given as pointers to members, in table
// order. Only inside StaticPropertyTable::bindOnce.
template <auto DetectorLevel0, auto DetectorLevel1, auto GainReductionLevel, auto OutputLevel0,
          auto OutputLevel1>
void bindDynamicsLevels(StaticPropertyTable& table, DynamicsLevelTraits& traits)
{
    table.bindMember<DetectorLevel0>(traits.detectorLevel0_);
    table.bindMember<DetectorLevel1>(traits.detectorLevel1_);
    table.bindMember<GainReductionLevel>(traits.gainReductionLevel_);
    table.bindMember<OutputLevel0>(traits.outputLevel0_);
    table.bindMember<OutputLevel1>(traits.outputLevel1_);
}

// The five meters of a dynamics contraption (the detector's two channels,
// the gain reduction and the two outputs) and the level properties of its
// owner they publish to. Lives inside its owner, whose properties it keeps
// by reference. Thread: the constructor and setSampleRate on the GUI thread,
// the rest on the audio thread; nothing allocates.
class DynamicsLevelMeters
{
public:
    enum Index : std::size_t
    {
        detector0 = 0,
        detector1 = 1,
        reduction = 2,
        output0 = 3,
        output1 = 4,
    };

    // Gives the properties their rest values ({1, 1} for the gain reduction,
    // {0, 0} for the others) and times the meters for sampleRate.
    DynamicsLevelMeters(double sampleRate, RangeProperty& detectorLevel0, RangeProperty& detectorLevel1,
                        RangeProperty& gainReductionLevel, RangeProperty& outputLevel0,
                        RangeProperty& outputLevel1);

    DynamicsLevelMeters(const DynamicsLevelMeters&) = delete;
    DynamicsLevelMeters& operator=(const DynamicsLevelMeters&) = delete;

    void setSampleRate(double sampleRate) { ballistics_ = computeDynamicsMeterBallistics(sampleRate); }

    void update(std::size_t index, float x) { meters_[index].update(ballistics_, x); }

    // Every meter at 0, published as {0, 0}.
    void reset();

    // Publishes the readings: the second channel's only in the stereo form.
    void publish(bool stereo);

    // The output stage of the compressor and the gate: each of the first
    // `channels` inputs times gain into the outlet of the same index,
    // metered; with bypass the inputs then pass unchanged, the meters still
    // showing the processed level. n is the block length.
    void applyGain(const ProcessIo& io, int32_t channels, const float* gain, int32_t n, bool bypass);

private:
    DynamicsMeterBallistics ballistics_;
    std::array<DynamicsMeter, 5> meters_{};
    std::array<RangeProperty*, 5> levels_;
};
