#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/WholeOutputWriter.h"

// Adds the sources connected to one inlet. The graph compiler owns one and
// gives every summing operation of its schedules to it, with the sources as
// the operation's inputs and a signal of its own as the only output. Never in
// the patch, the palette or a document: no type name, no context, no ports.
class BusSummerSP final : public SignalProcessor, public WholeOutputWriter
{
public:
    BusSummerSP();

    // Audio thread: output 0 = input 0 + input 1 + ..., added in input order
    // over the current vector length. At least one input and one output.
    void process(const ProcessIo& io) override;
};
