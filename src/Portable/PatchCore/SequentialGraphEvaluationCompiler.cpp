/*
 * Turns the processing graph into a flat list of operations and builds a new one when an edit can
 * change it. Edits arrive through the observer calls, which compile at once or, inside a batch,
 * leave a mark for the closing release. A compile starts a new pass, walks from the terminal nodes
 * back to their sources so that sources come first, breaks audio cycles with limiters, lets
 * signals share buffers and hands the schedule to the consumer. Pass numbers kept in the nodes
 * tell which of them the newest schedule holds.
 */
#include "Portable/PatchCore/SequentialGraphEvaluationCompiler.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/BusSummerSP.h"
#include "Portable/PatchCore/EvaluationOperation.h"
#include "Portable/PatchCore/FeedbackLimiterSP.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingGraphObserver.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#include "Portable/PatchCore/SequentialGraphEvaluationScheduleConsumer.h"
#include "Portable/PatchCore/SignalStorage.h"
#include "Portable/PatchCore/WholeOutputWriter.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// A connection that closes a cycle, found at an outlet of a source that was
// still being traversed: the source writes that outlet into the limiter's
// signal.
struct FeedbackEntry
{
    // Held, so that the entry never compares against a node that is gone.
    ProcessingNode* sourceNode = nullptr;
    int32_t sourceOutlet = 0;
    // Holds a reference of its own.
    ProcessingNode* limiterNode = nullptr;
    // Owned by the limiter's contraption, so it is valid only while limiterNode is held.
    Signal limiterSignal = nullptr;
};

// A negative value would wrap to a huge index, so connection inlets and outlets are range-checked
// before they come here.
std::size_t index(int32_t i)
{
    return static_cast<std::size_t>(i);
}

} // namespace

class SequentialGraphEvaluationCompiler::Implementation final : public ProcessingGraphObserver
{
public:
    Implementation(ProcessingGraph& graph, SequentialGraphEvaluationScheduleConsumer& consumer);
    ~Implementation() override;

    void sampleRateChanged(double sampleRate) override;
    void retain() override;
    void release() override;
    void nodeAdded(ProcessingNode* node) override;
    void nodeRemoving(ProcessingNode* node) override;
    void nodeRemoved(ProcessingNode* node) override;
    void audioConnectionAdded(ProcessingConnection* connection) override;
    void audioConnectionRemoved(ProcessingConnection* connection) override;
    void midiConnectionAdded(ProcessingConnection* connection) override;
    void midiConnectionRemoved(ProcessingConnection* connection) override;

    void compile();
    void detach() { graph_.clearObserver(this); }

private:
    static void releaseEntry(const FeedbackEntry& entry);
    void recompile();
    void connectionAdded(ProcessingConnection* connection);
    void visit(ProcessingNode* node);
    Signal feedbackSignal(ProcessingNode* sourceNode, int32_t sourceOutlet,
                          EvaluationOperation* sourceOperation);
    Signal allocateSignal();
    void shareSignalBuffers();

    ProcessingGraph& graph_;
    SequentialGraphEvaluationScheduleConsumer& consumer_;
    // An edit inside the open batch asked for a compile; the outermost release makes it.
    bool dirty_ = false;
    int32_t batchDepth_ = 0;
    // Carries the decision of nodeRemoving over to nodeRemoved, since the connections deleted in
    // between can change the pass numbers it rests on.
    bool removeFlag_ = false;
    // Read by inlets that have no connection. It is shared by them all, so no operation may have
    // it as an output.
    SignalStorage zeroSource_;
    // Stands in outputs_ for an outlet without a consumer. Comparing against it is also how visit
    // and feedbackSignal see that an outlet has no signal yet.
    SignalStorage nullSink_;
    // Held by pointer, so that signals already handed out stay valid when the vector grows.
    std::vector<std::unique_ptr<SignalStorage>> signalPool_;
    std::size_t signalsHandedOut_ = 0;
    // Set only during compile; the consumer owns the schedule afterwards.
    std::unique_ptr<SequentialGraphEvaluationSchedule> schedule_;
    int32_t currentPass_ = 0;
    // The feedback edges of the last finished compile. During a compile, entries that are found
    // again move to currentFeedback_, and what remains is released at the end.
    std::vector<FeedbackEntry> previousFeedback_;
    std::vector<FeedbackEntry> currentFeedback_;
    // One node serves every sum in every schedule; only the operations differ in their inputs and
    // output.
    ProcessingNode* summingNode_;
    std::shared_ptr<SequentialGraphEvaluationSchedule::RunHistory> runHistory_;
};

