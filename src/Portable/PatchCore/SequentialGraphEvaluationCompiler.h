#pragma once

#include <memory>

class ProcessingGraph;
class SequentialGraphEvaluationScheduleConsumer;

// Turns the processing graph into evaluation schedules. It observes every
// edit of the graph and, when the edit can change what runs, compiles a new
// schedule (or, inside a batch of edits, once when the batch closes) and
// hands it to the consumer.
//
// A compile decides which contraptions run at all (those upstream, by audio
// or MIDI, of a contraption without outlets or of a semi-terminal one), their
// order (post-order upstream, so every source runs before its consumers),
// which buffers connect them, how several sources into one inlet are summed,
// what an unconnected inlet reads (the silent zero source) and an unconnected
// outlet writes (the shared null sink), and how a cycle is broken (through a
// feedback limiter that delays the fed-back signal by 256 samples).
//
// Thread: the GUI thread, like the graph.
class SequentialGraphEvaluationCompiler
{
public:
    class Implementation;

    // Registers itself as the graph's observer (there must be none yet) and
    // compiles once, so the consumer holds a schedule from the start. Both
    // arguments must outlive the compiler.
    SequentialGraphEvaluationCompiler(ProcessingGraph& graph,
                                      SequentialGraphEvaluationScheduleConsumer& consumer);
    // Unregisters. Schedules already handed out stay valid to destroy; the
    // signals they use go with the compiler, so none may run afterwards.
    ~SequentialGraphEvaluationCompiler();

    SequentialGraphEvaluationCompiler(const SequentialGraphEvaluationCompiler&) = delete;
    SequentialGraphEvaluationCompiler& operator=(const SequentialGraphEvaluationCompiler&) = delete;

private:
    std::unique_ptr<Implementation> implementation_;
};

std::unique_ptr<SequentialGraphEvaluationCompiler>
createSequentialGraphEvaluationCompiler(ProcessingGraph& graph,
                                        SequentialGraphEvaluationScheduleConsumer& consumer);
