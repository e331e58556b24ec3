// The schedule's meters against the plain rule, over graphs of every shape
// the compiler makes (fan-out, fan-in through the summer, feedback through
// the limiter, a contraption fed by its own outlet, unconnected outlets
// sharing the null sink, unconnected inlets on the zero source, contraptions
// that report the peaks of their outputs), a chain of steady scales, and a
// long decaying chain rendered in the audio floating-point mode.

#include "GraphTestSupport.h"
#include "Support/AllocationCounter.h"
#include "Support/KernelForms.h"

#include "Portable/PatchCore/SteadyScaleWriter.h"
#include "Portable/dsp/ScopedAudioFloatingPointMode.h"
#include "Portable/dsp/SignalVectorKernels.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace graphtest;

// What a level record holds, kept by the contraption itself by the rule the
// schedule must follow: after the contraption's process, every inlet fed by
// the zero source rests and every other port is raised with 1 + the peak of
// its signal as it stands then.
struct ReferenceRecord
{
    float level = 1.0f;
    float hold = 1.0f;
    int32_t age = 0;

    void raise(float v)
    {
        if (level < v) {
            level = v;
            if (hold < v) {
                hold = v;
                age = 0;
            }
        }
    }
};

// The largest magnitude by the plain loop: the first sample always counts,
// a later NaN never does.
float plainPeak(const float* v, int32_t n)
{
    float peak = std::fabs(v[0]);
    for (int32_t i = 1; i < n; ++i)
        if (peak < std::fabs(v[i]))
            peak = std::fabs(v[i]);
    return peak;
}

struct Random
{
    uint32_t state;
    uint32_t below(uint32_t n)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
};

// A contraption that writes outputs of its own choosing each block and keeps
// the reference records of its ports.
class MeteredSP : public TestSP
{
public:
    MeteredSP(const std::string& name, Ports ports, uint32_t seed, bool reportsPeaks = false)
        : TestSP(name, ports), inlets_(static_cast<std::size_t>(ports.audioIn)),
          outlets_(static_cast<std::size_t>(ports.audioOut)), random_{seed}, reportsPeaks_(reportsPeaks)
    {
        onProcess_ = [this](const ProcessIo& io) { processBlock(io); };
    }

    // Some hand the schedule the peaks of their outputs as they write them.
    bool reportsOutputPeaks() const override { return reportsPeaks_; }

    void decay(float a, float b)
    {
        for (ReferenceRecord* record : all())
            record->level = a + b * record->level;
    }

    void expectRecordsMatch(int32_t block)
    {
        const std::span<LevelRecord> records[2] = {inletLevelRecords(), outletLevelRecords()};
        const std::vector<ReferenceRecord>* expected[2] = {&inlets_, &outlets_};
        for (int side = 0; side < 2; ++side)
            for (std::size_t i = 0; i < records[side].size(); ++i) {
                const LevelRecord& actual = records[side][i];
                const ReferenceRecord& wanted = (*expected[side])[i];
                SCOPED_TRACE(testing::Message() << name() << (side == 0 ? " inlet " : " outlet ") << i
                                                << " after block " << block);
                EXPECT_EQ(actual.level_.load(), wanted.level);
                EXPECT_EQ(actual.peakHold_.load(), wanted.hold);
                EXPECT_EQ(actual.holdAge_.load(), wanted.age);
            }
    }

    int32_t ran() const { return processes_; }

private:
    std::vector<ReferenceRecord*> all()
    {
        std::vector<ReferenceRecord*> records;
        for (ReferenceRecord& r : inlets_)
            records.push_back(&r);
        for (ReferenceRecord& r : outlets_)
            records.push_back(&r);
        return records;
    }