// The summing node starts two passes back, so it matches neither the current pass number nor the
// one before it. Its initial reference belongs to this object and is given back in the destructor.
SequentialGraphEvaluationCompiler::Implementation::Implementation(
    ProcessingGraph& graph, SequentialGraphEvaluationScheduleConsumer& consumer)
    : graph_(graph), consumer_(consumer),
      summingNode_(new ProcessingNode(std::make_unique<BusSummerSP>(), graph.passCounter() - 2)),
      runHistory_(std::make_shared<SequentialGraphEvaluationSchedule::RunHistory>())
{
}

SequentialGraphEvaluationCompiler::Implementation::~Implementation()
{
    for (const FeedbackEntry& entry : previousFeedback_)
        releaseEntry(entry);
    summingNode_->release();
}

void SequentialGraphEvaluationCompiler::Implementation::releaseEntry(const FeedbackEntry& entry)
{
    // Gives back the two references an entry owns. Entries are copied as plain values, so this
    // must be called once per edge and not once per copy.
    entry.limiterNode->release();
    entry.sourceNode->release();
}

void SequentialGraphEvaluationCompiler::Implementation::recompile()
{
    // Inside a batch the graph may be half edited, so the request is only noted, and many edits
    // cost one compile.
    if (batchDepth_ > 0) {
        dirty_ = true;
        return;
    }
    compile();
    dirty_ = false;
}

void SequentialGraphEvaluationCompiler::Implementation::sampleRateChanged(double)
{
    recompile();
}

void SequentialGraphEvaluationCompiler::Implementation::retain()
{
    ++batchDepth_;
}

void SequentialGraphEvaluationCompiler::Implementation::release()
{
    VL_ASSERT(batchDepth_ > 0);
    // With retain, retain, edit, release, release, the depth goes 2, 1, 0 and only the last call
    // compiles. A batch without a relevant edit compiles nothing.
    if (--batchDepth_ == 0 && dirty_) {
        compile();
        dirty_ = false;
    }
}

void SequentialGraphEvaluationCompiler::Implementation::nodeAdded(ProcessingNode* node)
{
    // An unconnected source changes no schedule.
    const SignalProcessor* contraption = node->contraption();
    // Nodes without outlets and semi-terminal ones are where compile starts its walk, so they
    // enter the schedule even when unconnected.
    const bool hasOutlets = contraption->audioOutletCount() > 0 || contraption->midiOutletCount() > 0;
    if (hasOutlets && !contraption->isSemiTerminal())
        return;
    recompile();
}

void SequentialGraphEvaluationCompiler::Implementation::nodeRemoving(ProcessingNode* node)
{
    // Must be decided before the connections go: each removal outside a batch compiles again, and
    // the node may then no longer be reached and would look unscheduled. Inside a batch the pass
    // numbers may lag behind the edits, so a compile is always asked for.
    removeFlag_ = batchDepth_ > 0 || node->lastVisitedPass() == graph_.passCounter();
}

void SequentialGraphEvaluationCompiler::Implementation::nodeRemoved(ProcessingNode*)
{
    if (removeFlag_)
        recompile();
}

void SequentialGraphEvaluationCompiler::Implementation::connectionAdded(ProcessingConnection* connection)
{
    if (batchDepth_ > 0) {
        dirty_ = true;
        return;
    }
    // Only a destination in the current schedule can make a difference.
    if (connection->toNode()->lastVisitedPass() == graph_.passCounter())
        compile();
}

void SequentialGraphEvaluationCompiler::Implementation::audioConnectionAdded(ProcessingConnection* connection)
{
    connectionAdded(connection);
}

void SequentialGraphEvaluationCompiler::Implementation::audioConnectionRemoved(ProcessingConnection*)
{
    recompile();
}

