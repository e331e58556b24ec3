/*
 * Owns the running state of a patch and carries the GUI thread's edits to the audio thread. An
 * edit changes the graph, the compiler hands the resulting schedule to receiveSchedule, and post
 * sends it in an envelope through the forward queue; what the queue has no room for waits in
 * waiting_, in order. The audio thread swaps, restores or retires, then sends the envelope back,
 * because freeing belongs to the GUI thread. With no engine attached the same commands run at once
 * on the calling thread. For each control period the block entry points are made to run as
 * prepareBlock, evaluate and finishBlock, which share the clock and the installed schedule.
 */
#include "Portable/Application/VLPatch.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/ContraptionNaming.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/MidiOutputScheduler.h"
#include "Portable/Application/VLIOPool.h"
#include "Portable/Application/VLPatchImplementation.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingGraphObserver.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/PatchCore/SequentialGraphEvaluationCompiler.h"
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/Utility/AsyncCommandQueue.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/dsp/SignalVector.h"
#include "Win32/Midi/MidiInputQueues.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

using Implementation = VLPatch::Implementation;
using Envelope = Implementation::Envelope;

// The four kinds of endpoint checker.
class InputChecker final : public Implementation::IOSingletonChecker
{
public:
    explicit InputChecker(int32_t pair) : pair_(pair) {}
    // The pool is asked at each call, so the class can be created again as soon as its endpoint
    // has unregistered. Pair 0 asks for the sound input.
    bool canCreate(const VLIOPool& pool) const override { return pool.input(pair_) == nullptr; }

private:
    int32_t pair_;
};

class OutputChecker final : public Implementation::IOSingletonChecker
{
public:
    explicit OutputChecker(int32_t pair) : pair_(pair) {}
    bool canCreate(const VLIOPool& pool) const override { return pool.output(pair_) == nullptr; }

private:
    int32_t pair_;
};

// Takes a number from 1 to 8, as the pool's MIDI queries do, while the audio checkers take a pair
// that starts at 0.
class MidiInputChecker final : public Implementation::IOSingletonChecker
{
public:
    explicit MidiInputChecker(int32_t num) : num_(num) {}
    bool canCreate(const VLIOPool& pool) const override { return pool.midiIn(num_) == nullptr; }

private:
    int32_t num_;
};

class MidiOutputChecker final : public Implementation::IOSingletonChecker
{
public:
    explicit MidiOutputChecker(int32_t num) : num_(num) {}
    bool canCreate(const VLIOPool& pool) const override { return pool.midiOut(num_) == nullptr; }

private:
    int32_t num_;
};

// format must hold exactly one %d: "AuxOut%d" with 127 gives "AuxOut127". The assertion covers
// both a failed conversion (negative length) and a name cut short by the buffer, which would
// register a checker under a wrong key.
std::string numberedName(const char* format, int32_t n)
{
    char name[64];
    const int length = std::snprintf(name, sizeof name, format, n);
    VL_ASSERT(length > 0 && static_cast<std::size_t>(length) < sizeof name);
    return name;
}

// The one argument every hand-over command carries.
struct EnvelopeArgument
{
    Envelope* envelope;
};

// Reads the pointer back by copying bytes, the counterpart of writeEnvelope, so that nothing is
// assumed about the alignment of the queue's storage.
Envelope* envelopeOf(const void* arguments, int32_t bytes)
{
    VL_ASSERT(bytes == static_cast<int32_t>(sizeof(EnvelopeArgument)));
    EnvelopeArgument argument;
    std::memcpy(&argument, arguments, sizeof argument);
    return argument.envelope;
}

// Returns false when the queue has no room; nothing is committed then and the envelope stays with
// the caller. After true it belongs to the command, which may already be running on the other
// thread, so the caller must not touch it again.
bool writeEnvelope(AsyncCommandQueue& queue, AsyncCommandQueue::ExecuteFunction execute, Envelope* envelope)
{
    void* arguments = queue.allocate(sizeof(EnvelopeArgument));
    if (arguments == nullptr)
        return false;
    const EnvelopeArgument argument{envelope};
    std::memcpy(arguments, &argument, sizeof argument);
    queue.commit(execute);
    return true;
}

// The retireNode case leaves the switch for the return below it, which gives the function a result
// on every path.
AsyncCommandQueue::ExecuteFunction commandOf(const Envelope& envelope)
{
    switch (envelope.kind) {
    case Envelope::swapSchedule:
        return &Implementation::swapScheduleRt;
    case Envelope::restoreMemento:
        return &Implementation::restoreMementoRt;
    case Envelope::retireNode:
        break;
    }
    return &Implementation::retireNodeRt;
}

// Runs a command on the calling thread, as if it had come through a queue
// that has no reply queue.
void runHere(Envelope* envelope)
{
    EnvelopeArgument argument{envelope};
    // The null context makes returnToGuiThread free the envelope at once, so the pointer is dead
    // when this call returns.
    commandOf(*envelope)(nullptr, &argument, static_cast<int32_t>(sizeof argument));
}

} // namespace

// ---- Implementation ----------------------------------------------------------------

VLPatch::Implementation::Implementation(VLPatch& patch) : patch_(patch)
{
    graph_ = std::make_unique<ProcessingGraph>();
    automationDispatcher_ = std::make_unique<AutomationControllerDispatcher>();
    midiDispatcher_ = std::make_unique<MidiControllerDispatcher>();
    midiInputQueues_ = MidiInputQueues::create();
    ioPool_ = std::make_unique<VLIOPool>(&patch);
    clock_ = std::make_unique<VLClock>();
    timeSignaturePool_ = std::make_unique<TimeSignaturePool>();
    rhythmicUnitPool_ = std::make_unique<RhythmicUnitPool>();

    // The keys are class short names, which is how checkerFor tells an endpoint class from one
    // that may exist any number of times.
    ioSingletonCheckers_.emplace("SoundIn", std::make_unique<InputChecker>(0));
    ioSingletonCheckers_.emplace("SoundOut", std::make_unique<OutputChecker>(0));
    // Runs from 1 to 127, as pair 0 is SoundIn above. The MIDI loops below use <= instead, since
    // their numbers run from 1 to 8.
    for (int32_t n = 1; n < VLIOPool::inputCount_; ++n)
        ioSingletonCheckers_.emplace(numberedName("AuxIn%d", n), std::make_unique<InputChecker>(n));
    for (int32_t n = 1; n < VLIOPool::outputCount_; ++n)
        ioSingletonCheckers_.emplace(numberedName("AuxOut%d", n), std::make_unique<OutputChecker>(n));
    for (int32_t n = 1; n <= VLIOPool::midiInCount_; ++n)
        ioSingletonCheckers_.emplace(numberedName("MidiIn%d", n), std::make_unique<MidiInputChecker>(n));
    for (int32_t n = 1; n <= VLIOPool::midiOutCount_; ++n)
        ioSingletonCheckers_.emplace(numberedName("MidiOut%d", n), std::make_unique<MidiOutputChecker>(n));

    // Compiles the empty graph at once; with no engine it is installed here.
    compiler_ = createSequentialGraphEvaluationCompiler(*graph_, *this);
    // Holds because the compiler calls receiveSchedule while it is being created. prepareBlock,
    // evaluate and finishBlock use the schedule without a null test and depend on this.
    VL_ASSERT_MSG(rtEvaluationSchedule_ != nullptr, "rtEvaluationSchedule_ != 0");
}

