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
    for (const auto& operation : operations_) {
        operation->signalProcessor_->decayLevelMeters(a, b);
        operation->signalProcessor_->updateParameters();
    }
}

void SequentialGraphEvaluationSchedule::run()
{
    if (firstRun_)
        runFirstTimeSteps();

    ProcessIo io;
    io.scratch_ = scratchSignals_;
    io.zeroSource_ = zeroSource_;
    io.nullSink_ = nullSink_;
    io.soundInput_ = soundInput_;

    fillSignalVector(*zeroSource_, 0.0f);

    for (const auto& operation : operations_) {
        SignalProcessor* contraption = operation->signalProcessor_;
        io.inputs_ = operation->inputs_;
        io.outputs_ = operation->outputs_;
        contraption->process(io);
        for (const MidiRoute& route : operation->midiRoutes_)
            route.toContraption_->receiveMidi(route.toInlet_,
                                              contraption->midiOutputBuffer(route.fromOutlet_));
        meter(*operation);
    }
}

void SequentialGraphEvaluationSchedule::meter(const EvaluationOperation& operation) const
{
    SignalProcessor* contraption = operation.signalProcessor_;
    const std::span<LevelRecord> inlets = contraption->inletLevelRecords();

    if (&operation == soundOutputOperation_) {
        // The sound output: what goes to the device is metered, which may be
        // its own play-back rather than its inlets. Its outlets are not.
        const bool own = soundOutputSignals_ != nullptr && soundOutputSignals_->publishesOwnSignals();
        for (std::size_t i = 0; i < inlets.size() && i < 2; ++i) {
            const Signal signal =
                own ? soundOutputSignals_->publishedSignal(static_cast<int32_t>(i)) : operation.inputs_[i];
            meterSignal(inlets[i], signal, zeroSource_);
        }
        return;
    }

    for (std::size_t i = 0; i < inlets.size(); ++i)
        meterSignal(inlets[i], operation.inputs_[i], zeroSource_);
    const std::span<LevelRecord> outlets = contraption->outletLevelRecords();
    for (std::size_t j = 0; j < outlets.size(); ++j)
        raiseLevel(outlets[j], signalVectorPeak(*operation.outputs_[j]) + 1.0f);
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
