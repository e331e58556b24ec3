#pragma once

// Shared helpers of the graph, compiler and schedule tests: a contraption whose
// ports, endpoint role and processing a test chooses, a consumer that keeps
// every schedule it receives, a fixture that owns a graph with its compiler,
// and a readable description of a schedule.

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/BusSummerSP.h"
#include "Portable/PatchCore/EvaluationOperation.h"
#include "Portable/PatchCore/FeedbackLimiterSP.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingGraphObserver.h"
#include "Portable/PatchCore/SequentialGraphEvaluationCompiler.h"
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#include "Portable/PatchCore/SequentialGraphEvaluationScheduleConsumer.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVector.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace graphtest {

struct Ports
{
    int32_t audioIn = 0;
    int32_t audioOut = 0;
    int32_t midiIn = 0;
    int32_t midiOut = 0;
};

// A contraption with chosen ports. It counts the calls the schedule makes and,
// when given a log, writes them there as "<name>.<call>". process runs the
// test's function, if any.
class TestSP : public SignalProcessor
{
public:
    TestSP(const std::string& name, Ports ports)
        : SignalProcessor("TestSP", nullptr, ports.audioIn, ports.audioOut, ports.midiIn, ports.midiOut)
    {
        setName(name);
    }

    int32_t ioEndpointKind(int32_t* channelPair) const override
    {
        *channelPair = channelPair_;
        return kind_;
    }
    bool isSemiTerminal() const override { return semiTerminal_; }
    int32_t scratchVectorCount() const override { return scratchCount_; }

    void reset() override
    {
        ++resets_;
        note("reset");
    }
    void updateParameters() override
    {
        ++updates_;
        note("update");
    }
    void setSampleRate(double rate) override { sampleRate_ = rate; }
    void process(const ProcessIo& io) override
    {
        ++processes_;
        note("process");
        if (onProcess_)
            onProcess_(io);
    }
    MidiEventBuffer* midiOutputBuffer(int32_t outlet) override
    {
        note("midiOut" + std::to_string(outlet));
        return midiOutput_;
    }
    void receiveMidi(int32_t inlet, const MidiEventBuffer* buffer) override
    {
        note("receive" + std::to_string(inlet));
        received_ = buffer;
    }

    int32_t kind_ = ordinaryContraption;
    int32_t channelPair_ = 0;
    bool semiTerminal_ = false;
    int32_t scratchCount_ = 0;
    std::function<void(const ProcessIo&)> onProcess_;
    std::vector<std::string>* log_ = nullptr;
    // What the MIDI outlets hand out; only its identity matters here.
    MidiEventBuffer* midiOutput_ = nullptr;
    const MidiEventBuffer* received_ = nullptr;
    int32_t resets_ = 0;
    int32_t updates_ = 0;
    int32_t processes_ = 0;
    double sampleRate_ = 0.0;

private:
    void note(const std::string& call)
    {
        if (log_ != nullptr)
            log_->push_back(name() + "." + call);
    }
};

// Keeps every schedule it receives, as a patch whose audio thread has not
// handed the old ones back yet would.
class ScheduleCollector : public SequentialGraphEvaluationScheduleConsumer
{
public:
    void receiveSchedule(std::unique_ptr<SequentialGraphEvaluationSchedule> schedule) override
    {
        schedules_.push_back(std::move(schedule));
    }
    int32_t count() const { return static_cast<int32_t>(schedules_.size()); }
    SequentialGraphEvaluationSchedule& latest() { return *schedules_.back(); }

    std::vector<std::unique_ptr<SequentialGraphEvaluationSchedule>> schedules_;
};

// The vector length and the noise generator are process-wide; each test
// starts them afresh.
inline void resetProcessWideState()
{
    SignalVector::setCurrentVectorLength(SignalVector::maxVectorLength_);
    denormalNoiseState = 1;
}

