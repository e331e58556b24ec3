// Block processing and the MIDI exchange of the plug-in contraption: the
// audio thread's side of VstSP.

#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/dsp/SignalVector.h"
#include "VST/GuardedVstPlugin.h"
#include "VST/VstCrashRecord.h"
#include "VST/VstPendingMidiOutput.h"
#include "VST/VstSP.h"
#include "Win32/Midi/VstEventBuffer.h"
#include "Win32/Win32Process.h"

#include <cmath>
#include <cstring>

namespace {

// The patch hands MIDI between contraptions as VstEventBuffers behind the
// patch core's opaque MidiEventBuffer pointer.
const VstEventBuffer* asEventBuffer(const MidiEventBuffer* buffer)
{
    return reinterpret_cast<const VstEventBuffer*>(buffer);
}
MidiEventBuffer* asMidiEventBuffer(VstEventBuffer* buffer)
{
    return reinterpret_cast<MidiEventBuffer*>(buffer);
}

// Beyond this magnitude a sample is a runaway, not a signal.
constexpr float runawayMagnitude = 16777216.0f;

} // namespace

// ---- MIDI in -----------------------------------------------------------------------

void VstSP::receiveMidi(int32_t, const MidiEventBuffer* buffer)
{
    if (!midiInputEvents_ || buffer == nullptr)
        return;
    uint32_t mask = 0;
    const VstMidiReceiveSettings settings = midiReceiveSettings();
    switch (settings.mode_) {
    case VstMidiReceiveSettings::omni:
        mask = VstEventBuffer::ALL_CHANNELS;
        break;
    case VstMidiReceiveSettings::singleChannel:
        mask = 1u << (static_cast<uint32_t>(settings.channel_) & 15u);
        break;
    default:
        return;
    }
    // The source is only read; sortedEvents would reorder its pointers.
    auto* source = const_cast<VstEventBuffer*>(asEventBuffer(buffer));
    const VstEvents& events = source->sortedEvents();
    if (events.numEvents <= 0 || midiInputEvents_->isFull())
        return;
    if (midiInputEvents_->count() > 0)
        midiInputEvents_->markUnsorted();
    midiInputEvents_->append(events, mask);
}

MidiEventBuffer* VstSP::midiOutputBuffer(int32_t)
{
    return asMidiEventBuffer(midiOutputEvents_.get());
}

// ---- MIDI out ----------------------------------------------------------------------

void VstSP::handOverMidiOutput()
{
    // When one of the plug-in's own threads is sending right now, its events
    // wait for the next block; this block then hands over none.
    if (!pendingMidiOutputEvents_->takeInto(*midiOutputEvents_))
        midiOutputEvents_->clear();
    if (midiOutputEvents_->count() > 0)
        midiOutletCounters()[0].fetch_add(midiOutputEvents_->count(), std::memory_order_relaxed);
}

// ---- Processing -----

void VstSP::announceCrash()
{
    // What raiseCrash does before it throws. The listener only queues work.
    if (VstPluginAsychronousCrashListener* listener = vstCrashListener.load(std::memory_order_acquire))
        listener->crashed(effect(), plugin_->crashRecord());
}

void VstSP::fillOutputsWithSilence(float* const* outputs, int32_t frames) const
{
    for (int32_t k = 0; k < audioOutletCount(); ++k)
        std::memset(outputs[k], 0, sizeof(float) * static_cast<std::size_t>(frames));
}

void VstSP::cleanOutputs(float* const* outputs, int32_t count, int32_t frames)
{
    for (int32_t k = 0; k < count; ++k) {
        float* out = outputs[k];
        for (int32_t i = 0; i < frames; ++i) {
            const float x = out[i];
            // NaN fails both comparisons; -2^24 itself passes.
            if (!(x < runawayMagnitude && x >= -runawayMagnitude))
                out[i] = 0.0f;
        }
    }
}

void VstSP::process(const ProcessIo& io)
{
    const int32_t frames = SignalVector::currentVectorLength();
    float* inputs[maximumPinCount];
    float* outputs[maximumPinCount];
    for (int32_t k = 0; k < audioInletCount(); ++k)
        inputs[k] = *io.input(k);
    for (int32_t k = 0; k < audioOutletCount(); ++k)
        outputs[k] = *io.output(k);

    if (!isHealthy()) {
        fillOutputsWithSilence(outputs, frames);
        // A plug-in that crashed on another thread left its last block's
        // events here; handed on again every block they would repeat.
        if (sendsMidi_)
            midiOutputEvents_->clear();
        return;
    }

    currentProcessIo.store(&io, std::memory_order_release);
    const ForeignCallFloatingPointState floatingPointState;
    // The guarded calls' own answers, not raiseCrash: throwing allocates,
    // and this runs on the audio thread.
    bool returned = true;
    if (midiInputEvents_ && midiInputEvents_->count() > 0) {
        midiInletCounters()[0].fetch_add(midiInputEvents_->count(), std::memory_order_relaxed);
        intptr_t answer = 0;
        returned = plugin_->dispatcher(answer, effProcessEvents, 0, 0, &midiInputEvents_->sortedEvents(), 0.0f);
    }
    if (returned && isHealthy()) {
        fillOutputsWithSilence(outputs, frames);
        returned = (effect()->flags & effFlagsCanReplacing) != 0 ? plugin_->processReplacing(inputs, outputs, frames)
                                                                 : plugin_->processAccumulating(inputs, outputs, frames);
    }
    if (returned && isHealthy()) {
        if (midiInputEvents_)
            midiInputEvents_->clear();
        if (sendsMidi_)
            handOverMidiOutput();
        cleanOutputs(outputs, audioOutletCount(), frames);
    } else {
        if (!returned)
            announceCrash();
        fillOutputsWithSilence(outputs, frames);
        if (sendsMidi_)
            midiOutputEvents_->clear();
    }
    currentProcessIo.store(nullptr, std::memory_order_release);
}