VLPatch::Implementation::~Implementation() = default;

// Takes the patch apart while VLPatch still holds implementation_, so that leaving contraptions
// can reach the patch through its accessors. The engine must be detached first: with no forward
// queue each hand-over made below is carried out, and its contraption released, on this thread.
void VLPatch::Implementation::shutDown()
{
    VL_ASSERT_MSG(forwardQueue_ == nullptr, "the engine must detach before the patch goes");
    // Waiting restores and retirements refer to contraptions and their nodes, so they are finished
    // before anything they refer to goes. Parked returns may hold node references too and are
    // released next.
    runWaitingHere();
    releaseParkedReturns();
    // The compiler was built on the graph and reports to this object, so it goes before both; the
    // schedule goes before the contraptions it runs.
    compiler_.reset();
    delete std::exchange(rtEvaluationSchedule_, nullptr);
    publishRtSchedulePass();
    removeAll();
    // Reverse order of activation: the Metasurface first, then the clock.
    for (auto pseudo = pseudoContraptions_.rbegin(); pseudo != pseudoContraptions_.rend(); ++pseudo)
        (*pseudo)->deactivate();
    // The list holds plain pointers to objects owned by the two members reset next, so it is
    // emptied before they dangle.
    pseudoContraptions_.clear();
    metasurfacePseudoSp_.reset();
    clockPseudoSp_.reset();
    transportState_.reset();
    midiDispatcher_.reset();
    automationDispatcher_.reset();
    midiInputQueues_.reset();
    rhythmicUnitPool_.reset();
    timeSignaturePool_.reset();
    clock_.reset();
    // Kept until here because endpoints unregister from the pool as they are deactivated, and
    // midiOutputPortOf reads it for each node removed.
    ioPool_.reset();
    ioSingletonCheckers_.clear();
    graph_.reset();
}

// Called by the compiler with each new schedule and takes it over. It is installed here, put in
// the place of one still waiting, or posted. On every route the marked MIDI outputs are dealt with
// after the schedule, never ahead of it.
void VLPatch::Implementation::receiveSchedule(std::unique_ptr<Schedule> schedule)
{
    if (forwardQueue_ == nullptr) {
        // No audio thread: the GUI thread runs the schedule itself.
        delete std::exchange(rtEvaluationSchedule_, schedule.release());
        publishRtSchedulePass();
        // The marks are dropped without a release: the scheduler is attached and detached together
        // with the queue, so there is none here to hold notes.
        midiOutputsLosingFeeders_ = 0;
        return;
    }
    // Only the newest schedule matters: one still waiting is replaced in its
    // place (the audio thread never saw it).
    for (Envelope* waiting : waiting_) {
        if (waiting->kind == Envelope::swapSchedule) {
            // The new schedule inherits the old one's place, ahead of the retirements queued
            // since. That order is needed: a node may be released once no installed schedule runs
            // it any more.
            delete std::exchange(waiting->schedule, schedule.release());
            sendWaiting();
            releaseFedMidiOutputs();
            return;
        }
    }
    auto* envelope = new Envelope;
    envelope->kind = Envelope::swapSchedule;
    envelope->owner = this;
    envelope->schedule = schedule.release();
    post(envelope);
    // Posted behind the schedule, so the port is released when the audio thread no longer runs the
    // removed connection or endpoint and no further note can reach the slot from it.
    releaseFedMidiOutputs();
}

void VLPatch::Implementation::releaseFedMidiOutputs()
{
    // The notes a removed connection or endpoint brought stay held until the
    // slot ends them: their note-offs have no way left. The slot's table does
    // not know which of the endpoint's inputs brought a note, so the notes
    // the other inputs hold end too, as when the endpoint itself goes.
    for (uint32_t ports = std::exchange(midiOutputsLosingFeeders_, 0); ports != 0; ports &= ports - 1) {
        // Takes the lowest set bit each time: a mask of 0b101 gives port 0, clearing that bit
        // leaves 0b100, which gives port 2, and then 0 ends the loop. The mask was emptied by the
        // exchange beforehand. This envelope carries a port and no node, so its return frees just
        // itself.
        auto* envelope = new Envelope;
        envelope->kind = Envelope::retireNode;
        envelope->owner = this;
        envelope->midiOutputPort = std::countr_zero(ports);
        post(envelope);
    }
}

// Takes over the envelope and keeps the order of commands: it is written to the queue when nothing
// older waits, and otherwise joins the end of waiting_. The caller must not use the envelope
// afterwards, since without an engine it has already been freed.
void VLPatch::Implementation::post(Envelope* envelope)
{
    if (forwardQueue_ == nullptr) {
        // Older commands first, as they would have run through the queue.
        runWaitingHere();
        runHere(envelope);
        return;
    }
    releaseParkedReturns();
    // The order of the three tests matters: the Metasurface's data, then the older commands, then
    // this one. As soon as one of them cannot be sent the later ones are not tried, so no command
    // overtakes another.
    if (metasurfaceCaughtUp() && sendWaiting() &&
        writeEnvelope(*forwardQueue_, commandOf(*envelope), envelope))
        return;
    waiting_.push_back(envelope);
}

bool VLPatch::Implementation::metasurfaceCaughtUp()
{
    // The Metasurface's compiled snapshots name the contraptions they blend
    // into, and a contraption's retirement lets the GUI thread free it: the
    // data that no longer names it must reach the audio thread first, also
    // when a full queue held both back.
    return metasurfacePseudoSp_ == nullptr || metasurfacePseudoSp_->sendPendingCommands();
}

// Returns true when nothing waits any more. False means that the queue filled up, or that the
// Metasurface still holds data back; the rest keeps its order and a later call goes on from there.
bool VLPatch::Implementation::sendWaiting()
{
    if (waiting_.empty())
        return true;
    if (forwardQueue_ == nullptr) {
        runWaitingHere();
        return true;
    }
    if (!metasurfaceCaughtUp())
        return false;
    forwardQueue_->beginBatch();
    // An envelope leaves the list after it has been written, so the one that found no room is
    // still at the front for the next try.
    while (!waiting_.empty() && writeEnvelope(*forwardQueue_, commandOf(*waiting_.front()), waiting_.front()))
        waiting_.pop_front();
    forwardQueue_->endBatch();
    return waiting_.empty();
}

void VLPatch::Implementation::runWaitingHere()
{
    // Without a queue the Metasurface runs what waits for it here as well,
    // before any contraption it may name is freed.
    if (!waiting_.empty() && metasurfacePseudoSp_ != nullptr)
        metasurfacePseudoSp_->sendPendingCommands();
    while (!waiting_.empty()) {
        Envelope* envelope = waiting_.front();
        // Taken off the list before it runs, because runHere ends by deleting the envelope.
        waiting_.pop_front();
        runHere(envelope);
    }
}

