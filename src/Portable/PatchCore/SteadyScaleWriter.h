#pragma once

// Derived from, beside SignalProcessor, by a contraption that spends most
// blocks multiplying its one input by a steady gain into its one output.
// While steadyScale_ is set, its process would do exactly this and nothing
// else: output 0 = steadyScaleGain_ * input 0 over the block, by
// scaleSignalVectorIntoWithPeak, the peak reported to ProcessIo::outputPeaks_
// when someone takes it. The evaluation schedule then does it itself instead
// of calling process, which saves the block two calls and a branch. The
// schedule finds the class by dynamic_cast, on the GUI thread.
//
// Thread: the thread that runs the schedule writes and reads both members
// (the contraption in updateParameters and process, the schedule in its
// block); the contraption keeps them right from construction on.
class SteadyScaleWriter
{
public:
    bool steadyScale_ = false;
    float steadyScaleGain_ = 0.0f;

protected:
    ~SteadyScaleWriter() = default;
};
