#include "GraphTestSupport.h"
#include "PatchCoreTestSupport.h"
#include "Support/AllocationCounter.h"

#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using patchtest::PortsSP;
using patchtest::TestPatch;

// The classes the test program's contraption library registers from static
// objects that nothing else refers to.
const struct
{
    const char* shortName;
    const char* fullName;
    ContraptionPinCounts counts;
} registeredClasses[] = {
    {"EverythingSP", "Test.Kinds.EverythingSP", {2, 3, 1, 2}},
    {"PassThroughSP", "Test.PassThroughSP", {1, 1, 0, 0}},
    {"SilentSP", "SilentSP", {0, 0, 0, 0}},
};

TEST(ContraptionFactory, StaticRegistrationsSurviveLinking)
{
    for (const auto& expected : registeredClasses) {
        SCOPED_TRACE(expected.shortName);
        ASSERT_TRUE(Factory<SignalProcessor>::instance().containsBuilder(expected.shortName));
        BuilderRegistration<SignalProcessor>* registration =
            Factory<SignalProcessor>::builderNamed(expected.shortName);
        EXPECT_STREQ(registration->constructor->fullName(), expected.fullName);
        EXPECT_EQ(Factory<SignalProcessor>::indexOf(expected.shortName), registration->index);
        const ContraptionPinCounts* counts = lookupContraptionPinCounts(expected.shortName);
        ASSERT_NE(counts, nullptr);
        EXPECT_EQ(*counts, expected.counts);
    }
}

TEST(ContraptionFactory, BuildsEveryRegisteredClass)
{
    TestPatch patch;
    const int32_t count = Factory<SignalProcessor>::instance().builderCount();
    ASSERT_GE(count, static_cast<int32_t>(std::size(registeredClasses)));
    for (int32_t position = 0; position < count; ++position) {
        const char* shortName = Factory<SignalProcessor>::builderAt(position)->constructor->shortName();
        SCOPED_TRACE(shortName);
        std::unique_ptr<SignalProcessor> contraption(Factory<SignalProcessor>::create(position, &patch));
        ASSERT_NE(contraption, nullptr);
        // Every contraption's type name is its builder's short name, and its
        // ports are the ones registered for it.
        EXPECT_EQ(contraption->typeName(), shortName);
        EXPECT_EQ(contraption->context(), &patch);
        const ContraptionPinCounts* counts = lookupContraptionPinCounts(shortName);
        ASSERT_NE(counts, nullptr);
        EXPECT_EQ(*counts,
                  (ContraptionPinCounts{contraption->audioInletCount(), contraption->audioOutletCount(),
                                        contraption->midiInletCount(), contraption->midiOutletCount()}));
    }
}

// Control sources, snapshots and documents address a property by its index,
// which its descriptor carries. A descriptor shared by classes whose tables
// place it differently (a family that differs by a count) would carry the
// index of whichever class bound it last, so every class is built and its
// table bound first, and then every property is asked for its place.
TEST(ContraptionFactory, EveryPropertyKnowsItsPlaceInItsClassTable)
{
    TestPatch patch;
    const int32_t count = Factory<SignalProcessor>::instance().builderCount();
    std::vector<std::unique_ptr<SignalProcessor>> built;
    for (int32_t position = 0; position < count; ++position) {
        built.emplace_back(Factory<SignalProcessor>::create(position, &patch));
        // A class binds its table at the first query.
        if (built.back() != nullptr)
            built.back()->propertyTable().rep().propertyCount();
    }
    for (const std::unique_ptr<SignalProcessor>& contraption : built) {
        ASSERT_NE(contraption, nullptr);
        SCOPED_TRACE(contraption->typeName());
        PropertyTableRep& table = contraption->propertyTable().rep();
        for (int32_t i = 0; i < table.propertyCount(); ++i) {
            Property* property = table.property(i);
            EXPECT_EQ(property->index(), i) << property->name();
            EXPECT_EQ(table.findProperty(property->name()), property) << property->name();
        }
    }
}