void SequentialGraphEvaluationCompiler::Implementation::midiConnectionAdded(ProcessingConnection* connection)
{
    connectionAdded(connection);
}

void SequentialGraphEvaluationCompiler::Implementation::midiConnectionRemoved(ProcessingConnection*)
{
    recompile();
}

Signal SequentialGraphEvaluationCompiler::Implementation::allocateSignal()
{
    // Buffers are reused from compile to compile; the running schedule and
    // the one being built share them, which is safe because the compiler
    // never writes samples.
    if (signalsHandedOut_ == signalPool_.size())
        signalPool_.push_back(std::make_unique<SignalStorage>());
    // Within one compile each call gives a different signal; compile starts again from the first
    // by setting signalsHandedOut_ to 0.
    return signalPool_[signalsHandedOut_++]->signal();
}

// Cuts the number of buffers a block touches by giving several signals the same one when their
// uses do not overlap. It works from positions in the operation list, so it must run after the
// limiters are inserted. A signal written by operation 3 and last read by operation 7 gives its
// buffer back at 7, and operation 8 is the first that could take it.
void SequentialGraphEvaluationCompiler::Implementation::shareSignalBuffers()
{
    // A buffer given back waits behind this many others before it is taken
    // again: the schedule meters signals in batches of up to 16 scans, which
    // close early when an operation writes a signal still waiting for its
    // scan, and a few buffers more than that stay in the nearest cache.
    constexpr std::size_t reuseDelay = 16;

    const auto& operations = schedule_->operations();
    // Only pool signals may be swapped. Limiter signals must keep their content from block to
    // block, and the zero source and null sink are shared by many operations. Scratch signals are
    // taken out because they belong to the schedule, not to one writer.
    std::unordered_set<Signal> pooled;
    for (std::size_t i = 0; i < signalsHandedOut_; ++i)
        pooled.insert(signalPool_[i]->signal());
    for (const Signal scratch : schedule_->scratchSignals())
        pooled.erase(scratch);

    // Which signals take part: outputs of the pool that one operation
    // writes, whole, every block, and that no endpoint reads or writes.
    std::unordered_map<Signal, int32_t> writers;
    std::unordered_set<Signal> excluded;
    std::unordered_map<Signal, std::size_t> lastReads;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const EvaluationOperation& operation = *operations[i];
        SignalProcessor* contraption = operation.signalProcessor_;
        int32_t channelPair = 0;
        const int32_t kind = contraption->ioEndpointKind(&channelPair);
        // A reused buffer still holds another signal's samples, so a contraption that might leave
        // part of its output unwritten must keep its own.
        const bool writesWhole = kind == SignalProcessor::ordinaryContraption &&
                                 dynamic_cast<const WholeOutputWriter*>(contraption) != nullptr;
        for (const Signal output : operation.outputs_) {
            if (pooled.count(output) == 0)
                continue;
            // The count rises only for whole writers, and a second write excludes the signal. So
            // does an operation that reads its own output, as it would need the samples of the
            // block before.
            if (!writesWhole || ++writers[output] > 1 ||
                std::find(operation.inputs_.begin(), operation.inputs_.end(), output) != operation.inputs_.end())
                excluded.insert(output);
        }
        for (const Signal input : operation.inputs_) {
            // Overwritten by each later reader, so it ends as the index of the last one.
            lastReads[input] = i;
            // Read before it is written (around a cycle), or after the block.
            if (writers.count(input) == 0 || kind == SignalProcessor::outputEndpoint)
                excluded.insert(input);
        }
    }
    // A signal that is never read has no point at which its buffer could be given back, so it
    // stays out as well.
    auto takesPart = [&](Signal signal) {
        return writers.count(signal) != 0 && excluded.count(signal) == 0 && lastReads.count(signal) != 0;
    };

    // In schedule order: an operation's outputs take buffers first, then the
    // inputs it reads for the last time give theirs back.
    std::unordered_map<Signal, Signal> buffers;
    std::deque<Signal> given;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const EvaluationOperation& operation = *operations[i];
        for (const Signal output : operation.outputs_) {
            if (!takesPart(output))
                continue;
            // A buffer is taken only when at least 17 wait, which leaves 16 behind it. Until then
            // each signal keeps the buffer it came with.
            if (given.size() > reuseDelay) {
                buffers[output] = given.front();
                given.pop_front();
            } else {
                buffers[output] = output;
            }
        }
        for (const Signal input : operation.inputs_) {
            const auto last = lastReads.find(input);
            if (takesPart(input) && last->second == i) {
                // The entry exists, because a signal read before its writer has been excluded.
                // Outputs were served first, so an operation never writes into a buffer it is
                // still reading.
                given.push_back(buffers.at(input));
                // An inlet pair reading one signal gives it back once.
                last->second = operations.size();
            }
        }
    }
    // Renaming waits until all choices are made, since the loops above look signals up by their
    // first names. Each slot is replaced once, so a buffer that is also a key in the map is not
    // followed further.
    for (const auto& operation : operations) {
        for (Signal& input : operation->inputs_)
            if (const auto found = buffers.find(input); found != buffers.end())
                input = found->second;
        for (Signal& output : operation->outputs_)
            if (const auto found = buffers.find(output); found != buffers.end())
                output = found->second;
    }
}

