#pragma once

#include "Portable/Contraptions/Filters/ParametricEqSections.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/WholeOutputWriter.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/DcBlocker.h"

#include <array>
#include <cstdint>

// A four-band parametric equaliser: a high shelf, a low shelf and two peaking
// bands with centre, bandwidth in Hz and gain in dB. Each channel runs a DC
// blocker, the high shelf, the low shelf, band 1 and band 2, in place. One
// audio inlet and outlet; the stereo form (SParaEQSP) derives from it and
// shares its property table.
//
// Registered as "Filters.MParaEQ". Thread: as SignalProcessor; updateParameters
// and process run on the audio thread and allocate nothing. reset leaves the
// filters ringing on.
class MParaEQSP : public SignalProcessor, public WholeOutputWriter
{
public:
    // The ranges of the properties, also applied to whatever is written.
    static constexpr double minimumGain_ = -30.0;
    static constexpr double maximumGain_ = 30.0;
    static constexpr double minimumHighShelfCutoff_ = 500.0;
    static constexpr double maximumHighShelfCutoff_ = 18000.0;
    static constexpr double minimumCentreFrequency_ = 20.0;
    static constexpr double maximumCentreFrequency_ = 18000.0;
    static constexpr double minimumBandwidth_ = 20.0;
    static constexpr double maximumBandwidth_ = 2000.0;
    static constexpr double minimumLowShelfCutoff_ = 20.0;
    static constexpr double maximumLowShelfCutoff_ = 10000.0;

    // One channel's sections in processing order.
    struct Channel
    {
        DcBlocker dcBlocker;
        ShelfEqSection highShelf{true};
        ShelfEqSection lowShelf{false};
        PeakingEqSection band1;
        PeakingEqSection band2;
        // The weights() of the high shelf, the low shelf, band 1 and band 2,
        // found when their coefficients change. Kept here rather than in
        // the sections, so that the sections a block passes by (flat, the
        // common case) lie together in few cache lines.
        std::array<recurrencekernels::SecondOrderWeights, 4> weights;
    };

    // Mono; the sections are computed at the first parameter update for the
    // context's sample rate (44100 without a context).
    MParaEQSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // GUI thread: every section recomputed for the new rate.
    void setSampleRate(double sampleRate) override;
    // Audio thread: recomputes the sections whose properties changed.
    void updateParameters() override;
    // Which reacts to the writes of its own properties alone (every one
    // marks its writes), so the schedule may leave it out of the periods
    // after which none was written.
    bool updatesOnMarkedWritesOnly() const override;
    // Each outlet's peak comes from the pass that guards it.
    bool reportsOutputPeaks() const override;
    // Audio thread. A block that brings a sample that is not a number (or an
    // infinity) out of a channel clears that channel's filter states, so
    // that it sounds again once its input does (and its meter takes 0).
    void process(const ProcessIo& io) override;

    // "HSCutoffFrequency" (Hz, 500 to 18000) and "HSGain" (dB, -30 to 30).
    DoubleProperty hsCutoffFrequency_;
    DoubleProperty hsGain_;
    // "BP1CenterFrequency" (Hz, 20 to 18000), "BP1Bandwidth" (Hz, 20 to
    // 2000), "BP1Gain" (dB).
    DoubleProperty bp1CenterFrequency_;
    DoubleProperty bp1Bandwidth_;
    DoubleProperty bp1Gain_;
    // "BP2CenterFrequency", "BP2Bandwidth", "BP2Gain": as band 1.
    DoubleProperty bp2CenterFrequency_;
    DoubleProperty bp2Bandwidth_;
    DoubleProperty bp2Gain_;
    // "LSCutoffFrequency" (Hz, 20 to 10000) and "LSGain" (dB).
    DoubleProperty lsCutoffFrequency_;
    DoubleProperty lsGain_;

    // For tests.
    const Channel& channel(int32_t index) const { return channels_[static_cast<std::size_t>(index)]; }
    int32_t channelCount() const { return channelCount_; }

protected:
    // The constructor of both forms: channelCount 1 or 2 channels, as many
    // audio inlets and outlets.
    MParaEQSP(int32_t channelCount, const char* typeName, ContraptionContext* context);

private:
    // Recomputes the sections of changed properties, in the order band 1,
    // band 2, low shelf, high shelf; both channels, left first.
    void updateSections();
    // Every channel's weights found afresh from its sections.
    void updateWeights();
    // A frequency property's value held to its range and below half the rate.
    double frequency(const DoubleProperty& property, double minimum, double maximum) const;

    int32_t channelCount_;
    double sampleRate_;
    std::array<Channel, 2> channels_;
    StaticPropertyTableRep rep_;
};
