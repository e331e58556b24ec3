/*
 * Moves MIDI between the patch's device ports and its contraptions. An input refills its own event
 * block from the patch's queues each time it is processed, and connected inlets read that block by
 * pointer; an output forwards each block it receives to the patch's scheduler. Both look up patch
 * and pool once, at construction, and work without them: an input then delivers empty blocks and
 * an output sends nothing.
 */
#include "Portable/Contraptions/InputOutput/MidiEndpointSP.h"

#include "Portable/Application/MidiOutputScheduler.h"
#include "Portable/Application/VLIOPool.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/InputOutput/EndpointPatch.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Win32/Midi/MidiInputQueues.h"
#include "Win32/Midi/VstEventBuffer.h"

#include <new>
#include <utility>

MidiInSP::MidiInSP(const char* typeName, ContraptionContext* context, int32_t port)
    : SignalProcessor(typeName, context, 0, 0, 0, 1), port_(port), events_(VstEventBuffer::create()),
      patch_(endpointPatchOf(context)), pool_(endpointPoolOf(patch_))
{
    // A null result from create is turned into an exception here, so the other methods can use
    // events_ unchecked.
    if (!events_)
        throw std::bad_alloc();
}

MidiInSP::~MidiInSP() = default;

void MidiInSP::activate()
{
    // The pool counts ports from 1 and this class from 0, so port 0 registers as 1.
    if (pool_ != nullptr)
        pool_->registerMidiIn(this, port_ + 1);
    SignalProcessor::activate();
}

void MidiInSP::deactivate()
{
    // Reverses the order of activate: the base class first, then the pool.
    SignalProcessor::deactivate();
    if (pool_ != nullptr)
        pool_->unregisterMidiIn(port_ + 1, this);
}

std::string MidiInSP::midiOutletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < midiOutletCount(), "index >= 0 && index < midiOutletCount()");
    return pool_ != nullptr ? pool_->deviceMidiInputName(port_) : ::deviceMidiInputName(nullptr, port_);
}

void MidiInSP::process(const ProcessIo&)
{
    // Cleared before the early returns, so a block without input leaves no events from the
    // previous one to be delivered again.
    events_->clear();
    const MidiInputQueues* input = patch_ != nullptr ? patch_->midiInputQueues() : nullptr;
    if (input == nullptr || !input->anyEvents())
        return;
    const VstEvents& received = input->events(port_);
    if (received.numEvents <= 0)
        return;
    // The queues hand them over in arrival order, which is time order: the
    // block needs no sorting.
    events_->append(received, VstEventBuffer::ALL_CHANNELS);
    // The block was empty before the append, so its count is what this block added. Relaxed order
    // is enough for a plain tally that guards no other data.
    midiOutletCounters()[0].fetch_add(events_->count(), std::memory_order_relaxed);
}

MidiEventBuffer* MidiInSP::midiOutputBuffer(int32_t)
{
    return asMidiEventBuffer(events_.get());
}

MidiOutSP::MidiOutSP(const char* typeName, ContraptionContext* context, int32_t port)
    : SignalProcessor(typeName, context, 0, 0, 1, 0), port_(port), patch_(endpointPatchOf(context)),
      pool_(endpointPoolOf(patch_))
{
}

void MidiOutSP::activate()
{
    if (pool_ != nullptr)
        pool_->registerMidiOut(this, port_ + 1);
    SignalProcessor::activate();
}

void MidiOutSP::deactivate()
{
    SignalProcessor::deactivate();
    if (pool_ != nullptr)
        pool_->unregisterMidiOut(port_ + 1, this);
}

std::string MidiOutSP::midiInletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < midiInletCount(), "index >= 0 && index < midiInletCount()");
    return pool_ != nullptr ? pool_->deviceMidiOutputName(port_) : ::deviceMidiOutputName(nullptr, port_);
}

void MidiOutSP::receiveMidi(int32_t, const MidiEventBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // The scheduler may put the block in frame order before it reads it:
    // the same events for every other reader, so the producer's block may
    // change that way.
    auto* events = const_cast<VstEventBuffer*>(asVstEventBuffer(buffer));
    const int32_t count = events->count();
    if (count == 0)
        return;
    // Without a scheduler the events go nowhere, but they still count as inlet activity below.
    if (MidiOutputScheduler* scheduler = patch_ != nullptr ? patch_->midiOutputScheduler() : nullptr)
        scheduler->scheduleEvents(*events, port_);
    midiInletCounters()[0].fetch_add(count, std::memory_order_relaxed);
}

namespace {

// One port's pair of registrations: N = 3 registers MidiIn3 and MidiOut3, whose contraptions use
// port 2.
template <int32_t N>
struct MidiRegistrations
{
    ContraptionRegistration<VLMidiInT<N>> input{
        ("Input / Output.MIDI Inputs.MidiIn" + std::to_string(N)).c_str(), {0, 0, 0, 1}};
    ContraptionRegistration<VLMidiOutT<N>> output{
        ("Input / Output.MIDI Outputs.MidiOut" + std::to_string(N)).c_str(), {0, 0, 1, 0}};
};

// Ports 1 to 8, from one index sequence.
template <int32_t... I>
struct MidiFamily : MidiRegistrations<I + 1>...
{
    // The argument is unused at run time; its type lets the compiler deduce the indices I.
    explicit MidiFamily(std::integer_sequence<int32_t, I...>) {}
};

// Indices 0 to 7 become the bases MidiRegistrations<1> to MidiRegistrations<8>, so constructing
// this one object makes all sixteen registrations.
MidiFamily registrations{std::make_integer_sequence<int32_t, 8>{}};

} // namespace
