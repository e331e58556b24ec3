#pragma once

#include "Portable/PatchCore/SignalProcessor.h"

#include <cstdint>
#include <string>

// Buses add their inlets into their outlets without gain, scaling or state:
// the cheapest way to gather signals. Unconnected inlets are skipped, not
// added as silence; the first connected inlet is copied, the others added.
//
// MonoBusSP<N> sums N inlets ("Input 1" to "Input N") into one outlet;
// StereoBusSP<N> sums N inlet pairs ("Input 1 (Left)", "Input 2 (Right)",
// ... "Input 2N (Right)") into a left and a right outlet, and a pair with
// only one side connected is heard on both sides. Registered as
// "Buses.M<N>Bus" and "Buses.S<N>Bus" for N = 2, 3, 4, 6, 8 and 12.
//
// Thread: as SignalProcessor; process runs on the audio thread and
// allocates nothing.

// The mono bus of `inletCount` inlets, for every size.
class MonoBusBase : public SignalProcessor
{
public:
    MonoBusBase(const char* typeName, ContraptionContext* context, int32_t inletCount);

    // "Input " and the inlet number from 1, for every size (two inlets
    // included, which the base would name as a stereo pair).
    std::string audioInletName(int32_t index) const override;
    void process(const ProcessIo& io) override;
};

// The stereo bus of `pairCount` inlet pairs.
class StereoBusBase : public SignalProcessor
{
public:
    StereoBusBase(const char* typeName, ContraptionContext* context, int32_t pairCount);

    // "Input " and the inlet number from 1, then " (Left)" or " (Right)":
    // inlets are numbered, not pairs.
    std::string audioInletName(int32_t index) const override;
    void process(const ProcessIo& io) override;
};

template <int32_t N>
class MonoBusSP final : public MonoBusBase
{
public:
    MonoBusSP(const char* typeName, ContraptionContext* context) : MonoBusBase(typeName, context, N) {}
};

template <int32_t N>
class StereoBusSP final : public StereoBusBase
{
public:
    StereoBusSP(const char* typeName, ContraptionContext* context) : StereoBusBase(typeName, context, N) {}
};
