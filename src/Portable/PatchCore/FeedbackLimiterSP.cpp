#include "Portable/PatchCore/FeedbackLimiterSP.h"

#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVector.h"

#include <string>

FeedbackLimiterSP::FeedbackLimiterSP() : SignalProcessor(std::string(), nullptr, 0, 0, 0, 0)
{
    // Unit peaks over 50 ms at 44.1 kHz, no hold, back over 50 ms.
    peakLimiter_.threshold_ = 1.0f;
    peakLimiter_.ceiling_ = 2.0f;
    peakLimiter_.attackLength_ = 2205;
    peakLimiter_.holdLength_ = 0;
    peakLimiter_.releaseLength_ = 2205;
    peakLimiter_.state_ = PeakLimiter::idle;
    peakLimiter_.gain_ = 1.0f;
    peakLimiter_.increment_ = 0.0f;
    peakLimiter_.counter_ = 0;
}

void FeedbackLimiterSP::process(const ProcessIo& io)
{
    float* samples = *io.input(0);

    // The signal still holds what the source produced in the previous block.
    // Reads and writes advance by the same counts, 256 places apart, so the
    // delay holds whatever the block lengths are.
    for (int32_t i = 0; i < lastBlockLength_; ++i) {
        ring_[static_cast<std::size_t>(writePosition_)] = samples[i];
        if (++writePosition_ == ringCapacity)
            writePosition_ = 0;
    }
    const int32_t n = SignalVector::currentVectorLength();
    for (int32_t i = 0; i < n; ++i) {
        samples[i] = ring_[static_cast<std::size_t>(readPosition_)];
        if (++readPosition_ == ringCapacity)
            readPosition_ = 0;
    }

    addDenormalNoise(samples);
    dcBlocker_.process(n, samples, samples);
    peakLimiter_.process(samples, samples);
    lastBlockLength_ = n;
}
