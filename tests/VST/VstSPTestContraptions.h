#pragma once

// Contraptions that feed plug-in contraptions in a patch and catch what
// comes out: a stereo source of given samples, a stereo capture, a MIDI
// source that sends given events in given blocks, a MIDI capture, and a
// probe of the floating-point mode.
// Registered under names of their own by VstSPTestContraptions.cpp.

#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/dsp/ScopedAudioFloatingPointMode.h"
#include "Portable/dsp/SignalVector.h"
#include "Win32/Midi/VstEventBuffer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vsptest {

// Plays samples_[c] on outlet c, block after block; silence past the end.
class SampleSourceSP : public SignalProcessor
{
public:
    SampleSourceSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 0, 2, 0, 0)
    {
    }
    void process(const ProcessIo& io) override
    {
        const int32_t n = SignalVector::currentVectorLength();
        for (int32_t c = 0; c < 2; ++c) {
            float* out = *io.output(c);
            for (int32_t i = 0; i < n; ++i) {
                const std::size_t k = position_ + static_cast<std::size_t>(i);
                out[i] = k < samples_[static_cast<std::size_t>(c)].size() ? samples_[static_cast<std::size_t>(c)][k]
                                                                            : 0.0f;
            }
        }
        position_ += static_cast<std::size_t>(n);
    }

    std::array<std::vector<float>, 2> samples_;
    std::size_t position_ = 0;
};

// Keeps what reaches its two inlets (reserve before rendering).
class CaptureSP : public SignalProcessor
{
public:
    CaptureSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 2, 0, 0, 0) {}
    void process(const ProcessIo& io) override
    {
        const int32_t n = SignalVector::currentVectorLength();
        for (int32_t c = 0; c < 2; ++c) {
            const float* in = *io.input(c);
            captured_[static_cast<std::size_t>(c)].insert(captured_[static_cast<std::size_t>(c)].end(), in, in + n);
        }
    }

    std::array<std::vector<float>, 2> captured_;
};

// One MIDI event to send: in block `block` at `frame`.
struct TimedMidi
{
    int32_t block;
    int32_t frame;
    unsigned char status;
    unsigned char data1;
    unsigned char data2;
};

// Sends its events, each in its block, in the order given (unsorted order
// stays as given, as a MIDI input would hand it on).
class MidiSourceSP : public SignalProcessor
{
public:
    MidiSourceSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 0, 0, 0, 1), buffer_(VstEventBuffer::create()),
          block_(std::make_unique<VstEvents>())
    {
    }
    bool isSemiTerminal() const override { return true; }
    void process(const ProcessIo&) override
    {
        buffer_->clear();
        int32_t n = 0;
        for (const TimedMidi& e : events_) {
            if (e.block != blockNumber_ || n == VstEvents::maxEvents)
                continue;
            VstMidiEvent& record = records_[static_cast<std::size_t>(n)];
            record = VstMidiEvent{};
            record.type = VstMidiEvent::midiType;
            record.byteSize = VstMidiEvent::statedByteSize;
            record.deltaFrames = e.frame;
            record.midiData[0] = e.status;
            record.midiData[1] = e.data1;
            record.midiData[2] = e.data2;
            block_->events[n] = reinterpret_cast<VstEvent*>(&record);
            ++n;
        }
        block_->numEvents = n;
        buffer_->append(*block_, VstEventBuffer::ALL_CHANNELS);
        ++blockNumber_;
    }
    MidiEventBuffer* midiOutputBuffer(int32_t) override { return reinterpret_cast<MidiEventBuffer*>(buffer_.get()); }

    std::vector<TimedMidi> events_;

private:
    std::unique_ptr<VstEventBuffer> buffer_;
    std::unique_ptr<VstEvents> block_;
    std::array<VstMidiEvent, VstEvents::maxEvents> records_{};
    int32_t blockNumber_ = 0;
};

// Passes its inlet on and notes, at each block, whether the thread runs in
// the audio floating-point mode (reserve before rendering).
class ModeProbeSP : public SignalProcessor
{
public:
    ModeProbeSP(const char* typeName, ContraptionContext* context) : ModeProbeSP(typeName, context, 1) {}
    void process(const ProcessIo& io) override
    {
        inAudioMode_.push_back(ScopedAudioFloatingPointMode::isActive());
        if (audioOutletCount() == 0)
            return;
        const float* in = *io.input(0);
        float* out = *io.output(0);
        for (int32_t i = 0; i < SignalVector::currentVectorLength(); ++i)
            out[i] = in[i];
    }

    std::vector<bool> inAudioMode_;

protected:
    ModeProbeSP(const char* typeName, ContraptionContext* context, int32_t outlets)
        : SignalProcessor(typeName, context, 1, outlets, 0, 0)
    {
    }
};

// The same probe at the end of a chain: no outlet.
class ModeSinkSP : public ModeProbeSP
{
public:
    ModeSinkSP(const char* typeName, ContraptionContext* context) : ModeProbeSP(typeName, context, 0) {}
};

// Keeps every MIDI event it receives, with the block it came in.
class MidiCaptureSP : public SignalProcessor
{
public:
    MidiCaptureSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 0, 0, 1, 0)
    {
        received_.reserve(1 << 16);
    }
    void receiveMidi(int32_t, const MidiEventBuffer* buffer) override
    {
        auto* events = const_cast<VstEventBuffer*>(reinterpret_cast<const VstEventBuffer*>(buffer));
        const VstEvents& block = events->sortedEvents();
        for (int32_t i = 0; i < block.numEvents; ++i) {
            const auto* e = reinterpret_cast<const VstMidiEvent*>(block.events[i]);
            received_.push_back({blockNumber_, e->deltaFrames, e->midiData[0], e->midiData[1], e->midiData[2]});
        }
    }
    void process(const ProcessIo&) override { ++blockNumber_; }

    std::vector<TimedMidi> received_;
    int32_t blockNumber_ = 0;
};

} // namespace vsptest
