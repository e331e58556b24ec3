/*
 * Passes each block at the two inlets to the recording engine, together with two blocks owned here
 * that receive the file's play-back. The engine's result, kept in playbackReplacesOutput_, says
 * whether those blocks stand in for the inlet signals. What the object publishes is therefore
 * valid for a block only once process has run on it.
 */
#include "Portable/Contraptions/InputOutput/SoundOutSP.h"

#include "Portable/Application/VLIOPool.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/InputOutput/SoundInSP.h"
#include "Portable/Contraptions/InputOutput/SoundfileEngineSupport.h"
#include "Portable/Contraptions/InputOutput/SoundfilePropertyDescriptors.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

#include <new>

namespace {

VLPatch* patchOf(const SignalProcessor& contraption)
{
    return dynamic_cast<VLPatch*>(contraption.context());
}

// Takes signalVectorCapacity floats whatever the current vector length is, so a change of length
// needs no new block. Memory from the aligned new must go back through the aligned delete in
// deleteBlock; a plain delete[] would be undefined behaviour.
float* newBlock()
{
    auto* block = static_cast<float*>(
        ::operator new[](sizeof(float) * signalVectorCapacity, std::align_val_t(signalVectorAlignment)));
    // operator new[] leaves the floats uninitialised; zeros make the block silent until something
    // is written to it.
    for (int32_t i = 0; i < signalVectorCapacity; ++i)
        block[i] = 0.0f;
    return block;
}

void deleteBlock(float* block)
{
    ::operator delete[](block, std::align_val_t(signalVectorAlignment));
}

} // namespace

SoundOutSP::SoundOutSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 2, 0, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0), playbackLeft_(newBlock()),
      playbackRight_(newBlock())
{
    SoundfileRecordingEngine::setDefaultProperties(recordingProperties());
}

SoundOutSP::~SoundOutSP()
{
    // The engine is a member and outlives this body, so its streams are closed by hand before the
    // play-back blocks are freed.
    recordingEngine_.closeStreams();
    deleteBlock(playbackLeft_);
    deleteBlock(playbackRight_);
}

void SoundOutSP::initPropertyTable()
{
    static SoundfileRecordingDescriptors recording;
    static StaticPropertyTable table;
    // The bound table serves all instances; only rep_ is installed for each one.
    table.bindOnce([](StaticPropertyTable& t) { recording.bindFileAndControls<SoundOutSP>(t); });
    rep_.install(*this, table);
}

void SoundOutSP::activate()
{
    if (VLPatch* patch = patchOf(*this))
        patch->ioPool().registerSoundOut(this);
    SignalProcessor::activate();
}

void SoundOutSP::deactivate()
{
    SignalProcessor::deactivate();
    if (VLPatch* patch = patchOf(*this))
        patch->ioPool().unregisterSoundOut(this);
}

bool SoundOutSP::isRecording() const
{
    // Goes by "State" and not by the "RecordActive" control; playing back does not count.
    const int32_t state = state_.value();
    return state == SoundfileRecordingEngine::recording || state == SoundfileRecordingEngine::armed;
}

std::string SoundOutSP::audioInletName(int32_t index) const
{
    if (const VLPatch* patch = patchOf(*this))
        return const_cast<VLPatch*>(patch)->ioPool().deviceOutputChannelName(0, index);
    return deviceOutputChannelName(nullptr, 0, index);
}

int32_t SoundOutSP::ioEndpointKind(int32_t* channelPair) const
{
    *channelPair = 0;
    return outputEndpoint;
}

void SoundOutSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    recordingEngine_.setSampleRate(state_, errorReason_, recordActive_, playActive_, sampleRate);
}

void SoundOutSP::process(const ProcessIo& io)
{
    // The sound input runs while it plays its file or pauses between passes.
    const bool soundInputRunning = SoundInSP::isRunning(io.soundInput_);
    const double rate = soundfilesupport::patchRate(context(), sampleRate_);
    // Set afresh for each block, so the inlet signals count again from the first block for which
    // the engine returns false.
    playbackReplacesOutput_ = recordingEngine_.process(*io.input(0), *io.input(1), playbackLeft_,
                                                       playbackRight_, SignalVector::currentVectorLength(),
                                                       soundInputRunning, recordingProperties(), rate);
}

namespace {

ContraptionRegistration<SoundOutSP> registration("Input / Output.SoundOut", {2, 0, 0, 0});

} // namespace
