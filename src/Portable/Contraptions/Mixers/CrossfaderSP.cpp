/*
 * Blends two stereo pairs into one, or splits one pair into two, with a gain per side that follows
 * one fade position. Parameter updates turn fade, trims and master into the targets of two
 * smoothers, and processing lets the smoothers glide towards them while scaling the audio. Both
 * directions share the gain calculation and the properties and differ only in how they route the
 * signals. An update has to come before processing for a new property value to be heard in that
 * block.
 */
#include "Portable/Contraptions/Mixers/CrossfaderSP.h"

#include "Portable/Contraptions/Mixers/MixerParameters.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"

namespace {

// The index counts from 0 and the name from 1, with even indices on the left: index 2 gives "Input
// 3 (Left)" for the base "Input".
std::string stereoPortName(const char* base, int32_t index)
{
    return std::string(base) + " " + std::to_string(index + 1) + (index % 2 == 0 ? " (Left)" : " (Right)");
}

// The sources of a stereo pair of inputs starting at first: a side that is
// not connected takes the other side's input.
struct StereoSources
{
    const float* left;
    const float* right;
};

StereoSources stereoSources(const ProcessIo& io, int32_t first)
{
    const bool leftConnected = io.inputIsConnected(first);
    const bool rightConnected = io.inputIsConnected(first + 1);
    // Each side switches over only when it is unconnected and the other is not. With first = 2 and
    // only input 3 connected, both sides read input 3; with both or neither connected, each reads
    // its own.
    return {*io.input(leftConnected || !rightConnected ? first : first + 1),
            *io.input(rightConnected || !leftConnected ? first + 1 : first)};
}

} // namespace

CrossfaderSP::CrossfaderSP(const char* typeName, ContraptionContext* context)
    : CrossfaderSP(typeName, context, 4, 2)
{
}

CrossfaderSP::CrossfaderSP(const char* typeName, ContraptionContext* context, int32_t audioInlets,
                           int32_t audioOutlets)
    : SignalProcessor(typeName, context, audioInlets, audioOutlets, 0, 0)
{
    masterGain_.initValue(1.0);
    trimA_.initValue(1.0);
    trimB_.initValue(1.0);
    fade_.initValue(0.0);
    // A null context is allowed and gives a rate of 44100 until setSampleRate is called.
    const double rate = context != nullptr ? context->sampleRate() : 44100.0;
    fadeA_.initialise(gainGlidePeriod_, rate, 0.0);
    fadeB_.initialise(gainGlidePeriod_, rate, 0.0);
}

void CrossfaderSP::initPropertyTable()
{
    static ScalarPropertyTraits masterGain("MasterGain", 0, 0.0, maximumGain_, &gainUnit, &linearScale);
    static ScalarPropertyTraits trimA("TrimA", 0, 0.0, maximumGain_, &gainUnit, &linearScale);
    static ScalarPropertyTraits trimB("TrimB", 0, 0.0, maximumGain_, &gainUnit, &linearScale);
    static ScalarPropertyTraits fade("Fade", 0, 0.0, 1.0, &fractionUnit, &linearScale);
    static StaticPropertyTable table;
    // The traits and the table are static and shared by all instances, so the members are bound
    // once, while rep_ is installed for each object.
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&CrossfaderSP::masterGain_>(masterGain);
        t.bindMember<&CrossfaderSP::trimA_>(trimA);
        t.bindMember<&CrossfaderSP::trimB_>(trimB);
        t.bindMember<&CrossfaderSP::fade_>(fade);
    });
    rep_.install(*this, table);
}

std::string CrossfaderSP::audioInletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < audioInletCount(), "index >= 0 && index < audioInletCount()");
    return stereoPortName("Input", index);
}

void CrossfaderSP::setSampleRate(double sampleRate)
{
    // Both glides need the same period and rate, or the two sides would move at different speeds
    // during a fade.
    fadeA_.setPeriod(gainGlidePeriod_, sampleRate);
    fadeB_.setPeriod(gainGlidePeriod_, sampleRate);
}

void CrossfaderSP::updateParameters()
{
    const double fade = clampedMixerParameter(fade_.value(), 0.0, 1.0);
    const double master = clampedMixerParameter(masterGain_.value(), 0.0, maximumGain_);
    // The two lines meet at the centre with both sides at full gain. Fade 0.25 gives a = 1 and b =
    // 0.5, fade 0.5 gives 1 and 1, and fade 0.75 gives a = (0.5 - 0.25) * 2 = 0.5 and b = 1.
    const double a = fade < 0.5 ? 1.0 : (0.5 - (fade - 0.5)) * 2.0;
    const double b = fade <= 0.5 ? 2.0 * fade : 1.0;
    // Only the target is set here; the audible gain moves when process runs the glide. Trim and
    // master multiply, so at 1.5 each a full side reaches 2.25.
    fadeA_.target_ =
        static_cast<float>(a * clampedMixerParameter(trimA_.value(), 0.0, maximumGain_) * master);
    fadeB_.target_ =
        static_cast<float>(b * clampedMixerParameter(trimB_.value(), 0.0, maximumGain_) * master);
}

void CrossfaderSP::process(const ProcessIo& io)
{
    const StereoSources a = stereoSources(io, 0);
    const StereoSources b = stereoSources(io, 2);
    float* left = *io.output(0);
    float* right = *io.output(1);
    // The left channel runs on copies, so that both channels get the same
    // gains and each glide moves once per block.
    OnePoleLowpass leftA = fadeA_;
    OnePoleLowpass leftB = fadeB_;
    // Side A has to come first because it overwrites the outputs, and side B is then added to
    // them. The right channel runs on the members themselves, which carries the glides over to the
    // next block.
    leftA.applyTo(left, a.left);
    fadeA_.applyTo(right, a.right);
    leftB.mixInto(left, b.left);
    fadeB_.mixInto(right, b.right);
}

// ---- VedevoradeSP -----------------------------------------------------------

VedevoradeSP::VedevoradeSP(const char* typeName, ContraptionContext* context)
    : CrossfaderSP(typeName, context, 2, 4)
{
}

std::string VedevoradeSP::audioInletName(int32_t index) const
{
    return SignalProcessor::audioInletName(index);
}

std::string VedevoradeSP::audioOutletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < audioOutletCount(), "index >= 0 && index < audioOutletCount()");
    return stereoPortName("Output", index);
}

void VedevoradeSP::process(const ProcessIo& io)
{
    const StereoSources in = stereoSources(io, 0);
    // Copies for the left channel, as in CrossfaderSP::process, taken before the members advance
    // on the right one. Every output has a single source here, so all four are overwritten and
    // nothing is mixed.
    OnePoleLowpass leftA = fadeA_;
    OnePoleLowpass leftB = fadeB_;
    leftA.applyTo(*io.output(0), in.left);
    fadeA_.applyTo(*io.output(1), in.right);
    leftB.applyTo(*io.output(2), in.left);
    fadeB_.applyTo(*io.output(3), in.right);
}

// ---- Registrations ----------------------------------------------------------

namespace {

// The first two counts, audio inlets and outlets, match those the constructors pass to
// SignalProcessor and have to change together with them.
ContraptionRegistration<CrossfaderSP> crossfader("Mixers.Crossfader", {4, 2, 0, 0});
ContraptionRegistration<VedevoradeSP> vedevorade("Mixers.Vedevorade", {2, 4, 0, 0});

} // namespace
