#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/WholeOutputWriter.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/DcBlocker.h"
#include "Portable/dsp/DelayLine.h"
#include "Portable/dsp/GainRamp.h"
#include "Portable/dsp/WetDryRamps.h"

#include <atomic>
#include <cstdint>

// A stereo feedback delay: left and right delays in milliseconds or in notes
// of a rhythmic unit that follow the patch tempo, four feedback routings, an
// equal-power wet/dry mix. A changed delay is read through a second tap that
// warms up for 50 samples while the old one still plays, then cross-fades in
// over 5 ms, so delay and tempo changes do not click. Each channel has a
// line of 2.1 s with two taps.
//
// Registered as "Effects.SDelay": two audio inlets, two audio outlets; one
// connected inlet feeds both channels. Thread: as SignalProcessor; process
// and updateParameters run on the audio thread and allocate nothing.
class SDelaySP final : public SignalProcessor, public WholeOutputWriter
{
public:
    // The state of a channel's pair of taps.
    enum FadeState : int32_t
    {
        INITIAL = 0, // no delay set yet
        PREROLL = 1, // the new tap warms up; the old one is heard
        FADING = 2,  // the old tap fades out, the new one in
        STEADY = 3,  // only the current tap is heard
    };
    enum DelayUnits : int32_t
    {
        milliseconds = 0,
        clockSynced = 1,
    };
    enum FeedbackMode : int32_t
    {
        straight = 0,
        crossed = 1,
        fromLeft = 2,
        fromRight = 3,
    };

    static constexpr int32_t WARM_UP_SAMPLES = 50;
    static constexpr double lineSeconds_ = 2.1;
    static constexpr double longestDelay_ = 2.0;
    static constexpr double maximumDelayValue_ = 2000.0;

    // GUI thread. Both lines are prepared for the context's sample rate
    // (44100 without a context); silent until the first parameter update
    // sets the delays.
    SDelaySP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // GUI thread: both lines prepared (and cleared) for the new rate; the
    // next update sets both delays afresh, without a fade.
    void setSampleRate(double sampleRate) override;
    // Audio thread.
    void updateParameters() override;
    // Audio thread.
    void process(const ProcessIo& io) override;
    int32_t scratchVectorCount() const override { return 2; }

    // "DelayUnits": milliseconds (0) or notes of "ClockSyncedDelayUnit" (1).
    EnumProperty delayUnits_;
    RhythmicUnitProperty clockSyncedDelayUnit_;
    // "LeftDelay", "RightDelay": 0 to 2000, in the unit above.
    DoubleProperty leftDelay_;
    DoubleProperty rightDelay_;
    // "Feedback": 0 to 1.
    DoubleProperty feedback_;
    // "WetDryMix": 0 dry only, 1 wet only.
    DoubleProperty wetDryMix_;
    // "FeedbackMode": see FeedbackMode.
    EnumProperty feedbackMode_;

    // For tests: channel 0 left, 1 right.
    const DelayLine& line(int32_t channel) const { return channels_[channel].line; }
    FadeState fadeState(int32_t channel) const { return channels_[channel].state; }
    // The delay of the tap that is (or is becoming) current, in seconds.
    double currentDelay(int32_t channel) const { return channels_[channel].seconds; }
    int32_t crossfadeSamples() const { return crossfadeSamples_; }
    int32_t feedbackRampLength() const;

private:
    struct Channel
    {
        explicit Channel(double sampleRate) : line(lineSeconds_, sampleRate) {}

        DelayLine line;
        DelayLineTap taps[2];
        DelayLineTap* current = &taps[0];
        DelayLineTap* old = &taps[1];
        // The longest pieces each tap can read before reaching samples not
        // yet written.
        int32_t currentLimit = 1;
        int32_t oldLimit = 1;
        FadeState state = INITIAL;
        int32_t fadeCounter = 0;
        double seconds = 0.0;
        // A change that came while the taps were fading, started when the
        // fade ends.
        bool pending = false;
        double pendingSeconds = 0.0;
        DcBlocker dcBlocker;
    };

    double delaySeconds(double value) const;
    void setCurrentTap(Channel& channel, double seconds);
    void changeDelay(Channel& channel, double seconds);
    void startFade(Channel& channel, double seconds);
    void readPiece(Channel& channel, int32_t n, float* output, float* old);

    // The steady state's update is a test of one counter: once the table
    // is installed every property marks its writes (writesMarked_, set on
    // the installing thread), so while Property::markedWrites stands where
    // the last full update found it and the delays do not follow the tempo,
    // nothing it reads has changed. quiet_ says the last full update found
    // both true; a new rate, which forces the delays afresh, clears it.
    std::atomic<bool> writesMarked_{false};
    bool quiet_ = false;
    uint32_t markedWritesSeen_ = 0;
    double sampleRate_;
    int32_t crossfadeSamples_;
    double secondsPerTick_ = 0.0;
    Channel channels_[2];
    GainRamp feedbackRamp_;
    WetDryRamps wetDry_;
    StaticPropertyTableRep rep_;
};
