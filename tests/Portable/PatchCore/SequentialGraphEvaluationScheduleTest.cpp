#include "GraphTestSupport.h"
#include "Support/AllocationCounter.h"

#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/PublishedOutputSignals.h"
#include "Portable/PatchCore/SignalStorage.h"
#include "Portable/PatchCore/SteadyScaleWriter.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace graphtest;

using ScheduleTest = GraphFixture;

std::string joined(std::vector<std::string>& log)
{
    std::string text;
    for (const std::string& entry : log)
        text += (text.empty() ? "" : " ") + entry;
    log.clear();
    return text;
}

// A source whose output holds one value over the block.
TestSP* addConstant(TestGraph& t, const std::string& name, float* value)
{
    TestSP* source = t.add(name, {0, 1, 0, 0});
    source->onProcess_ = [value](const ProcessIo& io) { fill(io.output(0), *value); };
    return source;
}

EvaluationOperation* operationOf(SequentialGraphEvaluationSchedule& schedule,
                                 const SignalProcessor* contraption)
{
    for (const auto& op : schedule.operations())
        if (op->signalProcessor_ == contraption)
            return op.get();
    return nullptr;
}

TEST_F(ScheduleTest, JoiningContraptionsUpdateBeforeAnyProcessOncePerSchedule)
{
    std::vector<std::string> log;
    TestSP* a = add("A", {0, 1, 0, 0});
    TestSP* sink = add("T", {1, 0, 0, 0});
    connect(a, 0, sink, 0);
    a->log_ = sink->log_ = &log;

    schedule().run();
    schedule().run();
    EXPECT_EQ(joined(log), "A.reset A.update T.reset T.update A.process T.process A.process T.process");

    TestSP* b = add("B", {0, 1, 0, 0});
    b->log_ = &log;
    connect(b, 0, sink, 0);
    schedule().run();
    EXPECT_EQ(joined(log), "B.reset B.update A.process B.process T.process");

    // A control period may start the new schedule's first block: the
    // joining contraption is still reset and updated before anything else.
    TestSP* c = add("C", {0, 1, 0, 0});
    c->log_ = &log;
    connect(c, 0, sink, 0);
    schedule().updateParameters(0.0f, 1.0f);
    schedule().run();
    EXPECT_EQ(joined(log), "C.reset C.update A.update B.update C.update T.update "
                           "A.process B.process C.process T.process");
}

// A schedule is judged against the one that actually ran before it, not the
// one compiled before it: schedules compiled in between may never run, and
// the audio thread may still be processing a contraption the GUI thread
// would otherwise reset.
TEST_F(ScheduleTest, JoiningIsJudgedAgainstTheScheduleThatRanLast)
{
    std::vector<std::string> log;
    TestSP* a = add("A", {0, 1, 0, 0});
    TestSP* sink = add("T", {1, 0, 0, 0});
    a->log_ = sink->log_ = &log;
    connect(a, 0, sink, 0);
    schedule().run();
    log.clear();

    // Compiled without A and again with it; the middle one never runs.
    disconnect(a, 0, sink, 0);
    connect(a, 0, sink, 0);
    schedule().run();
    EXPECT_EQ(joined(log), "A.process T.process");
    EXPECT_EQ(a->resets_, 1);

    // The converse: A leaves, a schedule that has it again is compiled but
    // never runs, and the next one keeps it.
    disconnect(a, 0, sink, 0);
    schedule().run();
    connect(a, 0, sink, 0);
    TestSP* u = add("U", {1, 0, 0, 0});
    u->log_ = &log;
    log.clear();
    schedule().run();
    EXPECT_EQ(joined(log), "A.reset A.update U.reset U.update A.process T.process U.process");
}

