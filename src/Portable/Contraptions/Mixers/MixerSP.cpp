/*
 * Turns the mixers' property values into gliding gains and sums the connected inputs through them.
 * updateParameters combines master, mute, solo, gain and pan into a target for each glide it has
 * to move; process then runs the glides over the inputs, so it sees the parameters only through
 * the ramps. The property and ramp arrays belong to the sized subclass and are reached through
 * channels_, which has to be attached before the accessors, updateParameters or process run. The
 * per-channel property descriptors and the registration of each family and size come last.
 */
#include "Portable/Contraptions/Mixers/MixerSP.h"

#include "Portable/Contraptions/Mixers/MixerParameters.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/TableFunction.h"
#include "Portable/dsp/Wavetable.h"

#include <cstdio>

namespace {

constexpr uint32_t panCurveIntervals = 1024;

// One pan table serves every pan-pot mixer: it never changes once filled.
// Built by the first pan-pot mixer's constructor, on the GUI thread.
const TableFunction& panLawFunction()
{
    // Members are initialised in declaration order, so curve has to stay above function, which is
    // constructed from it; the constructor body fills the curve after both exist.
    struct PanLaw
    {
        Wavetable curve{panCurveIntervals};
        TableFunction function{curve, 0.0, 1.0};
        PanLaw() { curve.fillPanCurve(); }
    };
    // A function-local static is initialised once, even with several threads calling; later calls
    // only fetch the finished table.
    static const PanLaw panLaw;
    return panLaw.function;
}

std::string numberedInletName(int32_t index)
{
    return "Input " + std::to_string(index + 1);
}

} // namespace

// ---- MixerSP ----------------------------------------------------------------

MixerSP::MixerSP(const char* typeName, ContraptionContext* context, int32_t audioInlets, int32_t audioOutlets,
                 int32_t channelCount)
    : SignalProcessor(typeName, context, audioInlets, audioOutlets, 0, 0), channelCount_(channelCount),
      rampLength_(gainRampLength(context != nullptr ? context->sampleRate() : 44100.0))
{
    // channels_ still holds null pointers here: the subclass's arrays are constructed after this
    // base and attached in its constructor body, so only the master properties can be set up now.
    masterGain_.initValue(0.0);
    masterMute_.initValue(false);
}

// Hands out a writable property from a const method, since only the pointer in channels_ is const
// here, not what it points to. The assertion is the one range check on n.
BoolProperty& MixerSP::mute(int32_t n) const
{
    VL_ASSERT(n >= 0 && n < channelCount_);
    return channels_.mutes[n];
}

BoolProperty& MixerSP::solo(int32_t n) const
{
    VL_ASSERT(n >= 0 && n < channelCount_);
    return channels_.solos[n];
}

DoubleProperty& MixerSP::gain(int32_t n) const
{
    VL_ASSERT(n >= 0 && n < channelCount_);
    return channels_.gains[n];
}

const GainRamp& MixerSP::ramp(int32_t index) const
{
    // With pans there are two glides a channel: four channels allow 0 to 7, and channel 1 has its
    // left glide at 1 and its right one at 5.
    VL_ASSERT(index >= 0 && index < channelCount_ * (channels_.pans != nullptr ? 2 : 1));
    return channels_.ramps[index];
}

void MixerSP::setSampleRate(double sampleRate)
{
    // Glides under way keep the increment and sample count they were started with.
    rampLength_ = gainRampLength(sampleRate);
}

void MixerSP::bindMasterProperties(StaticPropertyTable& table)
{
    // These statics belong to a non-template function, so mixers of every family and size share
    // the same two descriptors. Binding order is table order.
    static ScalarPropertyTraits masterGain("MasterGain", 0, 0.0, maximumGain_, &gainUnit, &linearScale);
    static PropertyTraits masterMute("MasterMute");
    table.bindMember<&MixerSP::masterGain_>(masterGain);
    table.bindMember<&MixerSP::masterMute_>(masterMute);
}