    void processBlock(const ProcessIo& io)
    {
        const int32_t n = SignalVector::currentVectorLength();
        for (std::size_t j = 0; j < outlets_.size(); ++j) {
            // Some blocks are silent, some loud, the peak anywhere, of
            // either sign.
            const float amplitude = static_cast<float>(random_.below(9)) * 0.25f;
            const int32_t at = static_cast<int32_t>(random_.below(signalVectorCapacity));
            float* out = *io.outputs_[j];
            for (int32_t i = 0; i < n; ++i)
                out[i] = amplitude * (i == at ? -1.0f : 0.5f * std::sin(0.3f * static_cast<float>(i + at)));
            if (reportsPeaks_)
                io.reportOutputPeak(static_cast<int32_t>(j), plainPeak(out, n));
        }
        for (std::size_t i = 0; i < inlets_.size(); ++i) {
            if (io.inputs_[i] == io.zeroSource_)
                inlets_[i] = ReferenceRecord{};
            else
                inlets_[i].raise(plainPeak(*io.inputs_[i], n) + 1.0f);
        }
        if (metersOutlets_)
            for (std::size_t j = 0; j < outlets_.size(); ++j)
                outlets_[j].raise(plainPeak(*io.outputs_[j], n) + 1.0f);
    }

public:
    // The sound output's outlets are not metered; they only decay.
    bool metersOutlets_ = true;

private:

    std::vector<ReferenceRecord> inlets_;
    std::vector<ReferenceRecord> outlets_;
    Random random_;
    bool reportsPeaks_;
};

// A steady-scale writer that reports its peak, with the reference records
// of its two ports.
class ScalingSP final : public TestSP, public SteadyScaleWriter
{
public:
    ScalingSP(const std::string& name, float gain) : TestSP(name, {1, 1, 0, 0}), gain_(gain)
    {
        onProcess_ = [this](const ProcessIo& io) {
            const int32_t n = SignalVector::currentVectorLength();
            float* out = *io.output(0);
            for (int32_t i = 0; i < n; ++i)
                out[i] = gain_ * (*io.input(0))[i];
            io.reportOutputPeak(0, plainPeak(out, n));
        };
    }
    bool reportsOutputPeaks() const override { return true; }
    void setSteady(bool steady) { setSteadyScale(steady, gain_); }
    void setGain(float gain) { gain_ = gain; }

    // A control period's decay of the reference records.
    void decayReference(float a, float b)
    {
        for (ReferenceRecord* record : {&inlet, &outlet})
            record->level = a + b * record->level;
    }

    // The reference records raised by the plain peaks of the block's input
    // and output; the real records must hold the same.
    void expectRecordsFollow(const float* in, const float* out, int32_t n)
    {
        inlet.raise(plainPeak(in, n) + 1.0f);
        outlet.raise(plainPeak(out, n) + 1.0f);
        const LevelRecord& in0 = inletLevelRecords()[0];
        const LevelRecord& out0 = outletLevelRecords()[0];
        EXPECT_EQ(in0.level_.load(), inlet.level);
        EXPECT_EQ(in0.peakHold_.load(), inlet.hold);
        EXPECT_EQ(in0.holdAge_.load(), inlet.age);
        EXPECT_EQ(out0.level_.load(), outlet.level);
        EXPECT_EQ(out0.peakHold_.load(), outlet.hold);
        EXPECT_EQ(out0.holdAge_.load(), outlet.age);
    }

    ReferenceRecord inlet;
    ReferenceRecord outlet;

private:
    float gain_;
};

class ScheduleMeteringTest : public GraphFixture
{
protected:
    struct ScaleChain
    {
        std::vector<ScalingSP*> scales;
        std::vector<const EvaluationOperation*> operations; // each scale's, in chain order
        TestSP* sink = nullptr;
    };

    // Scales of the given gains chained after `first`, then a sink. The
    // caller holds the graph's observer; it is released here, so the
    // operations are the schedule's that runs the chain.
    ScaleChain chainScalesAfter(SignalProcessor* first, const std::vector<float>& gains)
    {
        ScaleChain chain;
        SignalProcessor* previous = first;
        for (const float gain : gains) {
            auto scale = std::make_unique<ScalingSP>("S" + std::to_string(chain.scales.size()), gain);
            chain.scales.push_back(scale.get());
            graph_.addNode(std::move(scale));
            connect(previous, 0, chain.scales.back(), 0);
            previous = chain.scales.back();
        }
        chain.sink = add("Sink", {1, 0, 0, 0});
        connect(previous, 0, chain.sink, 0);
        graph_.observer()->release();
        for (ScalingSP* scale : chain.scales)
            for (const auto& operation : schedule().operations())
                if (operation->signalProcessor_ == scale)
                    chain.operations.push_back(operation.get());
        return chain;
    }
};

