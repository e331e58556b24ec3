/*
 * Plays single grains out of a recording, adding each to a stereo pair block by block. start turns
 * the settings into a delay, three segment lengths and a gain step. render uses the lengths up as
 * countdowns, so phase, gain and lengths carry a grain across blocks. start has to come first,
 * since render reads through the buffer pointer it stores.
 */
#include "Portable/dsp/GrainEngine.h"

#include "Portable/dsp/BandpassBiquad.h"
#include "Portable/dsp/InterpolatingDelayBuffer.h"
#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/TableFunction.h"

#include <cmath>

namespace {

// Envelope lengths in samples, truncated toward zero; a duration that is not
// a number or negative gives none.
uint32_t truncatedLength(double samples)
{
    // The negated test also catches NaN, which fails every comparison.
    if (!(samples > 0.0))
        return 0;
    return samples >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(samples);
}

} // namespace

void GranulatorGrain::start(float delayMs, float pitch, float durationMs, float amplitude, float ratio,
                            float skew, float pan, bool frozen, double sampleRate, double headroom,
                            const InterpolatingDelayBuffer& buffer, uint32_t onset,
                            const TableFunction& panTable)
{
    buffer_ = &buffer;
    onset_ = onset;
    pitch_ = pitch;
    delay_ = delayMs / 1000.0 + onset / sampleRate + headroom;

    // A read head faster than the recording gains on it over the grain; the
    // grain starts far enough back that it never overtakes it.
    const auto duration = static_cast<float>(durationMs / 1000.0);
    if (pitch > 1.0f) {
        // A frozen recording stands still, so the head covers pitch times the duration; otherwise
        // it gains only pitch - 1. At pitch 2 over 0.1 s that is 0.2 s or 0.1 s, plus twice the
        // headroom.
        const double reach = frozen ? static_cast<double>(pitch) * duration + pitch * headroom
                                    : (static_cast<double>(pitch) - 1.0) * duration + pitch * headroom;
        if (delay_ < reach)
            delay_ = reach;
    }

    const double samples = static_cast<double>(duration) * sampleRate;
    // For 4410 samples, ratio 0.5 and skew 0.25 give 2205 sustain, 551 attack and 1654 decay;
    // decay takes what truncation left over.
    sustainLength_ = truncatedLength(samples * ratio);
    const double rest = samples - sustainLength_;
    attackLength_ = truncatedLength(skew * rest);
    decayLength_ = truncatedLength(rest - attackLength_);

    if (pan > 0.99f)
        pan = 0.99f;
    if (!(pan >= 0.01f))
        pan = 0.01f;
    leftGain_ = panTable.evaluate(pan);
    rightRatio_ = panTable.evaluate(1.0 - static_cast<double>(pan)) / leftGain_;

    const auto peak = static_cast<float>(static_cast<double>(leftGain_) * amplitude);
    // Without an attack no step would raise the gain, so it starts at the peak.
    gain_ = attackLength_ == 0 ? peak : 0.0f;
    increment_ = attackLength_ == 0 ? 0.0f : static_cast<float>(static_cast<double>(peak) / attackLength_);
    phase_ = notStarted;
}

bool GranulatorGrain::render(float* left, float* right, double sampleRate, float* work, BandpassBiquad* bandpass)
{
    const auto n = static_cast<uint32_t>(SignalVector::currentVectorLength());
    // With blocks of 64, an onset of 100 becomes 36 and sounds in the next block.
    if (onset_ >= n) {
        // Still waiting; the delay stays, so the grain keeps its place
        // relative to the recording.
        onset_ -= n;
        return true;
    }
    buffer_->readSweep(pitch_, sampleRate, delay_, work);
    if (bandpass != nullptr)
        bandpass->process(static_cast<int32_t>(n), work, work);
    uint32_t i = 0;
    if (phase_ == notStarted) {
        phase_ = attacking;
        i = onset_;
        onset_ = 0;
    }
    auto add = [&](uint32_t k) {
        const auto v = static_cast<float>(static_cast<double>(gain_) * work[k]);
        left[k] += v;
        right[k] += static_cast<float>(static_cast<double>(v) * rightRatio_);
    };
    // Adding before stepping makes a 4-sample attack to 0.8 run 0, 0.2, 0.4, 0.6; the next segment
    // starts at 0.8.
    if (phase_ == attacking) {
        for (; attackLength_ > 0 && i < n; ++i, --attackLength_) {
            add(i);
            gain_ += increment_;
        }
        if (attackLength_ > 0)
            return true;
        phase_ = sustaining;
    }
    if (phase_ == sustaining) {
        for (; sustainLength_ > 0 && i < n; ++i, --sustainLength_)
            add(i);
        if (sustainLength_ > 0)
            return true;
        phase_ = decaying;
        // Dividing the gain actually reached absorbs rounding from the attack.
        increment_ = decayLength_ == 0 ? 0.0f : static_cast<float>(static_cast<double>(gain_) / decayLength_);
    }
    if (phase_ == decaying) {
        for (; decayLength_ > 0 && i < n; ++i, --decayLength_) {
            add(i);
            gain_ -= increment_;
        }
        if (decayLength_ > 0)
            return true;
        phase_ = finished;
        // Equals n when the decay ends exactly with the block.
        end_ = i;
    }
    return phase_ != finished;
}

// The pool keeps addresses, so the records must outlive its use and not move.
void GrainPool::attach(std::array<GranulatorGrain, capacity_>& records)
{
    for (int32_t i = 0; i < capacity_; ++i) {
        records[static_cast<std::size_t>(i)].phase_ = GranulatorGrain::finished;
        grains_[static_cast<std::size_t>(i)] = &records[static_cast<std::size_t>(i)];
    }
    activeCount_ = 0;
    cursor_ = 0;
}
