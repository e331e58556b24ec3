#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/EvaluationOperation.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/PatchCore/PublishedOutputSignals.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/dsp/SignalVector.h"

#include <atomic>
#include <iterator>
#include <limits>
#include <unordered_map>

namespace {

// Meter values are 1 plus the linear peak. A record only ever rises here; the
// patch decays it once per control period.
void raiseLevel(LevelRecord& record, float v)
{
    if (record.level_.load(std::memory_order_relaxed) < v) {
        record.level_.store(v, std::memory_order_relaxed);
        if (record.peakHold_.load(std::memory_order_relaxed) < v) {
            record.peakHold_.store(v, std::memory_order_relaxed);
            record.holdAge_.store(0, std::memory_order_relaxed);
        }
    }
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
    signalProcessor_->resetLevelMeters();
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

SequentialGraphEvaluationSchedule::~SequentialGraphEvaluationSchedule() = default;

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
    // The steps index the operations' lists, which must cover the ports.
    validate();
    steps_.clear();
    scans_.clear();
    meterUpdates_.clear();
    steps_.reserve(operations_.size());

    // One slot per distinct signal, and whether the value kept in it is the
    // signal's state at this point of the block. Nothing is kept when a block
    // starts.
    std::unordered_map<Signal, uint32_t> slots;
    std::vector<bool> kept;
    auto slotOf = [&](Signal signal) {
        const auto [entry, added] = slots.emplace(signal, static_cast<uint32_t>(kept.size()));
        if (added)
            kept.push_back(false);
        return entry->second;
    };
    constexpr auto countLimit = static_cast<std::size_t>(std::numeric_limits<uint16_t>::max());

    for (const auto& operation : operations_) {
        SignalProcessor* contraption = operation->signalProcessor_;
        const auto inletCount = static_cast<std::size_t>(contraption->audioInletCount());
        const auto outletCount = static_cast<std::size_t>(contraption->audioOutletCount());
        const std::vector<Signal>& inputs = operation->inputs_;
        const std::vector<Signal>& outputs = operation->outputs_;

        Step step;
        step.contraption = contraption;
        step.inputs = inputs.data();
        step.outputs = outputs.data();
        step.midiRoutes = operation->midiRoutes_.data();
        step.levelRecords = contraption->inletLevelRecords().data();
        step.inputCount = static_cast<uint32_t>(inputs.size());
        step.outputCount = static_cast<uint32_t>(outputs.size());
        step.midiRouteCount = static_cast<uint32_t>(operation->midiRoutes_.size());
        step.levelRecordCount = static_cast<uint32_t>(inletCount + outletCount);
        step.isSoundOutput = operation.get() == soundOutputOperation_;

        // What the operation may change: its outputs, and whatever it is
        // given beyond its ports (the feedback limiter works in place).
        for (const Signal signal : outputs)
            kept[slotOf(signal)] = false;
        for (std::size_t i = inletCount; i < inputs.size(); ++i)
            kept[slotOf(inputs[i])] = false;

        if (!step.isSoundOutput) {
            const std::size_t firstScan = scans_.size();
            const std::size_t firstUpdate = meterUpdates_.size();
            auto read = [&](Signal signal) {
                const uint32_t slot = slotOf(signal);
                if (!kept[slot]) {
                    scans_.push_back({signal, slot});
                    kept[slot] = true;
                }
                return slot;
            };
            LevelRecord* records = step.levelRecords;
            for (std::size_t i = 0; i < inletCount; ++i)
                meterUpdates_.push_back(
                    {&records[i], inputs[i] == zeroSource_ ? MeterUpdate::restSlot : read(inputs[i])});
            for (std::size_t j = 0; j < outletCount; ++j)
                meterUpdates_.push_back({&records[inletCount + j], read(outputs[j])});
            VL_ASSERT(scans_.size() - firstScan <= countLimit && meterUpdates_.size() - firstUpdate <= countLimit);
            step.scanCount = static_cast<uint16_t>(scans_.size() - firstScan);
            step.meterUpdateCount = static_cast<uint16_t>(meterUpdates_.size() - firstUpdate);
        }
        steps_.push_back(step);
    }
    meterValues_.assign(kept.size(), LevelRecord::restValue);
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
    VL_ASSERT(steps_.size() == operations_.size());
    for (const Step& step : steps_) {
        // SignalProcessor::decayLevelMeters, without a call per contraption.
        for (uint32_t i = 0; i < step.levelRecordCount; ++i) {
            std::atomic<float>& level = step.levelRecords[i].level_;
            level.store(a + b * level.load(std::memory_order_relaxed), std::memory_order_relaxed);
        }
        step.contraption->updateParameters();
    }
}

void SequentialGraphEvaluationSchedule::run()
{
    if (firstRun_)
        runFirstTimeSteps();
    VL_ASSERT(steps_.size() == operations_.size());

    ProcessIo io;
    io.scratch_ = scratchSignals_;
    io.zeroSource_ = zeroSource_;
    io.nullSink_ = nullSink_;
    io.soundInput_ = soundInput_;

    fillSignalVector(*zeroSource_, 0.0f);

    const Scan* scan = scans_.data();
    const MeterUpdate* update = meterUpdates_.data();
    float* const values = meterValues_.data();
    for (const Step& step : steps_) {
        SignalProcessor* contraption = step.contraption;
        io.inputs_ = {step.inputs, step.inputCount};
        io.outputs_ = {step.outputs, step.outputCount};
        contraption->process(io);
        for (uint32_t r = 0; r < step.midiRouteCount; ++r) {
            const MidiRoute& route = step.midiRoutes[r];
            route.toContraption_->receiveMidi(route.toInlet_, contraption->midiOutputBuffer(route.fromOutlet_));
        }

        if (step.isSoundOutput)
            meterSoundOutput(step);
        for (const Scan* const end = scan + step.scanCount; scan != end; ++scan)
            values[scan->slot] = signalVectorPeak(*scan->signal) + 1.0f;
        for (const MeterUpdate* const end = update + step.meterUpdateCount; update != end; ++update) {
            if (update->slot == MeterUpdate::restSlot)
                update->record->reset();
            else
                raiseLevel(*update->record, values[update->slot]);
        }
    }
}

void SequentialGraphEvaluationSchedule::meterSoundOutput(const Step& step) const
{
    // What goes to the device is metered, which may be its own play-back
    // rather than its inlets. Its outlets are not.
    const bool own = soundOutputSignals_ != nullptr && soundOutputSignals_->publishesOwnSignals();
    const std::size_t count = step.contraption->audioInletCount() < 2
                                  ? static_cast<std::size_t>(step.contraption->audioInletCount())
                                  : 2;
    for (std::size_t i = 0; i < count; ++i) {
        const Signal signal =
            own ? soundOutputSignals_->publishedSignal(static_cast<int32_t>(i)) : step.inputs[i];
        meterSignal(step.levelRecords[i], signal, zeroSource_);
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