TEST_F(ScheduleTest, MidiTravelsRightAfterTheSourceProcessesInTheSameBlock)
{
    std::vector<std::string> log;
    int marker = 0;
    TestSP* keys = add("K", {0, 0, 0, 1});
    TestSP* synth = add("S", {0, 0, 2, 0});
    keys->midiOutput_ = reinterpret_cast<MidiEventBuffer*>(&marker);
    graph_.connectMidi(keys, 0, synth, 1);
    schedule().run();
    keys->log_ = synth->log_ = &log;

    schedule().run();
    EXPECT_EQ(joined(log), "K.process K.midiOut0 S.receive1 S.process");
    EXPECT_EQ(synth->received_, keys->midiOutput_);
}

TEST_F(ScheduleTest, EndpointListsAndLevelsFollowTheChannelPairs)
{
    TestSP* in0 = addEndpoint("In0", SignalProcessor::inputEndpoint, 0);
    TestSP* in3 = addEndpoint("In3", SignalProcessor::inputEndpoint, 3);
    TestSP* out0 = addEndpoint("Out0", SignalProcessor::outputEndpoint, 0);
    TestSP* out2 = addEndpoint("Out2", SignalProcessor::outputEndpoint, 2);
    connect(in0, 0, out0, 0);
    connect(in3, 1, out2, 1);
    SignalProcessor* soundInputSeen = nullptr;
    out2->onProcess_ = [&](const ProcessIo& io) { soundInputSeen = io.soundInput_; };
    SequentialGraphEvaluationSchedule& s = schedule();

    EndpointSignalList inputs;
    s.collectInputEndpointSignalPtrs(inputs);
    ASSERT_EQ(inputs.size(), 4);
    const int32_t inputChannels[] = {0, 1, 6, 7};
    const float deviceInput[] = {0.25f, -0.5f, 0.125f, -0.75f};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(inputs.at(i).index, inputChannels[i]);
        fill(inputs.at(i).value, deviceInput[i]);
    }
    EXPECT_EQ(inputs.at(1).value, operationOf(s, in0)->outputs_[1]);
    EXPECT_EQ(inputs.at(2).value, operationOf(s, in3)->outputs_[0]);

    s.run();
    EXPECT_EQ(soundInputSeen, in0);

    EndpointSignalList outputs;
    s.collectOutputEndpointSignalPtrs(outputs);
    ASSERT_EQ(outputs.size(), 4);
    const int32_t outputChannels[] = {0, 1, 4, 5};
    const Signal outputSignals[] = {inputs.at(0).value, s.zeroSource(), s.zeroSource(), inputs.at(3).value};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(outputs.at(i).index, outputChannels[i]);
        EXPECT_EQ(outputs.at(i).value, outputSignals[i]);
    }

    EndpointLevelList levels;
    s.collectInputEndpointLevels(levels);
    ASSERT_EQ(levels.size(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(levels.at(i).index, inputChannels[i]);
        EXPECT_FLOAT_EQ(levels.at(i).value, std::fabs(deviceInput[i]));
    }
    s.collectOutputEndpointLevels(levels);
    ASSERT_EQ(levels.size(), 4);
    const float outputLevels[] = {0.25f, 0.0f, 0.0f, 0.75f};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(levels.at(i).index, outputChannels[i]);
        EXPECT_FLOAT_EQ(levels.at(i).value, outputLevels[i]);
    }
}

// The sound output with a play-back of its own.
class PlaybackOutSP : public TestSP, public PublishedOutputSignals
{
public:
    PlaybackOutSP() : TestSP("SoundOut", {2, 0, 0, 0})
    {
        kind_ = outputEndpoint;
        channelPair_ = 0;
    }
    bool publishesOwnSignals() const override { return publishing_; }
    Signal publishedSignal(int32_t side) const override { return playback_[side].signal(); }

    bool publishing_ = false;
    SignalStorage playback_[2];
};