// Builds a complete schedule and gives it away. Must not run while a node is being traversed.
void SequentialGraphEvaluationCompiler::Implementation::compile()
{
    signalsHandedOut_ = 0;
    // Endpoints are counted in channel pairs: 8 channels give 4.
    schedule_ = std::make_unique<SequentialGraphEvaluationSchedule>(graph_.maximumInputChannelCount() / 2,
                                                                    graph_.maximumOutputChannelCount() / 2);
    schedule_->setSources(zeroSource_.signal(), nullSink_.signal());

    // Comes before any visit, because a node counts as visited when its number equals this one.
    currentPass_ = graph_.beginPass();
    runHistory_->newestPass_ = currentPass_;
    schedule_->setPass(currentPass_, runHistory_);

    // The semi-terminal nodes come second and are checked, since they may already have been placed
    // as sources of other nodes.
    for (ProcessingNode* node : graph_.terminalNodes())
        visit(node);
    for (ProcessingNode* node : graph_.semiTerminalNodes())
        if (node->lastVisitedPass() != currentPass_)
            visit(node);

    // A limiter in both lists would lose, in the release below, the reference that the current
    // entry still needs.
    for (auto i = previousFeedback_.begin(); i != previousFeedback_.end(); ++i)
        for (auto j = currentFeedback_.begin(); j != currentFeedback_.end(); ++j)
            VL_ASSERT_MSG(i->limiterNode != j->limiterNode, "*i != *j");

    // The limiters run first in each block: the consumers inside a cycle run
    // before its source, and must find the delayed signal ready.
    std::vector<std::unique_ptr<EvaluationOperation>> limiterOperations;
    for (const FeedbackEntry& entry : currentFeedback_) {
        auto operation = std::make_unique<EvaluationOperation>(entry.limiterNode);
        // The source writes this signal later in the block, so when the limiter runs at the start
        // of the next one it finds the previous block's output there.
        operation->inputs_.push_back(entry.limiterSignal);
        limiterOperations.push_back(std::move(operation));
    }
    schedule_->insertOperationsAtFront(std::move(limiterOperations));
    shareSignalBuffers();

    // Limiters of edges that are gone die with the last schedule using them.
    for (const FeedbackEntry& entry : previousFeedback_)
        releaseEntry(entry);
    // The references move along with the entries, so nothing is retained or released here.
    previousFeedback_ = std::move(currentFeedback_);
    currentFeedback_.clear();

    // Comes after the insertion at the front and the sharing of buffers, when the order and the
    // signals of the operations are final.
    schedule_->indexEndpoints();
    schedule_->validate();
    consumer_.receiveSchedule(std::move(schedule_));
}