// Exchanges pointers and frees nothing: the envelope that brought the new schedule takes the old
// one back, and releaseEnvelope deletes it on the GUI thread.
void VLPatch::Implementation::swapScheduleRt(void* context, void* arguments, int32_t bytes)
{
    Envelope* envelope = envelopeOf(arguments, bytes);
    Implementation* owner = envelope->owner;
    envelope->schedule = std::exchange(owner->rtEvaluationSchedule_, envelope->schedule);
    owner->publishRtSchedulePass();
    owner->returnToGuiThread(context, envelope);
}

void VLPatch::Implementation::publishRtSchedulePass()
{
    // A lock-free store: the audio thread makes it at every swap.
    static_assert(std::atomic<int32_t>::is_always_lock_free);
    // The value 0 stands for "no schedule". The release order pairs with the acquire load in
    // runningSchedulePass, so a thread that reads a pass also sees what was written before the
    // schedule was installed.
    rtSchedulePass_.store(rtEvaluationSchedule_ != nullptr ? rtEvaluationSchedule_->pass() : 0,
                          std::memory_order_release);
}

// The second half of readContraptionStateXml, which parsed the values on the GUI thread. The node
// reference in the envelope keeps the contraption alive until the envelope is back, and the
// memento is deleted there too.
void VLPatch::Implementation::restoreMementoRt(void* context, void* arguments, int32_t bytes)
{
    Envelope* envelope = envelopeOf(arguments, bytes);
    // Allocates nothing: a text is published, not copied.
    envelope->contraption->propertyTable().rep().restoreMemento(*envelope->memento);
    envelope->owner->returnToGuiThread(context, envelope);
}

void VLPatch::Implementation::retireNodeRt(void* context, void* arguments, int32_t bytes)
{
    // Every command queued before the node left the graph has run: only the
    // GUI thread's release is left. A MIDI output endpoint has passed on its
    // last events, and its slot can end the notes it left sounding.
    Envelope* envelope = envelopeOf(arguments, bytes);
    Implementation* owner = envelope->owner;
    // A negative port marks the retirement of a node, which needs nothing on the audio thread.
    // Releases of a port come in their own envelopes from releaseFedMidiOutputs. The scheduler may
    // be null, even with an engine attached.
    if (envelope->midiOutputPort >= 0 && owner->midiOutputScheduler_ != nullptr)
        owner->midiOutputScheduler_->releasePort(envelope->midiOutputPort);
    owner->returnToGuiThread(context, envelope);
}

// Brings a finished envelope to where it may be freed. A null context means that the command ran
// on the GUI thread and can free it directly; otherwise it goes into the reply queue, and failing
// that onto the parked list.
void VLPatch::Implementation::returnToGuiThread(void* context, Envelope* envelope)
{
    if (context == nullptr) {
        // Run on the GUI thread without a queue.
        releaseEnvelope(envelope);
        return;
    }
    // The context is the address of a queue pointer, not the queue itself, so two things can be
    // null: the context (no queue was involved) and the pointer in it (no reply queue). The second
    // case parks the envelope.
    AsyncCommandQueue* reply = *static_cast<AsyncCommandQueue**>(context);
    if (reply != nullptr && writeEnvelope(*reply, &Implementation::releaseEnvelopeReply, envelope))
        return;
    // Also the way out when the reply queue is full. The audio thread neither waits nor frees; the
    // GUI thread collects the envelope at its next post or sendPendingCommands.
    pushParkedReturn(envelope);
}

// Executed by the reader of the reply queue; the context is not needed, since the envelope holds
// everything there is to free.
void VLPatch::Implementation::releaseEnvelopeReply(void*, void* arguments, int32_t bytes)
{
    releaseEnvelope(envelopeOf(arguments, bytes));
}

// Frees whatever the envelope carries, whatever its kind: after a swap that is the previous
// schedule, after a restore the memento. Deleting a null pointer does nothing, so the unused
// fields need no test. GUI thread.
void VLPatch::Implementation::releaseEnvelope(Envelope* envelope)
{
    delete envelope->schedule;
    delete envelope->memento;
    // Gives back the reference taken by removeNode or readContraptionStateXml. For a node that has
    // left the graph this can be the last one.
    if (envelope->node != nullptr)
        envelope->node->release();
    delete envelope;
}

// Adds to a lock-free stack linked through the envelopes themselves, so parking allocates nothing.
void VLPatch::Implementation::pushParkedReturn(Envelope* envelope)
{
    Envelope* head = parkedReturns_.load(std::memory_order_relaxed);
    do {
        // Set again on every try, because a failed exchange loads the current head into head. The
        // release order on success makes the envelope's contents visible to the acquire in
        // releaseParkedReturns.
        envelope->next = head;
    } while (!parkedReturns_.compare_exchange_weak(head, envelope, std::memory_order_release,
                                                   std::memory_order_relaxed));
}

void VLPatch::Implementation::releaseParkedReturns()
{
    // Takes the whole stack in one step rather than popping single entries, so the audio thread
    // can go on pushing onto an empty list meanwhile.
    Envelope* envelope = parkedReturns_.exchange(nullptr, std::memory_order_acquire);
    while (envelope != nullptr) {
        // Read first, since releaseEnvelope deletes the envelope that holds the link.
        Envelope* next = envelope->next;
        releaseEnvelope(envelope);
        envelope = next;
    }
}

// Holds the compiler back during a series of edits, so that they end in one schedule. Each call
// needs its releaseCompiler; pairs may lie within one another, as when destroyContraption runs
// inside a batch. Does nothing when the graph has no observer.
void VLPatch::Implementation::retainCompiler()
{
    if (ProcessingGraphObserver* observer = graph_->observer())
        observer->retain();
}

void VLPatch::Implementation::releaseCompiler()
{
    if (ProcessingGraphObserver* observer = graph_->observer())
        observer->release();
}

// Empties the graph, connections before nodes, through the patch's own disconnect methods, so that
// listeners hear of each connection and MIDI outputs are marked for release.
void VLPatch::Implementation::removeAll()
{
    retainCompiler();
    const std::vector<ProcessingConnection*>& audio = graph_->audioConnections();
    // audio is a reference to the graph's own list, which shrinks with each call. Testing for
    // empty and taking the last entry avoids an iterator that the removal would invalidate; the
    // MIDI connections and the nodes are handled alike.
    while (!audio.empty())
        patch_.disconnectAudio(audio.back());
    const std::vector<ProcessingConnection*>& midi = graph_->midiConnections();
    while (!midi.empty())
        patch_.disconnectMidi(midi.back());
    const std::vector<ProcessingNode*>& nodes = graph_->nodes();
    while (!nodes.empty()) {
        deactivateAndRemoveNode(nodes.back()->contraption());
    }
    releaseCompiler();
}

