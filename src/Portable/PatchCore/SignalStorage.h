#pragma once

#include "Portable/PatchCore/Signal.h"

// One signal with a buffer of its own: the block of samples and the cell that
// holds its address, so that &cell is the Signal handed to contraptions. The
// graph compiler's pooled signals, its zero source and null sink, and each
// feedback limiter's signal are made of these. The cell never moves and never
// changes, so the object is neither copied nor moved. The samples start at 0.
class SignalStorage
{
public:
    SignalStorage() : cell_(samples_) {}

    SignalStorage(const SignalStorage&) = delete;
    SignalStorage& operator=(const SignalStorage&) = delete;

    Signal signal() const { return &cell_; }
    float* samples() { return samples_; }

private:
    alignas(signalVectorAlignment) float samples_[signalVectorCapacity] = {};
    float* const cell_;
};