TEST_F(ScheduleMeteringTest, EveryRecordFollowsThePlainRuleInGraphsOfEveryShape)
{
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(testing::Message() << "graph " << seed);
        TestGraph t;
        Random random{seed * 7919u};
        std::vector<MeteredSP*> contraptions;
        t.graph_.observer()->retain();
        auto addContraption = [&](std::unique_ptr<MeteredSP> contraption) {
            contraptions.push_back(contraption.get());
            t.graph_.addNode(std::move(contraption));
        };

        auto in = std::make_unique<MeteredSP>("In", Ports{0, 2, 0, 0}, seed);
        in->kind_ = SignalProcessor::inputEndpoint;
        addContraption(std::move(in));
        auto out = std::make_unique<MeteredSP>("Out", Ports{2, 0, 0, 0}, seed + 1000);
        out->kind_ = SignalProcessor::outputEndpoint;
        addContraption(std::move(out));
        const auto count = 3 + random.below(8);
        for (uint32_t c = 0; c < count; ++c) {
            const Ports ports{static_cast<int32_t>(random.below(4)), static_cast<int32_t>(random.below(4)), 0,
                              0};
            auto contraption = std::make_unique<MeteredSP>("C" + std::to_string(c), ports, seed * 100 + c,
                                                           random.below(3) == 0);
            contraption->semiTerminal_ = ports.audioOut > 0 && random.below(4) == 0;
            addContraption(std::move(contraption));
        }
        // Any outlet to any inlet: the same contraption, a cycle, a second
        // source on one inlet, or one outlet to many.
        const auto connections = random.below(3 * count + 4);
        for (uint32_t k = 0; k < connections; ++k) {
            MeteredSP* from = contraptions[random.below(static_cast<uint32_t>(contraptions.size()))];
            MeteredSP* to = contraptions[random.below(static_cast<uint32_t>(contraptions.size()))];
            if (from->audioOutletCount() == 0 || to->audioInletCount() == 0)
                continue;
            const auto outlet =
                static_cast<int32_t>(random.below(static_cast<uint32_t>(from->audioOutletCount())));
            const auto inlet =
                static_cast<int32_t>(random.below(static_cast<uint32_t>(to->audioInletCount())));
            if (t.graph_.findAudioConnection(from, outlet, to, inlet) == nullptr)
                t.connect(from, outlet, to, inlet);
        }
        t.graph_.observer()->release();
        SequentialGraphEvaluationSchedule& schedule = t.schedule();

        const int32_t lengths[] = {64, 17, 64, 0, 1, 64, 40, 64};
        for (int32_t block = 0; block < 16; ++block) {
            if (block % 3 == 1) {
                schedule.updateParameters(0.25f, 0.75f);
                for (MeteredSP* contraption : contraptions)
                    if (contraption->ran() > 0)
                        contraption->decay(0.25f, 0.75f);
            }
            SignalVector::setCurrentVectorLength(lengths[block % 8]);
            {
                AllocationCountingScope scope;
                schedule.run();
                EXPECT_EQ(scope.allocations(), 0);
            }
            for (MeteredSP* contraption : contraptions)
                contraption->expectRecordsMatch(block);
            if (HasFailure())
                return;
        }
    }
}

