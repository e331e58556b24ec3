#pragma once

#include "Portable/Contraptions/SignalGenerators/SamplePlaybackSupport.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/SampleProperty.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <cstdint>

// Plays a loaded sample as a loop locked to the transport: the loop lasts
// "BarCount" bars of its own "TimeSignature", and the sample is either
// stretched to fill it exactly ("Stretch") or played at its own rate and
// faded out over 10 ms before the loop ends. The read position chases the
// place the transport asks for, jumping when it is more than 50 ms off and
// gliding when it is closer, so that it stays in time when the tempo or the
// position changes. Silent while the transport stands, while the sample
// loads and while muted; "Mute" takes effect at the next bar line of the
// loop's time signature. Two audio outlets (left, right).
//
// Registered as "Signal Generators.LoopPlayer". Thread: as SignalProcessor;
// process runs on the audio thread, reads its properties and the patch clock
// there and allocates nothing.
class LoopPlayerSP final : public SignalProcessor
{
public:
    static constexpr double minimumBarCount_ = 0.0625;
    static constexpr double maximumBarCount_ = 1024.0;
    static constexpr double maximumPhase_ = 16384.0;

    LoopPlayerSP(const char* typeName, ContraptionContext* context);
    ~LoopPlayerSP() override;

    void initPropertyTable() override;
    void process(const ProcessIo& io) override;

    // "File": the sample, 16-bit frames at its own rate; the loop repeats
    // the first frame after the last.
    SampleProperty file_;
    // "BarCount": the loop's length in bars, 0.0625 to 1024.
    DoubleProperty barCount_;
    // "TimeSignature": the loop's bars (4/4 by default).
    TimeSignatureProperty timeSignature_;
    // "Stretch": the sample fills the loop exactly.
    BoolProperty stretch_;
    // "Phase": the loop shifted by this many "PhaseUnit"s, -16384 to 16384.
    DoubleProperty phase_;
    // "PhaseUnit": 1/16 by default.
    RhythmicUnitProperty phaseUnit_;
    // "Mute": silences from the next bar line on.
    BoolProperty mute_;

    // For tests (audio thread state, read between blocks): the read
    // position in frames, the smoothed frames per sample, the latched mute.
    double readPosition() const { return readPos_; }
    double rate() const { return rate_; }
    bool mutedNow() const { return mutedNow_; }

private:
    SampleBufferReservation sample_;
    double readPos_ = 0.0;
    double rate_ = 1.0;
    bool mutedNow_ = false;
    StaticPropertyTableRep rep_;
};
