#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/GainRamp.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// The channel mixers: N channels, each with a gain, a mute and a solo, summed
// through a master gain and a master mute. While any channel is soloed, only
// the soloed channels play, muted or not. Every change of a channel's
// effective gain glides linearly over 5.8 ms (gainRampLength), so faders and
// switches never click. Three families share this base:
//
// - MonoMixerSP: N mono inputs into one output;
// - PanPotMixerSP: N mono inputs, each panned between two outputs;
// - StereoMixerSP: N stereo channels (inputs 2k-1 and 2k) into two outputs.
//
// Each family comes in the sizes of MixerSP_T below. A new mixer is silent:
// its master gain and channel gains start at 0.
//
// Thread: as SignalProcessor. updateParameters and process run on the audio
// thread and allocate nothing; the properties are written by the GUI thread
// (and by automation and MIDI control on the audio thread) without a lock.
class MixerSP : public SignalProcessor
{
public:
    static constexpr double maximumGain_ = 1.0;

    // "MasterGain": 0 to 1, the gain of every channel.
    DoubleProperty masterGain_;
    // "MasterMute": silences the whole mixer.
    BoolProperty masterMute_;

    int32_t channelCount() const { return channelCount_; }
    // Channel n counts from 0 (the property names count from 1).
    BoolProperty& mute(int32_t n) const;
    BoolProperty& solo(int32_t n) const;
    DoubleProperty& gain(int32_t n) const;

    // For tests: the glides. Mono and stereo mixers have one per channel;
    // pan-pot mixers have the left ones at 0 to N-1 and the right ones at N
    // to 2N-1.
    const GainRamp& ramp(int32_t index) const;
    // For tests: the glide length the next change uses, in samples.
    int32_t rampLength() const { return rampLength_; }

    // GUI thread: the glide length for the new rate, used from the next
    // change on.
    void setSampleRate(double sampleRate) override;
    // Audio thread: retargets the glides of the channels whose gain, mute or
    // pan moved, or of every channel when the master or a solo moved.
    void updateParameters() override;

protected:
    // Where the sized subclass keeps each channel's properties and glides.
    struct Channels
    {
        BoolProperty* mutes = nullptr;
        BoolProperty* solos = nullptr;
        DoubleProperty* gains = nullptr;
        // Null without pan controls.
        DoubleProperty* pans = nullptr;
        // channelCount, or twice that with pan controls (left, then right).
        GainRamp* ramps = nullptr;
    };

    // The glide length comes from the context's sample rate (44100 without
    // a context).
    MixerSP(const char* typeName, ContraptionContext* context, int32_t audioInlets, int32_t audioOutlets,
            int32_t channelCount);

    // From the sized subclass's constructor, before any other use.
    void attachChannels(const Channels& channels) { channels_ = channels; }
    // Binds "MasterGain" and "MasterMute", the first two properties of every
    // mixer's table. Only inside StaticPropertyTable::bindOnce.
    static void bindMasterProperties(StaticPropertyTable& table);

    GainRamp& channelRamp(int32_t index) { return channels_.ramps[index]; }
    const Channels& channels() const { return channels_; }

private:
    const int32_t channelCount_;
    int32_t rampLength_;
    Channels channels_;
};

// N mono inputs, "Input 1" to "Input N", summed into "Output".
class MonoMixerSP : public MixerSP
{
public:
    static constexpr bool hasPans_ = false;
    static constexpr bool stereoPairs_ = false;
    static constexpr int32_t rampsPerChannel_ = 1;

    std::string audioInletName(int32_t index) const override;
    // Audio thread. Unconnected inputs are skipped (their glides wait); with
    // none connected the output is silence.
    void process(const ProcessIo& io) override;

protected:
    MonoMixerSP(const char* typeName, ContraptionContext* context, int32_t channelCount);
};

// N mono inputs, "Input 1" to "Input N", each placed between "Output 1
// (Left)" and "Output 2 (Right)" by its "Pan_n" (0 left, 0.5 centre, 1
// right). Pan p gives the left side c(p) and the right side c(1 - p) of the
// pan law c(u) = sqrt 2 cos(u pi/2) sin(u pi/2 + pi/4): unity on both sides
// in the centre, 1.2071068 and 0.5 at p = 0.25.
class PanPotMixerSP : public MixerSP
{
public:
    static constexpr bool hasPans_ = true;
    static constexpr bool stereoPairs_ = false;
    static constexpr int32_t rampsPerChannel_ = 2;

    // "Pan_n" of channel n (from 0).
    DoubleProperty& pan(int32_t n) const;

    // The pan law read from its table of 1024 intervals, with linear
    // interpolation; u is clamped to [0, 1]. Any thread once a pan-pot mixer
    // has been built.
    static float panLaw(double u);

    std::string audioInletName(int32_t index) const override;
    // Audio thread. As the mono mixer, once into each output.
    void process(const ProcessIo& io) override;

protected:
    PanPotMixerSP(const char* typeName, ContraptionContext* context, int32_t channelCount);
};

// N stereo channels: channel k is "Input 2k-1 (Left)" and "Input 2k (Right)";
// they are summed into "Output 1 (Left)" and "Output 2 (Right)". A channel
// with only one input connected feeds it to both outputs; one with neither
// is skipped. The per-channel names carry the pair's inputs: "Gain_1-2".
class StereoMixerSP : public MixerSP
{
public:
    static constexpr bool hasPans_ = false;
    static constexpr bool stereoPairs_ = true;
    static constexpr int32_t rampsPerChannel_ = 1;

