/*
 * Scales one or more channels by a common gain that glides to each new level, and reports each
 * output's peak while writing it. A marked write to gain or mute leads to a new ramp target, and
 * processing then takes one of three paths: one steady channel, several steady channels, or a
 * glide. The ramp is the state they share, and whenever it changes the published steady scale has
 * to be brought up to date. A small separate processor reverses the polarity of one channel.
 */
#include "Portable/Contraptions/Mixers/GainSP.h"

#include "Portable/Contraptions/Mixers/MixerParameters.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

GainSP::GainSP(const char* typeName, ContraptionContext* context, int32_t channelCount)
    : SignalProcessor(typeName, context, channelCount, channelCount, 0, 0), channelCount_(channelCount),
      rampLength_(gainRampLength(context != nullptr ? context->sampleRate() : 44100.0))
{
    gain_.initValue(1.0);
    mute_.initValue(false);
    updateSteadyScale();
}

// Has to follow every change of ramp_, which is why the constructor, updateParameters and
// processGlide all end with it. Otherwise the schedule could go on applying an old gain, or skip
// process in the middle of a glide.
void GainSP::updateSteadyScale()
{
    setSteadyScale(channelCount_ == 1 && ramp_.samplesLeft_ == 0, static_cast<float>(ramp_.value_));
}

void GainSP::initPropertyTable()
{
    // marksWrites on both properties is what updatesOnMarkedWritesOnly depends on. Another
    // property read by updateParameters would need it as well.
    static ScalarPropertyTraits gain("Gain", PropertyTraits::marksWrites, 0.0, maximumGain_, &gainUnit,
                                     &linearScale);
    static PropertyTraits mute("Mute", PropertyTraits::marksWrites);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&GainSP::gain_>(gain);
        t.bindMember<&GainSP::mute_>(mute);
    });
    rep_.install(*this, table);
}

void GainSP::setSampleRate(double sampleRate)
{
    rampLength_ = gainRampLength(sampleRate);
}

void GainSP::updateParameters()
{
    // Both changes are taken before the test. Calling takeChange inside a short-circuit condition
    // would leave the mute change pending when the gain had changed too, and cause a second
    // update.
    const bool gainChanged = gain_.takeChange();
    const bool muteChanged = mute_.takeChange();
    if (!gainChanged && !muteChanged)
        return;
    // Mute is a factor of 0 on the target, so muting and unmuting glide like any other change. The
    // stored gain is untouched: a gain of 2 goes to 0 and comes back to 2.
    const double level =
        clampedMixerParameter(gain_.value(), 0.0, maximumGain_) * (mute_.value() ? 0.0 : 1.0);
    retargetGainRamp(ramp_, level, rampLength_);
    // A glide that has just begun withdraws the steady scale, so that process is called to move
    // the ramp.
    updateSteadyScale();
}

bool GainSP::updatesOnMarkedWritesOnly() const
{
    return true;
}

bool GainSP::reportsOutputPeaks() const
{
    return true;
}

void GainSP::process(const ProcessIo& io)
{
    // The usual block, one channel at a steady gain: one float multiply per
    // sample, with nothing else read or formed than the block needs. The
    // rest is out of line, so that this path saves no more registers than
    // it uses.
    if (ramp_.samplesLeft_ != 0 || channelCount_ != 1) {
        processChannels(io);
        return;
    }
    // The first input and output are used without a further check, so each list has to hold at
    // least one entry.
    VL_ASSERT(!io.inputs_.empty() && !io.outputs_.empty());
    const float peak = scaleSignalVectorIntoWithPeak(*io.inputs_[0], *io.outputs_[0], static_cast<float>(ramp_.value_),
                                                     SignalVector::currentVectorLength());
    // The peaks array is optional; null means that no peaks are wanted for this block.
    if (io.outputPeaks_ != nullptr)
        io.outputPeaks_[0] = peak;
}

void GainSP::processChannels(const ProcessIo& io)
{
    // Reached for a glide with any number of channels, or for a steady gain with several. The
    // glide is sorted out first because the loop below applies one fixed gain to the whole block.
    if (ramp_.samplesLeft_ != 0) {
        processGlide(io);
        return;
    }
    const int32_t n = SignalVector::currentVectorLength();
    VL_ASSERT(io.inputs_.size() >= static_cast<std::size_t>(channelCount_) &&
              io.outputs_.size() >= static_cast<std::size_t>(channelCount_));
    const auto gain = static_cast<float>(ramp_.value_);
    const Signal* inputs = io.inputs_.data();
    const Signal* outputs = io.outputs_.data();
    float* const peaks = io.outputPeaks_;
    for (int32_t c = 0; c < channelCount_; ++c) {
        const float peak = scaleSignalVectorIntoWithPeak(*inputs[c], *outputs[c], gain, n);
        if (peaks != nullptr)
            peaks[c] = peak;
    }
}

void GainSP::processGlide(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    VL_ASSERT(io.inputs_.size() >= static_cast<std::size_t>(channelCount_) &&
              io.outputs_.size() >= static_cast<std::size_t>(channelCount_));
    // Every channel gets the gains of the block's segment; the ramp moves
    // once. A glide forms each gain and product in double as the ramp does,
    // until it lands.
    const GainRamp::Segment gains = ramp_.nextSegment(n);
    // The gain for samples behind the segment, once the ramp has landed.
    const auto after = static_cast<float>(gains.after);
    for (int32_t c = 0; c < channelCount_; ++c) {
        const float* in = *io.input(c);
        float* out = *io.output(c);
        float peak = 0.0f;
        if (gains.length == 0) {
            peak = scaleSignalVectorIntoWithPeak(in, out, after, n);
        } else {
            peak = rampSignalVectorIntoWithPeak(in, out, gains.start, gains.increment, gains.length);
            // The glide ends inside this block. With n = 64 and a segment of 20, the first 20
            // samples are ramped and the other 44 get the landed gain; the larger of the two peaks
            // counts for the channel.
            if (gains.length < n) {
                const float rest = scaleSignalVectorIntoWithPeak(in + gains.length, out + gains.length, after,
                                                                 n - gains.length);
                // As a scan would meet them: a NaN never displaces the peak.
                if (peak < rest)
                    peak = rest;
            }
        }
        io.reportOutputPeak(c, peak);
    }
    // Advances by the whole block only after every channel has used the segment.
    ramp_.advance(n);
    // In the block where the glide lands, this lets a single channel become a steady scale from
    // the next block on.
    updateSteadyScale();
}

// ---- InvertSP ---------------------------------------------------------------

InvertSP::InvertSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 1, 1, 0, 0)
{
}

void InvertSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const float* in = *io.input(0);
    float* out = *io.output(0);
    // Each sample is read before its own position is written, so input and output may be the same
    // buffer.
    for (int32_t i = 0; i < n; ++i)
        out[i] = -in[i];
}

// ---- Registrations ----------------------------------------------------------

namespace {

// The template argument sets the channel count of the processor, and the inlet and outlet counts
// beside it have to agree.
ContraptionRegistration<GainSP_T<1>> mGain("Mixers.MGain", {1, 1, 0, 0});
ContraptionRegistration<GainSP_T<2>> sGain("Mixers.SGain", {2, 2, 0, 0});
ContraptionRegistration<GainSP_T<4>> qGain("Mixers.QGain", {4, 4, 0, 0});
ContraptionRegistration<GainSP_T<8>> oGain("Mixers.OGain", {8, 8, 0, 0});
ContraptionRegistration<InvertSP> invert("Mixers.Invert", {1, 1, 0, 0});

} // namespace