void VLPatch::Implementation::deactivateAndRemoveNode(SignalProcessor* contraption)
{
    // Asked before the deactivation takes it out of the pool. The slot is
    // released behind the schedule without the endpoint, not with the
    // node's retirement: within a batch of edits that is queued before the
    // schedule, which the audio thread may not get until it has run the
    // endpoint for another block.
    const int32_t midiOutputPort = midiOutputPortOf(contraption);
    // Port 2 sets the value 4. A set of bits lets several edits of one batch mark the same port
    // and still release it once.
    if (midiOutputPort >= 0)
        midiOutputsLosingFeeders_ |= uint32_t(1) << midiOutputPort;
    // From here canCreateContraption allows a successor for an endpoint, although the old object
    // may live on until its retirement has come back.
    contraption->deactivate();
    removeNode(contraption);
}

// Turns the pool's number 1 to 8 into the port 0 to 7 used by the mask and the scheduler; -1 for
// anything that is not a registered MIDI output. contraption must not be null, because an empty
// slot holds null and would match.
int32_t VLPatch::Implementation::midiOutputPortOf(const SignalProcessor* contraption) const
{
    for (int32_t num = 1; num <= ioPool_->midiOutCount(); ++num) {
        if (ioPool_->midiOut(num) == contraption)
            return num - 1;
    }
    return -1;
}

// Takes the node out of the graph but keeps it alive until the audio thread has passed the point
// where it could still run it.
void VLPatch::Implementation::removeNode(SignalProcessor* contraption)
{
    ProcessingNode* node = nodeOf(contraption);
    VL_ASSERT_MSG(node != nullptr, "the contraption is in the patch");
    // Without this reference the graph's removal could free the contraption while the installed
    // schedule still runs it. The envelope passes the reference on to releaseEnvelope.
    node->retain();
    // Has to come before the graph's removal: nameLeaving compares its count with the number of
    // nodes including this one.
    nameLeaving(contraption);
    graph_->removeNode(contraption);
    auto* envelope = new Envelope;
    envelope->kind = Envelope::retireNode;
    envelope->owner = this;
    envelope->node = node;
    // Without an engine this releases the node at once.
    post(envelope);
}

void VLPatch::Implementation::clearForReset()
{
    removeAll();
    // The pseudo-contraptions are not nodes, so removeAll has left them in place; what the old
    // document attached to them has to be removed separately.
    for (SignalProcessor* pseudo : pseudoContraptions_)
        pseudo->parameterControlSources().removeAllControllers();
    timeSignaturePool_->deleteDocumentEntries();
    rhythmicUnitPool_->deleteDocumentEntries();
}

// Null says that the class is no endpoint: canCreateContraption then sets no limit, and the name
// gets a number.
const VLPatch::Implementation::IOSingletonChecker*
VLPatch::Implementation::checkerFor(const std::string& shortName) const
{
    const auto found = ioSingletonCheckers_.find(shortName);
    return found == ioSingletonCheckers_.end() ? nullptr : found->second.get();
}

// Gives an endpoint its class's name and other contraptions the lowest free number: with X_1 and
// X_3 in the graph, X gets X_2. An endpoint whose name is taken by another class is numbered as
// well.
std::string VLPatch::Implementation::uniqueName(const std::string& shortName, bool endpoint) const
{
    const std::vector<ProcessingNode*>& nodes = graph_->nodes();
    // An endpoint bears its class's name, unless a contraption of another
    // class was renamed to it first: two contraptions of one name would mix
    // up their connections once saved.
    if (endpoint && std::none_of(nodes.begin(), nodes.end(), [&](const ProcessingNode* node) {
            return node->contraption()->name() == shortName && node->contraption()->typeName() != shortName;
        }))
        return shortName;
    const std::string base = textBeforeQuestionMark(shortName);
    // The numbers the nodes hold, gathered in one pass: probing each number
    // against every node made building a large patch cubic per class. A
    // name holds a number only as "<base>_<n>" would be written, and with
    // N nodes the first free number is at most N + 1.
    const std::string prefix = std::string(base.c_str()) + '_';
    // With N nodes the indices run from 0 to N + 1. At most N of the numbers 1 to N + 1 can be
    // held, so the search for a free one below ends inside the vector.
    std::vector<bool> held(nodes.size() + 2, false);
    for (const ProcessingNode* node : nodes) {
        const std::string& name = node->contraption()->name();
        // A leading zero is refused because "%d" would not write it: X_07 does not take the number
        // 7, and X_0 takes none.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name[prefix.size()] == '0')
            continue;
        std::size_t number = 0;
        std::size_t i = prefix.size();
        // Stops once the number is outside the vector, which also keeps a long row of digits from
        // overflowing. With 3 nodes the vector has 5 entries, so X_12 is read as 12 and ignored.
        for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && number < held.size(); ++i)
            number = number * 10 + static_cast<std::size_t>(name[i] - '0');
        // Digits must reach the end of the name: X_2b leaves i short of it and does not take 2.
        if (i == name.size() && number < held.size())
            held[number] = true;
    }
    int32_t n = 1;
    while (held[static_cast<std::size_t>(n)])
        ++n;
    char name[1024];
    const int length = std::snprintf(name, sizeof name, "%s_%d", base.c_str(), n);
    // A truncated name could equal one already in use, so a class name too long for the buffer is
    // a programming error.
    VL_ASSERT_MSG(length >= 0 && static_cast<std::size_t>(length) < sizeof name, "sprintflen < sizeof(s)");
    return name;
}

bool VLPatch::Implementation::isPseudoContraption(const SignalProcessor* contraption) const
{
    for (const SignalProcessor* pseudo : pseudoContraptions_)
        if (pseudo == contraption)
            return true;
    return false;
}

// Null for a contraption outside the graph, which includes the pseudo-contraptions.
ProcessingNode* VLPatch::Implementation::nodeOf(const SignalProcessor* contraption) const
{
    return graph_->findNode(contraption);
}

// Adds one bearer of the name to the index. The slot remembers the contraption while it is the
// sole bearer; from the second on, only is null and contraptionNamed has to search.
void VLPatch::Implementation::countName(const std::string& name, SignalProcessor* contraption) const
{
    NameSlot& slot = names_[name];
    ++slot.count;
    slot.only = slot.count == 1 ? contraption : nullptr;
}

void VLPatch::Implementation::uncountName(const std::string& name) const
{
    const auto found = names_.find(name);
    // A name that was never counted shows that the index no longer matches the graph. It is marked
    // for a rebuild at the next lookup instead of being mended here.
    if (found == names_.end()) {
        namesValid_ = false;
        return;
    }
    // When two bearers become one, the slot does not know which of them is left, so only stays
    // null until contraptionNamed looks for it.
    if (--found->second.count == 0)
        names_.erase(found);
    else
        found->second.only = nullptr;
}

// Compares the number of contraptions counted with the number the caller expects, which notices
// nodes added or removed on graph() without nameJoined or nameLeaving. A mismatch makes the index
// invalid until contraptionNamed rebuilds it.
bool VLPatch::Implementation::namesInStep(std::size_t expectedNodes) const
{
    if (namesValid_ && namedNodes_ == expectedNodes)
        return true;
    namesValid_ = false;
    return false;
}