// A graph with its compiler, and helpers to build it.
class TestGraph
{
public:
    TestSP* add(const std::string& name, Ports ports)
    {
        auto contraption = std::make_unique<TestSP>(name, ports);
        TestSP* raw = contraption.get();
        graph_.addNode(std::move(contraption));
        return raw;
    }
    // An endpoint of two channels on a channel pair.
    TestSP* addEndpoint(const std::string& name, int32_t kind, int32_t pair)
    {
        auto contraption = std::make_unique<TestSP>(
            name, kind == SignalProcessor::inputEndpoint ? Ports{0, 2, 0, 0} : Ports{2, 0, 0, 0});
        contraption->kind_ = kind;
        contraption->channelPair_ = pair;
        TestSP* raw = contraption.get();
        graph_.addNode(std::move(contraption));
        return raw;
    }
    void connect(SignalProcessor* from, int32_t outlet, SignalProcessor* to, int32_t inlet)
    {
        graph_.connectAudio(from, outlet, to, inlet);
    }
    void disconnect(SignalProcessor* from, int32_t outlet, SignalProcessor* to, int32_t inlet)
    {
        ProcessingConnection* connection = graph_.findAudioConnection(from, outlet, to, inlet);
        VL_ASSERT(connection != nullptr);
        graph_.removeAudioConnection(connection);
    }
    SequentialGraphEvaluationSchedule& schedule() { return collector_.latest(); }

    // Declared in this order so that the compiler goes first, then the
    // schedules, then the graph.
    ProcessingGraph graph_;
    ScheduleCollector collector_;
    std::unique_ptr<SequentialGraphEvaluationCompiler> compiler_ =
        createSequentialGraphEvaluationCompiler(graph_, collector_);
};

class GraphFixture : public ::testing::Test, public TestGraph
{
protected:
    void SetUp() override { resetProcessWideState(); }
    void TearDown() override { resetProcessWideState(); }
};

// The schedule's operations in order, each as "name(inputs>outputs)" with
// its MIDI routes as "[outlet->name.inlet]". Signals read "z" (zero source),
// "n" (null sink) or "s1", "s2", ... numbered by first appearance, scratch
// signals (listed first as "scratch(...)") included. The summer reads "sum",
// a feedback limiter "limit".
inline std::string describe(const SequentialGraphEvaluationSchedule& schedule)
{
    std::map<Signal, std::string> labels;
    auto label = [&](Signal s) -> std::string {
        if (s == schedule.zeroSource())
            return "z";
        if (s == schedule.nullSink())
            return "n";
        auto [i, inserted] = labels.emplace(s, "");
        if (inserted)
            i->second = "s" + std::to_string(labels.size());
        return i->second;
    };
    auto list = [&](const std::vector<Signal>& signals) {
        std::string text;
        for (std::size_t i = 0; i < signals.size(); ++i)
            text += (i ? "," : "") + label(signals[i]);
        return text;
    };
    std::string text;
    if (!schedule.scratchSignals().empty())
        text = "scratch(" +
               list(std::vector<Signal>(schedule.scratchSignals().begin(), schedule.scratchSignals().end())) +
               ")";
    for (const auto& op : schedule.operations()) {
        std::string name = op->signalProcessor_->name();
        if (dynamic_cast<BusSummerSP*>(op->signalProcessor_))
            name = "sum";
        else if (dynamic_cast<FeedbackLimiterSP*>(op->signalProcessor_))
            name = "limit";
        text += (text.empty() ? "" : " ") + name + "(" + list(op->inputs_) + ">" + list(op->outputs_) + ")";
        for (const MidiRoute& route : op->midiRoutes_)
            text += "[" + std::to_string(route.fromOutlet_) + "->" + route.toContraption_->name() + "." +
                    std::to_string(route.toInlet_) + "]";
    }
    return text;
}

// Fills the first current-vector-length samples of a signal.
inline void fill(Signal signal, float value)
{
    fillSignalVector(*signal, value);
}

} // namespace graphtest