// A control period's decay reaches every record once, however many blocks
// (none included) the period has: also the sound output's records, of which
// only the inlets are raised, and the records of a period that saw no block.
// Records are compared after each block.
TEST_F(ScheduleMeteringTest, EachPeriodDecaysEveryRecordOnceWhateverBlocksFollow)
{
    // 'p' starts a period, 'b' runs a block.
    const char* const sequences[] = {"pb", "pbbb", "ppb", "pppbb", "bpbpb", "pbppbb", "bbpbb"};
    for (const char* sequence : sequences) {
        SCOPED_TRACE(sequence);
        TestGraph t;
        t.graph_.observer()->retain();
        std::vector<MeteredSP*> contraptions;
        auto add = [&](std::unique_ptr<MeteredSP> contraption) {
            MeteredSP* raw = contraption.get();
            contraptions.push_back(raw);
            t.graph_.addNode(std::move(contraption));
            return raw;
        };
        MeteredSP* source = add(std::make_unique<MeteredSP>("Source", Ports{0, 2, 0, 0}, 3));
        MeteredSP* reporting = add(std::make_unique<MeteredSP>("Reporting", Ports{1, 1, 0, 0}, 5, true));
        MeteredSP* out = add(std::make_unique<MeteredSP>("Out", Ports{2, 2, 0, 0}, 7));
        out->kind_ = SignalProcessor::outputEndpoint;
        out->metersOutlets_ = false;
        MeteredSP* after = add(std::make_unique<MeteredSP>("After", Ports{1, 0, 0, 0}, 11));
        t.connect(source, 0, reporting, 0);
        t.connect(reporting, 0, out, 0);
        t.connect(source, 1, out, 1);
        t.connect(out, 1, after, 0);
        t.graph_.observer()->release();
        SequentialGraphEvaluationSchedule& schedule = t.schedule();
        SignalVector::setCurrentVectorLength(64);
        // A first block, so that every record has something to decay from.
        // The decay's a + b is not 1, so that even records at rest (the
        // sound output's outlets) move when they decay.
        schedule.run();
        for (MeteredSP* contraption : contraptions)
            contraption->expectRecordsMatch(0);
        int32_t block = 0;
        for (const char* step = sequence; *step != '\0'; ++step) {
            if (*step == 'p') {
                schedule.updateParameters(0.125f, 0.5f);
                for (MeteredSP* contraption : contraptions)
                    contraption->decay(0.125f, 0.5f);
                continue;
            }
            schedule.run();
            ++block;
            for (MeteredSP* contraption : contraptions)
                contraption->expectRecordsMatch(block);
        }
        if (HasFailure())
            return;
    }
}

// A reported peak is what the records get: the schedule does not read the
// output again (here the report is deliberately not the output's peak), and
// the inlets that the output feeds share it; an unreporting contraption's
// output is still scanned.
TEST_F(ScheduleMeteringTest, ReportedOutputPeaksStandForTheOutputs)
{
    class ReportingSP : public TestSP
    {
    public:
        using TestSP::TestSP;
        bool reportsOutputPeaks() const override { return true; }
    };
    graph_.observer()->retain();
    auto reporting = std::make_unique<ReportingSP>("Reporting", Ports{0, 1, 0, 0});
    ReportingSP* source = reporting.get();
    graph_.addNode(std::move(reporting));
    source->onProcess_ = [](const ProcessIo& io) {
        fillSignalVector(*io.output(0), 0.75f);
        io.reportOutputPeak(0, 0.25f);
    };
    TestSP* through = add("Through", {1, 1, 0, 0});
    through->onProcess_ = [](const ProcessIo& io) {
        scaleSignalVectorInto(*io.input(0), *io.output(0), 2.0f);
    };
    TestSP* sink = add("Sink", {1, 0, 0, 0});
    connect(source, 0, through, 0);
    connect(through, 0, sink, 0);
    graph_.observer()->release();
    SequentialGraphEvaluationSchedule& s = schedule();
    SignalVector::setCurrentVectorLength(64);
    s.run();
    EXPECT_EQ(source->outletLevelRecords()[0].level_.load(), 1.25f);
    EXPECT_EQ(through->inletLevelRecords()[0].level_.load(), 1.25f);
    EXPECT_EQ(through->outletLevelRecords()[0].level_.load(), 2.5f);
    EXPECT_EQ(sink->inletLevelRecords()[0].level_.load(), 2.5f);
}

