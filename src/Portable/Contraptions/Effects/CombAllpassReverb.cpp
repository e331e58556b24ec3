/*
 * Builds and runs a reverberator out of ramped delay lines. build creates the lines, stores each
 * one's loop frequency, starts its delay glide and fixes the allpass feedback; setReverbTime later
 * changes the combs alone, working from the stored frequencies. process sends a block through the
 * DC blocker, the parallel combs, one shared allpass and then one allpass per output.
 */
#include "Portable/Contraptions/Effects/CombAllpassReverb.h"

#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVector.h"

#include <cmath>

const float CombAllpassReverb::combDelays_[combCount_] = {0.0297f, 0.0371f, 0.0411f, 0.0437f};
const float CombAllpassReverb::allpassDelays_[allpassCount_] = {0.005f, 0.0017f, 0.0017f * 1.01f};
const double CombAllpassReverb::allpassDecayTimes_[allpassCount_] = {0.096835, 0.032924, 0.032924};

namespace {

// The feedback factor that makes a loop of the given frequency (1 / loop
// time) decay by 60 dB in decayTime seconds.
double decayFactor(double frequency, double decayTime)
{
    // A loop makes frequency * decayTime passes in that time, and the factor raised to that count
    // must give 0.001. For the 0.0297 s comb and 1 s this is 0.001^0.0297, about 0.815.
    return std::pow(0.001, 1.0 / (frequency * decayTime));
}

} // namespace

CombAllpassReverb::CombAllpassReverb(double sampleRate)
{
    build(sampleRate, 1.0);
}

void CombAllpassReverb::glideDelay(RampedDelayLine& line, double target)
{
    if (target == line.delay_)
        return;
    line.delayTarget_ = target;
    line.delayGlideRemaining_ = glideSamples_;
    // At 44100 Hz the 0.0297 s comb goes from about 100.2 to 1309.8 samples, some 4.72 per sample.
    line.delayIncrement_ = (target - line.delay_) * (1.0 / glideSamples_);
}

void CombAllpassReverb::glideFeedback(RampedDelayLine& line, double target)
{
    if (target == line.feedback_)
        return;
    line.feedbackTarget_ = target;
    line.feedbackGlideRemaining_ = glideSamples_;
    line.feedbackIncrement_ = (target - line.feedback_) * (1.0 / glideSamples_);
}

void CombAllpassReverb::build(double sampleRate, double reverbTime)
{
    std::vector<RampedDelayLine> combs;
    std::vector<RampedDelayLine> allpasses;
    combs.reserve(combCount_);
    allpasses.reserve(allpassCount_);
    for (const float tau : combDelays_) {
        // Made at 440 Hz, so that the delay glides in from the period of
        // that frequency.
        RampedDelayLine& line = combs.emplace_back(RampedDelayLine::createTuned(tau + headroom_, sampleRate));
        line.frequency_ = 1.0 / tau;
        glideDelay(line, sampleRate * tau);
    }
    for (int32_t i = 0; i < allpassCount_; ++i) {
        const float tau = allpassDelays_[i];
        RampedDelayLine& line = allpasses.emplace_back(tau + headroom_, sampleRate);
        line.frequency_ = 1.0 / tau;
        glideDelay(line, sampleRate * tau);
        // The allpass feedback is set only here, since it does not depend on the reverb time.
        glideFeedback(line, decayFactor(line.frequency_, allpassDecayTimes_[i]));
    }
    combs_ = std::move(combs);
    allpasses_ = std::move(allpasses);
    dcBlocker_ = DcBlocker();
    // Has to follow the move into combs_, because setReverbTime walks that member.
    setReverbTime(reverbTime);
}

void CombAllpassReverb::setReverbTime(double reverbTime)
{
    for (RampedDelayLine& line : combs_)
        glideFeedback(line, decayFactor(line.frequency_, reverbTime));
}

void CombAllpassReverb::process(const float* input, float* left, float* right, float* const scratch[3])
{
    float* s0 = scratch[0];
    float* s1 = scratch[1];
    float* s2 = scratch[2];
    // left is a work vector until the final allpasses, so an input sharing its storage would be
    // overwritten before it is added.
    fillDenormalNoise(left);
    addSignalVector(input, left);
    dcBlocker_.process(SignalVector::currentVectorLength(), left, s0);
    // The first comb writes s2 directly, so the sum needs no clearing.
    combs_[0].processComb(s0, s2);
    for (int32_t i = 1; i < combCount_; ++i) {
        combs_[static_cast<std::size_t>(i)].processComb(s0, s1);
        addSignalVector(s1, s2);
    }
    allpasses_[0].processDiffusion(s2, s1);
    scaleSignalVector(s1, 0.25f);
    allpasses_[1].processDiffusion(s1, left);
    allpasses_[2].processDiffusion(s1, right);
}
