#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/BandpassBiquad.h"
#include "Portable/dsp/DcBlocker.h"
#include "Portable/dsp/GainRamp.h"

#include <array>
#include <cstdint>

// The filter counterpart of an endless glissando: the input through a bank of
// band-pass filters whose centres form a geometric series ("Spacing" apart)
// that glides at "Rate" octaves per second. Bands leaving the "Range" at one
// end re-enter at the other, and a bell over the logarithm of frequency fades
// them in and out, loudest at the range's geometric centre. A level matcher
// after the bank keeps the output level near the input level.
//
// Registered as "Filters.RissetFilters". Thread: as SignalProcessor;
// updateParameters (which moves the bank every block) and process run on the
// audio thread and allocate nothing. reset does nothing.
class RissetFiltersSP final : public SignalProcessor
{
public:
    static constexpr int32_t bandCount_ = 50;
    // The ranges of the properties, also applied to whatever is written.
    static constexpr double minimumRate_ = -5.0;
    static constexpr double maximumRate_ = 5.0;
    // One cent.
    static constexpr double minimumSpacing_ = 1.0005777895065548;
    static constexpr double maximumSpacing_ = 4.0;
    static constexpr double minimumFrequency_ = 20.0;
    static constexpr double maximumFrequency_ = 18000.0;
    static constexpr int32_t maximumFilters_ = bandCount_;

    // One place in the ring: a band's centre, its filter and its level.
    struct RissetBand
    {
        double frequency = 0.0;
        BandpassBiquad filter;
        GainRamp gain;
    };

    // Follows the input's and the output's envelopes and scales the output
    // towards the input's level, through a 4 Hz low-pass on the gain; what
    // the low-pass is asked for is held to twice what it gives (but never
    // below the least gain the envelopes can ask for), so that the gain
    // rises no faster than a steady signal can need and an onset cannot
    // make it overshoot.
    struct LevelMatcher
    {
        double decay = 0.0;
        float inputEnvelope = 0.0f;
        float outputEnvelope = 0.0f;
        float amount = 0.4f;
        double b0 = 0.0;
        double b1 = 0.0;
        double b2 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
        // The low-pass's state is kept in double: its poles lie so close to
        // 1 (more so the higher the rate) that a float state stops moving
        // while still far from the gain asked for, and the output settles
        // louder than the input by as much as 6 dB at 96 kHz.
        double x1 = 0.0;
        double x2 = 0.0;
        double y1 = 0.0;
        double y2 = 0.0;

        // The 2 Hz envelope decay and the 4 Hz low-pass for sampleRate Hz.
        void setSampleRate(double sampleRate);
        // Where a silent input leaves the matcher: both envelopes at the
        // floor that their 1e-7 term holds them at, and the gain at the 1
        // that two equal envelopes ask for. A matcher that starts from
        // nothing (a new contraption, or the filters cleared after a block
        // that was not finite) starts here, so that sound arriving then is
        // met as sound after silence is, not with a gain ratio near 10^6.
        void startFromSilence();
        // output[i] *= the matched gain, input being what arrived at the
        // inlet.
        void process(int32_t count, const float* input, float* output);
    };

    // Band k at 100 * (k + 1) Hz, none sounding; the level matcher set for
    // the context's sample rate (44100 without a context).
    RissetFiltersSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // GUI thread.
    void setSampleRate(double sampleRate) override;
    // Audio thread, every block: moves the bank one block on, recycles the
    // bands that left the range and aims their levels.
    void updateParameters() override;
    // Audio thread. A block whose output is not finite (an input that is
    // not a number, or infinite) clears the filters, so that the bank sounds
    // again once the input does.
    void process(const ProcessIo& io) override;
    int32_t scratchVectorCount() const override;

    // "Rate": octaves per second, -5 to 5; negative glides down.
    DoubleProperty rate_;
    // "Spacing": the frequency ratio of neighbouring bands, one cent to 4.
    DoubleProperty spacing_;
    // "Range": the lowest and highest centre in Hz, within 20 to 18000.
    RangeProperty range_;
    // "MaxFilters": 1 to 50.
    IntProperty maxFilters_;
    // "FilterQ": 0 to 1; the bands' q is 100 * FilterQ + 1.
    DoubleProperty filterQ_;

    // For tests: the ring and its sounding part, which starts at start() and
    // runs upwards around the ring.
    const RissetBand& band(int32_t index) const { return bands_[static_cast<std::size_t>(index)]; }
    int32_t start() const { return start_; }
    int32_t active() const { return active_; }
    const LevelMatcher& levelMatcher() const { return levelMatcher_; }

private:
    double sampleRate_;
    std::array<RissetBand, bandCount_> bands_;
    int32_t start_ = 0;
    int32_t active_ = 0;
    DcBlocker dcBlocker_;
    LevelMatcher levelMatcher_;
    StaticPropertyTableRep rep_;
};
