// One block of 64 frames (the control period's parameter update and the run)
// through compiled chains of 10, 100 and 1000 contraptions, reported as time
// per contraption per block. The gain chain does a copy and a scale per
// contraption; the no-op chain runs the same schedule with contraptions that
// do nothing, so it measures the schedule's own overhead (dispatch, metering
// and parameter updates), and the difference is the kernels' work.

#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingGraphObserver.h"
#include "Portable/PatchCore/SequentialGraphEvaluationCompiler.h"
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#include "Portable/PatchCore/SequentialGraphEvaluationScheduleConsumer.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/dsp/SignalVector.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <type_traits>

namespace {

class GainSP : public SignalProcessor
{
public:
    GainSP() : SignalProcessor("Gain", nullptr, 1, 1, 0, 0) {}
    void process(const ProcessIo& io) override
    {
        scaleSignalVector(copySignalVector(*io.input(0), *io.output(0)), 0.999f);
    }
};

class NoOpSP : public SignalProcessor
{
public:
    NoOpSP(int32_t inlets, int32_t outlets) : SignalProcessor("NoOp", nullptr, inlets, outlets, 0, 0) {}
    void process(const ProcessIo&) override {}
};

class LatestSchedule : public SequentialGraphEvaluationScheduleConsumer
{
public:
    void receiveSchedule(std::unique_ptr<SequentialGraphEvaluationSchedule> schedule) override
    {
        latest_ = std::move(schedule);
    }
    std::unique_ptr<SequentialGraphEvaluationSchedule> latest_;
};

// count contraptions in a chain into a terminal that does nothing.
template <class Contraption>
void runChain(benchmark::State& state)
{
    const auto count = static_cast<int32_t>(state.range(0));
    ProcessingGraph graph;
    LatestSchedule consumer;
    auto compiler = createSequentialGraphEvaluationCompiler(graph, consumer);
    graph.observer()->retain();
    SignalProcessor* previous = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<SignalProcessor> contraption;
        if constexpr (std::is_same_v<Contraption, GainSP>)
            contraption = std::make_unique<GainSP>();
        else
            contraption = std::make_unique<NoOpSP>(1, 1);
        SignalProcessor* current = contraption.get();
        graph.addNode(std::move(contraption));
        if (previous != nullptr)
            graph.connectAudio(previous, 0, current, 0);
        previous = current;
    }
    auto sink = std::make_unique<NoOpSP>(1, 0);
    SignalProcessor* terminal = sink.get();
    graph.addNode(std::move(sink));
    graph.connectAudio(previous, 0, terminal, 0);
    graph.observer()->release();

    SequentialGraphEvaluationSchedule& schedule = *consumer.latest_;
    SignalVector::setCurrentVectorLength(SignalVector::maxVectorLength_);
    schedule.run();
    for (auto _ : state) {
        schedule.updateParameters(0.99f, 0.01f);
        schedule.run();
    }
    state.counters["per_contraption"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_GainChainBlock(benchmark::State& state)
{
    runChain<GainSP>(state);
}

void BM_NoOpChainBlock(benchmark::State& state)
{
    runChain<NoOpSP>(state);
}

BENCHMARK(BM_GainChainBlock)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_NoOpChainBlock)->Arg(10)->Arg(100)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
