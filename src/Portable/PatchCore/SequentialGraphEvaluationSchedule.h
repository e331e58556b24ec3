#pragma once

#include "Portable/PatchCore/EndpointList.h"
#include "Portable/PatchCore/LevelRecord.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/Signal.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class EvaluationOperation;
class PublishedOutputSignals;
struct MidiRoute;
class SignalProcessor;

// The compiled form of a patch: a flat list of operations that the audio
// thread runs in order once per block of at most 64 frames, and the tables
// through which the real-time engine finds the device-facing contraptions and
// their signals. Built on the GUI thread by the graph compiler, handed to the
// audio thread through the forward command queue, run there until a newer
// one replaces it, and deleted back on the GUI thread.
//
// The schedule owns its operations and lists but none of the signals: those
// belong to the compiler's pool or to contraptions.
//
// Running it (updateParameters, run, the collectors) allocates nothing,
// frees nothing, takes no lock and searches nothing.
//
// Every audio port's level record is raised each block with the peak of its
// signal as it stands right after the port's operation ran (an inlet fed by
// the zero source rests instead). A signal that several records read in the
// same state (an outlet and the inlets it feeds) is scanned once and the
// records share the result. Scans and the record updates that use them are
// taken in batches during the block, each batch after the operations whose
// signals it reads and before any operation that writes one of them again,
// so that a block ends with every record as if each had been updated right
// after its own operation. Which scans and batches a block needs is worked
// out when the schedule is laid out, on the assumption that process writes
// only its outputs (the feedback limiter, which has no ports, works in place
// on the signal it is given and is taken into account). A contraption that
// finds the peaks of its outputs while writing them reports them instead
// (SignalProcessor::reportsOutputPeaks), and those outputs are not scanned.
// A steady-scale writer whose input's peak the operation just before it
// reported raises its two records right after it runs, with the peaks at
// hand, in place of a batch (Step::raisesOwnLevels); with a finite gain
// other than zero, its output's peak is its input's times the gain's
// magnitude, the same bits a scan would find, and nothing scans it.
//
// A control period's decay is taken by the period's first block rather than
// by updateParameters: a record raised in that block is decayed and raised in
// one visit (the same arithmetic in the same order, so the same values), the
// others are decayed as the block starts. A second period that begins before
// any block ran decays the records of the first on the spot.
class SequentialGraphEvaluationSchedule
{
public:
    // Shared by all schedules of one compiler.
    struct RunHistory
    {
        // No compile has this number.
        static constexpr int32_t noPass = 0;
        // Which compile the thread that runs schedules ran last; touched
        // only by that thread.
        int32_t lastRunPass_ = noPass;
        // The compiler's newest compile; GUI thread, where schedules are
        // built and deleted.
        int32_t newestPass_ = noPass;
    };

    struct EndpointEntry
    {
        int32_t channelPair_ = 0;
        EvaluationOperation* operation_ = nullptr;
    };

    // Room for that many input and output channel pairs (device channels
    // 2c and 2c + 1); no operations, no endpoints, not yet run.
    SequentialGraphEvaluationSchedule(int32_t inputPairCount, int32_t outputPairCount);
    // GUI thread. Destroys the operations (which releases their nodes). The
    // meters of the contraptions that the newest compile no longer runs go
    // back to rest; those that carry on keep what the running schedule
    // raises (a schedule is deleted after its successor took over, or
    // without ever running). Without a history (a schedule built by hand),
    // every contraption's meters rest.
    ~SequentialGraphEvaluationSchedule();

    SequentialGraphEvaluationSchedule(const SequentialGraphEvaluationSchedule&) = delete;
    SequentialGraphEvaluationSchedule& operator=(const SequentialGraphEvaluationSchedule&) = delete;

    // ---- Building (GUI thread, the compiler) ----

    void setSources(Signal zeroSource, Signal nullSink);
    // The compile that built the schedule, and the history it shares with
    // its compiler's other schedules.
    void setPass(int32_t pass, std::shared_ptr<RunHistory> history);
    void addScratchSignal(Signal signal);
    void appendOperation(std::unique_ptr<EvaluationOperation> operation);
    void insertOperationsAtFront(std::vector<std::unique_ptr<EvaluationOperation>> operations);
    // The endpoint operation on a channel pair (0 <= pair < pair count).
    void setInputEndpoint(int32_t channelPair, EvaluationOperation* operation);
    void setOutputEndpoint(int32_t channelPair, EvaluationOperation* operation);
    // Rebuilds the compact endpoint lists from the tables, in pair order, and
    // lays out the flat form that updateParameters and run walk. Called once,
    // after the last operation was added.
    void indexEndpoints();
    // Asserts that every operation has a signal for each audio port.
    void validate() const;

    // ---- Reading (any thread that holds the schedule) ----

