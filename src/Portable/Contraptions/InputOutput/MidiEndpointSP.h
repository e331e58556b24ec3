#pragma once

#include "Portable/PatchCore/SignalProcessor.h"

#include <cstdint>
#include <memory>
#include <string>

class VLIOPool;
class VLPatch;
class VstEventBuffer;

// The MIDI endpoints. MidiInSP hands on, block by block, the messages that
// MIDI input port N - 1 received in the block's time window, at their frame
// offsets and in arrival order, with all sixteen channels passing; MidiOutSP
// hands every event block that reaches its inlet to the patch's MIDI output
// scheduler for output port N - 1, which sends each at its time. They
// register with the patch's endpoint pool while active (no notification)
// and name their pins after the port's device. No properties.
//
// VLMidiInT<N> and VLMidiOutT<N> (N = 1 to 8) give each port its own class
// and registration ("Input / Output.MIDI Inputs.MidiIn<N>", 0 / 0 / 0 / 1,
// and "Input / Output.MIDI Outputs.MidiOut<N>", 0 / 0 / 1 / 0).
//
// MIDI travels between contraptions as a MidiEventBuffer pointer, which
// these endpoints fill from and read as a VstEventBuffer (see
// asMidiEventBuffer below).
//
// Thread: the GUI thread, except process, midiOutputBuffer and receiveMidi,
// which run on the audio thread and neither allocate nor lock.
class MidiInSP : public SignalProcessor
{
public:
    // port: 0 to 7. Allocates the event block (room for 2048 events); throws
    // std::bad_alloc when memory is exhausted.
    MidiInSP(const char* typeName, ContraptionContext* context, int32_t port);
    ~MidiInSP() override;

    void activate() override;
    void deactivate() override;
    // "From MIDI Device (<device>)", or "From MIDI Device (No Device
    // Selected)".
    std::string midiOutletName(int32_t index) const override;
    // Audio thread: refills the block from the patch's MIDI input (empty
    // when the port received nothing in the window) and counts the events
    // on the outlet's activity counter.
    void process(const ProcessIo& io) override;
    // Audio thread: this block's events, for any outlet index.
    MidiEventBuffer* midiOutputBuffer(int32_t outlet) override;

    int32_t port() const { return port_; }
    // This block's events.
    VstEventBuffer& events() { return *events_; }

private:
    int32_t port_;
    std::unique_ptr<VstEventBuffer> events_;
    // Null outside a patch.
    VLPatch* patch_;
    VLIOPool* pool_;
};

class MidiOutSP : public SignalProcessor
{
public:
    // port: 0 to 7.
    MidiOutSP(const char* typeName, ContraptionContext* context, int32_t port);

    void activate() override;
    void deactivate() override;
    // "To MIDI Device (<device>)", or "To MIDI Device (No Device Selected)".
    std::string midiInletName(int32_t index) const override;
    // Audio thread: a block with events goes to the patch's MIDI output
    // scheduler (when an engine is attached) for its port, and its event
    // count to the inlet's activity counter; an empty or absent block
    // changes nothing. Each connected contraption's block comes in turn.
    void receiveMidi(int32_t inlet, const MidiEventBuffer* buffer) override;
    void process(const ProcessIo&) override {}

    int32_t port() const { return port_; }

private:
    int32_t port_;
    VLPatch* patch_;
    VLIOPool* pool_;
};

template <int32_t N>
class VLMidiInT final : public MidiInSP
{
    static_assert(N >= 1 && N <= 8);

public:
    VLMidiInT(const char* typeName, ContraptionContext* context) : MidiInSP(typeName, context, N - 1) {}
};

template <int32_t N>
class VLMidiOutT final : public MidiOutSP
{
    static_assert(N >= 1 && N <= 8);

public:
    VLMidiOutT(const char* typeName, ContraptionContext* context) : MidiOutSP(typeName, context, N - 1) {}
};

// The patch's MIDI handle for an event block and back. The schedule only
// passes the pointer from an outlet to the inlets connected to it; what it
// points at is an event block.
inline MidiEventBuffer* asMidiEventBuffer(VstEventBuffer* events)
{
    return reinterpret_cast<MidiEventBuffer*>(events);
}
inline const VstEventBuffer* asVstEventBuffer(const MidiEventBuffer* buffer)
{
    return reinterpret_cast<const VstEventBuffer*>(buffer);
}