// Looks a name up in an index that is rebuilt here when it is out of step, so the edits themselves
// can stay cheap. Returns null for an unknown name.
SignalProcessor* VLPatch::Implementation::contraptionNamed(const std::string& name) const
{
    const std::vector<ProcessingNode*>& nodes = graph_->nodes();
    if (!namesInStep(nodes.size())) {
        names_.clear();
        for (const ProcessingNode* node : nodes)
            countName(node->contraption()->name(), node->contraption());
        namedNodes_ = nodes.size();
        namesValid_ = true;
    }
    const auto found = names_.find(name);
    if (found == names_.end())
        return nullptr;
    NameSlot& slot = found->second;
    // The usual case: one bearer, already known, and no walk over the nodes.
    if (slot.only != nullptr)
        return slot.only;
    // Several bearers, or one that is not known yet. The first in the graph's order wins, so a
    // duplicate name gives the same answer each time while the order stands.
    SignalProcessor* first = nullptr;
    for (const ProcessingNode* node : nodes)
        if (node->contraption()->name() == name) {
            first = node->contraption();
            break;
        }
    // A sole bearer found by the search is kept for the next lookup. With duplicates nothing is
    // kept, since the first may leave.
    if (slot.count == 1)
        slot.only = first;
    return first;
}

void VLPatch::Implementation::nameJoined(SignalProcessor* contraption)
{
    // Called after the node was added, so an index in step still counts one less: with 5 nodes in
    // the graph it must hold 4. If it does not, the rebuild will include the newcomer anyway.
    if (!namesInStep(graph_->nodes().size() - 1))
        return;
    countName(contraption->name(), contraption);
    ++namedNodes_;
}

void VLPatch::Implementation::nameLeaving(const SignalProcessor* contraption)
{
    // Called before the node is removed, hence the full number of nodes here and not one less.
    if (!namesInStep(graph_->nodes().size()))
        return;
    uncountName(contraption->name());
    --namedNodes_;
}

void VLPatch::Implementation::contraptionRenamed(const SignalProcessor::NameChangeNotification& notification)
{
    // A contraption outside the graph is counted under its name when it
    // joins.
    SignalProcessor* contraption = notification.subject();
    if (graph_ == nullptr || nodeOf(contraption) == nullptr || !namesInStep(graph_->nodes().size()))
        return;
    // The contraption already bears its new name, so the old one comes from the notification. A
    // rename leaves the number of nodes alone, and namedNodes_ with it.
    uncountName(notification.previousName());
    countName(contraption->name(), contraption);
}

// ---- VLPatch: construction ---------------------------------------------------------

VLPatch::VLPatch() : implementation_(std::make_unique<Implementation>(*this))
{
    Implementation& impl = *implementation_;
    impl.timeSignaturePool_->addStandardEntries();
    impl.rhythmicUnitPool_->addStandardUnits();
    // The clock's list of time signatures is given the patch's pool as its persistence context, so
    // the pool has to exist and be filled before the list is used.
    impl.clock_->timeSignatures().persistenceContext().pool = impl.timeSignaturePool_.get();

    // The pseudo-contraptions: built with the patch as context, their tables
    // built now, activated, never reported by the patch's notifiers.
    impl.clockPseudoSp_ = std::make_unique<ClockPseudoSP>(this, *impl.clock_);
    impl.metasurfacePseudoSp_ = std::make_unique<MetasurfacePseudoSP>(this);
    for (SignalProcessor* pseudo :
         {static_cast<SignalProcessor*>(impl.clockPseudoSp_.get()),
          static_cast<SignalProcessor*>(impl.metasurfacePseudoSp_.get())}) {
        pseudo->activatedNotifier().parent_ = nullptr;
        pseudo->deactivatedNotifier().parent_ = nullptr;
        pseudo->nameChangedNotifier().parent_ = nullptr;
        // The result is dropped; the call is made because it builds the property table, here on
        // the constructing thread and ahead of activate().
        pseudo->propertyTable().rep().propertyCount();
        pseudo->activate();
        // The clock comes before the Metasurface. Every later loop over this list, in preparing,
        // processing and finishing a block, follows that order.
        impl.pseudoContraptions_.push_back(pseudo);
    }
    impl.transportState_ = std::make_unique<GuiThreadTransportState>(*impl.clockPseudoSp_, *impl.clock_);
    contraptionNameChangedNotifier_.addListener(&impl, &Implementation::contraptionRenamed);

    const double rate = impl.graph_->sampleRate();
    impl.clock_->setSampleRate(rate);
    // Chosen so that k multiplied by itself rate / 64 * 1.5 times gives 0.1. At 48000 that is 1125
    // times and k is about 0.99795. The two stored values, 1 - k and k, add up to 1. setSampleRate
    // repeats the formula, so both places must change together.
    const float k = powFloat(0.1f, 1.0f / (static_cast<float>(rate / 64.0) * 1.5f));
    impl.meterA_.store(1.0f - k, std::memory_order_relaxed);
    impl.meterB_.store(k, std::memory_order_relaxed);
    // Both dispatchers are told how many control periods there are in a second, not how many
    // samples.
    impl.automationDispatcher_->setControlRate(rate / CONTROL_PERIOD_FRAMES);
    impl.midiDispatcher_->setBlockRate(rate / CONTROL_PERIOD_FRAMES);
}

VLPatch::~VLPatch()
{
    // The contraptions go first, while everything they may reach through
    // the patch is still there; their notifiers chain to the patch's.
    implementation_->shutDown();
    // Matches the addListener in the constructor and needs implementation_ to be still there, as
    // it names the listener.
    contraptionNameChangedNotifier_.removeListener(implementation_.get(),
                                                   &Implementation::contraptionRenamed);
    implementation_.reset();
}

// ---- ContraptionContext ------------------------------------------------------------

Notifier<Notification<SignalProcessor>>& VLPatch::contraptionActivatedNotifier()
{
    return contraptionActivatedNotifier_;
}

Notifier<Notification<SignalProcessor>>& VLPatch::contraptionDeactivatedNotifier()
{
    return contraptionDeactivatedNotifier_;
}

Notifier<SignalProcessor::NameChangeNotification>& VLPatch::contraptionNameChangedNotifier()
{
    return contraptionNameChangedNotifier_;
}

Notifier<SignalProcessor::DynamicPropertyNamesChangedNotification>& VLPatch::dynamicPropertyNamesChangedNotifier()
{
    return dynamicPropertyNamesChangedNotifier_;
}

AutomationControllerNotifiers& VLPatch::automationNotifiers()
{
    return automationNotifiers_;
}

// Null once shutDown has let the dispatcher go or implementation_ itself is gone, so callers in a
// contraption's destruction must test the result. The MIDI dispatcher behaves the same.
AutomationControllerDispatcher* VLPatch::automationControllerDispatcher()
{
    return implementation_ ? implementation_->automationDispatcher_.get() : nullptr;
}