void MixerSP::updateParameters()
{
    // Every counter is looked at, so that each change is marked as seen.
    const bool masterGainChanged = masterGain_.takeChange();
    const bool masterMuteChanged = masterMute_.takeChange();
    bool soloChanged = false;
    bool anySolo = false;
    // The solos need a pass of their own, without an early exit: one solo anywhere decides whether
    // every other channel passes, so anySolo must be final before the first level is computed.
    for (int32_t n = 0; n < channelCount_; ++n) {
        if (channels_.solos[n].takeChange())
            soloChanged = true;
        if (channels_.solos[n].value())
            anySolo = true;
    }
    // The master values scale all channels and a solo can silence or free any of them, so one such
    // change recomputes every channel.
    const bool global = masterGainChanged || masterMuteChanged || soloChanged;
    // The master product is rounded to float and widened again. A muted master gives 0 here, so
    // the channels glide down to silence instead of being cut.
    const double master = static_cast<float>(clampedMixerParameter(masterGain_.value(), 0.0, maximumGain_) *
                                             (masterMute_.value() ? 0.0 : 1.0));
    for (int32_t n = 0; n < channelCount_; ++n) {
        // Separate ifs, not one || chain: a short circuit would leave a later counter unseen and
        // retarget the channel again on the next call.
        bool moved = channels_.gains[n].takeChange();
        if (channels_.mutes[n].takeChange())
            moved = true;
        if (channels_.pans != nullptr && channels_.pans[n].takeChange())
            moved = true;
        if (!moved && !global)
            continue;
        // A soloed channel plays even when muted; while any channel is
        // soloed the mutes have no effect.
        const bool pass = anySolo ? channels_.solos[n].value() : !channels_.mutes[n].value();
        // Master 0.5 and channel gain 0.8 give 0.4 for a passing channel and 0 for a silenced one.
        const double level = master * clampedMixerParameter(channels_.gains[n].value(), 0.0, maximumGain_) *
                             (pass ? 1.0 : 0.0);
        if (channels_.pans == nullptr) {
            retargetGainRamp(channels_.ramps[n], level, rampLength_);
        } else {
            const double rounded = static_cast<float>(level);
            // Level 0.4 at pan 0.25 targets about 0.483 on the left (0.4 x 1.2071) and 0.2 on the
            // right (0.4 x 0.5). A side can thus exceed maximumGain_, which bounds the properties
            // and not the panned result.
            const double pan = clampedMixerParameter(channels_.pans[n].value(), 0.0, 1.0);
            retargetGainRamp(channels_.ramps[n], rounded * PanPotMixerSP::panLaw(pan), rampLength_);
            retargetGainRamp(channels_.ramps[channelCount_ + n], rounded * PanPotMixerSP::panLaw(1.0 - pan),
                             rampLength_);
        }
    }
}

// ---- MonoMixerSP ------------------------------------------------------------

MonoMixerSP::MonoMixerSP(const char* typeName, ContraptionContext* context, int32_t channelCount)
    : MixerSP(typeName, context, channelCount, 1, channelCount)
{
}

std::string MonoMixerSP::audioInletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < audioInletCount(), "index >= 0 && index < audioInletCount()");
    return numberedInletName(index);
}

void MonoMixerSP::process(const ProcessIo& io)
{
    const int32_t length = SignalVector::currentVectorLength();
    float* out = *io.output(0);
    // Becomes true once the output holds this block's signal. The first connected input overwrites
    // the buffer and later ones add to it, so old buffer contents never reach the sum: with inputs
    // 2 and 4 connected, 2 is applied and 4 is mixed in.
    bool written = false;
    for (int32_t n = 0; n < channelCount(); ++n) {
        if (!io.inputIsConnected(n))
            continue;
        const float* in = *io.input(n);
        if (written) {
            channelRamp(n).mixInto(length, out, in);
        } else {
            channelRamp(n).applyTo(length, out, in);
            written = true;
        }
    }
    if (!written)
        fillSignalVector(out, 0.0f);
}

// ---- PanPotMixerSP ----------------------------------------------------------

PanPotMixerSP::PanPotMixerSP(const char* typeName, ContraptionContext* context, int32_t channelCount)
    : MixerSP(typeName, context, channelCount, 2, channelCount)
{
    // The shared pan table is filled here, off the audio thread.
    panLawFunction();
}

DoubleProperty& PanPotMixerSP::pan(int32_t n) const
{
    VL_ASSERT(n >= 0 && n < channelCount());
    return channels().pans[n];
}

