#pragma once

#include "Portable/PatchCore/Signal.h"

#include <cstdint>
#include <vector>

class ProcessingNode;
class SignalProcessor;

// Where the events of one MIDI outlet go after the contraption has processed:
// an inlet of another contraption.
struct MidiRoute
{
    int32_t fromOutlet_ = 0;
    SignalProcessor* toContraption_ = nullptr;
    int32_t toInlet_ = 0;
};

// One step of an evaluation schedule: a contraption with the signals it reads
// and writes and the MIDI routes that leave it. Built by the graph compiler
// on the GUI thread, run by the schedule, destroyed with the schedule on the
// GUI thread.
class EvaluationOperation
{
public:
    // Holds a reference to the node for as long as the operation lives.
    explicit EvaluationOperation(ProcessingNode* node);
    // Releases the node (the last release deletes the contraption). The
    // schedule that owns the operation decides whether the contraption's
    // meters rest.
    ~EvaluationOperation();

    EvaluationOperation(const EvaluationOperation&) = delete;
    EvaluationOperation& operator=(const EvaluationOperation&) = delete;

    ProcessingNode* const node_;
    SignalProcessor* const signalProcessor_;
    // One per audio inlet (at least); the internal summer and limiter have
    // no ports and take theirs from here alone.
    std::vector<Signal> inputs_;
    // One per audio outlet (at least).
    std::vector<Signal> outputs_;
    std::vector<MidiRoute> midiRoutes_;
};