TEST_F(ScheduleTest, TheSoundOutputsOwnSignalsStandInWhilePublished)
{
    float value = 0.5f;
    TestSP* source = addConstant(*this, "Src", &value);
    auto owned = std::make_unique<PlaybackOutSP>();
    PlaybackOutSP* out = owned.get();
    graph_.addNode(std::move(owned));
    connect(source, 0, out, 0);
    connect(source, 0, out, 1);
    fill(out->playback_[0].signal(), -0.25f);
    fill(out->playback_[1].signal(), 0.125f);
    SequentialGraphEvaluationSchedule& s = schedule();
    const Signal connected = operationOf(s, out)->inputs_[0];
    EndpointSignalList signals;
    EndpointLevelList levels;

    s.run();
    s.collectOutputEndpointSignalPtrs(signals);
    EXPECT_EQ(signals.at(0).value, connected);
    EXPECT_EQ(signals.at(1).value, connected);
    s.collectOutputEndpointLevels(levels);
    EXPECT_FLOAT_EQ(levels.at(0).value, 0.5f);

    out->publishing_ = true;
    out->resetLevelMeters();
    s.run();
    s.collectOutputEndpointSignalPtrs(signals);
    ASSERT_EQ(signals.size(), 2);
    EXPECT_EQ(signals.at(0).value, out->publishedSignal(0));
    EXPECT_EQ(signals.at(1).value, out->publishedSignal(1));
    s.collectOutputEndpointLevels(levels);
    EXPECT_FLOAT_EQ(levels.at(0).value, 0.25f);
    EXPECT_FLOAT_EQ(levels.at(1).value, 0.125f);
}

struct MeterCase
{
    float level, hold;
    int32_t age;
    float peak;
    float expectedLevel, expectedHold;
    int32_t expectedAge;
};

TEST_F(ScheduleTest, MetersRiseToNewPeaksAndHoldTheHighest)
{
    float value = 0.0f;
    TestSP* source = addConstant(*this, "Src", &value);
    TestSP* sink = add("T", {2, 0, 0, 0});
    connect(source, 0, sink, 0);
    schedule().run();

    const MeterCase cases[] = {
        {1.5f, 1.8f, 7, 0.6f, 1.6f, 1.8f, 7},  // above the level only
        {1.5f, 1.8f, 7, 0.9f, 1.9f, 1.9f, 0},  // above the hold too
        {1.5f, 1.8f, 7, -0.9f, 1.9f, 1.9f, 0}, // the magnitude counts
        {1.5f, 1.8f, 7, 0.1f, 1.5f, 1.8f, 7},  // below: nothing changes
    };
    for (const MeterCase& c : cases) {
        SCOPED_TRACE(c.peak);
        LevelRecord& in = sink->inletLevelRecords()[0];
        LevelRecord& out = source->outletLevelRecords()[0];
        for (LevelRecord* r : {&in, &out}) {
            r->level_ = c.level;
            r->peakHold_ = c.hold;
            r->holdAge_ = c.age;
        }
        // The unconnected inlet goes back to rest whatever it held.
        sink->inletLevelRecords()[1].level_ = 1.7f;
        sink->inletLevelRecords()[1].holdAge_ = 3;
        value = c.peak;
        schedule().run();
        for (LevelRecord* r : {&in, &out}) {
            EXPECT_FLOAT_EQ(r->level_.load(), c.expectedLevel);
            EXPECT_FLOAT_EQ(r->peakHold_.load(), c.expectedHold);
            EXPECT_EQ(r->holdAge_.load(), c.expectedAge);
        }
        EXPECT_EQ(sink->inletLevelRecords()[1].level_.load(), 1.0f);
        EXPECT_EQ(sink->inletLevelRecords()[1].peakHold_.load(), 1.0f);
        EXPECT_EQ(sink->inletLevelRecords()[1].holdAge_.load(), 0);
    }

    // Once per control period the levels decay, level = a + b * level,
    // before the period's first block raises them: 1.5 decays to 1.25, which
    // a peak of 0.1 leaves and a peak of 0.3 raises; the next block of the
    // period does not decay again.
    const struct
    {
        float peak;
        float expectedLevel;
    } decays[] = {{0.1f, 1.25f}, {0.3f, 1.3f}};
    for (const auto& c : decays) {
        SCOPED_TRACE(c.peak);
        LevelRecord& in = sink->inletLevelRecords()[0];
        in.level_ = 1.5f;
        in.peakHold_ = 1.8f;
        in.holdAge_ = 7;
        value = c.peak;
        schedule().updateParameters(0.5f, 0.5f);
        schedule().run();
        EXPECT_FLOAT_EQ(in.level_.load(), c.expectedLevel);
        EXPECT_FLOAT_EQ(in.peakHold_.load(), 1.8f);
        EXPECT_EQ(in.holdAge_.load(), 7);
        schedule().run();
        EXPECT_FLOAT_EQ(in.level_.load(), c.expectedLevel);
    }
}