// A chain of steady-scale writers that report their peaks, fed by another
// reporter: blocks in which the schedule scales in their place and blocks in
// which they process, of every length, and control periods with and
// without blocks. Every record of the chain follows the plain rule.
TEST_F(ScheduleMeteringTest, ChainedSteadyScalesKeepEveryRecordByThePlainRule)
{
    graph_.observer()->retain();
    auto owned = std::make_unique<MeteredSP>("Source", Ports{0, 1, 0, 0}, 17, true);
    MeteredSP* source = owned.get();
    graph_.addNode(std::move(owned));
    const auto [scales, operations, sink] = chainScalesAfter(source, {0.5f, -1.25f, 2.0f, 0.75f});
    ASSERT_EQ(operations.size(), scales.size());
    SequentialGraphEvaluationSchedule& s = schedule();

    // 'p' starts a period, 'b' runs a block.
    const char* const sequence = "bpbbpbppbbbpbpppbb";
    const int32_t lengths[] = {64, 17, 0, 64, 1, 40};
    int32_t block = 0;
    for (const char* step = sequence; *step != '\0'; ++step) {
        if (*step == 'p') {
            s.updateParameters(0.25f, 0.75f);
            source->decay(0.25f, 0.75f);
            for (ScalingSP* scale : scales)
                scale->decayReference(0.25f, 0.75f);
            continue;
        }
        const int32_t n = lengths[block % 6];
        SignalVector::setCurrentVectorLength(n);
        for (std::size_t k = 0; k < scales.size(); ++k)
            scales[k]->setSteady((block + static_cast<int32_t>(k)) % 3 != 0);
        s.run();
        for (std::size_t k = 0; k < scales.size(); ++k) {
            SCOPED_TRACE(testing::Message() << scales[k]->name() << " after block " << block);
            scales[k]->expectRecordsFollow(*operations[k]->inputs_[0], *operations[k]->outputs_[0], n);
        }
        source->expectRecordsMatch(block);
        EXPECT_EQ(sink->inletLevelRecords()[0].level_.load(), scales.back()->outlet.level);
        ++block;
        if (HasFailure())
            return;
    }
}