float PanPotMixerSP::panLaw(double u)
{
    // The first call ever made builds the table, which is why the constructor makes one before
    // audio can run.
    return panLawFunction().evaluate(u);
}

std::string PanPotMixerSP::audioInletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < audioInletCount(), "index >= 0 && index < audioInletCount()");
    return numberedInletName(index);
}

void PanPotMixerSP::process(const ProcessIo& io)
{
    const int32_t length = SignalVector::currentVectorLength();
    float* left = *io.output(0);
    float* right = *io.output(1);
    const int32_t channels = channelCount();
    bool written = false;
    for (int32_t n = 0; n < channels; ++n) {
        if (!io.inputIsConnected(n))
            continue;
        const float* in = *io.input(n);
        if (written) {
            // Both glides of a channel advance over the same block, or are both skipped when it is
            // unconnected, so left and right stay in step.
            channelRamp(n).mixInto(length, left, in);
            channelRamp(channels + n).mixInto(length, right, in);
        } else {
            channelRamp(n).applyTo(length, left, in);
            channelRamp(channels + n).applyTo(length, right, in);
            written = true;
        }
    }
    if (!written) {
        fillSignalVector(left, 0.0f);
        fillSignalVector(right, 0.0f);
    }
}

// ---- StereoMixerSP ----------------------------------------------------------

StereoMixerSP::StereoMixerSP(const char* typeName, ContraptionContext* context, int32_t channelCount)
    : MixerSP(typeName, context, 2 * channelCount, 2, channelCount)
{
}

std::string StereoMixerSP::audioInletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < audioInletCount(), "index >= 0 && index < audioInletCount()");
    // Even indices are left sides: index 2 is "Input 3 (Left)", index 3 is "Input 4 (Right)".
    return numberedInletName(index) + (index % 2 == 0 ? " (Left)" : " (Right)");
}

void StereoMixerSP::process(const ProcessIo& io)
{
    const int32_t length = SignalVector::currentVectorLength();
    float* left = *io.output(0);
    float* right = *io.output(1);
    bool written = false;
    for (int32_t k = 0; k < channelCount(); ++k) {
        const bool leftConnected = io.inputIsConnected(2 * k);
        const bool rightConnected = io.inputIsConnected(2 * k + 1);
        if (!leftConnected && !rightConnected)
            continue;
        // A half-connected pair is mono: its one input feeds both sides.
        const float* leftIn = *io.input(leftConnected ? 2 * k : 2 * k + 1);
        const float* rightIn = *io.input(rightConnected ? 2 * k + 1 : 2 * k);
        GainRamp& ramp = channelRamp(k);
        // The left side runs on a copy, so that both sides get the same
        // gains and the glide moves once.
        GainRamp leftRamp = ramp;
        // Mixing needs no special case for a half-connected pair, as leftIn and rightIn are then
        // the same input.
        if (written) {
            leftRamp.mixInto(length, left, leftIn);
            ramp.mixInto(length, right, rightIn);
        } else if (leftConnected && rightConnected) {
            leftRamp.applyTo(length, left, leftIn);
            ramp.applyTo(length, right, rightIn);
            written = true;
        } else {
            // Both sides would be identical, so the real ramp runs once on the left and the result
            // is copied to the right. Running it twice would move the glide two blocks ahead.
            ramp.applyTo(length, left, leftIn);
            copySignalVector(left, right);
            written = true;
        }
    }
    if (!written) {
        fillSignalVector(left, 0.0f);
        fillSignalVector(right, 0.0f);
    }
}

// ---- MixerChannelDescriptors ------------------------------------------------

