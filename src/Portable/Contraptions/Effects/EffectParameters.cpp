/*
 * Gives the effects one reading of the patch clock, with a computed substitute when the context or
 * its clock is null.
 */
#include "Portable/Contraptions/Effects/EffectParameters.h"

#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/VLClock.h"

namespace effects {

ClockReading readPatchClock(const ContraptionContext* context, double sampleRate)
{
    const VLClock* clock = context != nullptr ? context->patchClock() : nullptr;
    if (clock == nullptr) {
        // 120 beats of 24 ticks per minute are 48 ticks per second, so 0.001 ticks per sample at
        // 48000 Hz.
        const double ticksPerSample = VLClock::kDefaultTempo * VLClock::kTicksPerSecondPerBpm / sampleRate;
        return {ticksPerSample, 1.0 / ticksPerSample, 1.0 / sampleRate, 0.0, false};
    }
    return {clock->ticksPerSample(), clock->samplesPerTick(), clock->secondsPerSample(), clock->position(),
            clock->isRunning()};
}

} // namespace effects
