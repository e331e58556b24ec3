#pragma once

// Derived from, beside SignalProcessor, by a contraption whose every process
// writes every sample of the block to each of its audio outputs, whatever its
// state, and reads no output before writing it. What an output's buffer held
// before such a contraption ran is then never heard, so the graph compiler
// may give its outputs buffers that other signals used earlier in the block.
// The compiler finds it by dynamic_cast, on the GUI thread.
class WholeOutputWriter
{
protected:
    ~WholeOutputWriter() = default;
};