MixerChannelDescriptors::MixerChannelDescriptors(int32_t channelCount, bool stereoPairs, bool withPans)
{
    // The position of a kind in this array is the kind number that nameOf takes. "Pan" stands last
    // so that a count of 3 simply leaves it out.
    const char* kinds[] = {"Mute", "Solo", "Gain", "Pan"};
    const int32_t kindCount = withPans ? 4 : 3;
    names_.reserve(static_cast<std::size_t>(kindCount * channelCount));
    for (int32_t kind = 0; kind < kindCount; ++kind) {
        for (int32_t n = 1; n <= channelCount; ++n) {
            // Ample for the longest name: MixerSP_T stops at 99 channels, which gives at most
            // "Mute_197-198".
            char name[32];
            if (stereoPairs)
                std::snprintf(name, sizeof name, "%s_%d-%d", kinds[kind], 2 * n - 1, 2 * n);
            else
                std::snprintf(name, sizeof name, "%s_%d", kinds[kind], n);
            names_.emplace_back(name);
        }
    }
    // Names lie kind by kind: with four mono channels, kind 2 and n 1 give element 9, "Gain_2".
    // The pointers stay good only while names_ is left alone, since a reallocation could move the
    // text of short strings.
    const auto nameOf = [&](int32_t kind, int32_t n) {
        return names_[static_cast<std::size_t>(kind * channelCount + n)].c_str();
    };
    for (int32_t n = 0; n < channelCount; ++n) {
        mutes_.push_back(std::make_unique<PropertyTraits>(nameOf(0, n)));
        solos_.push_back(std::make_unique<PropertyTraits>(nameOf(1, n)));
        gains_.push_back(std::make_unique<ScalarPropertyTraits>(nameOf(2, n), 0, 0.0, MixerSP::maximumGain_,
                                                                &gainUnit, &linearScale));
        // Without pans the vector stays empty, so pan(n) may be called only for a family with
        // hasPans_.
        if (withPans)
            pans_.push_back(std::make_unique<ScalarPropertyTraits>(nameOf(3, n), 0, 0.0, 1.0, &panningUnit,
                                                                   &linearScale));
    }
}

MixerChannelDescriptors::~MixerChannelDescriptors() = default;

// ---- Registrations ----------------------------------------------------------
// By channel count, with the mono, pan-pot and stereo forms of a count
// together.

namespace {

// The braces start with the audio inlet and outlet counts and must agree with what the family's
// constructor passes on: N and 1 for mono, N and 2 for pan-pot, 2N and 2 for stereo, hence 4
// inlets for S2.
ContraptionRegistration<VLM2Mixer> m2("Mixers.M2Mixer", {2, 1, 0, 0});
ContraptionRegistration<VLP2Mixer> p2("Mixers.P2Mixer", {2, 2, 0, 0});
ContraptionRegistration<VLS2Mixer> s2("Mixers.S2Mixer", {4, 2, 0, 0});
ContraptionRegistration<VLM3Mixer> m3("Mixers.M3Mixer", {3, 1, 0, 0});
ContraptionRegistration<VLP3Mixer> p3("Mixers.P3Mixer", {3, 2, 0, 0});
ContraptionRegistration<VLS3Mixer> s3("Mixers.S3Mixer", {6, 2, 0, 0});
ContraptionRegistration<VLM4Mixer> m4("Mixers.M4Mixer", {4, 1, 0, 0});
ContraptionRegistration<VLP4Mixer> p4("Mixers.P4Mixer", {4, 2, 0, 0});
ContraptionRegistration<VLS4Mixer> s4("Mixers.S4Mixer", {8, 2, 0, 0});
ContraptionRegistration<VLM6Mixer> m6("Mixers.M6Mixer", {6, 1, 0, 0});
ContraptionRegistration<VLP6Mixer> p6("Mixers.P6Mixer", {6, 2, 0, 0});
ContraptionRegistration<VLS6Mixer> s6("Mixers.S6Mixer", {12, 2, 0, 0});
ContraptionRegistration<VLM8Mixer> m8("Mixers.M8Mixer", {8, 1, 0, 0});
ContraptionRegistration<VLP8Mixer> p8("Mixers.P8Mixer", {8, 2, 0, 0});
ContraptionRegistration<VLS8Mixer> s8("Mixers.S8Mixer", {16, 2, 0, 0});
ContraptionRegistration<VLM12Mixer> m12("Mixers.M12Mixer", {12, 1, 0, 0});
ContraptionRegistration<VLP12Mixer> p12("Mixers.P12Mixer", {12, 2, 0, 0});
ContraptionRegistration<VLS12Mixer> s12("Mixers.S12Mixer", {24, 2, 0, 0});
ContraptionRegistration<VLM16Mixer> m16("Mixers.M16Mixer", {16, 1, 0, 0});
ContraptionRegistration<VLP16Mixer> p16("Mixers.P16Mixer", {16, 2, 0, 0});
ContraptionRegistration<VLS16Mixer> s16("Mixers.S16Mixer", {32, 2, 0, 0});

} // namespace