// Gives the signal through which a cycle is closed at this outlet. There is one limiter per source
// outlet, however many connections close a cycle there.
Signal SequentialGraphEvaluationCompiler::Implementation::feedbackSignal(ProcessingNode* sourceNode,
                                                                         int32_t sourceOutlet,
                                                                         EvaluationOperation* sourceOp)
{
    // A reference, so that the assignment below makes the source operation write into the
    // limiter's signal.
    Signal& output = sourceOp->outputs_[index(sourceOutlet)];
    for (const FeedbackEntry& entry : currentFeedback_) {
        if (entry.sourceNode == sourceNode && entry.sourceOutlet == sourceOutlet) {
            VL_ASSERT_MSG(output != nullSink_.signal(),
                          "sourceOp->outputs[ connection->fromOutlet() ] != nullSink_");
            return output;
        }
    }

    // The same edge as in the previous compile keeps its limiter, with its
    // delay line and gain state.
    FeedbackEntry entry;
    const auto previous =
        std::find_if(previousFeedback_.begin(), previousFeedback_.end(), [&](const FeedbackEntry& e) {
            return e.sourceNode == sourceNode && e.sourceOutlet == sourceOutlet;
        });
    if (previous != previousFeedback_.end()) {
        // The entry changes lists with its references. Erasing it from the old list keeps compile
        // from releasing them.
        entry = *previous;
        previousFeedback_.erase(previous);
    } else {
        auto limiter = std::make_unique<FeedbackLimiterSP>();
        // The entry needs its own reference to the source; the one to the new limiter node is the
        // count of 1 it starts with.
        sourceNode->retain();
        entry.sourceNode = sourceNode;
        entry.sourceOutlet = sourceOutlet;
        entry.limiterSignal = limiter->signal();
        entry.limiterNode = new ProcessingNode(std::move(limiter), graph_.passCounter() - 2);
    }
    VL_ASSERT_MSG(output == nullSink_.signal(), "*signal == nullSink_");
    output = entry.limiterSignal;
    currentFeedback_.push_back(entry);
    return output;
}