// Steady scales fed by a reporter raise their records from the peaks the
// block gives them. Over inputs of every kind (magnitudes of every exponent,
// infinities, a NaN first or later, denormals, silence, a first sample of
// zero), gains that underflow, overflow, are zero, negative or infinite,
// blocks of every length, in the audio floating-point mode and out of it,
// every record, the sink's among them, follows the plain rule to the bit.
TEST_F(ScheduleMeteringTest, SteadyScalesMeterEveryInputAndGainByThePlainRule)
{
    class FeedingSP final : public TestSP
    {
    public:
        using TestSP::TestSP;
        bool reportsOutputPeaks() const override { return true; }
    };

    graph_.observer()->retain();
    auto feeding = std::make_unique<FeedingSP>("Feeding", Ports{0, 1, 0, 0});
    FeedingSP* source = feeding.get();
    graph_.addNode(std::move(feeding));
    std::vector<float> samples(signalVectorCapacity, 0.0f);
    source->onProcess_ = [&samples](const ProcessIo& io) {
        const int32_t n = SignalVector::currentVectorLength();
        float* out = *io.output(0);
        for (int32_t i = 0; i < n; ++i)
            out[i] = samples[static_cast<std::size_t>(i)];
        io.reportOutputPeak(0, plainPeak(out, n));
    };
    const auto [scales, operations, sink] = chainScalesAfter(source, {1.0f, 1.0f, 1.0f});
    ASSERT_EQ(operations.size(), scales.size());
    SequentialGraphEvaluationSchedule& s = schedule();

    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::array<float, 3>> gains = {
        {0.999f, -3.0f, 0.5f}, {0.0f, 2.0f, -1.0f},    {-0.0f, 1.0f, 1.0f},     {1e-30f, 1e30f, -1.0f},
        {3e38f, 3e38f, -0.5f}, {infinity, 0.5f, 1.0f}, {-infinity, 0.0f, 2.0f}, {FLT_MIN, 0.5f, -4.0f}};
    Random random{41};
    // Each fills the source's block; the last starts away from zero.
    const std::vector<std::function<void()>> inputs = {
        [&] {
            // Any finite float.
            for (float& sample : samples) {
                uint32_t bits = (random.below(1u << 16) << 16) ^ random.below(1u << 16);
                if (((bits >> 23) & 0xffu) == 0xffu)
                    bits ^= 1u << 23;
                sample = std::bit_cast<float>(bits);
            }
        },
        [&] {
            // A sine from zero, with an infinity in it.
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.8f * std::sin(0.2f * static_cast<float>(i));
            samples[5] = infinity;
        },
        [&] {
            samples.assign(samples.size(), -0.25f);
            samples[0] = nan;
            samples[7] = 0.5f;
        },
        [&] {
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = (i % 2 == 0 ? -1.0f : 1.0f) * FLT_TRUE_MIN * static_cast<float>(i);
        },
        [&] { samples.assign(samples.size(), 0.0f); },
        [&] {
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.001f * static_cast<float>(i % 7) - 0.003f;
            samples[9] = nan;
            samples[30] = -infinity;
        },
    };
    // An empty block first: its peaks are the first samples as the block
    // before left them, under the gains before.
    const int32_t lengths[] = {0, 64, 17, 1};

    int32_t block = 0;
    for (const bool audioMode : {false, true}) {
        std::optional<ScopedAudioFloatingPointMode> mode;
        if (audioMode)
            mode.emplace();
        for (const std::array<float, 3>& row : gains)
            for (const auto& fill : inputs)
                for (const int32_t n : lengths) {
                    fill();
                    // From rest: a record once infinite would show nothing
                    // more.
                    for (std::size_t k = 0; k < scales.size(); ++k) {
                        scales[k]->setGain(row[k]);
                        scales[k]->setSteady(true);
                        scales[k]->resetLevelMeters();
                        scales[k]->inlet = {};
                        scales[k]->outlet = {};
                    }
                    sink->resetLevelMeters();
                    if (block % 2 == 0) {
                        s.updateParameters(0.25f, 0.75f);
                        for (ScalingSP* scale : scales)
                            scale->decayReference(0.25f, 0.75f);
                    }
                    SignalVector::setCurrentVectorLength(n);
                    s.run();
                    for (std::size_t k = 0; k < scales.size(); ++k) {
                        ScalingSP& scale = *scales[k];
                        SCOPED_TRACE(testing::Message()
                                     << scale.name() << " after block " << block << " of length " << n
                                     << (audioMode ? " in the audio mode" : ""));
                        scale.expectRecordsFollow(*operations[k]->inputs_[0], *operations[k]->outputs_[0], n);
                    }
                    EXPECT_EQ(sink->inletLevelRecords()[0].level_.load(), scales.back()->outlet.level);
                    ++block;
                    if (HasFailure())
                        return;
                }
    }
}