// Every registered class, built by the factory, joins a running patch and
// is reset, updated and processed for some blocks on a thread that plays the
// audio thread, as the schedule does at its first use, with signals at its
// inlets and something listening at its outlets. That thread must neither
// allocate nor free: every contraption added later is held to it here.
TEST(ContraptionFactory, EveryRegisteredClassRunsOnTheAudioThreadWithoutTheHeap)
{
    graphtest::resetProcessWideState();
    TestPatch patch;
    const int32_t count = Factory<SignalProcessor>::instance().builderCount();
    for (int32_t position = 0; position < count; ++position) {
        const char* shortName = Factory<SignalProcessor>::builderAt(position)->constructor->shortName();
        SCOPED_TRACE(shortName);
        graphtest::TestGraph graph;
        std::unique_ptr<SignalProcessor> built(Factory<SignalProcessor>::create(position, &patch));
        ASSERT_NE(built, nullptr);
        SignalProcessor* contraption = built.get();
        contraption->setSampleRate(44100.0);
        contraption->activate();
        graph.graph_.addNode(std::move(built));

        const int32_t inlets = contraption->audioInletCount();
        const int32_t outlets = contraption->audioOutletCount();
        int32_t block = 0;
        if (inlets > 0) {
            graphtest::TestSP* source = graph.add("source", {0, inlets, 0, 0});
            source->onProcess_ = [&block](const ProcessIo& io) {
                for (std::size_t i = 0; i < io.outputs_.size(); ++i)
                    graphtest::fill(io.outputs_[i], std::sin(0.3f * static_cast<float>(block + i)));
            };
            for (int32_t i = 0; i < inlets; ++i)
                graph.connect(source, i, contraption, i);
        }
        if (outlets > 0) {
            graphtest::TestSP* sink = graph.add("sink", {outlets, 0, 0, 0});
            for (int32_t i = 0; i < outlets; ++i)
                graph.connect(contraption, i, sink, i);
        }

        SequentialGraphEvaluationSchedule& schedule = graph.schedule();
        int64_t allocations = -1;
        int64_t frees = -1;
        std::thread audio([&] {
            AllocationCountingScope audioThread;
            for (block = 0; block < 8; ++block) {
                schedule.updateParameters(0.0f, 1.0f);
                schedule.run();
            }
            allocations = audioThread.allocations();
            frees = audioThread.frees();
        });
        audio.join();
        EXPECT_TRUE(schedule.hasRun());
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(frees, 0);
        contraption->deactivate();
    }
    graphtest::resetProcessWideState();
}

TEST(ContraptionFactory, FirstPinCountsOfANameWin)
{
    registerContraptionPinCounts({9, 9, 9, 9}, "PassThroughSP");
    EXPECT_EQ(*lookupContraptionPinCounts("PassThroughSP"), (ContraptionPinCounts{1, 1, 0, 0}));
    EXPECT_EQ(lookupContraptionPinCounts("NoSuchSP"), nullptr);
    registerContraptionPinCounts({0, 2, 0, 0}, "LateSP");
    registerContraptionPinCounts({2, 0, 0, 0}, "LateSP");
    EXPECT_EQ(*lookupContraptionPinCounts("LateSP"), (ContraptionPinCounts{0, 2, 0, 0}));
}