TEST_F(ScheduleTest, AnEmptyScheduleStillSilencesTheZeroSource)
{
    SequentialGraphEvaluationSchedule& s = schedule();
    ASSERT_TRUE(s.operations().empty());
    float* zero = *s.zeroSource();
    for (int32_t i = 0; i < signalVectorCapacity; ++i)
        zero[i] = 1.0f;
    SignalVector::setCurrentVectorLength(40);
    s.run();
    for (int32_t i = 0; i < signalVectorCapacity; ++i)
        EXPECT_EQ(zero[i], i < 40 ? 0.0f : 1.0f) << i;

    EndpointSignalList signals;
    signals.append(0, s.zeroSource());
    s.collectInputEndpointSignalPtrs(signals);
    EXPECT_EQ(signals.size(), 0);
    signals.append(0, s.zeroSource());
    s.collectOutputEndpointSignalPtrs(signals);
    EXPECT_EQ(signals.size(), 0);
}

// Renders a sine source through a gain to both channels of the sound output,
// the right one also fed by the source directly (so through the summer), in
// blocks of mixed lengths as the engine's chunks come, and reads the output
// the way the engine does.
TEST_F(ScheduleTest, RendersAGainChainOfflineSampleForSample)
{
    int64_t frame = 0;
    TestSP* source = add("Sine", {0, 1, 0, 0});
    source->onProcess_ = [&frame](const ProcessIo& io) {
        float* out = *io.output(0);
        for (int32_t i = 0; i < SignalVector::currentVectorLength(); ++i, ++frame)
            out[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(frame)));
    };
    TestSP* gain = add("Gain", {1, 1, 0, 0});
    gain->onProcess_ = [](const ProcessIo& io) {
        scaleSignalVector(copySignalVector(*io.input(0), *io.output(0)), 0.5f);
    };
    TestSP* out = addEndpoint("Out", SignalProcessor::outputEndpoint, 0);
    connect(source, 0, gain, 0);
    connect(gain, 0, out, 0);
    connect(gain, 0, out, 1);
    connect(source, 0, out, 1);

    const int32_t lengths[] = {64, 64, 13, 51, 64, 1, 63, 0, 64, 32, 32};
    std::vector<float> left;
    std::vector<float> right;
    EndpointSignalList signals;
    for (int32_t round = 0; round < 40; ++round) {
        for (int32_t n : lengths) {
            SignalVector::setCurrentVectorLength(n);
            schedule().run();
            schedule().collectOutputEndpointSignalPtrs(signals);
            left.insert(left.end(), *signals.at(0).value, *signals.at(0).value + n);
            right.insert(right.end(), *signals.at(1).value, *signals.at(1).value + n);
        }
    }

    ASSERT_EQ(static_cast<int64_t>(left.size()), frame);
    for (std::size_t t = 0; t < left.size(); ++t) {
        const float x = static_cast<float>(std::sin(0.01 * static_cast<double>(t)));
        ASSERT_EQ(left[t], 0.5f * x) << t;
        ASSERT_EQ(right[t], 0.5f * x + x) << t;
    }
}

// Contraptions built by their builders, which tell the schedule whether the
// class keeps the base's updateParameters; each call of an override is
// counted.
class CountingSP : public SignalProcessor
{
public:
    CountingSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 1, 1, 0, 0)
    {
    }
    void process(const ProcessIo&) override {}
    int32_t updates_ = 0;
};

class UpdatingSP : public CountingSP
{
public:
    using CountingSP::CountingSP;
    void updateParameters() override { ++updates_; }
};

// Its updateParameters is the class's it derives from.
class InheritsUpdatingSP final : public UpdatingSP
{
public:
    using UpdatingSP::UpdatingSP;
};

