#pragma once

#include <cstdint>

class ProcessingNode;
class SignalProcessor;

// One audio or MIDI connection of the processing graph, from an outlet of one
// contraption to an inlet of another (or the same). It sits in the graph's
// audio or MIDI list, in the output list of its from node and in the input
// list of its to node; the graph owns it. The indices are not checked here:
// whoever connects checks them. GUI thread.
class ProcessingConnection
{
public:
    ProcessingConnection(ProcessingNode* fromNode, int32_t fromOutlet, ProcessingNode* toNode,
                         int32_t toInlet);

    ProcessingConnection(const ProcessingConnection&) = delete;
    ProcessingConnection& operator=(const ProcessingConnection&) = delete;

    ProcessingNode* fromNode() const { return fromNode_; }
    ProcessingNode* toNode() const { return toNode_; }
    SignalProcessor* fromContraption() const { return fromContraption_; }
    SignalProcessor* toContraption() const { return toContraption_; }
    int32_t fromOutlet() const { return fromOutlet_; }
    int32_t toInlet() const { return toInlet_; }

private:
    ProcessingNode* const fromNode_;
    ProcessingNode* const toNode_;
    SignalProcessor* const fromContraption_;
    SignalProcessor* const toContraption_;
    const int32_t fromOutlet_;
    const int32_t toInlet_;
};