MidiControllerDispatcher* VLPatch::midiControllerDispatcher()
{
    return implementation_ ? implementation_->midiDispatcher_.get() : nullptr;
}

double VLPatch::sampleRate() const
{
    return implementation_->clock_->sampleRate();
}

const VLClock* VLPatch::patchClock() const
{
    return implementation_->clock_.get();
}

// Null while no engine is attached.
AsyncCommandQueue* VLPatch::forwardCommandQueue()
{
    return implementation_ ? implementation_->forwardQueue_ : nullptr;
}

// Takes the lock under which setSampleRate changes the clock and resetActiveContraptions resets
// the contraptions. Each call needs its unlockPatch.
void VLPatch::lockPatch()
{
    implementation_->lock_.lock();
}

void VLPatch::unlockPatch()
{
    implementation_->lock_.unlock();
}

// ---- Accessors ---------------------------------------------------------------------

ProcessingGraph& VLPatch::graph()
{
    return *implementation_->graph_;
}

VLClock& VLPatch::clock()
{
    return *implementation_->clock_;
}

const VLClock& VLPatch::clock() const
{
    return *implementation_->clock_;
}

ClockPseudoSP& VLPatch::clockPseudoSP()
{
    return *implementation_->clockPseudoSp_;
}

MetasurfacePseudoSP& VLPatch::metasurfacePseudoSP()
{
    return *implementation_->metasurfacePseudoSp_;
}

GuiThreadTransportState& VLPatch::transportState()
{
    return *implementation_->transportState_;
}

VLIOPool& VLPatch::ioPool()
{
    return *implementation_->ioPool_;
}

AutomationControllerDispatcher& VLPatch::automationDispatcher()
{
    return *implementation_->automationDispatcher_;
}

MidiControllerDispatcher& VLPatch::midiDispatcher()
{
    return *implementation_->midiDispatcher_;
}

MidiInputQueues* VLPatch::midiInputQueues()
{
    return implementation_->midiInputQueues_.get();
}

MidiOutputScheduler* VLPatch::midiOutputScheduler()
{
    return implementation_->midiOutputScheduler_;
}

TimeSignaturePool& VLPatch::timeSignaturePool()
{
    return *implementation_->timeSignaturePool_;
}

RhythmicUnitPool* VLPatch::rhythmicUnitPool()
{
    return implementation_->rhythmicUnitPool_.get();
}

// ---- The engine --------------------------------------------------------------------

void VLPatch::attachEngine(AsyncCommandQueue& forwardQueue, MidiOutputScheduler* midiOutputScheduler)
{
    Implementation& impl = *implementation_;
    VL_ASSERT_MSG(impl.forwardQueue_ == nullptr, "no engine is attached");
    // From here on receiveSchedule and post write to this queue instead of acting at once. The
    // schedule installed so far stays in place until the first swap arrives.
    impl.forwardQueue_ = &forwardQueue;
    impl.midiOutputScheduler_ = midiOutputScheduler;
}

// The audio thread must have stopped running the patch: the commands still waiting are carried out
// here, and a swap among them replaces the installed schedule on this thread.
void VLPatch::detachEngine()
{
    Implementation& impl = *implementation_;
    impl.releaseParkedReturns();
    // Cleared before the waiting commands run, so that whatever they post in turn is run here too
    // and not written to a queue that is going away. With the scheduler cleared as well, waiting
    // port releases have nothing to do.
    impl.forwardQueue_ = nullptr;
    impl.midiOutputScheduler_ = nullptr;
    impl.runWaitingHere();
}

bool VLPatch::hasEngine() const
{
    return implementation_->forwardQueue_ != nullptr;
}

// To be called again while hasPendingCommands() is true, as nothing here retries by itself. It
// also frees the envelopes that the audio thread had to park.
bool VLPatch::sendPendingCommands()
{
    implementation_->releaseParkedReturns();
    return implementation_->sendWaiting();
}

// Tells of commands that have not yet been written to the queue; those written but not yet run do
// not count.
bool VLPatch::hasPendingCommands() const
{
    return !implementation_->waiting_.empty();
}

// ---- Contraptions and connections --------------------------------------------------

bool VLPatch::canCreateContraption(int32_t builderIndex) const
{
    return canCreateContraption(
        std::string(Factory<SignalProcessor>::builderAt(builderIndex)->constructor->shortName()));
}

bool VLPatch::canCreateContraption(const std::string& shortName) const
{
    const Implementation::IOSingletonChecker* checker = implementation_->checkerFor(shortName);
    return checker == nullptr || checker->canCreate(*implementation_->ioPool_);
}

std::string VLPatch::makeUniqueContraptionName(int32_t builderIndex) const
{
    const std::string shortName = Factory<SignalProcessor>::builderAt(builderIndex)->constructor->shortName();
    return implementation_->uniqueName(shortName, implementation_->checkerFor(shortName) != nullptr);
}

// Makes, names, activates and adds a contraption, or returns null when the factory makes none. For
// an endpoint canCreateContraption must be true first, since activation registers it and a slot
// taken twice is a programming error.
SignalProcessor* VLPatch::createContraption(int32_t builderIndex)
{
    std::unique_ptr<SignalProcessor> contraption(Factory<SignalProcessor>::create(builderIndex, this));
    if (!contraption)
        return nullptr;
    // Named before activation, so that listeners to the activation see the final name, and before
    // it joins the graph, so that it does not count among the names in use.
    contraption->setName(makeUniqueContraptionName(builderIndex));
    contraption->activate();
    // Kept because the unique_ptr is empty after the move into the graph.
    SignalProcessor* created = contraption.get();
    implementation_->graph_->addNode(std::move(contraption));
    // After addNode, as nameJoined expects the graph to include the newcomer.
    implementation_->nameJoined(created);
    return created;
}

// Disconnects the contraption and takes it out. The caller must treat the pointer as dead
// afterwards: without an engine it may be freed within this call, with one when its retirement has
// come back.
void VLPatch::destroyContraption(SignalProcessor* contraption)
{
    ProcessingNode* node = implementation_->nodeOf(contraption);
    VL_ASSERT_MSG(node != nullptr, "the contraption is in the patch");
    // One compile for the whole removal.
    implementation_->retainCompiler();
    // Each disconnection shortens the node's own list, so the loops look at the list anew each
    // time. A connection from the contraption to itself is gone after the first loop and is not
    // met twice.
    while (!node->audioInputs().empty())
        disconnectAudio(node->audioInputs().back());
    while (!node->audioOutputs().empty())
        disconnectAudio(node->audioOutputs().back());
    while (!node->midiInputs().empty())
        disconnectMidi(node->midiInputs().back());
    while (!node->midiOutputs().empty())
        disconnectMidi(node->midiOutputs().back());
    implementation_->deactivateAndRemoveNode(contraption);
    implementation_->releaseCompiler();
}

void VLPatch::beginCompilerBatch()
{
    implementation_->retainCompiler();
}