// Its override is private, out of the builder's sight.
class PrivatelyUpdatingSP final : public CountingSP
{
public:
    using CountingSP::CountingSP;

private:
    void updateParameters() override { ++updates_; }
};

class KeepsBaseUpdatesSP final : public CountingSP
{
public:
    using CountingSP::CountingSP;
};

// Only a class that keeps the base's member is left out: every override,
// wherever it is declared, is called once per period (and once on joining).
TEST_F(ScheduleTest, EveryOverrideOfUpdateParametersIsCalledEachPeriod)
{
    ContraptionBuilder<UpdatingSP> updating("Test.UpdatingSP");
    ContraptionBuilder<InheritsUpdatingSP> inherits("Test.InheritsUpdatingSP");
    ContraptionBuilder<PrivatelyUpdatingSP> privately("Test.PrivatelyUpdatingSP");
    ContraptionBuilder<KeepsBaseUpdatesSP> keepsBase("Test.KeepsBaseUpdatesSP");
    const struct
    {
        Constructor<SignalProcessor>* builder;
        bool keepsBase;
    } cases[] = {
        {&updating, false},
        {&inherits, false},
        {&privately, false},
        {&keepsBase, true},
    };
    std::vector<CountingSP*> chain;
    graph_.observer()->retain();
    SignalProcessor* previous = add("Source", {0, 1, 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.builder->shortName());
        std::unique_ptr<SignalProcessor> contraption(c.builder->create(nullptr));
        ASSERT_NE(contraption, nullptr);
        EXPECT_EQ(contraption->keepsBaseParameterUpdates(), c.keepsBase);
        auto* raw = static_cast<CountingSP*>(contraption.get());
        graph_.addNode(std::move(contraption));
        connect(previous, 0, raw, 0);
        chain.push_back(raw);
        previous = raw;
    }
    // Built without a builder: no class to judge, so it is called.
    TestSP* sink = add("Sink", {1, 0, 0, 0});
    connect(previous, 0, sink, 0);
    graph_.observer()->release();
    EXPECT_FALSE(sink->keepsBaseParameterUpdates());

    constexpr int32_t periods = 3;
    for (int32_t period = 0; period < periods; ++period) {
        schedule().updateParameters(0.0f, 1.0f);
        schedule().run();
    }
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(chain[k]->updates_, cases[k].keepsBase ? 0 : 1 + periods) << cases[k].builder->shortName();
    EXPECT_EQ(sink->updates_, 1 + periods);
}

// A contraption updated on marked writes only: its one property marks its
// writes, and each update takes the property's change and records what it
// heard, for another thread to read.
class MarkedUpdatingSP final : public SignalProcessor
{
public:
    MarkedUpdatingSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 1, 1, 0, 0)
    {
    }
    void initPropertyTable() override
    {
        static ScalarPropertyTraits traits("Value", PropertyTraits::marksWrites, 0.0, 1e9, nullptr, nullptr);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) { t.bindMember<&MarkedUpdatingSP::value_>(traits); });
        rep_.install(*this, table);
    }
    bool updatesOnMarkedWritesOnly() const override { return true; }
    void updateParameters() override
    {
        ++updates_;
        if (value_.takeChange())
            heard_.store(value_.value(), std::memory_order_release);
    }
    void process(const ProcessIo&) override {}

    DoubleProperty value_;
    std::atomic<double> heard_{-1.0};
    int32_t updates_ = 0;

private:
    StaticPropertyTableRep rep_;
};

// A property that marks its writes and belongs to no contraption.
DoubleProperty& unownedMarkedProperty()
{
    static ScalarPropertyTraits traits("Elsewhere", PropertyTraits::marksWrites, 0.0, 1.0, nullptr, nullptr);
    static DoubleProperty property;
    property.setTraits(&traits);
    return property;
}

struct MarkedChain
{
    MarkedUpdatingSP* marked = nullptr;
    UpdatingSP* unmarked = nullptr;
};

