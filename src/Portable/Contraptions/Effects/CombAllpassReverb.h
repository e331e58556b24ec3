#pragma once

#include "Portable/dsp/DcBlocker.h"
#include "Portable/dsp/RampedDelayLine.h"

#include <cstdint>
#include <vector>

// A small reverberator of the classic kind: four parallel feedback combs
// whose feedback follows the reverb time, summed and diffused by an
// allpass, then split into left and right by two allpasses whose lengths
// differ by 1 %.
//
// Thread: the constructor and build on the GUI thread; setReverbTime and
// process on the thread that processes the patch, without allocating.
class CombAllpassReverb
{
public:
    static constexpr int32_t combCount_ = 4;
    static constexpr int32_t allpassCount_ = 3;
    // The loop times of the combs and of the diffusing, left and right
    // allpasses, in seconds (single precision).
    static const float combDelays_[combCount_];
    static const float allpassDelays_[allpassCount_];
    // The decay times (60 dB) that give the allpasses their feedback.
    static const double allpassDecayTimes_[allpassCount_];
    // Each line holds its loop time and this much more.
    static constexpr double headroom_ = 0.1;
    // Delays and feedback factors glide over this many samples.
    static constexpr int32_t glideSamples_ = 256;

    // Builds the network for the sample rate with a reverb time of 1 s.
    explicit CombAllpassReverb(double sampleRate);

    // A fresh network for the rate (lines cleared, delays gliding from
    // their start again) with the given reverb time. GUI thread.
    void build(double sampleRate, double reverbTime);

    // Every comb's feedback glides over 256 samples to the factor that
    // makes it decay by 60 dB in reverbTime seconds (> 0).
    void setReverbTime(double reverbTime);

    // One block of the current vector length: input into left and right.
    // scratch holds three vectors. input may not be left or right.
    void process(const float* input, float* left, float* right, float* const scratch[3]);

    const RampedDelayLine& comb(int32_t i) const { return combs_[static_cast<std::size_t>(i)]; }
    const RampedDelayLine& allpass(int32_t i) const { return allpasses_[static_cast<std::size_t>(i)]; }

private:
    static void glideDelay(RampedDelayLine& line, double target);
    static void glideFeedback(RampedDelayLine& line, double target);

    std::vector<RampedDelayLine> combs_;
    std::vector<RampedDelayLine> allpasses_;
    DcBlocker dcBlocker_;
};
