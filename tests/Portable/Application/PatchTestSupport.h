#pragma once

// Shared parts of the patch tests: contraptions registered by the test
// program itself (a clock-following source, a gain, endpoints that register
// with the patch's pool as the real ones will, a MIDI thru and classes that
// exercise naming), a simulated engine over the real command queues, and
// helpers.

#include "Portable/Application/EngineCommandQueues.h"
#include "Portable/Application/VLIOPool.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/SignalVector.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace patchtest {

// Contraptions alive now, of the counted classes below.
inline std::atomic<int32_t> liveContraptions{0};

// Counts itself and its resets.
class Counted
{
public:
    Counted() { ++liveContraptions; }
    ~Counted() { --liveContraptions; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    int32_t resets_ = 0;
};

inline VLPatch& patchOf(const SignalProcessor& contraption)
{
    auto* patch = dynamic_cast<VLPatch*>(contraption.context());
    VL_ASSERT(patch != nullptr);
    return *patch;
}

// A sine that follows the patch clock: out[i] = sin(2 pi cyclesPerTick (p +
// i t)), p the clock's position and t its ticks per sample while it runs (0
// while it stands). One outlet.
class PhaseSourceSP : public SignalProcessor, public Counted
{
public:
    static constexpr double cyclesPerTick = 10.0;

    PhaseSourceSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 0, 1, 0, 0)
    {
        level_.initValue(1.0);
    }

    void initPropertyTable() override
    {
        static ScalarPropertyTraits level("Level", 0, 0.0, 1.0, &gainUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) { t.bindMember<&PhaseSourceSP::level_>(level); });
        rep_.install(*this, table);
    }

    void reset() override { ++resets_; }

    void process(const ProcessIo& io) override
    {
        const VLClock* clock = context()->patchClock();
        const double position = clock->position();
        const double step = clock->isRunning() ? clock->ticksPerSample() : 0.0;
        float* out = *io.output(0);
        const int32_t n = SignalVector::currentVectorLength();
        for (int32_t i = 0; i < n; ++i)
            out[i] = static_cast<float>(std::sin(2.0 * M_PI * cyclesPerTick * (position + i * step)));
    }

    DoubleProperty level_;
    StaticPropertyTableRep rep_;
};

// out = in x "Gain", the gain taken at each control period's start. Also a
// text, so that reading it moves a value the audio thread may not copy.
class GainSP : public SignalProcessor, public Counted
{
public:
    GainSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 1, 1, 0, 0)
    {
        gain_.initValue(1.0);
        label_.initValue("unnamed");
    }

    void initPropertyTable() override
    {
        static ScalarPropertyTraits gain("Gain", 0, 0.0, 4.0, &gainUnit, &linearScale);
        static PropertyTraits label("Label");
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&GainSP::gain_>(gain);
            t.bindMember<&GainSP::label_>(label);
        });
        rep_.install(*this, table);
    }

    void reset() override { ++resets_; }
    void updateParameters() override
    {
        if (gain_.takeChange())
            current_ = static_cast<float>(gain_.value());
    }
    void process(const ProcessIo& io) override
    {
        const float* in = *io.input(0);
        float* out = *io.output(0);
        const int32_t n = SignalVector::currentVectorLength();
        for (int32_t i = 0; i < n; ++i)
            out[i] = in[i] * current_;
    }

    DoubleProperty gain_;
    StringProperty label_;
    StaticPropertyTableRep rep_;
    float current_ = 1.0f;
};

// An audio endpoint on channel pair N (0: the sound input or output):
// registers with the patch's pool when it joins, unregisters when it leaves.
template <bool Input, int32_t N>
class EndpointSP : public SignalProcessor, public Counted
{
public:
    EndpointSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, Input ? 0 : 2, Input ? 2 : 0, 0, 0)
    {
    }

    void activate() override
    {
        VLIOPool& pool = patchOf(*this).ioPool();
        if (Input)
            N == 0 ? pool.registerSoundIn(this) : pool.registerAuxIn(this, N);
        else
            N == 0 ? pool.registerSoundOut(this) : pool.registerAuxOut(this, N);
        SignalProcessor::activate();
    }
    void deactivate() override
    {
        SignalProcessor::deactivate();
        VLIOPool& pool = patchOf(*this).ioPool();
        if (Input)
            N == 0 ? pool.unregisterSoundIn(this) : pool.unregisterAuxIn(N, this);
        else
            N == 0 ? pool.unregisterSoundOut(this) : pool.unregisterAuxOut(N, this);
    }
    int32_t ioEndpointKind(int32_t* channelPair) const override
    {
        *channelPair = N;
        return Input ? inputEndpoint : outputEndpoint;
    }
    std::string audioInletName(int32_t index) const override
    {
        return patchOf(*this).ioPool().deviceOutputChannelName(N, index);
    }
    std::string audioOutletName(int32_t index) const override
    {
        return patchOf(*this).ioPool().deviceInputChannelName(N, index);
    }

    // Output endpoints keep what reaches their left inlet while capturing.
    void process(const ProcessIo& io) override
    {
        if (Input || !capturing_)
            return;
        const float* in = *io.input(0);
        captured_.insert(captured_.end(), in, in + SignalVector::currentVectorLength());
    }

    bool capturing_ = false;
    std::vector<float> captured_;
};