// The block runs each run of steady scales in a body compiled for the
// instruction set of the signal kernels it was laid out with. Under each set this processor
// runs, a chain of steady scales fed by random blocks of every length writes
// each product as the plain multiply rounds it, to the bit, and keeps every
// record by the plain rule.
TEST_F(ScheduleMeteringTest, SteadyScalesScaleAndMeterAlikeUnderEveryInstructionSet)
{
    class FeedingSP final : public TestSP
    {
    public:
        using TestSP::TestSP;
        bool reportsOutputPeaks() const override { return true; }
    };
    // The kernels the process chose, back in place however the test ends.
    struct ChosenFormsKept
    {
        signalvectorkernels::Forms kept = signalvectorkernels::chosenForms;
        ~ChosenFormsKept() { signalvectorkernels::chosenForms = kept; }
    } chosenFormsKept;

    Random random{97};
    const int32_t lengths[] = {64, 17, 1, 63, 40, 8, 33};
    for (const signalvectorkernels::Forms& forms : testsupport::formsThisProcessorRuns(
             signalvectorkernels::sse2Forms(), signalvectorkernels::avx2Forms(),
             signalvectorkernels::avx512Forms())) {
        SCOPED_TRACE(forms.name);
        // A schedule takes its scales' set when it is laid out: each set gets
        // a chain of its own, compiled after the kernels changed.
        signalvectorkernels::chosenForms = forms;
        graph_.observer()->retain();
        auto feeding = std::make_unique<FeedingSP>(std::string("Feeding ") + forms.name, Ports{0, 1, 0, 0});
        FeedingSP* source = feeding.get();
        graph_.addNode(std::move(feeding));
        source->onProcess_ = [&random](const ProcessIo& io) {
            const int32_t n = SignalVector::currentVectorLength();
            float* out = *io.output(0);
            for (int32_t i = 0; i < n; ++i)
                out[i] = (static_cast<float>(random.below(1u << 20)) - 524288.0f) / 131072.0f;
            io.reportOutputPeak(0, plainPeak(out, n));
        };
        const auto [scales, operations, sink] = chainScalesAfter(source, {0.999f, -3.0f, 0.3f});
        ASSERT_EQ(operations.size(), scales.size());
        SequentialGraphEvaluationSchedule& s = schedule();
        const std::vector<float> gains = {0.999f, -3.0f, 0.3f};

        for (int32_t block = 0; block < 28; ++block) {
            const int32_t n = lengths[block % 7];
            for (ScalingSP* scale : scales)
                scale->setSteady(true);
            if (block % 3 != 1) {
                s.updateParameters(0.25f, 0.75f);
                for (ScalingSP* scale : scales)
                    scale->decayReference(0.25f, 0.75f);
            }
            SignalVector::setCurrentVectorLength(n);
            s.run();
            for (std::size_t k = 0; k < scales.size(); ++k) {
                ScalingSP& scale = *scales[k];
                SCOPED_TRACE(testing::Message()
                             << scale.name() << " after block " << block << " of length " << n);
                EXPECT_EQ(scale.processes_, 0) << "a steady scale is run by the block, not by its process";
                const float* in = *operations[k]->inputs_[0];
                const float* out = *operations[k]->outputs_[0];
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(gains[k] * in[i]))
                        << "sample " << i;
                scale.expectRecordsFollow(in, out, n);
            }
            EXPECT_EQ(sink->inletLevelRecords()[0].level_.load(), scales.back()->outlet.level);
            if (HasFailure())
                return;
        }
    }
}

// Gain 0.5 halves the signal at every stage: past about 126 stages it would
// be denormal, and past about 150 it would be zero. In the audio mode every
// stage past the last normal number is exactly zero.
TEST_F(ScheduleMeteringTest, ADecayingChainOfAThousandGainsRendersWithoutDenormals)
{
    constexpr int32_t stages = 1000;
    int64_t frame = 0;
    TestSP* source = add("Sine", {0, 1, 0, 0});
    source->onProcess_ = [&frame](const ProcessIo& io) {
        float* out = *io.output(0);
        for (int32_t i = 0; i < SignalVector::currentVectorLength(); ++i, ++frame)
            out[i] = static_cast<float>(0.9 * std::sin(0.05 * static_cast<double>(frame)));
    };
    std::vector<TestSP*> gains;
    int32_t denormalsSeen = 0;
    graph_.observer()->retain();
    SignalProcessor* previous = source;
    for (int32_t k = 0; k < stages; ++k) {
        TestSP* gain = add("G" + std::to_string(k), {1, 1, 0, 0});
        gain->onProcess_ = [&denormalsSeen](const ProcessIo& io) {
            const float* out = scaleSignalVectorInto(*io.input(0), *io.output(0), 0.5f);
            for (int32_t i = 0; i < SignalVector::currentVectorLength(); ++i)
                denormalsSeen += std::fpclassify(out[i]) == FP_SUBNORMAL ? 1 : 0;
        };
        connect(previous, 0, gain, 0);
        gains.push_back(gain);
        previous = gain;
    }
    TestSP* out = addEndpoint("Out", SignalProcessor::outputEndpoint, 0);
    connect(previous, 0, out, 0);
    connect(previous, 0, out, 1);
    graph_.observer()->release();
    SequentialGraphEvaluationSchedule& s = schedule();

    // Outside the mode the same render does carry denormals: the check can
    // see them.
    SignalVector::setCurrentVectorLength(64);
    s.run();
    EXPECT_GT(denormalsSeen, 0);

    denormalsSeen = 0;
    {
        const ScopedAudioFloatingPointMode mode;
        for (int32_t block = 0; block < 20; ++block) {
            SignalVector::setCurrentVectorLength(block % 5 == 4 ? 23 : 64);
            s.updateParameters(0.01f, 0.99f);
            s.run();
            const int32_t n = SignalVector::currentVectorLength();
            for (const auto& op : s.operations())
                for (const Signal signal : op->outputs_)
                    for (int32_t i = 0; i < n; ++i)
                        ASSERT_NE(std::fpclassify((*signal)[i]), FP_SUBNORMAL)
                            << op->signalProcessor_->name();
        }
    }
    EXPECT_EQ(denormalsSeen, 0);
    EXPECT_FALSE(ScopedAudioFloatingPointMode::isActive());

    // Stage k carries the source times 2^-k while that is a normal number
    // (the halving is exact), and exactly nothing once it would not be.
    const auto& operations = s.operations();
    ASSERT_EQ(operations[0]->signalProcessor_, source);
    ASSERT_EQ(operations[stages]->signalProcessor_, gains.back());
    const float* sourceBlock = *operations[0]->outputs_[0];
    for (const int32_t k : {1, 100, 120, 130, 150, stages}) {
        const float* stage = *operations[static_cast<std::size_t>(k)]->outputs_[0];
        for (int32_t i = 0; i < SignalVector::currentVectorLength(); ++i) {
            const float exact = std::ldexp(sourceBlock[i], -k);
            EXPECT_EQ(stage[i], std::fabs(exact) < FLT_MIN ? 0.0f : exact)
                << "stage " << k << " sample " << i;
        }
    }
}

} // namespace