    const std::vector<std::unique_ptr<EvaluationOperation>>& operations() const { return operations_; }
    std::span<const Signal> scratchSignals() const { return scratchSignals_; }
    Signal zeroSource() const { return zeroSource_; }
    Signal nullSink() const { return nullSink_; }
    int32_t pass() const { return pass_; }
    int32_t inputPairCount() const { return static_cast<int32_t>(inputEndpointTable_.size()); }
    int32_t outputPairCount() const { return static_cast<int32_t>(outputEndpointTable_.size()); }
    const std::vector<EndpointEntry>& inputEndpoints() const { return inputEndpoints_; }
    const std::vector<EndpointEntry>& outputEndpoints() const { return outputEndpoints_; }
    bool hasRun() const { return !firstRun_; }

    // ---- Running (audio thread under the patch lock, or the GUI thread
    // while it exports) ----

    // At the start of each control period: every contraption's level
    // records are to decay (level = a + b * level, as decayLevelMeters does)
    // before the period's first block raises them, which is when they do;
    // then every operation's contraption updates its parameters, in order
    // (those whose class keeps the base's, which does nothing, are not
    // called, nor those updated on marked writes only while no property
    // marked a write since the previous period).
    void updateParameters(float a, float b);
    // One block of the current vector length: each operation's process in
    // order, its MIDI routes right after it, and the meters of the block's
    // ports in batches along the way.
    void run();
    // GUI thread while audio is not running: every operation's postProcess.
    void postProcess();

    // For the engine: {2c, outlet 0} and {2c + 1, outlet 1} of every input
    // endpoint on pair c; the engine writes device input into them.
    void collectInputEndpointSignalPtrs(EndpointSignalList& signals) const;
    // {2c, inlet 0} and {2c + 1, inlet 1} of every output endpoint; the sound
    // output's own signals stand in for its inlets while it publishes them.
    void collectOutputEndpointSignalPtrs(EndpointSignalList& signals) const;
    // The linear levels (record - 1) of the input endpoints' outlets.
    void collectInputEndpointLevels(EndpointLevelList& levels) const;
    // The linear levels of the output endpoints' inlets.
    void collectOutputEndpointLevels(EndpointLevelList& levels) const;

private:
    // What run needs of one operation, laid out in one array in schedule
    // order so that a block walks memory forwards. Only what every block
    // reads is here (96 bytes a step); what a few steps need
    // after their process stands in StepAfter.
    struct Step
    {
        SignalProcessor* contraption = nullptr;
        // The contraption is a SteadyScaleWriter with an input and an
        // output: while its steady scale is set, the block scales in its
        // place.
        bool mayScale = false;
        // MIDI routes, the sound output's meters or a batch follow: the
        // step's StepAfter, at the same index, says which. Beside the
        // contraption, so that a step whose process reads nothing of its io
        // is walked in one line.
        bool anythingAfter = false;
        // A steady-scale writer with one inlet and one outlet, its records
        // on its first line, that reads neither the zero source nor its
        // own output: the step raises both records itself as the block
        // gives their peaks (the steady scale finds its input's while it
        // reads it), and no batch takes them.
        bool raisesOwnLevels = false;
        // raisesOwnLevels or anythingAfter: the usual step, which has
        // neither, takes one test after its process.
        bool raisesOrAnythingAfter = false;
        // What process is given, laid out with the step: a block hands it
        // over as it stands.
        ProcessIo io;
    };

    // What follows an operation's process, read only for the steps whose
    // anythingAfter is set.
    struct StepAfter
    {
        const MidiRoute* midiRoutes = nullptr;
        uint32_t midiRouteCount = 0;
        // The sound output meters what it sends to the device, which only
        // its process decides.
        bool isSoundOutput = false;
        // The next meter batch runs after this operation.
        bool metersAfter = false;
    };

    // Scans, raises and rests taken together after an operation, each a
    // range of scans_, raises_ and rests_. The raises up to decayingRaiseEnd
    // carry their records' decay in a period's first block; those up to
    // pairedRaiseEnd go two by two, each two raising with one peak.
    struct MeterBatch
    {
        uint32_t scanBegin = 0;
        uint32_t scanEnd = 0;
        uint32_t raiseBegin = 0;
        uint32_t pairedRaiseEnd = 0;
        uint32_t decayingRaiseEnd = 0;
        uint32_t raiseEnd = 0;
        uint32_t restBegin = 0;
        uint32_t restEnd = 0;
    };

    // A scan is the peak of a signal in one of its states in the block: the
    // signal's samples, read from its cell when the schedule is laid out
    // (the cells of the compiler's signals never change). Its value,
    // meterValues_ at the scan's own index, is taken in a batch with other
    // scans after the operation that brings the signal to this state and
    // before any that changes it again. The batch's scans are the list the
    // peak kernel takes.
    // A level record raised with the value of a scan.
    struct Raise
    {
        LevelRecord* record = nullptr;
        const float* peak = nullptr;
    };

