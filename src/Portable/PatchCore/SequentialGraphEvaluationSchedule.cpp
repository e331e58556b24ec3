#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/EvaluationOperation.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/PatchCore/PublishedOutputSignals.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/SteadyScaleWriter.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/dsp/DelayLine.h"
#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/SignalVectorKernels.h"
#include "Portable/dsp/SignalVectorKernelsInline.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// How many steps ahead a step fetches its contraption's first line; as many
// empty steps follow the last.
constexpr std::ptrdiff_t contraptionFetchDistance = 4;

// Meter values are 1 plus the linear peak. The peak hold follows a level
// that rises to v.
[[gnu::always_inline]] inline void raisePeakHold(LevelRecord& record, float v)
{
    if (record.peakHold_.load(std::memory_order_relaxed) < v) {
        record.peakHold_.store(v, std::memory_order_relaxed);
        record.holdAge_.store(0, std::memory_order_relaxed);
    }
}

// A record only ever rises here; the patch decays it once per control period.
void raiseLevel(LevelRecord& record, float v)
{
    if (record.level_.load(std::memory_order_relaxed) < v) {
        record.level_.store(v, std::memory_order_relaxed);
        raisePeakHold(record, v);
    }
}

// decayLevel then raiseLevel, in one visit of the record.
[[gnu::always_inline]] inline void decayAndRaiseLevel(LevelRecord& record, float v, float a, float b)
{
    float level = a + b * record.level_.load(std::memory_order_relaxed);
    if (level < v) {
        level = v;
        raisePeakHold(record, v);
    }
    record.level_.store(level, std::memory_order_relaxed);
}

