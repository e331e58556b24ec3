/*
 * Feeds the level displays of the dynamics contraptions. An owner passes block peaks and its gain
 * reduction to update while it processes a block, then calls publish once to copy the meters into
 * its read-only properties. applyGain updates the two output meters itself, so it has to run
 * before publish. The meters and the property pointers share one index order, which the
 * constructor's list has to follow.
 */
#include "Portable/Contraptions/Dynamics/DynamicsLevels.h"

#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/dsp/BlockScans.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>
#include <cmath>

uint32_t dynamicsHoldWindow(double milliseconds, double sampleRate, uint32_t capacity)
{
    // Clamped as a double, before the cast, because converting a value too large for uint32_t is
    // undefined. 20 ms at 44100 Hz gives 882 samples; 0.001 ms gives 0.0441, which floors to 0 and
    // is raised to 2.
    const double w = std::floor(sampleRate * milliseconds * 0.001);
    return static_cast<uint32_t>(std::min(w > 2.0 ? w : 2.0, static_cast<double>(capacity)));
}

DynamicsLevelTraits::DynamicsLevelTraits(const char* detectorLevel0, const char* detectorLevel1)
    : detectorLevel0_(detectorLevel0, PropertyTraits::readOnly, 0.0, 1.0, &gainUnit, &linearScale),
      detectorLevel1_(detectorLevel1, PropertyTraits::readOnly, 0.0, 1.0, &gainUnit, &linearScale),
      gainReductionLevel_("GainReductionLevel", PropertyTraits::readOnly, 0.0, 1.0, &gainUnit, &linearScale),
      outputLevel0_("OutputLevel_0", PropertyTraits::readOnly, 0.0, 1.0, &gainUnit, &linearScale),
      outputLevel1_("OutputLevel_1", PropertyTraits::readOnly, 0.0, 1.0, &gainUnit, &linearScale)
{
}

DynamicsLevelMeters::DynamicsLevelMeters(double sampleRate, RangeProperty& detectorLevel0,
                                         RangeProperty& detectorLevel1, RangeProperty& gainReductionLevel,
                                         RangeProperty& outputLevel0, RangeProperty& outputLevel1)
    : ballistics_(computeDynamicsMeterBallistics(sampleRate)), levels_{&detectorLevel0, &detectorLevel1,
                                                                       &gainReductionLevel, &outputLevel0,
                                                                       &outputLevel1}
{
    // Writes through the pointers, so the owner has to declare its level properties before this
    // object.
    for (RangeProperty* level : levels_)
        level->initValue(Range{0.0f, 0.0f});
    // Has to follow the loop, which has just set this property to {0, 0} as well.
    gainReductionLevel.initValue(Range{1.0f, 1.0f});
}

void DynamicsLevelMeters::reset()
{
    for (DynamicsMeter& meter : meters_)
        meter.reset();
    for (RangeProperty* level : levels_)
        publishRest(*level, 0.0f);
}

void DynamicsLevelMeters::publish(bool stereo)
{
    publishLevel(*levels_[detector0], meters_[detector0]);
    publishReduction(*levels_[reduction], meters_[reduction]);
    publishLevel(*levels_[output0], meters_[output0]);
    // In the mono form the second channel's properties are left as they were.
    if (stereo) {
        publishLevel(*levels_[detector1], meters_[detector1]);
        publishLevel(*levels_[output1], meters_[output1]);
    }
}

void DynamicsLevelMeters::applyGain(const ProcessIo& io, int32_t channels, const float* gain, int32_t n,
                                    bool bypass)
{
    for (int32_t c = 0; c < channels; ++c) {
        float* out = *io.output(c);
        multiplySignalVectorsInto(out, *io.input(c), gain);
        update(c == 0 ? output0 : output1, blockAbsPeak(out, n));
    }
    // Comes last because the peaks above are measured on the processed samples in the outlets. The
    // inlets must still hold their original samples here.
    if (bypass)
        for (int32_t c = 0; c < channels; ++c)
            copySignalVector(*io.input(c), *io.output(c));
}