// Places a node after all its sources, depth first. For A feeding B and B feeding A, visiting B
// visits A, which finds B still being traversed and reads B's outlet through a limiter. A is
// appended, then B, and the block runs limiter, A, B.
void SequentialGraphEvaluationCompiler::Implementation::visit(ProcessingNode* node)
{
    VL_ASSERT_MSG(!node->isCurrentlyBeingTraversed(), "!node->isCurrentlyBeingTraversed()");
    node->setCurrentlyBeingTraversed(true);

    // Contraptions that join the schedule are reset when the schedule first
    // runs, on the thread that runs it (see SequentialGraphEvaluationSchedule).
    node->setLastVisitedPass(currentPass_);
    auto op = std::make_unique<EvaluationOperation>(node);
    SignalProcessor* contraption = node->contraption();
    const int32_t inletCount = contraption->audioInletCount();
    const int32_t outletCount = contraption->audioOutletCount();

    int32_t channelPair = 0;
    const int32_t kind = contraption->ioEndpointKind(&channelPair);
    if (kind == SignalProcessor::inputEndpoint) {
        // The engine writes device input into these, read or not.
        VL_ASSERT(outletCount >= 2);
        for (int32_t j = 0; j < outletCount; ++j)
            op->outputs_.push_back(allocateSignal());
    } else {
        // An outlet gets a real signal only once a consumer is found.
        op->outputs_.assign(index(outletCount), nullSink_.signal());
    }
    if (kind == SignalProcessor::outputEndpoint)
        VL_ASSERT(inletCount >= 2);
    // Set before the sources are visited: a node further up a cycle comes back to this operation
    // to change its outputs or add a MIDI route.
    node->setCurrentOperation(op.get());

    // Collected per inlet first, because the number of sources decides whether a sum is needed.
    std::vector<std::vector<Signal>> sources(index(inletCount));
    for (ProcessingConnection* connection : node->audioInputs()) {
        VL_ASSERT(connection->toInlet() >= 0 && connection->toInlet() < inletCount);
        ProcessingNode* sourceNode = connection->fromNode();
        VL_ASSERT(connection->fromOutlet() >= 0 &&
                  connection->fromOutlet() < sourceNode->contraption()->audioOutletCount());
        if (sourceNode->lastVisitedPass() != currentPass_)
            visit(sourceNode);
        // The pointer stays valid after the source's operation has moved into the schedule, as
        // only its owner changes.
        EvaluationOperation* sourceOp = sourceNode->currentOperation();
        Signal signal = nullptr;
        if (sourceNode->isCurrentlyBeingTraversed()) {
            signal = feedbackSignal(sourceNode, connection->fromOutlet(), sourceOp);
        } else {
            // The first consumer allocates the signal and later ones share it. An outlet that
            // already feeds a limiter keeps the limiter's signal; consumers placed after the
            // source then read this block's samples from it.
            Signal& output = sourceOp->outputs_[index(connection->fromOutlet())];
            if (output == nullSink_.signal())
                output = allocateSignal();
            signal = output;
        }
        sources[index(connection->toInlet())].push_back(signal);
    }

    VL_ASSERT_MSG(op->inputs_.empty(), "op->inputs.empty()");
    for (const std::vector<Signal>& inletSources : sources) {
        // No source reads the shared zero signal, one source is read directly without a copy, and
        // two or more are summed into a signal of their own.
        if (inletSources.empty()) {
            op->inputs_.push_back(zeroSource_.signal());
        } else if (inletSources.size() == 1) {
            op->inputs_.push_back(inletSources.front());
        } else {
            // Runs after every source of the node and before the node.
            const Signal sum = allocateSignal();
            auto summing = std::make_unique<EvaluationOperation>(summingNode_);
            summing->inputs_ = inletSources;
            summing->outputs_.push_back(sum);
            schedule_->appendOperation(std::move(summing));
            op->inputs_.push_back(sum);
        }
    }

    // A cycle closed by a MIDI connection gets no limiter. The source is already marked with this
    // pass, so it is not visited again, and the route joins its unfinished operation, which runs
    // after this node's.
    for (ProcessingConnection* connection : node->midiInputs()) {
        ProcessingNode* sourceNode = connection->fromNode();
        if (sourceNode->lastVisitedPass() != currentPass_)
            visit(sourceNode);
        // Run right after the source's process.
        sourceNode->currentOperation()->midiRoutes_.push_back(
            MidiRoute{connection->fromOutlet(), contraption, connection->toInlet()});
    }

    // The schedule ends up with the largest count that one contraption asks for, not the total:
    // needs of 2, 5 and 3 give 5 scratch signals.
    while (static_cast<int32_t>(schedule_->scratchSignals().size()) < contraption->scratchVectorCount())
        schedule_->addScratchSignal(allocateSignal());

    // Taken before the move below empties op; the endpoint calls still need the address.
    EvaluationOperation* placed = op.get();
    schedule_->appendOperation(std::move(op));
    if (kind == SignalProcessor::inputEndpoint)
        schedule_->setInputEndpoint(channelPair, placed);
    else if (kind == SignalProcessor::outputEndpoint)
        schedule_->setOutputEndpoint(channelPair, placed);

    // Cleared only once the operation is placed. From here on a consumer of this node runs after
    // it and can read its outputs without a limiter.
    node->setCurrentlyBeingTraversed(false);
}

SequentialGraphEvaluationCompiler::SequentialGraphEvaluationCompiler(
    ProcessingGraph& graph, SequentialGraphEvaluationScheduleConsumer& consumer)
    : implementation_(std::make_unique<Implementation>(graph, consumer))
{
    // The first schedule reaches the consumer from inside this constructor, so the consumer must
    // be ready to receive it. Later ones follow from the graph's edits.
    graph.setObserver(implementation_.get());
    implementation_->compile();
}

// The graph must still exist here. Detaching comes before the implementation is destroyed, so that
// the graph does not keep a pointer to it.
SequentialGraphEvaluationCompiler::~SequentialGraphEvaluationCompiler()
{
    // Reached through the implementation's graph reference.
    implementation_->detach();
}

std::unique_ptr<SequentialGraphEvaluationCompiler>
createSequentialGraphEvaluationCompiler(ProcessingGraph& graph,
                                        SequentialGraphEvaluationScheduleConsumer& consumer)
{
    return std::make_unique<SequentialGraphEvaluationCompiler>(graph, consumer);
}
