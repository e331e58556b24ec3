/*
 * Feeds the two outlets either from the device or from a sound file, as "UseADC" says. For each
 * block, process leaves the outlet signals untouched or has the playback engine write both of
 * them. The engine works on this object's own properties, which playbackProperties() hands to it
 * with the block.
 */
#include "Portable/Contraptions/InputOutput/SoundInSP.h"

#include "Portable/Application/VLIOPool.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/InputOutput/SoundfileEngineSupport.h"
#include "Portable/Contraptions/InputOutput/SoundfilePropertyDescriptors.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

namespace {

// Null without a context as well as for a context that is no patch, so callers need one test
// before they reach for the endpoint pool.
VLPatch* patchOf(const SignalProcessor& contraption)
{
    return dynamic_cast<VLPatch*>(contraption.context());
}

} // namespace

SoundInSP::SoundInSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 0, 2, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    useAdc_.setValue(true);
    SoundfilePlaybackEngine::setDefaultProperties(playbackProperties());
}

SoundInSP::~SoundInSP() = default;

void SoundInSP::initPropertyTable()
{
    static PropertyTraits useAdc("UseADC");
    static SoundfilePlaybackDescriptors playback;
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&SoundInSP::useAdc_>(useAdc);
        playback.bindFileAndTransport<SoundInSP>(t);
    });
    rep_.install(*this, table);
}

void SoundInSP::activate()
{
    if (VLPatch* patch = patchOf(*this))
        patch->ioPool().registerSoundIn(this);
    SignalProcessor::activate();
}

void SoundInSP::deactivate()
{
    // Undoes activate in reverse order, so that the pool still knows the contraption while it
    // leaves.
    SignalProcessor::deactivate();
    if (VLPatch* patch = patchOf(*this))
        patch->ioPool().unregisterSoundIn(this);
}

std::string SoundInSP::audioOutletName(int32_t index) const
{
    if (useAdc_.value()) {
        if (const VLPatch* patch = patchOf(*this))
            return const_cast<VLPatch*>(patch)->ioPool().deviceInputChannelName(0, index);
        return deviceInputChannelName(nullptr, 0, index);
    }
    return SignalProcessor::audioOutletName(index);
}

int32_t SoundInSP::ioEndpointKind(int32_t* channelPair) const
{
    *channelPair = 0;
    return inputEndpoint;
}

void SoundInSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    playbackEngine_.setSampleRate(sampleRate);
}

void SoundInSP::process(const ProcessIo& io)
{
    // The engine is not called at all here, so its stream stands still and a change of "Active" or
    // "Location" waits until "UseADC" is off.
    if (useAdc_.value())
        return;
    // sampleRate_ is only the fallback: with 44100 stored, a patch clock at 48000 gives 48000, and
    // a clock at 0 gives 44100.
    const double rate = soundfilesupport::patchRate(context(), sampleRate_);
    playbackEngine_.process(*io.output(0), *io.output(1), SignalVector::currentVectorLength(),
                            playbackProperties(), rate);
}

namespace {

ContraptionRegistration<SoundInSP> registration("Input / Output.SoundIn", {0, 2, 0, 0});

} // namespace