void VLPatch::endCompilerBatch()
{
    implementation_->releaseCompiler();
}

SignalProcessor* VLPatch::findContraption(const std::string& name) const
{
    return implementation_->contraptionNamed(name);
}

// Pseudo-contraptions are not nodes and findContraption does not find them, so a caller that
// accepts both has to ask both.
SignalProcessor* VLPatch::findPseudoContraption(const std::string& name) const
{
    for (SignalProcessor* pseudo : implementation_->pseudoContraptions_)
        if (pseudo->name() == name)
            return pseudo;
    return nullptr;
}

ProcessingConnection* VLPatch::connectAudio(SignalProcessor* from, int32_t fromOutlet, SignalProcessor* to,
                                            int32_t toInlet)
{
    // The port numbers are asserted, not reported: a reader of documents has to check them
    // beforehand and turn a bad one into a message.
    VL_ASSERT(fromOutlet >= 0 && fromOutlet < from->audioOutletCount());
    VL_ASSERT(toInlet >= 0 && toInlet < to->audioInletCount());
    ProcessingConnection* connection = implementation_->graph_->connectAudio(from, fromOutlet, to, toInlet);
    // Told after the connection exists, so listeners can follow it in the graph. Disconnecting
    // tells them before the removal, while the connection can still be read.
    notifyAudioConnectionAdded(connection);
    return connection;
}

ProcessingConnection* VLPatch::connectMidi(SignalProcessor* from, int32_t fromOutlet, SignalProcessor* to,
                                           int32_t toInlet)
{
    VL_ASSERT(fromOutlet >= 0 && fromOutlet < from->midiOutletCount());
    VL_ASSERT(toInlet >= 0 && toInlet < to->midiInletCount());
    ProcessingConnection* connection = implementation_->graph_->connectMidi(from, fromOutlet, to, toInlet);
    notifyMidiConnectionAdded(connection);
    return connection;
}

ProcessingConnection* VLPatch::connectAudioFromXml(SignalProcessor* from, int32_t fromOutlet,
                                                   SignalProcessor* to, int32_t toInlet)
{
    return connectAudio(from, fromOutlet, to, toInlet);
}

ProcessingConnection* VLPatch::connectMidiFromXml(SignalProcessor* from, int32_t fromOutlet,
                                                  SignalProcessor* to, int32_t toInlet)
{
    return connectMidi(from, fromOutlet, to, toInlet);
}

void VLPatch::disconnectAudio(ProcessingConnection* connection)
{
    notifyAudioConnectionRemoved(connection);
    implementation_->graph_->removeAudioConnection(connection);
}

void VLPatch::disconnectMidi(ProcessingConnection* connection)
{
    // Noted before the graph changes: the schedule without the connection
    // may be compiled and handed over within the removal.
    const int32_t midiOutputPort = implementation_->midiOutputPortOf(connection->toContraption());
    // The whole port is marked, whichever connection goes; releaseFedMidiOutputs ends its notes
    // once the new schedule is on its way.
    if (midiOutputPort >= 0)
        implementation_->midiOutputsLosingFeeders_ |= uint32_t(1) << midiOutputPort;
    notifyMidiConnectionRemoved(connection);
    implementation_->graph_->removeMidiConnection(connection);
}

void VLPatch::notifyAudioConnectionAdded(ProcessingConnection* connection)
{
    audioConnectionAddedNotifier_.notify(AudioConnectionNotification(this, connection));
}

void VLPatch::notifyAudioConnectionRemoved(ProcessingConnection* connection)
{
    audioConnectionRemovedNotifier_.notify(AudioConnectionNotification(this, connection));
}

void VLPatch::notifyMidiConnectionAdded(ProcessingConnection* connection)
{
    midiConnectionAddedNotifier_.notify(MidiConnectionNotification(this, connection));
}

void VLPatch::notifyMidiConnectionRemoved(ProcessingConnection* connection)
{
    midiConnectionRemovedNotifier_.notify(MidiConnectionNotification(this, connection));
}

int32_t VLPatch::incomingAudioConnectionCount(const SignalProcessor* contraption) const
{
    ProcessingNode* node = implementation_->nodeOf(contraption);
    VL_ASSERT(node != nullptr);
    return static_cast<int32_t>(node->audioInputs().size());
}

ProcessingConnection* VLPatch::incomingAudioConnectionAt(const SignalProcessor* contraption, int32_t index) const
{
    ProcessingNode* node = implementation_->nodeOf(contraption);
    VL_ASSERT(node != nullptr && index >= 0 && index < static_cast<int32_t>(node->audioInputs().size()));
    return node->audioInputs()[static_cast<std::size_t>(index)];
}

int32_t VLPatch::outgoingAudioConnectionCount(const SignalProcessor* contraption) const
{
    ProcessingNode* node = implementation_->nodeOf(contraption);
    VL_ASSERT(node != nullptr);
    return static_cast<int32_t>(node->audioOutputs().size());
}

ProcessingConnection* VLPatch::outgoingAudioConnectionAt(const SignalProcessor* contraption, int32_t index) const
{
    ProcessingNode* node = implementation_->nodeOf(contraption);
    VL_ASSERT(node != nullptr && index >= 0 && index < static_cast<int32_t>(node->audioOutputs().size()));
    return node->audioOutputs()[static_cast<std::size_t>(index)];
}

bool VLPatch::isAnyContraptionRecording() const
{
    for (const ProcessingNode* node : implementation_->graph_->nodes())
        if (node->contraption()->isRecording())
            return true;
    return false;
}

bool VLPatch::soundOutExists() const
{
    return implementation_->ioPool_->soundOut() != nullptr;
}

void VLPatch::clearForReset()
{
    implementation_->clearForReset();
}

void VLPatch::setSampleRate(double sampleRate)
{
    Implementation& impl = *implementation_;
    impl.graph_->setSampleRate(sampleRate);
    const float k = powFloat(0.1f, 1.0f / (static_cast<float>(sampleRate / 64.0) * 1.5f));
    impl.meterA_.store(1.0f - k, std::memory_order_relaxed);
    impl.meterB_.store(k, std::memory_order_relaxed);
    {
        // The lock covers the clock alone; the meter values are atomics and need none.
        std::lock_guard lock(impl.lock_);
        impl.clock_->setSampleRate(sampleRate);
    }
    impl.midiDispatcher_->setBlockRate(sampleRate / CONTROL_PERIOD_FRAMES);
    impl.automationDispatcher_->setControlRate(sampleRate / CONTROL_PERIOD_FRAMES);
}

void VLPatch::resetActiveContraptions()
{
    Implementation& impl = *implementation_;
    std::lock_guard lock(impl.lock_);
    // Picks the nodes whose last visit bears the graph's current pass number. A node not visited
    // in that pass is skipped and keeps its state.
    const int32_t pass = impl.graph_->passCounter();
    for (const ProcessingNode* node : impl.graph_->nodes())
        if (node->lastVisitedPass() == pass)
            node->contraption()->reset();
}

// ---- Block entry points ------------------------------------------------------------