// Source -> a contraption updated on marked writes -> one updated every
// period -> sink, the first two built by their builders.
MarkedChain addMarkedChain(TestGraph& t)
{
    static ContraptionBuilder<MarkedUpdatingSP> markedBuilder("Test.MarkedUpdatingSP");
    static ContraptionBuilder<UpdatingSP> unmarkedBuilder("Test.UpdatingSP");
    MarkedChain chain;
    t.graph_.observer()->retain();
    std::unique_ptr<SignalProcessor> marked(markedBuilder.create(nullptr));
    std::unique_ptr<SignalProcessor> unmarked(unmarkedBuilder.create(nullptr));
    chain.marked = static_cast<MarkedUpdatingSP*>(marked.get());
    chain.unmarked = static_cast<UpdatingSP*>(unmarked.get());
    TestSP* source = t.add("Source", {0, 1, 0, 0});
    t.graph_.addNode(std::move(marked));
    t.graph_.addNode(std::move(unmarked));
    TestSP* sink = t.add("Sink", {1, 0, 0, 0});
    t.connect(source, 0, chain.marked, 0);
    t.connect(chain.marked, 0, chain.unmarked, 0);
    t.connect(chain.unmarked, 0, sink, 0);
    t.graph_.observer()->release();
    return chain;
}

// The period after a write of any property that marks its writes updates
// every contraption, those updated on marked writes only included; other
// periods leave those out and update the rest as always. A write made
// before the contraption's table was ever used, or between a period's
// update and its block, is heard all the same.
TEST_F(ScheduleTest, ContraptionsUpdatedOnMarkedWritesOnlyHearEveryWrite)
{
    const MarkedChain chain = addMarkedChain(*this);
    chain.marked->value_.setValue(3.0);
    SequentialGraphEvaluationSchedule& s = schedule();
    auto period = [&] {
        s.updateParameters(0.0f, 1.0f);
        s.run();
    };
    period();
    EXPECT_EQ(chain.marked->heard_.load(), 3.0);
    const int32_t markedBefore = chain.marked->updates_;
    const int32_t unmarkedBefore = chain.unmarked->updates_;
    for (int32_t k = 0; k < 3; ++k)
        period();
    EXPECT_EQ(chain.marked->updates_, markedBefore);
    EXPECT_EQ(chain.unmarked->updates_, unmarkedBefore + 3);

    // Written between a period's update and its block.
    s.updateParameters(0.0f, 1.0f);
    chain.marked->value_.setValue(5.0);
    s.run();
    EXPECT_EQ(chain.marked->heard_.load(), 3.0);
    period();
    EXPECT_EQ(chain.marked->heard_.load(), 5.0);
    EXPECT_EQ(chain.marked->updates_, markedBefore + 1);

    // Another property's write updates it too, which then hears nothing new.
    unownedMarkedProperty().setValue(0.5);
    period();
    EXPECT_EQ(chain.marked->updates_, markedBefore + 2);
    EXPECT_EQ(chain.marked->heard_.load(), 5.0);

    // A memento restored (a preset recall) counts as a write.
    chain.marked->value_.setValue(9.0);
    const auto memento = chain.marked->value_.createMemento();
    chain.marked->value_.setValue(7.0);
    period();
    EXPECT_EQ(chain.marked->heard_.load(), 7.0);
    chain.marked->value_.restoreMemento(*memento);
    period();
    EXPECT_EQ(chain.marked->heard_.load(), 9.0);
    EXPECT_EQ(chain.unmarked->updates_, unmarkedBefore + 3 + 5);
}

// A writer thread races with periods on another thread: each value it
// writes, whenever the write falls relative to the period, is heard by the
// contraption's update before the writer moves on.
TEST_F(ScheduleTest, AWriteRacingWithThePeriodIsHeardByTheNextPeriodAtTheLatest)
{
    const MarkedChain chain = addMarkedChain(*this);
    SequentialGraphEvaluationSchedule& s = schedule();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            s.updateParameters(0.0f, 1.0f);
            s.run();
        }
    });
    constexpr int32_t writes = 100000;
    int32_t heard = 0;
    for (int32_t k = 1; k <= writes; ++k) {
        const auto value = static_cast<double>(k);
        chain.marked->value_.setValue(value);
        // Generous: only a lost write runs into it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (chain.marked->heard_.load(std::memory_order_acquire) != value &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (chain.marked->heard_.load(std::memory_order_acquire) != value)
            break;
        heard = k;
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(heard, writes);
}

