#pragma once

#include "Portable/PatchCore/Signal.h"

#include <cstddef>

// One signal with a buffer of its own: the block of samples and the cell that
// holds its address, so that &cell is the Signal handed to contraptions. The
// graph compiler's pooled signals, its zero source and null sink, and each
// feedback limiter's signal are made of these. The cell never moves and never
// changes, so the object is neither copied nor moved. The samples start at 0.
// They start on a cache line (beyond the 16 bytes signals promise), so that
// the widest vector loads and stores never straddle two lines.
class SignalStorage
{
public:
    static constexpr std::size_t cacheLineLength = 64;

    SignalStorage() : cell_(samples_) {}

    SignalStorage(const SignalStorage&) = delete;
    SignalStorage& operator=(const SignalStorage&) = delete;

    Signal signal() const { return &cell_; }
    float* samples() { return samples_; }

private:
    alignas(cacheLineLength) float samples_[signalVectorCapacity] = {};
    float* const cell_;
};
