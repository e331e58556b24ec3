#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/SignalStorage.h"
#include "Portable/dsp/DcBlocker.h"
#include "Portable/dsp/PeakLimiter.h"

#include <array>
#include <cstdint>

// Carries a signal around a cycle of connections. The graph compiler makes
// the limiter's signal the output of the fed-back outlet and runs the limiter
// at the front of every block, so the consumer inside the cycle hears the
// producer 256 samples late, free of DC and with its peaks held to 1 (hard
// clipped at 2): a feedback loop can ring but cannot blow up.
//
// One per feedback edge, created by the compiler and kept from compile to
// compile while the edge exists; its delay, DC and gain state persist
// throughout. Never in the patch, the palette or a document: no type name, no
// context, no ports.
class FeedbackLimiterSP final : public SignalProcessor
{
public:
    // Samples from the source's output to the consumer's input.
    static constexpr int32_t delayLength = 256;
    // The delay plus one block of the longest length.
    static constexpr int32_t ringCapacity = 320;

    FeedbackLimiterSP();

    // The signal the fed-back source writes and the limiter's operation reads.
    Signal signal() const { return signal_.signal(); }

    // Audio thread. Works in place on input 0 (the limiter's signal): stores
    // the previous block that the source wrote there into the delay ring,
    // replaces it with the samples due now, then adds denormal noise, blocks
    // DC and limits.
    void process(const ProcessIo& io) override;

private:
    PeakLimiter peakLimiter_;
    DcBlocker dcBlocker_;
    int32_t lastBlockLength_ = 0;
    SignalStorage signal_;
    std::array<float, ringCapacity> ring_{};
    int32_t readPosition_ = 0;
    int32_t writePosition_ = delayLength;
};