TEST(ContraptionFactory, RegistrationsMadeAtRunTimeComeAndGo)
{
    struct ScannedSP : public SignalProcessor
    {
        ScannedSP(const char* typeName, ContraptionContext* context)
            : SignalProcessor(typeName, context, 2, 2, 1, 0)
        {
        }
        void process(const ProcessIo&) override {}
    };
    const int32_t before = Factory<SignalProcessor>::instance().builderCount();
    auto registration = std::make_unique<ContraptionRegistration<ScannedSP>>(
        "Plugins.Reverb?type=vst", ContraptionPinCounts{2, 2, 1, 0});
    EXPECT_STREQ(registration->shortName(), "Reverb?type=vst");
    const int32_t position = Factory<SignalProcessor>::indexOf("Reverb?type=vst");
    EXPECT_EQ(position, before);
    std::unique_ptr<SignalProcessor> built(Factory<SignalProcessor>::create(position, nullptr));
    EXPECT_EQ(built->typeName(), "Reverb?type=vst");

    registration.reset();
    EXPECT_EQ(Factory<SignalProcessor>::instance().builderCount(), before);
    try {
        Factory<SignalProcessor>::indexOf("Reverb?type=vst");
        ADD_FAILURE() << "an unregistered name was found";
    } catch (const Factory<SignalProcessor>::BuilderNotFoundException& e) {
        EXPECT_STREQ(e.what(), "BuilderNotFoundException");
        EXPECT_STREQ(e.name(), "Reverb?type=vst");
    }

    // Unregistering what is no longer registered is quiet only when asked.
    ConstructorImpl<SignalProcessor, ScannedSP> builder("Plugins.Gone?type=vst");
    BuilderRegistration<SignalProcessor> gone(&builder);
    unregisterContraptionBuilderQuietly(&gone);
    EXPECT_EQ(gone.index, -1);
    unregisterContraptionBuilderQuietly(&gone);
    EXPECT_THROW(Factory<SignalProcessor>::unregisterBuilder("Gone?type=vst", &gone),
                 Factory<SignalProcessor>::BuilderNotFoundException);
}

// The short names of the registry, in palette order.
std::vector<std::string> paletteOrder()
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < Factory<SignalProcessor>::instance().builderCount(); ++i)
        names.emplace_back(Factory<SignalProcessor>::builderAt(i)->constructor->shortName());
    return names;
}

// However the libraries were linked, the program's own types lead the
// palette in catalogue order, and every other type follows in the order it
// registered.
TEST(ContraptionFactory, StaticRegistrationsFollowTheCatalogueOrder)
{
    int32_t previousRank = -1;
    std::vector<std::string> others;
    for (const std::string& name : paletteOrder()) {
        const int32_t rank = contraptionCatalogueRank(name.c_str());
        if (rank < 0) {
            others.push_back(name);
            continue;
        }
        EXPECT_TRUE(others.empty()) << name << " comes after " << others.front();
        EXPECT_GT(rank, previousRank) << name;
        previousRank = rank;
    }
    EXPECT_EQ(others, (std::vector<std::string>{"EverythingSP", "PassThroughSP", "SilentSP"}));
    EXPECT_EQ(contraptionCatalogueRank("M2Bus"), 0);
    EXPECT_EQ(contraptionCatalogueRank("SNoiseGate"), 364);
    EXPECT_EQ(contraptionCatalogueRank("AuxIn128"), -1);
}

// A catalogue type that registers late still takes its place (after the
// types of its rank that came first, before the rest); a type outside the
// catalogue goes last; leaving gives every other type its place back.
TEST(ContraptionFactory, LateRegistrationsTakeTheirCataloguePlace)
{
    struct LateSP : public SignalProcessor
    {
        LateSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 1, 1, 0, 0) {}
        void process(const ProcessIo&) override {}
    };
    const std::vector<std::string> before = paletteOrder();
    const int32_t delay = Factory<SignalProcessor>::indexOf("SDelay");
    BuilderRegistration<SignalProcessor>* original = Factory<SignalProcessor>::builderNamed("SDelay");
    {
        ContraptionRegistration<LateSP> outsider("Test.Outsider", {1, 1, 0, 0});
        ContraptionRegistration<LateSP> second("Test.Again.SDelay", {1, 1, 0, 0});
        std::vector<std::string> expected = before;
        expected.insert(expected.begin() + delay + 1, "SDelay");
        expected.push_back("Outsider");
        EXPECT_EQ(paletteOrder(), expected);
        EXPECT_EQ(Factory<SignalProcessor>::builderAt(delay + 1)->constructor->fullName(),
                  std::string("Test.Again.SDelay"));
        // Look-ups by name keep the first registration.
        EXPECT_EQ(Factory<SignalProcessor>::builderNamed("SDelay"), original);
        EXPECT_EQ(original->index, delay);
    }
    EXPECT_EQ(paletteOrder(), before);
    EXPECT_EQ(original->index, delay);
}

} // namespace