// Schedules are replaced at every recompile and the old one is deleted once
// the new one took over (here: once the test drops it). Only the meters of
// contraptions that no longer run may go back to rest then: one that carries
// on keeps what the running schedule raised, whichever old schedules go
// (those replaced before they ever ran included).
TEST(ScheduleRetirementTest, DeletingAnOldScheduleRestsOnlyTheMetersOfContraptionsThatLeft)
{
    resetProcessWideState();
    TestGraph t;
    TestSP* source = t.add("Source", {0, 1, 0, 0});
    source->onProcess_ = [](const ProcessIo& io) { fill(io.output(0), 0.5f); };
    TestSP* sink = t.add("Sink", {1, 0, 0, 0});
    t.connect(source, 0, sink, 0);
    SignalVector::setCurrentVectorLength(64);
    t.schedule().run();
    ASSERT_EQ(source->outletLevelRecords()[0].level_.load(), 1.5f);
    ASSERT_EQ(sink->inletLevelRecords()[0].level_.load(), 1.5f);

    auto dropAllButNewest = [&t] {
        auto& schedules = t.collector_.schedules_;
        schedules.erase(schedules.begin(), schedules.end() - 1);
    };
    auto levels = [](TestSP* a, TestSP* b) {
        return std::vector<float>{a->outletLevelRecords()[0].level_.load(),
                                  b->inletLevelRecords()[0].level_.load()};
    };

    // Another source joins, twice (the first of the two new schedules never
    // runs): the old schedules go, the first two carry on.
    TestSP* other = t.add("Other", {0, 1, 0, 0});
    t.connect(other, 0, sink, 0);
    t.disconnect(other, 0, sink, 0);
    t.connect(other, 0, sink, 0);
    dropAllButNewest();
    EXPECT_EQ(levels(source, sink), (std::vector<float>{1.5f, 1.5f}));
    t.schedule().run();
    EXPECT_EQ(levels(source, sink), (std::vector<float>{1.5f, 1.5f}));
    dropAllButNewest();
    EXPECT_EQ(levels(source, sink), (std::vector<float>{1.5f, 1.5f}));

    // The first source is disconnected and no longer runs: once the last
    // schedule that ran it goes, its meter rests; the sink's carries on.
    t.disconnect(source, 0, sink, 0);
    t.schedule().run();
    EXPECT_EQ(source->outletLevelRecords()[0].level_.load(), 1.5f);
    dropAllButNewest();
    EXPECT_EQ(levels(source, sink), (std::vector<float>{1.0f, 1.5f}));
    resetProcessWideState();
}