    std::string audioInletName(int32_t index) const override;
    // Audio thread. Both sides of a channel get the same gains; its glide
    // moves once per block.
    void process(const ProcessIo& io) override;

protected:
    StereoMixerSP(const char* typeName, ContraptionContext* context, int32_t channelCount);
};

// The per-channel descriptors of one mixer class: "Mute_n", "Solo_n",
// "Gain_n" and "Pan_n" (stereo: "Mute_1-2", ...), built when the class's
// table is first bound and kept until exit.
class MixerChannelDescriptors
{
public:
    MixerChannelDescriptors(int32_t channelCount, bool stereoPairs, bool withPans);
    ~MixerChannelDescriptors();
    MixerChannelDescriptors(const MixerChannelDescriptors&) = delete;
    MixerChannelDescriptors& operator=(const MixerChannelDescriptors&) = delete;

    PropertyTraits& mute(int32_t n) { return *mutes_[static_cast<std::size_t>(n)]; }
    PropertyTraits& solo(int32_t n) { return *solos_[static_cast<std::size_t>(n)]; }
    ScalarPropertyTraits& gain(int32_t n) { return *gains_[static_cast<std::size_t>(n)]; }
    ScalarPropertyTraits& pan(int32_t n) { return *pans_[static_cast<std::size_t>(n)]; }

private:
    // The descriptors keep their names by pointer: filled before any
    // descriptor is made and never resized.
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<PropertyTraits>> mutes_;
    std::vector<std::unique_ptr<PropertyTraits>> solos_;
    std::vector<std::unique_ptr<ScalarPropertyTraits>> gains_;
    std::vector<std::unique_ptr<ScalarPropertyTraits>> pans_;
};

// A mixer family (MonoMixerSP, PanPotMixerSP or StereoMixerSP) of N
// channels: owns the channels' properties and glides, and its size's
// property table: "MasterGain", "MasterMute", then every channel's mute,
// every solo, every gain and (pan-pot) every pan.
template <class Family, int32_t N>
class MixerSP_T final : public Family
{
    static_assert(N >= 1 && N <= 99, "channel numbers have at most two digits");

public:
    MixerSP_T(const char* typeName, ContraptionContext* context) : Family(typeName, context, N)
    {
        for (int32_t n = 0; n < N; ++n) {
            mutes_[n].initValue(false);
            solos_[n].initValue(false);
            gains_[n].initValue(0.0);
            if constexpr (Family::hasPans_)
                pans_[n].initValue(0.5);
        }
        typename MixerSP::Channels channels;
        channels.mutes = mutes_;
        channels.solos = solos_;
        channels.gains = gains_;
        if constexpr (Family::hasPans_)
            channels.pans = pans_;
        channels.ramps = ramps_;
        this->attachChannels(channels);
    }

    void initPropertyTable() override
    {
        static MixerChannelDescriptors descriptors(N, Family::stereoPairs_, Family::hasPans_);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            MixerSP::bindMasterProperties(t);
            for (int32_t n = 0; n < N; ++n)
                t.bindElement<&MixerSP_T::mutes_>(descriptors.mute(n), n);
            for (int32_t n = 0; n < N; ++n)
                t.bindElement<&MixerSP_T::solos_>(descriptors.solo(n), n);
            for (int32_t n = 0; n < N; ++n)
                t.bindElement<&MixerSP_T::gains_>(descriptors.gain(n), n);
            if constexpr (Family::hasPans_)
                for (int32_t n = 0; n < N; ++n)
                    t.bindElement<&MixerSP_T::pans_>(descriptors.pan(n), n);
        });
        rep_.install(*this, table);
    }

private:
    struct NoPans
    {
    };

    BoolProperty mutes_[N];
    BoolProperty solos_[N];
    DoubleProperty gains_[N];
    [[no_unique_address]] std::conditional_t<Family::hasPans_, DoubleProperty[N], NoPans> pans_;
    GainRamp ramps_[N * Family::rampsPerChannel_];
    StaticPropertyTableRep rep_;
};

template <int32_t N>
using MonoMixerSP_T = MixerSP_T<MonoMixerSP, N>;
template <int32_t N>
using PanPotMixer_T = MixerSP_T<PanPotMixerSP, N>;
template <int32_t N>
using StereoMixerSP_T = MixerSP_T<StereoMixerSP, N>;

// The registered sizes: "Mixers.M2Mixer" to "Mixers.M16Mixer", likewise P
// and S.
using VLM2Mixer = MonoMixerSP_T<2>;
using VLM3Mixer = MonoMixerSP_T<3>;
using VLM4Mixer = MonoMixerSP_T<4>;
using VLM6Mixer = MonoMixerSP_T<6>;
using VLM8Mixer = MonoMixerSP_T<8>;
using VLM12Mixer = MonoMixerSP_T<12>;
using VLM16Mixer = MonoMixerSP_T<16>;
using VLP2Mixer = PanPotMixer_T<2>;
using VLP3Mixer = PanPotMixer_T<3>;
using VLP4Mixer = PanPotMixer_T<4>;
using VLP6Mixer = PanPotMixer_T<6>;
using VLP8Mixer = PanPotMixer_T<8>;
using VLP12Mixer = PanPotMixer_T<12>;
using VLP16Mixer = PanPotMixer_T<16>;
using VLS2Mixer = StereoMixerSP_T<2>;
using VLS3Mixer = StereoMixerSP_T<3>;
using VLS4Mixer = StereoMixerSP_T<4>;
using VLS6Mixer = StereoMixerSP_T<6>;
using VLS8Mixer = StereoMixerSP_T<8>;
using VLS12Mixer = StereoMixerSP_T<12>;
using VLS16Mixer = StereoMixerSP_T<16>;