void decayLevel(LevelRecord& record, float a, float b)
{
    record.level_.store(a + b * record.level_.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// Whether the peak of gain * x over a block is |gain| times the peak of x,
// to the bit, as the peak kernels find both: rounding to nearest is
// monotonic and even in sign, so the largest magnitude in stays the largest
// out, and a NaN out comes only from a NaN in. Not so for a gain of zero or
// infinity (zero times infinity is a NaN that no input peak shows), nor for
// an empty block, whose peak is its first sample as it stood.
[[gnu::always_inline]] inline bool scaleGivesPeakOfInput(float gain, int32_t n)
{
    const float magnitude = std::fabs(gain);
    return n > 0 && magnitude > 0.0f && magnitude < std::numeric_limits<float>::infinity();
}

void meterSignal(LevelRecord& record, Signal signal, Signal zeroSource)
{
    if (signal == zeroSource)
        record.reset();
    else
        raiseLevel(record, signalVectorPeak(*signal) + 1.0f);
}

float linearLevel(const LevelRecord& record)
{
    return record.level_.load(std::memory_order_relaxed) - LevelRecord::restValue;
}

} // namespace

EvaluationOperation::EvaluationOperation(ProcessingNode* node)
    : node_(node), signalProcessor_(node->contraption())
{
    node_->retain();
}

EvaluationOperation::~EvaluationOperation()
{
    node_->release();
}

SequentialGraphEvaluationSchedule::SequentialGraphEvaluationSchedule(int32_t inputPairCount,
                                                                     int32_t outputPairCount)
    : inputEndpointTable_(static_cast<std::size_t>(inputPairCount), nullptr),
      outputEndpointTable_(static_cast<std::size_t>(outputPairCount), nullptr)
{
    inputEndpoints_.reserve(static_cast<std::size_t>(inputPairCount));
    outputEndpoints_.reserve(static_cast<std::size_t>(outputPairCount));
}

SequentialGraphEvaluationSchedule::~SequentialGraphEvaluationSchedule()
{
    // The running schedule (this one's successor, or one compiled later)
    // raises the meters of whatever it runs, and every compile visits what
    // it runs: a contraption the newest compile visited carries on, any
    // other left the patch or no longer runs. One that the audio thread still
    // runs in a schedule between the two is put to rest again when that
    // schedule goes in turn.
    for (const auto& operation : operations_)
        if (!runHistory_ || operation->node_->lastVisitedPass() != runHistory_->newestPass_)
            operation->signalProcessor_->resetLevelMeters();
}

void SequentialGraphEvaluationSchedule::setSources(Signal zeroSource, Signal nullSink)
{
    zeroSource_ = zeroSource;
    nullSink_ = nullSink;
}

void SequentialGraphEvaluationSchedule::setPass(int32_t pass, std::shared_ptr<RunHistory> history)
{
    pass_ = pass;
    runHistory_ = std::move(history);
}

void SequentialGraphEvaluationSchedule::addScratchSignal(Signal signal)
{
    scratchSignals_.push_back(signal);
}

void SequentialGraphEvaluationSchedule::appendOperation(std::unique_ptr<EvaluationOperation> operation)
{
    operations_.push_back(std::move(operation));
}

void SequentialGraphEvaluationSchedule::insertOperationsAtFront(
    std::vector<std::unique_ptr<EvaluationOperation>> operations)
{
    operations_.insert(operations_.begin(), std::make_move_iterator(operations.begin()),
                       std::make_move_iterator(operations.end()));
}

void SequentialGraphEvaluationSchedule::setInputEndpoint(int32_t channelPair, EvaluationOperation* operation)
{
    VL_ASSERT(channelPair >= 0 && channelPair < inputPairCount());
    inputEndpointTable_[static_cast<std::size_t>(channelPair)] = operation;
}

void SequentialGraphEvaluationSchedule::setOutputEndpoint(int32_t channelPair, EvaluationOperation* operation)
{
    VL_ASSERT(channelPair >= 0 && channelPair < outputPairCount());
    outputEndpointTable_[static_cast<std::size_t>(channelPair)] = operation;
}

void SequentialGraphEvaluationSchedule::indexEndpoints()
{
    inputEndpoints_.clear();
    outputEndpoints_.clear();
    for (int32_t pair = 0; pair < inputPairCount(); ++pair)
        if (EvaluationOperation* operation = inputEndpointTable_[static_cast<std::size_t>(pair)])
            inputEndpoints_.push_back({pair, operation});
    for (int32_t pair = 0; pair < outputPairCount(); ++pair)
        if (EvaluationOperation* operation = outputEndpointTable_[static_cast<std::size_t>(pair)])
            outputEndpoints_.push_back({pair, operation});

    soundInput_ = nullptr;
    if (!inputEndpointTable_.empty() && inputEndpointTable_[0] != nullptr)
        soundInput_ = inputEndpointTable_[0]->signalProcessor_;
    soundOutputOperation_ = outputEndpointTable_.empty() ? nullptr : outputEndpointTable_[0];
    // Looked up here, on the GUI thread, so that the audio thread only asks
    // the flag.
    soundOutputSignals_ =
        soundOutputOperation_ != nullptr
            ? dynamic_cast<const PublishedOutputSignals*>(soundOutputOperation_->signalProcessor_)
            : nullptr;

    buildSteps();
}

void SequentialGraphEvaluationSchedule::buildSteps()
{
    // A block walks the steps one after another: two steps per three cache
    // lines.
    static_assert(sizeof(Step) <= 96, "a step holds only what every block reads");
    // The steps index the operations' lists, which must cover the ports.
    validate();
    steps_.clear();
    stepAfters_.clear();
    meterBatches_.clear();
    scans_.clear();
    raises_.clear();
    rests_.clear();
    separateDecays_.clear();
    ownRaiseDecays_.clear();
    decayPending_ = false;
    parameterUpdates_.clear();
    unmarkedParameterUpdates_.clear();
    // Every operation's records, once per operation.
    std::vector<LevelRecord*> decays;
    steps_.reserve(operations_.size() + contraptionFetchDistance);
    stepAfters_.reserve(operations_.size());
    stepSignals_.clear();
    std::size_t signalCount = 0;
    for (const auto& operation : operations_)
        signalCount += operation->inputs_.size() + operation->outputs_.size();
    // Reserved whole, so that the steps' pointers into it stay valid.
    stepSignals_.reserve(signalCount);

    // A batch closes once it holds this many scans, while the signals it
    // reads are still in the nearest cache.
    constexpr std::size_t batchLength = 16;
    // Or once it raises this many records, while the lines that hold them
    // (which the steps read just before: the steady scale shares the line)
    // are still there too. Without this, a chain whose contraptions report
    // their peaks would raise every record in one batch at the end, long
    // after its line left the nearest cache.
    constexpr std::size_t raiseBatchLength = 32;

    // For each distinct signal: the peak that holds its present state, if
    // any (a scan's, or one that its operation reports), and whether that
    // scan waits in the open batch. Nothing is scanned when a block starts.
    // Raises name their peaks by index until the values have their place.
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    struct PeakIndex
    {
        bool reported = false;
        std::size_t index = none;
    };
    struct SignalState
    {
        PeakIndex peak;
        bool pending = false;
    };
    std::unordered_map<Signal, SignalState> signals;
    std::vector<Signal> pendingSignals;
    std::vector<PeakIndex> raisePeaks;
    // For each step that reports its output peaks: its index and where its
    // peaks begin.
    std::vector<std::pair<std::size_t, std::size_t>> reportingSteps;

    std::size_t reportedCount = 0;
    MeterBatch open;
    // A contraption with several operations has its records decayed and
    // raised by each: only one with a single operation raises its own.
    std::unordered_map<const SignalProcessor*, int32_t> operationCounts;
    for (const auto& operation : operations_)
        ++operationCounts[operation->signalProcessor_];

    auto closeBatch = [&](StepAfter& step) {
        open.scanEnd = static_cast<uint32_t>(scans_.size());
        open.raiseEnd = static_cast<uint32_t>(raises_.size());
        open.restEnd = static_cast<uint32_t>(rests_.size());
        if (open.scanBegin == open.scanEnd && open.raiseBegin == open.raiseEnd &&
            open.restBegin == open.restEnd)
            return;
        step.metersAfter = true;
        meterBatches_.push_back(open);
        open = {open.scanEnd,  open.scanEnd,  open.raiseEnd, open.raiseEnd,
                open.raiseEnd, open.raiseEnd, open.restEnd,  open.restEnd};
        for (const Signal signal : pendingSignals)
            signals[signal].pending = false;
        pendingSignals.clear();
    };

    for (const auto& operation : operations_) {
        SignalProcessor* contraption = operation->signalProcessor_;
        const auto inletCount = static_cast<std::ptrdiff_t>(contraption->audioInletCount());
        const std::vector<Signal>& inputs = operation->inputs_;
        const std::vector<Signal>& outputs = operation->outputs_;
        const std::span<LevelRecord> inletRecords = contraption->inletLevelRecords();
        const std::span<LevelRecord> outletRecords = contraption->outletLevelRecords();

        Step step;
        step.contraption = contraption;
        if (contraption->audioInletCount() >= 1 && contraption->audioOutletCount() >= 1)
            step.mayScale = dynamic_cast<const SteadyScaleWriter*>(contraption) != nullptr;
        const Signal* const signalsBegin = stepSignals_.data() + stepSignals_.size();
        stepSignals_.insert(stepSignals_.end(), inputs.begin(), inputs.end());
        stepSignals_.insert(stepSignals_.end(), outputs.begin(), outputs.end());
        step.io.inputs_ = {signalsBegin, inputs.size()};
        step.io.outputs_ = {signalsBegin + inputs.size(), outputs.size()};
        StepAfter after;
        after.midiRoutes = operation->midiRoutes_.data();
        after.midiRouteCount = static_cast<uint32_t>(operation->midiRoutes_.size());
        after.isSoundOutput = operation.get() == soundOutputOperation_;
        if (!contraption->keepsBaseParameterUpdates()) {
            parameterUpdates_.push_back(contraption);
            if (contraption->updatesOnMarkedWritesOnly()) {
                // A property marks its writes once its table is installed,
                // which its first use does: here at the latest, before the
                // schedule runs and skips updates.
                const int32_t propertyCount = contraption->propertyTable().rep().propertyCount();
                PropertyTableRep& rep = contraption->propertyTable().rep();
                for (int32_t i = 0; i < propertyCount; ++i)
                    VL_ASSERT_MSG(rep.property(i)->traits()->hasMarkedWrites(),
                                  "a contraption updated on marked writes only marks every property's writes");
            } else {
                unmarkedParameterUpdates_.push_back(contraption);
            }
        }
        for (LevelRecord& record : inletRecords)
            decays.push_back(&record);
        for (LevelRecord& record : outletRecords)
            decays.push_back(&record);

        // What the operation may change: its outputs, and whatever it is
        // given beyond its ports (the feedback limiter works in place). A
        // state still waiting to be scanned is scanned before that.
        std::vector<Signal> written(outputs.begin(), outputs.end());
        written.insert(written.end(), inputs.begin() + inletCount, inputs.end());
        const bool overwritesPending = std::any_of(written.begin(), written.end(), [&](Signal signal) {
            const auto found = signals.find(signal);
            return found != signals.end() && found->second.pending;
        });
        if (overwritesPending)
            closeBatch(stepAfters_.back());
        for (const Signal signal : written)
            signals[signal].peak = {};

        if (!after.isSoundOutput) {
            // Its input's peak, when the step before reported it, sits just
            // before its own output's.
            const auto reportedJustBefore = [&] {
                const PeakIndex& peak = signals[inputs[0]].peak;
                return peak.reported && peak.index + 1 == reportedCount;
            };
            if (step.mayScale && contraption->reportsOutputPeaks() && inletRecords.size() == 1 &&
                outletRecords.size() == 1 && inletRecords.data() == contraption->blockLineLevelRecords() &&
                inputs[0] != zeroSource_ && inputs[0] != outputs[0] && operationCounts[contraption] == 1 &&
                reportedJustBefore()) {
                step.raisesOwnLevels = true;
                ownRaiseDecays_.push_back(&inletRecords[0]);
                ownRaiseDecays_.push_back(&outletRecords[0]);
            }
            // The outputs' new states come with their peaks, which need no
            // scan; an inlet that reads one of them (in place) shares it.
            if (contraption->reportsOutputPeaks() && !outletRecords.empty()) {
                reportingSteps.emplace_back(steps_.size(), reportedCount);
                for (std::size_t j = 0; j < outletRecords.size(); ++j)
                    signals[outputs[j]].peak = {true, reportedCount + j};
                reportedCount += outletRecords.size();
            }
            auto raise = [&](LevelRecord& record, Signal signal) {
                SignalState& state = signals[signal];
                if (state.peak.index == none) {
                    state.peak = {false, scans_.size()};
                    state.pending = true;
                    scans_.push_back(*signal);
                    pendingSignals.push_back(signal);
                }
                raises_.push_back({&record, nullptr});
                raisePeaks.push_back(state.peak);
            };
            for (std::size_t i = 0; i < inletRecords.size() && !step.raisesOwnLevels; ++i) {
                if (inputs[i] == zeroSource_)
                    rests_.push_back(&inletRecords[i]);
                else
                    raise(inletRecords[i], inputs[i]);
            }
            for (std::size_t j = 0; j < outletRecords.size() && !step.raisesOwnLevels; ++j)
                raise(outletRecords[j], outputs[j]);
        }
        steps_.push_back(step);
        stepAfters_.push_back(after);
        if (scans_.size() - open.scanBegin >= batchLength ||
            raises_.size() - open.raiseBegin >= raiseBatchLength)
            closeBatch(stepAfters_.back());
    }
    if (!steps_.empty())
        closeBatch(stepAfters_.back());

    // A record that one operation decays and raises takes its decay with
    // its raise; within each batch those raises come first (a batch raises
    // each record at most once then, so the order is free). Every other
    // record is decayed on its own, as often as before.
    std::unordered_map<LevelRecord*, int32_t> decayCounts;
    for (LevelRecord* record : decays)
        ++decayCounts[record];
    std::unordered_map<LevelRecord*, int32_t> raiseCounts;
    for (const Raise& raise : raises_)
        ++raiseCounts[raise.record];
    auto carriesDecay = [&](const Raise& raise) {
        return decayCounts[raise.record] == 1 && raiseCounts[raise.record] == 1;
    };
    const std::unordered_set<LevelRecord*> raisedByTheirSteps(ownRaiseDecays_.begin(), ownRaiseDecays_.end());
    for (LevelRecord* record : decays)
        if ((decayCounts[record] != 1 || raiseCounts[record] != 1) && !raisedByTheirSteps.contains(record))
            separateDecays_.push_back(record);
    {
        std::vector<std::pair<Raise, PeakIndex>> ordered;
        ordered.reserve(raises_.size());
        for (std::size_t k = 0; k < raises_.size(); ++k)
            ordered.emplace_back(raises_[k], raisePeaks[k]);
        for (MeterBatch& batch : meterBatches_) {
            const auto begin = ordered.begin() + batch.raiseBegin;
            const auto middle =
                std::stable_partition(begin, ordered.begin() + batch.raiseEnd,
                                      [&](const auto& raise) { return carriesDecay(raise.first); });
            batch.decayingRaiseEnd = static_cast<uint32_t>(middle - ordered.begin());
            // Of those, two raises of one peak (an outlet and the inlet it
            // feeds) go side by side at the front, so that a decaying block
            // reads the peak once for both.
            std::vector<std::pair<Raise, PeakIndex>> paired;
            std::vector<std::pair<Raise, PeakIndex>> single;
            std::vector<bool> taken;
            std::unordered_map<std::size_t, std::size_t> waiting;
            for (auto raise = begin; raise != middle; ++raise) {
                const std::size_t key = raise->second.index * 2 + (raise->second.reported ? 1 : 0);
                const auto found = waiting.find(key);
                if (found != waiting.end()) {
                    paired.push_back(single[found->second]);
                    paired.push_back(*raise);
                    taken[found->second] = true;
                    waiting.erase(found);
                } else {
                    waiting.emplace(key, single.size());
                    single.push_back(*raise);
                    taken.push_back(false);
                }
            }
            auto out = std::copy(paired.begin(), paired.end(), begin);
            for (std::size_t k = 0; k < single.size(); ++k)
                if (!taken[k])
                    *out++ = single[k];
            batch.pairedRaiseEnd = batch.raiseBegin + static_cast<uint32_t>(paired.size());
        }
        for (std::size_t k = 0; k < raises_.size(); ++k) {
            raises_[k] = ordered[k].first;
            raisePeaks[k] = ordered[k].second;
        }
    }

    const signalvectorkernels::Forms& forms = signalvectorkernels::chosenForms;
    stepForm_ = forms.scaleInto == &signalvectorkernels::scaleIntoAvx512 ? StepForm::avx512
                : forms.scaleInto == &signalvectorkernels::scaleIntoAvx2 ? StepForm::avx2
                                                                         : StepForm::sse2;
    meterValues_.assign(scans_.size(), 0.0f);
    reportedPeaks_.assign(reportedCount, 0.0f);
    for (std::size_t k = 0; k < raises_.size(); ++k)
        raises_[k].peak = raisePeaks[k].reported ? &reportedPeaks_[raisePeaks[k].index]
                                                 : &meterValues_[raisePeaks[k].index];
    for (const auto& [stepIndex, first] : reportingSteps)
        steps_[stepIndex].io.outputPeaks_ = reportedPeaks_.data() + first;
    for (std::size_t k = 0; k < steps_.size(); ++k) {
        Step& step = steps_[k];
        const StepAfter& after = stepAfters_[k];
        step.anythingAfter = after.midiRouteCount != 0 || after.isSoundOutput || after.metersAfter;
        step.raisesOrAnythingAfter = step.anythingAfter || step.raisesOwnLevels;
        step.io.scratch_ = scratchSignals_;
        step.io.zeroSource_ = zeroSource_;
        step.io.nullSink_ = nullSink_;
        step.io.soundInput_ = soundInput_;
    }
    // The empty steps name the last contraption, whose line is at hand: a
    // fetch of the null page would cost a walk of the page tables.
    Step empty;
    empty.contraption = steps_.empty() ? nullptr : steps_.back().contraption;
    steps_.resize(steps_.size() + contraptionFetchDistance, empty);
}

void SequentialGraphEvaluationSchedule::validate() const
{
    for (auto i = operations_.begin(); i != operations_.end(); ++i) {
        VL_ASSERT_MSG(static_cast<std::size_t>((*i)->signalProcessor_->audioInletCount()) <=
                          (*i)->inputs_.size(),
                      "(*i)->signalProcessor->audioInletCount() <= (*i)->inputs.size()");
        VL_ASSERT_MSG(static_cast<std::size_t>((*i)->signalProcessor_->audioOutletCount()) <=
                          (*i)->outputs_.size(),
                      "(*i)->signalProcessor->audioOutletCount() <= (*i)->outputs.size()");
    }
}

void SequentialGraphEvaluationSchedule::runFirstTimeSteps()
{
    // Judged here, against the schedule this thread actually ran before, and
    // not when compiling: a schedule compiled in between may never have run,
    // and the GUI thread must not reset a contraption the audio thread may be
    // processing.
    const int32_t previousPass = runHistory_ ? runHistory_->lastRunPass_ : RunHistory::noPass;
    for (const auto& operation : operations_) {
        ProcessingNode* node = operation->node_;
        const int32_t lastRun = node->lastRunPass();
        // A contraption with several operations (the shared summer) is
        // marked at its first one.
        if (lastRun != previousPass && lastRun != pass_) {
            operation->signalProcessor_->reset();
            operation->signalProcessor_->updateParameters();
        }
        node->setLastRunPass(pass_);
    }
    if (runHistory_)
        runHistory_->lastRunPass_ = pass_;
    firstRun_ = false;
}

void SequentialGraphEvaluationSchedule::updateParameters(float a, float b)
{
    if (firstRun_)
        runFirstTimeSteps();
    VL_ASSERT(steps_.size() == operations_.size() + contraptionFetchDistance);
    // SignalProcessor::decayLevelMeters for every operation, taken by the
    // next block; a period that saw no block decays now.
    if (decayPending_)
        decayNow();
    decayA_ = a;
    decayB_ = b;
    decayPending_ = true;
    // Loaded before any contraption takes its changes: a write that moved
    // it after this load is taken in the next period, if not in this one.
    const uint32_t markedWrites = Property::markedWrites();
    const bool marked = markedWrites != markedWritesSeen_ || !markedWritesKnown_;
    markedWritesSeen_ = markedWrites;
    markedWritesKnown_ = true;
    for (SignalProcessor* contraption : marked ? parameterUpdates_ : unmarkedParameterUpdates_)
        contraption->updateParameters();
}

void SequentialGraphEvaluationSchedule::decayNow()
{
    const float a = decayA_;
    const float b = decayB_;
    for (LevelRecord* record : separateDecays_)
        decayLevel(*record, a, b);
    for (LevelRecord* record : ownRaiseDecays_)
        decayLevel(*record, a, b);
    for (const MeterBatch& batch : meterBatches_)
        for (uint32_t k = batch.raiseBegin; k < batch.decayingRaiseEnd; ++k)
            decayLevel(*raises_[k].record, a, b);
    decayPending_ = false;
}

template <bool Decaying>
[[gnu::always_inline]] inline void
SequentialGraphEvaluationSchedule::raiseOwnLevels(const Step& step, float inputPeak, float outputPeak,
                                                  float a, float b)
{
    LevelRecord* records = step.contraption->blockLineLevelRecords();
    if constexpr (Decaying) {
        decayAndRaiseLevel(records[0], inputPeak + 1.0f, a, b);
        decayAndRaiseLevel(records[1], outputPeak + 1.0f, a, b);
    } else {
        raiseLevel(records[0], inputPeak + 1.0f);
        raiseLevel(records[1], outputPeak + 1.0f);
    }
}

template <bool Decaying>
[[gnu::always_inline]] inline const SequentialGraphEvaluationSchedule::MeterBatch*
SequentialGraphEvaluationSchedule::runAfter(const Step& step, const StepAfter& after, const MeterBatch* batch)
{
    for (uint32_t r = 0; r < after.midiRouteCount; ++r) {
        const MidiRoute& route = after.midiRoutes[r];
        route.toContraption_->receiveMidi(route.toInlet_, step.contraption->midiOutputBuffer(route.fromOutlet_));
    }
    if (after.isSoundOutput)
        meterSoundOutput(step);
    if (after.metersAfter)
        runMeterBatch<Decaying>(*batch++);
    return batch;
}

namespace {

// The plain scale of each instruction set, for the walk of that set.
struct Sse2Scale
{
    static void into(const float* source, float* destination, float gain, int32_t n)
    {
        signalvectorkernels::inlineforms::scaleIntoSse2(source, destination, gain, n);
    }
};

struct Avx2Scale
{
    __attribute__((target("avx2"))) static void into(const float* source, float* destination, float gain,
                                                     int32_t n)
    {
        signalvectorkernels::inlineforms::scaleIntoAvx2(source, destination, gain, n);
    }
};

struct Avx512Scale
{
    __attribute__((target("avx512f"))) static void into(const float* source, float* destination, float gain,
                                                        int32_t n)
    {
        signalvectorkernels::inlineforms::scaleIntoAvx512(source, destination, gain, n);
    }
};

} // namespace

// Each form takes a run of steady scales with the scale in line, in one body
// compiled for its instruction set (flatten puts the scale, which a plain
// inline of the body could not take across the sets, in line). A full block,
// the usual one, has its length known there.
template <bool Decaying>
[[gnu::flatten]] const SequentialGraphEvaluationSchedule::Step*
SequentialGraphEvaluationSchedule::runSteadyStepsSse2(const Step* s, const Step* end,
                                                      const MeterBatch*& batch)
{
    if (SignalVector::currentVectorLength() == SignalVector::maxVectorLength_)
        return runSteadyStepsWith<Decaying, Sse2Scale, true>(s, end, batch);
    return runSteadyStepsWith<Decaying, Sse2Scale, false>(s, end, batch);
}

template <bool Decaying>
[[gnu::flatten]] __attribute__((target("avx2"))) const SequentialGraphEvaluationSchedule::Step*
SequentialGraphEvaluationSchedule::runSteadyStepsAvx2(const Step* s, const Step* end,
                                                      const MeterBatch*& batch)
{
    if (SignalVector::currentVectorLength() == SignalVector::maxVectorLength_)
        return runSteadyStepsWith<Decaying, Avx2Scale, true>(s, end, batch);
    return runSteadyStepsWith<Decaying, Avx2Scale, false>(s, end, batch);
}

template <bool Decaying>
[[gnu::flatten]] __attribute__((target("avx512f"))) const SequentialGraphEvaluationSchedule::Step*
SequentialGraphEvaluationSchedule::runSteadyStepsAvx512(const Step* s, const Step* end,
                                                        const MeterBatch*& batch)
{
    if (SignalVector::currentVectorLength() == SignalVector::maxVectorLength_)
        return runSteadyStepsWith<Decaying, Avx512Scale, true>(s, end, batch);
    return runSteadyStepsWith<Decaying, Avx512Scale, false>(s, end, batch);
}

template <bool Decaying, class Scale, bool Full>
[[gnu::always_inline]] inline const SequentialGraphEvaluationSchedule::Step*
SequentialGraphEvaluationSchedule::runSteadyStepsWith(const Step* s, const Step* end,
                                                      const MeterBatch*& batch)
{
    // Read once for the run: as far as the compiler knows, the records'
    // stores could change these members, and every step would read them
    // again through the schedule. Only the patch sets the length, before
    // the block.
    const float a = decayA_;
    const float b = decayB_;
    const int32_t n = Full ? SignalVector::maxVectorLength_ : SignalVector::currentVectorLength();
    do {
        __builtin_prefetch(s[contraptionFetchDistance].contraption);
        const Step& step = *s;
        const float gain = step.contraption->steadyScaleGain();
        if (step.raisesOwnLevels && scaleGivesPeakOfInput(gain, n)) {
            // Its input's peak is at hand: the output's follows from it.
            Scale::into(*step.io.inputs_[0], *step.io.outputs_[0], gain, n);
            const float inputPeak = step.io.outputPeaks_[-1];
            const float peak = std::fabs(gain) * inputPeak;
            step.io.outputPeaks_[0] = peak;
            raiseOwnLevels<Decaying>(step, inputPeak, peak, a, b);
        } else {
            const float peak =
                scaleSignalVectorIntoWithPeak(*step.io.inputs_[0], *step.io.outputs_[0], gain, n);
            if (step.io.outputPeaks_ != nullptr)
                step.io.outputPeaks_[0] = peak;
            // A step that raises its own records reports its output's peak.
            if (step.raisesOwnLevels)
                raiseOwnLevels<Decaying>(step, step.io.outputPeaks_[-1], peak, a, b);
        }
        // Most steps have nothing to do after their process; the others
        // find theirs at the same index.
        if (step.anythingAfter)
            batch =
                runAfter<Decaying>(step, stepAfters_[static_cast<std::size_t>(&step - steps_.data())], batch);
        ++s;
    } while (s != end && s->mayScale && s->contraption->steadyScale());
    return s;
}

template <bool Decaying>
void SequentialGraphEvaluationSchedule::runSteps()
{
    const MeterBatch* batch = meterBatches_.data();
    const StepAfter* const afters = stepAfters_.data();
    const Step* const begin = steps_.data();
    const Step* const end = begin + operations_.size();
    const float a = decayA_;
    const float b = decayB_;
    // The contraptions lie apart on the heap: the line that a later step
    // reads of its contraption first is fetched while this one runs (the
    // last steps fetch through the empty steps laid out after them, which
    // name the last contraption again).
    const Step* s = begin;
    while (s != end) {
        if (s->mayScale && s->contraption->steadyScale()) {
            // A run of steady scales, in the widest registers the kernels
            // use; the other steps' code stays in the plain set, so that no
            // process call waits for those registers to be cleared.
            switch (stepForm_) {
            case StepForm::avx512:
                s = runSteadyStepsAvx512<Decaying>(s, end, batch);
                break;
            case StepForm::avx2:
                s = runSteadyStepsAvx2<Decaying>(s, end, batch);
                break;
            case StepForm::sse2:
                s = runSteadyStepsSse2<Decaying>(s, end, batch);
                break;
            }
            continue;
        }
        __builtin_prefetch(s[contraptionFetchDistance].contraption);
        const Step& step = *s;
        step.contraption->process(step.io);
        if (step.raisesOrAnythingAfter) {
            if (step.raisesOwnLevels)
                raiseOwnLevels<Decaying>(step, step.io.outputPeaks_[-1], step.io.outputPeaks_[0], a, b);
            if (step.anythingAfter)
                batch = runAfter<Decaying>(step, afters[s - begin], batch);
        }
        ++s;
    }
}

void SequentialGraphEvaluationSchedule::run()
{
    if (firstRun_)
        runFirstTimeSteps();
    VL_ASSERT(steps_.size() == operations_.size() + contraptionFetchDistance);
    fillSignalVector(*zeroSource_, 0.0f);

    if (decayPending_) {
        // The records whose decay no raise carries decay before anything
        // of the block meters them.
        decayPending_ = false;
        for (LevelRecord* record : separateDecays_)
            decayLevel(*record, decayA_, decayB_);
        runSteps<true>();
    } else {
        runSteps<false>();
    }
    // The block's delay lines written past the cache, made visible to a
    // thread that takes the patch over after this one.
    DelayLine::fenceStreamedStores();
}

template <bool Decaying>
void SequentialGraphEvaluationSchedule::runMeterBatch(const MeterBatch& batch)
{
    signalVectorPeaks(scans_.data() + batch.scanBegin, static_cast<int32_t>(batch.scanEnd - batch.scanBegin),
                      meterValues_.data() + batch.scanBegin);
    const Raise* raise = raises_.data() + batch.raiseBegin;
    if constexpr (Decaying) {
        // decayLevel then raiseLevel, in one visit of the record.
        const float a = decayA_;
        const float b = decayB_;
        for (const Raise* const end = raises_.data() + batch.pairedRaiseEnd; raise != end; raise += 2) {
            const float v = *raise[0].peak + 1.0f;
            decayAndRaiseLevel(*raise[0].record, v, a, b);
            decayAndRaiseLevel(*raise[1].record, v, a, b);
        }
        for (const Raise* const end = raises_.data() + batch.decayingRaiseEnd; raise != end; ++raise)
            decayAndRaiseLevel(*raise->record, *raise->peak + 1.0f, a, b);
    }
    for (const Raise* const end = raises_.data() + batch.raiseEnd; raise != end; ++raise)
        raiseLevel(*raise->record, *raise->peak + 1.0f);
    for (LevelRecord *const *rest = rests_.data() + batch.restBegin, *const *const end =
                                                                         rests_.data() + batch.restEnd;
         rest != end; ++rest)
        (*rest)->reset();
}

void SequentialGraphEvaluationSchedule::meterSoundOutput(const Step& step) const
{
    // What goes to the device is metered, which may be its own play-back
    // rather than its inlets. Its outlets are not.
    const bool own = soundOutputSignals_ != nullptr && soundOutputSignals_->publishesOwnSignals();
    const std::span<LevelRecord> inlets = step.contraption->inletLevelRecords();
    for (std::size_t i = 0; i < inlets.size() && i < 2; ++i) {
        const Signal signal =
            own ? soundOutputSignals_->publishedSignal(static_cast<int32_t>(i)) : step.io.inputs_[i];
        meterSignal(inlets[i], signal, zeroSource_);
    }
}

void SequentialGraphEvaluationSchedule::postProcess()
{
    for (const auto& operation : operations_)
        operation->signalProcessor_->postProcess();
}

void SequentialGraphEvaluationSchedule::collectInputEndpointSignalPtrs(EndpointSignalList& signals) const
{
    signals.clear();
    for (const EndpointEntry& entry : inputEndpoints_) {
        signals.append(2 * entry.channelPair_, entry.operation_->outputs_[0]);
        signals.append(2 * entry.channelPair_ + 1, entry.operation_->outputs_[1]);
    }
}

void SequentialGraphEvaluationSchedule::collectOutputEndpointSignalPtrs(EndpointSignalList& signals) const
{
    signals.clear();
    for (const EndpointEntry& entry : outputEndpoints_) {
        signals.append(2 * entry.channelPair_, entry.operation_->inputs_[0]);
        signals.append(2 * entry.channelPair_ + 1, entry.operation_->inputs_[1]);
    }
    if (!outputEndpoints_.empty() && outputEndpoints_.front().channelPair_ == 0) {
        VL_ASSERT_MSG(signals.at(0).index == 0, "signals->at(0).index == 0");
        VL_ASSERT_MSG(signals.at(1).index == 1, "signals->at(1).index == 1");
        if (soundOutputSignals_ != nullptr && soundOutputSignals_->publishesOwnSignals()) {
            signals.replaceValue(0, soundOutputSignals_->publishedSignal(0));
            signals.replaceValue(1, soundOutputSignals_->publishedSignal(1));
        }
    }
}

void SequentialGraphEvaluationSchedule::collectInputEndpointLevels(EndpointLevelList& levels) const
{
    levels.clear();
    for (const EndpointEntry& entry : inputEndpoints_) {
        const std::span<LevelRecord> records = entry.operation_->signalProcessor_->outletLevelRecords();
        levels.append(2 * entry.channelPair_, linearLevel(records[0]));
        levels.append(2 * entry.channelPair_ + 1, linearLevel(records[1]));
    }
}

void SequentialGraphEvaluationSchedule::collectOutputEndpointLevels(EndpointLevelList& levels) const
{
    levels.clear();
    for (const EndpointEntry& entry : outputEndpoints_) {
        const std::span<LevelRecord> records = entry.operation_->signalProcessor_->inletLevelRecords();
        levels.append(2 * entry.channelPair_, linearLevel(records[0]));
        levels.append(2 * entry.channelPair_ + 1, linearLevel(records[1]));
    }
}
