#pragma once

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/Signal.h"

#include <cstdint>
#include <span>

class SignalProcessor;

// What SignalProcessor::process receives for one block: the contraption's
// input and output signals, the scratch signals shared by every operation of
// the schedule, the zero source (read by unconnected inputs), the null sink
// (written by unconnected outputs) and the sound input contraption, whose
// outputs carry the device input. Built by the evaluation schedule; valid for
// the one call. Audio thread.
//
// process writes its outputs and scratch signals only: an input signal may
// feed other contraptions too, and the schedule meters it once for all of
// its readers.
struct ProcessIo
{
    // One per audio inlet.
    std::span<const Signal> inputs_;
    // One per audio outlet.
    std::span<const Signal> outputs_;
    std::span<const Signal> scratch_;
    Signal zeroSource_ = nullptr;
    Signal nullSink_ = nullptr;
    // The input endpoint on channel pair 0, or null.
    SignalProcessor* soundInput_ = nullptr;
    // Where a contraption that reports its output peaks puts them (one per
    // audio outlet), or null when nobody takes them.
    float* outputPeaks_ = nullptr;

    // True when something is connected to input i: the input is not the
    // zero source.
    bool inputIsConnected(int32_t i) const
    {
        VL_ASSERT(i >= 0 && static_cast<std::size_t>(i) < inputs_.size());
        return inputs_[static_cast<std::size_t>(i)] != zeroSource_;
    }

    Signal input(int32_t i) const
    {
        VL_ASSERT(i >= 0 && static_cast<std::size_t>(i) < inputs_.size());
        return inputs_[static_cast<std::size_t>(i)];
    }

    Signal output(int32_t i) const
    {
        VL_ASSERT(i >= 0 && static_cast<std::size_t>(i) < outputs_.size());
        return outputs_[static_cast<std::size_t>(i)];
    }

    // For contraptions whose reportsOutputPeaks is true: the peak of output
    // i as this block left it, as signalVectorPeak would find it.
    void reportOutputPeak(int32_t i, float peak) const
    {
        VL_ASSERT(i >= 0 && static_cast<std::size_t>(i) < outputs_.size());
        if (outputPeaks_ != nullptr)
            outputPeaks_[i] = peak;
    }
};
