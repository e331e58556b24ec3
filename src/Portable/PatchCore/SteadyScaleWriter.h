#pragma once

// Derived from, beside SignalProcessor, by a contraption that spends most
// blocks multiplying its one input by a steady gain into its one output.
// While its SignalProcessor::steadyScale() is true (set through
// setSteadyScale), its process would do exactly this and nothing else:
// output 0 = steadyScaleGain() * input 0 over the block, by
// scaleSignalVectorIntoWithPeak, the peak reported to ProcessIo::outputPeaks_
// when someone takes it. The evaluation schedule then does it itself instead
// of calling process, which saves the block two calls and a branch. The
// schedule finds the class by dynamic_cast, on the GUI thread. The state
// lives in SignalProcessor, on the line beside the level records that the
// block reads anyway.
//
// Thread: the thread that runs the schedule writes and reads the state (the
// contraption in updateParameters and process, the schedule in its block);
// the contraption keeps it right from construction on.
class SteadyScaleWriter
{
protected:
    ~SteadyScaleWriter() = default;
};