// While a contraption's steady scale is set, the block scales its input
// into its output in its place (the peak reported as the contraption would
// report it) and its process is not called; once cleared, process runs again.
TEST_F(ScheduleTest, ASteadyScaleRunsInPlaceOfProcessWhileSet)
{
    class ScalingSP final : public TestSP, public SteadyScaleWriter
    {
    public:
        explicit ScalingSP(const std::string& name) : TestSP(name, {1, 1, 0, 0}) {}
        bool reportsOutputPeaks() const override { return true; }
        using SignalProcessor::setSteadyScale;
    };
    float level = -0.5f;
    TestSP* source = addConstant(*this, "Source", &level);
    auto owned = std::make_unique<ScalingSP>("Scale");
    ScalingSP* scale = owned.get();
    graph_.addNode(std::move(owned));
    // Its own process writes a marker and reports a peak of its own.
    scale->onProcess_ = [](const ProcessIo& io) {
        fill(io.output(0), 7.0f);
        io.reportOutputPeak(0, 0.125f);
    };
    TestSP* sink = add("Sink", {1, 0, 0, 0});
    connect(source, 0, scale, 0);
    connect(scale, 0, sink, 0);
    SignalVector::setCurrentVectorLength(48);
    const float* out = *operationOf(schedule(), scale)->outputs_[0];

    schedule().run();
    EXPECT_EQ(scale->processes_, 1);
    EXPECT_EQ(out[47], 7.0f);
    EXPECT_EQ(scale->outletLevelRecords()[0].level_.load(), 1.125f);

    scale->setSteadyScale(true, 1.5f);
    for (int32_t block = 0; block < 3; ++block)
        schedule().run();
    EXPECT_EQ(scale->processes_, 1);
    for (const int32_t i : {0, 47})
        EXPECT_EQ(out[i], -0.75f);
    EXPECT_EQ(scale->outletLevelRecords()[0].level_.load(), 1.75f);
    EXPECT_EQ(sink->inletLevelRecords()[0].level_.load(), 1.75f);

    scale->setSteadyScale(false, 1.5f);
    schedule().run();
    EXPECT_EQ(scale->processes_, 2);
    EXPECT_EQ(out[0], 7.0f);
}