using TestSoundInSP = EndpointSP<true, 0>;
using TestSoundOutSP = EndpointSP<false, 0>;
using TestAuxIn5SP = EndpointSP<true, 5>;

// A MIDI endpoint, input or output, on port N.
template <bool Input, int32_t N>
class MidiEndpointSP : public SignalProcessor, public Counted
{
public:
    MidiEndpointSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 0, 0, Input ? 0 : 1, Input ? 1 : 0)
    {
    }
    void activate() override
    {
        VLIOPool& pool = patchOf(*this).ioPool();
        Input ? pool.registerMidiIn(this, N) : pool.registerMidiOut(this, N);
        SignalProcessor::activate();
    }
    void deactivate() override
    {
        SignalProcessor::deactivate();
        VLIOPool& pool = patchOf(*this).ioPool();
        Input ? pool.unregisterMidiIn(N, this) : pool.unregisterMidiOut(N, this);
    }
    void process(const ProcessIo&) override {}
};

// Two audio inlets and outlets, one MIDI inlet and outlet, and a property:
// the class the naming, paste and connection tests build.
class EffectSP : public SignalProcessor, public Counted
{
public:
    EffectSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 2, 2, 1, 1)
    {
        amount_.initValue(0.25);
    }
    void initPropertyTable() override
    {
        static ScalarPropertyTraits amount("Amount", 0, 0.0, 1.0, &fractionUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) { t.bindMember<&EffectSP::amount_>(amount); });
        rep_.install(*this, table);
    }
    void reset() override { ++resets_; }
    void process(const ProcessIo&) override {}
    bool isRecording() const override { return recording_; }

    DoubleProperty amount_;
    StaticPropertyTableRep rep_;
    bool recording_ = false;
};

// The palette position of a registered class.
inline int32_t builderOf(const char* shortName)
{
    return Factory<SignalProcessor>::indexOf(shortName);
}

// Creates a contraption of a registered class in the patch.
template <class SP = SignalProcessor>
SP* create(VLPatch& patch, const char* shortName)
{
    SignalProcessor* contraption = patch.createContraption(builderOf(shortName));
    auto* typed = dynamic_cast<SP*>(contraption);
    VL_ASSERT(typed != nullptr);
    return typed;
}

// The engine's two queues, attached to a patch for the test's life; the test
// plays the audio thread itself (runAudioCommands) or from a thread.
class AttachedQueues
{
public:
    explicit AttachedQueues(VLPatch& patch) : patch_(patch) { patch_.attachEngine(queues_.commandQueue(), nullptr); }
    ~AttachedQueues() { detach(); }

    AttachedQueues(const AttachedQueues&) = delete;
    AttachedQueues& operator=(const AttachedQueues&) = delete;

    EngineCommandQueues& queues() { return queues_; }
    // As the engine does once its stream has stopped.
    void detach()
    {
        if (!patch_.hasEngine())
            return;
        patch_.sendPendingCommands();
        queues_.drainWhileAudioInactive();
        patch_.sendPendingCommands();
        queues_.drainWhileAudioInactive();
        patch_.detachEngine();
    }

private:
    VLPatch& patch_;
    EngineCommandQueues queues_;
};

// One control period's worth of processing as the engine does it, in
// chunks of the given sizes (which must add up to 64), under the patch lock.
inline void processPeriod(VLPatch& patch, std::initializer_list<int32_t> chunks = {64})
{
    bool first = true;
    for (const int32_t frames : chunks) {
        patch.lockPatch();
        if (first)
            patch.prepareBlock(false);
        patch.evaluate(frames);
        patch.unlockPatch();
        first = false;
    }
}

} // namespace patchtest