void VLPatch::prepareBlock(bool externallyClocked)
{
    Implementation& impl = *implementation_;
    VLClock& clock = *impl.clock_;
    ClockPseudoSP& clockSp = *impl.clockPseudoSp_;
    AutomationControllerDispatcher& automation = *impl.automationDispatcher_;

    // Runs before automation and parameter updates, so that controllers activated since the last
    // period already count in this one.
    impl.midiDispatcher_->processActivatedControllers();
    // The clock's lanes have this period here when the clock runs already;
    // in the period it starts, the automation pass below plays them.
    const bool clockLanesRan = clock.isRunning();
    // The tempo lanes go first because they can change the clock that the general automation pass
    // is measured against. A start count that differs from the one noted at the end of evaluate
    // means the clock was started again.
    if (clockLanesRan)
        clockSp.runTempoAutomation(automation, clock.startCount() != impl.lastSeenStartCount_,
                                   CONTROL_PERIOD_FRAMES);
    else
        clockSp.finishAutomationRecordings(automation);
    clockSp.applyPendingChanges();
    // With an external clock the position is not this patch's to move, so the loop is not wrapped
    // here.
    if (!externallyClocked)
        clock.wrapLoop(CONTROL_PERIOD_FRAMES);
    // Asked again, because the pending changes may have started or stopped the clock since
    // clockLanesRan was taken.
    if (clock.isRunning()) {
        // A start applied just now counts as a restart too.
        const bool restarted = clock.startCount() != impl.lastSeenStartCount_;
        // Read after the loop was wrapped, so the span handed to the automation starts inside the
        // loop. It is one control period long, in ticks. clockLanesRan keeps the clock's lanes
        // from being played twice.
        const double position = clock.position();
        automation.process(restarted, position, position + clock.ticksPerSample() * CONTROL_PERIOD_FRAMES,
                           clockLanesRan);
    } else {
        automation.finishRecordings();
    }
    // Before the schedule's own update, so that contraptions see what the clock and the
    // Metasurface have set for this period.
    for (SignalProcessor* pseudo : impl.pseudoContraptions_)
        pseudo->updateParameters();
    impl.rtEvaluationSchedule_->updateParameters(impl.meterA_.load(std::memory_order_relaxed),
                                                 impl.meterB_.load(std::memory_order_relaxed));
}

// Computes up to one control period of sound, then moves the clock on. prepareBlock must have run
// before, as the contraptions use the parameters it updated.
void VLPatch::evaluate(int32_t frameCount)
{
    VL_ASSERT_MSG(frameCount >= 0 && frameCount <= CONTROL_PERIOD_FRAMES,
                  "frameCount <= CONTROL_PERIOD_FRAMES");
    Implementation& impl = *implementation_;
    VLClock& clock = *impl.clock_;
    SignalVector::setCurrentVectorLength(frameCount);

    const ProcessIo noSignals;
    for (SignalProcessor* pseudo : impl.pseudoContraptions_)
        pseudo->process(noSignals);
    impl.rtEvaluationSchedule_->run();

    // An empty chunk or a stopped clock leaves position, elapsed ticks and time signature as they
    // were.
    if (clock.isRunning() && frameCount > 0) {
        // At 0.02 ticks per sample, 50 frames add 1 tick to the elapsed ticks. The position is
        // worked out separately by positionAfter.
        const double advance = frameCount * clock.ticksPerSample();
        const double position = VLClock::positionAfter(clock.position(), frameCount, clock.ticksPerSample());
        clock.setPosition(position);
        clock.setElapsedTicks(clock.elapsedTicks() + advance);
        // The list is edited on the GUI thread under the automation lock; a
        // chunk that finds it taken keeps the signature it has and looks it
        // up again next time, rather than wait.
        std::unique_lock listLock(impl.automationDispatcher_->automationLock(), std::try_to_lock);
        if (listLock.owns_lock())
            clock.setCurrentTimeSignature(stepValueAtTime(clock.timeSignatures(), position));
    }
    // After the clock has moved, so that stop triggers meet the position reached by this chunk.
    impl.clockPseudoSp_->applyStopTriggers();
    // Noted at the very end: both tests in prepareBlock compare with the same value, and a restart
    // counts as new until one evaluate has played it.
    impl.lastSeenStartCount_ = clock.startCount();
}

const SequentialGraphEvaluationSchedule* VLPatch::rtEvaluationSchedule() const
{
    return implementation_->rtEvaluationSchedule_;
}

// For other threads, which must not follow the schedule pointer while the audio thread may swap
// it. 0 means that no schedule is installed.
int32_t VLPatch::runningSchedulePass() const
{
    return implementation_->rtSchedulePass_.load(std::memory_order_acquire);
}

// Closes the block after evaluate, in the same order: pseudo-contraptions first, then the
// schedule.
void VLPatch::finishBlock()
{
    Implementation& impl = *implementation_;
    impl.midiDispatcher_->processActivatedControllers();
    for (SignalProcessor* pseudo : impl.pseudoContraptions_)
        pseudo->postProcess();
    impl.rtEvaluationSchedule_->postProcess();
}

// ---- Reading into running contraptions ---------------------------------------------

void VLPatch::readContraptionStateXml(SignalProcessor& contraption, const InstancePtr<DOM::Element>& element)
{
    VL_ASSERT_MSG(element && element->getNodeName().compare(SignalProcessor::tagName()) == 0,
                  "element->getNodeName().compare( \"contraption\" ) == 0");
    Implementation& impl = *implementation_;
    // An element without children changes nothing, rather than setting the contraption back to
    // defaults.
    if (!element->hasChildNodes())
        return;
    if (impl.forwardQueue_ == nullptr) {
        // No audio thread plays the patch.
        contraption.readXmlContent(element);
        return;
    }
    // Null for a pseudo-contraption, which has no node; the assertion accepts that and refuses a
    // contraption of another patch.
    ProcessingNode* node = impl.nodeOf(&contraption);
    VL_ASSERT_MSG(node != nullptr || impl.isPseudoContraption(&contraption), "the contraption is in the patch");

    if (const InstancePtr<DOM::Element> properties = findDescendantElement(element, PropertyTable::tagName())) {
        // Parsed here; only the restore, which allocates nothing, happens on
        // the audio thread.
        auto* envelope = new Envelope;
        envelope->kind = Envelope::restoreMemento;
        envelope->owner = &impl;
        envelope->contraption = &contraption;
        envelope->memento = contraption.propertyTable().rep().createMementoFromXml(properties).release();
        if (node != nullptr) {
            // Keeps the contraption from being freed if it is removed while the restore is under
            // way. A pseudo-contraption needs no reference: it lives until shutDown, which
            // finishes the waiting commands first.
            node->retain();
            envelope->node = node;
        }
        impl.post(envelope);
    }
    // Presets and modulation sources are read here at once, while the property values may still be
    // on their way to the audio thread, so nothing here may count on them having arrived.
    contraption.readPresetsChildXml(element);
    contraption.readModulationSourcesChildXml(element);
}