// A contraption keeps the records of up to four ports inside itself, on the
// line the block reads anyway, and those of more ports in a block of their
// own. Either way every port is metered from its own signal, and a record
// stays where it is across recompiles: the GUI's meters hold its address.
TEST(ScheduleRecordsTest, EveryPortIsMeteredWhereverItsRecordLives)
{
    const Ports cases[] = {{1, 1, 0, 0}, {2, 2, 0, 0}, {3, 2, 0, 0}, {1, 4, 0, 0}, {8, 8, 0, 0}};
    for (const Ports& ports : cases) {
        SCOPED_TRACE(std::to_string(ports.audioIn) + " in, " + std::to_string(ports.audioOut) + " out");
        resetProcessWideState();
        TestGraph t;
        float scale = 1.0f;
        // Input j carries -(j + 1) / 64 and output j (j + 1) / 16 * scale.
        TestSP* source = t.add("Source", {0, ports.audioIn, 0, 0});
        source->onProcess_ = [](const ProcessIo& io) {
            for (std::size_t j = 0; j < io.outputs_.size(); ++j)
                fill(io.outputs_[j], -static_cast<float>(j + 1) / 64.0f);
        };
        TestSP* tested = t.add("Tested", ports);
        tested->onProcess_ = [&scale](const ProcessIo& io) {
            for (std::size_t j = 0; j < io.outputs_.size(); ++j)
                fill(io.outputs_[j], static_cast<float>(j + 1) / 16.0f * scale);
        };
        TestSP* sink = t.add("Sink", {ports.audioOut, 0, 0, 0});
        for (int32_t j = 0; j < ports.audioIn; ++j)
            t.connect(source, j, tested, j);
        for (int32_t j = 0; j < ports.audioOut; ++j)
            t.connect(tested, j, sink, j);
        const std::span<LevelRecord> inlets = tested->inletLevelRecords();
        const std::span<LevelRecord> outlets = tested->outletLevelRecords();
        ASSERT_EQ(inlets.size(), static_cast<std::size_t>(ports.audioIn));
        ASSERT_EQ(outlets.size(), static_cast<std::size_t>(ports.audioOut));

        auto expectLevels = [&] {
            for (std::size_t j = 0; j < inlets.size(); ++j)
                EXPECT_EQ(inlets[j].level_.load(), 1.0f + static_cast<float>(j + 1) / 64.0f) << "inlet " << j;
            for (std::size_t j = 0; j < outlets.size(); ++j) {
                EXPECT_EQ(outlets[j].level_.load(), 1.0f + static_cast<float>(j + 1) / 16.0f * scale)
                    << "outlet " << j;
                EXPECT_EQ(outlets[j].peakHold_.load(), outlets[j].level_.load()) << "outlet " << j;
            }
            // Nothing spilled onto what lies beside the records.
            EXPECT_FALSE(tested->steadyScale());
            EXPECT_EQ(tested->steadyScaleGain(), 0.0f);
        };
        t.schedule().run();
        expectLevels();

        // A recompile (another sink joins): the same records, still metered.
        TestSP* other = t.add("Other", {1, 0, 0, 0});
        t.connect(tested, 0, other, 0);
        EXPECT_EQ(tested->inletLevelRecords().data(), inlets.data());
        EXPECT_EQ(tested->outletLevelRecords().data(), outlets.data());
        scale = 2.0f;
        t.schedule().run();
        expectLevels();
        resetProcessWideState();
    }
}

TEST_F(ScheduleTest, RunningAllocatesAndFreesNothing)
{
    // Every kind of operation: endpoints, a summer, a feedback limiter,
    // a MIDI route and scratch signals.
    int marker = 0;
    TestSP* in = addEndpoint("In", SignalProcessor::inputEndpoint, 0);
    TestSP* a = add("A", {2, 1, 0, 1});
    TestSP* b = add("B", {1, 1, 1, 0});
    b->scratchCount_ = 3;
    TestSP* out = addEndpoint("Out", SignalProcessor::outputEndpoint, 0);
    a->midiOutput_ = reinterpret_cast<MidiEventBuffer*>(&marker);
    connect(in, 0, a, 0);
    connect(in, 1, a, 0);
    connect(b, 0, a, 1);
    connect(a, 0, b, 0);
    graph_.connectMidi(a, 0, b, 0);
    connect(b, 0, out, 0);
    connect(a, 0, out, 1);
    SequentialGraphEvaluationSchedule& s = schedule();
    ASSERT_EQ(describe(s), "scratch(s1,s2,s3) limit(s4>) In(>s5,s6) sum(s5,s6>s7) A(s7,s4>s8)[0->B.0] "
                           "B(s8>s4) Out(s4,s8>)");
    EndpointSignalList signals;
    EndpointLevelList levels;

    AllocationCountingScope scope;
    for (int32_t block = 0; block < 8; ++block) {
        if (block % 2 == 0)
            s.updateParameters(0.9f, 0.1f);
        SignalVector::setCurrentVectorLength(block * 8);
        s.collectInputEndpointSignalPtrs(signals);
        s.run();
        s.collectOutputEndpointSignalPtrs(signals);
        s.collectInputEndpointLevels(levels);
        s.collectOutputEndpointLevels(levels);
    }
    EXPECT_EQ(scope.allocations(), 0);
    EXPECT_EQ(scope.frees(), 0);
    EXPECT_EQ(b->received_, a->midiOutput_);
    EXPECT_EQ(a->resets_, 1);
}

} // namespace