    // Before anything else touches the schedule's contraptions on the thread
    // that runs it: resets each contraption that the previously running
    // schedule did not have, and has it update its parameters.
    void runFirstTimeSteps();
    void buildSteps();
    void meterSoundOutput(const Step& step) const;
    // The MIDI routes and meters after a step; answers the next batch.
    template <bool Decaying>
    const MeterBatch* runAfter(const Step& step, const StepAfter& after, const MeterBatch* batch);
    // A run of steady scales from s (which is one) to the first step that
    // is not, for each instruction set that the signal kernels may have
    // chosen: Scale is the plain scale of that set, which each step then
    // runs in line rather than behind a call. Full: the block has the
    // largest length. Answers the step after the run.
    template <bool Decaying, class Scale, bool Full>
    const Step* runSteadyStepsWith(const Step* s, const Step* end, const MeterBatch*& batch);
    template <bool Decaying>
    const Step* runSteadyStepsSse2(const Step* s, const Step* end, const MeterBatch*& batch);
    template <bool Decaying>
    const Step* runSteadyStepsAvx2(const Step* s, const Step* end, const MeterBatch*& batch);
    template <bool Decaying>
    const Step* runSteadyStepsAvx512(const Step* s, const Step* end, const MeterBatch*& batch);
    template <bool Decaying>
    void runSteps();
    template <bool Decaying>
    void runMeterBatch(const MeterBatch& batch);
    // The inlet and outlet records of a step that raises its own; a and b
    // are the decay the block carries (decayA_, decayB_).
    template <bool Decaying>
    static void raiseOwnLevels(const Step& step, float inputPeak, float outputPeak, float a, float b);
    // The decay that updateParameters left for the next block, applied now.
    void decayNow();

    Signal zeroSource_ = nullptr;
    Signal nullSink_ = nullptr;
    std::vector<Signal> scratchSignals_;
    std::vector<std::unique_ptr<EvaluationOperation>> operations_;
    std::vector<EvaluationOperation*> inputEndpointTable_;
    std::vector<EvaluationOperation*> outputEndpointTable_;
    std::vector<EndpointEntry> inputEndpoints_;
    std::vector<EndpointEntry> outputEndpoints_;
    bool firstRun_ = true;
    int32_t pass_ = RunHistory::noPass;
    std::shared_ptr<RunHistory> runHistory_;
    // Found by indexEndpoints.
    SignalProcessor* soundInput_ = nullptr;
    EvaluationOperation* soundOutputOperation_ = nullptr;
    const PublishedOutputSignals* soundOutputSignals_ = nullptr;
    // Laid out by indexEndpoints; run writes meterValues_ only. One per
    // operation, then a few empty ones for the last steps to fetch ahead.
    std::vector<Step> steps_;
    // One per step, at the same index.
    std::vector<StepAfter> stepAfters_;
    // Every operation's inputs then outputs, in schedule order: the lists
    // the steps hand to process, side by side in memory.
    std::vector<Signal> stepSignals_;
    std::vector<MeterBatch> meterBatches_;
    std::vector<const float*> scans_;
    std::vector<Raise> raises_;
    // Inlets fed by the zero source, put back to rest every block.
    std::vector<LevelRecord*> rests_;
    // The level records that the period's decay reaches apart from the
    // raises that carry it (once per operation of their contraption, in
    // order): those rested or not metered, and any that several operations
    // share.
    std::vector<LevelRecord*> separateDecays_;
    // The records that their steps raise (Step::raisesOwnLevels), which a
    // period's first block decays with the raise; only a period that sees
    // no block decays them from here.
    std::vector<LevelRecord*> ownRaiseDecays_;
    // The decay that the next block takes: level = decayA_ + decayB_ * level.
    bool decayPending_ = false;
    float decayA_ = 0.0f;
    float decayB_ = 1.0f;
    // The contraptions whose updateParameters is called, one per operation
    // (in order) whose contraption does not keep the base's.
    std::vector<SignalProcessor*> parameterUpdates_;
    // Those of them that are not updated on marked writes only, in the same
    // order: all that a period calls while no marked write happened.
    std::vector<SignalProcessor*> unmarkedParameterUpdates_;
    // Property::markedWrites as the last period found it; until a period
    // ran, every contraption is updated.
    uint32_t markedWritesSeen_ = 0;
    bool markedWritesKnown_ = false;
    // Which of the runSteadySteps forms the block takes: that of the signal
    // kernels' chosen forms, found when the steps are laid out.
    enum class StepForm : uint8_t
    {
        sse2,
        avx2,
        avx512,
    };
    StepForm stepForm_ = StepForm::sse2;
    // One peak per scan.
    std::vector<float> meterValues_;
    // The output peaks that operations report, one per outlet of each
    // operation that reports them.
    std::vector<float> reportedPeaks_;
};
