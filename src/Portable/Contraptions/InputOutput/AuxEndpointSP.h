#pragma once

#include "Portable/PatchCore/SignalProcessor.h"

#include <cstdint>
#include <string>

class VLIOPool;

// The auxiliary audio endpoints: AuxInSP brings device input pair N (1 to
// 127) into the patch as two outlets, AuxOutSP sends its two inlets to
// device output pair N. They process nothing: the engine writes an input's
// outlet signals before each block and reads an output's inlet signals
// after it. They register with the patch's endpoint pool while active, tell
// the schedule their pair, and name their pins after the device channels.
// No properties.
//
// AuxInSPT<N> and AuxOutSPT<N> give each number its own class and
// registration ("Input / Output.Auxiliary Audio Inputs.AuxIn<N>", 0 / 2 / 0
// / 0, and "Input / Output.Auxiliary Audio Outputs.AuxOut<N>", 2 / 0 / 0 /
// 0); all behaviour lives in the bases.
//
// Thread: the GUI thread; process (which does nothing) on the audio thread.
class AuxInSP : public SignalProcessor
{
public:
    // number: the pair, 1 to 127.
    AuxInSP(const char* typeName, ContraptionContext* context, int32_t number);

    // Registers with the pool under its number (the pool tells its input
    // listeners), then joins the patch.
    void activate() override;
    // Leaves the patch, then empties its pool slot.
    void deactivate() override;
    // "From Audio Device (<device> : <channel>)" of the pair's left (0) or
    // right (1) channel, or "From Audio Device (No Device Selected)".
    std::string audioOutletName(int32_t index) const override;
    // inputEndpoint, on its pair.
    int32_t ioEndpointKind(int32_t* channelPair) const override;
    void process(const ProcessIo&) override {}

    int32_t number() const { return number_; }

private:
    int32_t number_;
    // Null outside a patch.
    VLIOPool* pool_;
};

class AuxOutSP : public SignalProcessor
{
public:
    // number: the pair, 1 to 127.
    AuxOutSP(const char* typeName, ContraptionContext* context, int32_t number);

    void activate() override;
    void deactivate() override;
    // "To Audio Device (<device> : <channel>)", or "To Audio Device (No
    // Device Selected)".
    std::string audioInletName(int32_t index) const override;
    // outputEndpoint, on its pair.
    int32_t ioEndpointKind(int32_t* channelPair) const override;
    void process(const ProcessIo&) override {}

    int32_t number() const { return number_; }

private:
    int32_t number_;
    VLIOPool* pool_;
};

template <int32_t N>
class AuxInSPT final : public AuxInSP
{
    static_assert(N >= 1 && N <= 127);

public:
    AuxInSPT(const char* typeName, ContraptionContext* context) : AuxInSP(typeName, context, N) {}
};

template <int32_t N>
class AuxOutSPT final : public AuxOutSP
{
    static_assert(N >= 1 && N <= 127);

public:
    AuxOutSPT(const char* typeName, ContraptionContext* context) : AuxOutSP(typeName, context, N) {}
};
