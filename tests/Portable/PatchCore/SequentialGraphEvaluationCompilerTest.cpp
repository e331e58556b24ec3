/*
 * Checks how edits to a processing graph turn into a sequential list of operations, and which
 * edits compile a new list at all. The first half is table-driven: a row builds its graph, and one
 * parameterized test compares the printed schedule and the number of schedules collected with that
 * row. The second half edits a graph step by step, because those tests must look at the state
 * between edits. Both halves count through the collector, which has already received one schedule
 * at construction, so expected counts start from 1.
 */
#include "GraphTestSupport.h"

#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingNode.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

using namespace graphtest;

struct Topology
{
    // Becomes the test's name once everything but letters and digits is dropped, so rows must
    // still differ after that.
    const char* name;
    std::function<void(TestGraph&)> build;
    // The expected schedule in running order, each operation printed as name(inputs>outputs). An s
    // with a number is a signal, and the same number in two places means the same signal; z stands
    // at an inlet with no connection, n at an outlet nobody reads.
    const char* operations;
    // Schedules received, the one compiled at construction included.
    int32_t compiles;
};

// Each edit in its natural order, so that the count shows which edits
// recompile: adding a source or connecting into an unscheduled contraption
// does not; adding a terminal or connecting into a scheduled one does.
const Topology topologies[] = {
    {"empty", [](TestGraph&) {}, "", 1},
    {"chain of input, effect and output",
     [](TestGraph& t) {
         TestSP* in = t.addEndpoint("In", SignalProcessor::inputEndpoint, 0);
         TestSP* fx = t.add("Fx", {1, 1, 0, 0});
         // Has to be set before the connection to Out below, since that is the edit whose compile
         // first schedules Fx. The count of 3 is construction, adding Out, and that connection;
         // connecting In to the still unscheduled Fx adds nothing.
         fx->scratchCount_ = 2;
         TestSP* out = t.addEndpoint("Out", SignalProcessor::outputEndpoint, 0);
         t.connect(in, 0, fx, 0);
         t.connect(fx, 0, out, 0);
     },
     // The input endpoint's outlets have signals of their own even unread;
     // the scratch signals are distinct from every other.
     "scratch(s1,s2) In(>s3,s4) Fx(s3>s5) Out(s5,z>)", 3},
    {"diamond",
     [](TestGraph& t) {
         // Src has two readers but runs once, and both read s1. The first two connections lead
         // into unscheduled nodes, so the count is construction, adding T and the two connections
         // into T: 4.
         TestSP* src = t.add("Src", {0, 1, 0, 0});
         TestSP* a = t.add("A", {1, 1, 0, 0});
         TestSP* b = t.add("B", {1, 1, 0, 0});
         TestSP* sink = t.add("T", {2, 0, 0, 0});
         t.connect(src, 0, a, 0);
         t.connect(src, 0, b, 0);
         t.connect(a, 0, sink, 0);
         t.connect(b, 0, sink, 1);
     },
     "Src(>s1) A(s1>s2) B(s1>s3) T(s2,s3>)", 4},
    {"fan-in of two",
     [](TestGraph& t) {
         // Two connections into one inlet need a sum operation, which runs after both sources and
         // gives T a single signal to read.
         TestSP* a = t.add("A", {0, 1, 0, 0});
         TestSP* b = t.add("B", {0, 1, 0, 0});
         TestSP* sink = t.add("T", {1, 0, 0, 0});
         t.connect(a, 0, sink, 0);
         t.connect(b, 0, sink, 0);
     },
     "A(>s1) B(>s2) sum(s1,s2>s3) T(s3>)", 4},
    {"fan-in of three",
     [](TestGraph& t) {
         TestSP* a = t.add("A", {0, 1, 0, 0});
         TestSP* b = t.add("B", {0, 1, 0, 0});
         TestSP* c = t.add("C", {0, 1, 0, 0});
         TestSP* sink = t.add("T", {1, 0, 0, 0});
         t.connect(a, 0, sink, 0);
         t.connect(b, 0, sink, 0);
         t.connect(c, 0, sink, 0);
     },
     "A(>s1) B(>s2) C(>s3) sum(s1,s2,s3>s4) T(s4>)", 5},
    {"cycle A-B under a terminal",
     [](TestGraph& t) {
         TestSP* a = t.add("A", {1, 1, 0, 0});
         TestSP* b = t.add("B", {1, 1, 0, 0});
         TestSP* sink = t.add("T", {1, 0, 0, 0});
         // Neither of these two connections compiles, because A and B are not scheduled until B is
         // connected to T. In the result the limiter works in place on s1, B's output signal, and
         // runs ahead of A, the first node to read it.
         t.connect(a, 0, b, 0);
         t.connect(b, 0, a, 0);
         t.connect(b, 0, sink, 0);
     },
     // A hears B through the limiter; T, outside the cycle, reads B's output
     // after B has run.
     "limit(s1>) A(s1>s2) B(s2>s1) T(s1>)", 3},
    {"self-loop",
     [](TestGraph& t) {
         TestSP* a = t.add("A", {2, 1, 0, 0});
         TestSP* sink = t.add("T", {1, 0, 0, 0});
         t.connect(a, 0, sink, 0);
         // A is already scheduled through T, so this connection compiles again, unlike the cycle
         // above that was closed before its nodes were scheduled. Inlet 0 stays unconnected and
         // prints as z.
         t.connect(a, 0, a, 1);
     },
     "limit(s1>) A(z,s1>s1) T(s1>)", 4},
    {"unscheduled nodes and a semi-terminal one",
     [](TestGraph& t) {
         TestSP* src = t.add("Src", {0, 1, 0, 0});
         TestSP* fx = t.add("Fx", {1, 1, 0, 0});
         t.connect(src, 0, fx, 0);
         // Built by hand because the flag must be set before the node enters the graph: adding it
         // is what compiles. Rec is scheduled although its outlet goes nowhere, while Src, Fx and
         // Other have no path to a terminal and stay out.
         auto recorder = std::make_unique<TestSP>("Rec", Ports{1, 1, 0, 0});
         recorder->semiTerminal_ = true;
         t.graph_.addNode(std::move(recorder));
         t.add("Other", {1, 1, 0, 0});
     },
     "Rec(z>n)", 2},
    {"MIDI route",
     [](TestGraph& t) {
         // The last two port numbers are MIDI inlets and outlets. K has an outlet, so adding it
         // compiles nothing; S has none and is a terminal. The route is printed on the sender, as
         // outlet 0 to inlet 1 of S.
         TestSP* keys = t.add("K", {0, 0, 0, 1});
         TestSP* synth = t.add("S", {0, 0, 2, 0});
         t.graph_.connectMidi(keys, 0, synth, 1);
     },
     "K(>)[0->S.1] S(>)", 3},
    {"batch",
     [](TestGraph& t) {
         // Holding the observer delays compiling until the release at the end. Without it, adding
         // Out and the two connections into it would compile once each, giving 4 instead of 2.
         t.graph_.observer()->retain();
         TestSP* in = t.addEndpoint("In", SignalProcessor::inputEndpoint, 0);
         TestSP* fx = t.add("Fx", {1, 1, 0, 0});
         TestSP* out = t.addEndpoint("Out", SignalProcessor::outputEndpoint, 0);
         t.connect(in, 0, fx, 0);
         t.connect(fx, 0, out, 0);
         t.connect(fx, 0, out, 1);
         t.graph_.observer()->release();
     },
     "In(>s1,s2) Fx(s1>s3) Out(s3,s3>)", 2},
};

// Deriving from the graph support class gives each row its own graph and collector, so counts
// never carry over between rows.
class TopologyTest : public ::testing::TestWithParam<const Topology*>, public TestGraph
{
};

TEST_P(TopologyTest, CompilesToItsOperationList)
{
    const Topology& topology = *GetParam();
    topology.build(*this);
    EXPECT_EQ(describe(schedule()), topology.operations);
    EXPECT_EQ(collector_.count(), topology.compiles);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "fan-in of two"
// becomes "faninoftwo". The cast is needed because isalnum is undefined for negative char values.
std::string topologyName(const ::testing::TestParamInfo<const Topology*>& info)
{
    std::string name;
    for (const char* c = info.param->name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
}

// Passing pointers is fine because the table has static storage and outlives the tests.
INSTANTIATE_TEST_SUITE_P(Graphs, TopologyTest, ::testing::ValuesIn([] {
                             std::vector<const Topology*> all;
                             for (const Topology& t : topologies)
                                 all.push_back(&t);
                             return all;
                         }()),
                         topologyName);

using CompilerTest = GraphFixture;

TEST_F(CompilerTest, RecompilesOnlyForEditsThatCanChangeTheSchedule)
{
    TestSP* in = addEndpoint("In", SignalProcessor::inputEndpoint, 0);
    TestSP* fx = add("Fx", {1, 1, 0, 0});
    TestSP* out = addEndpoint("Out", SignalProcessor::outputEndpoint, 0);
    connect(in, 0, fx, 0);
    connect(fx, 0, out, 0);
    // Construction, adding Out, and connecting Fx to Out, which is already scheduled.
    ASSERT_EQ(collector_.count(), 3);

    disconnect(fx, 0, out, 0);
    EXPECT_EQ(collector_.count(), 4);
    EXPECT_EQ(describe(schedule()), "Out(z,z>)");
    // Removing a connection always recompiles.
    disconnect(in, 0, fx, 0);
    EXPECT_EQ(collector_.count(), 5);

    // Neither is scheduled now: removing them changes nothing.
    graph_.removeNode(fx);
    graph_.removeNode(in);
    EXPECT_EQ(collector_.count(), 5);

    graph_.removeNode(out);
    EXPECT_EQ(collector_.count(), 6);
    EXPECT_EQ(describe(schedule()), "");

    TestSP* sink = add("T", {1, 0, 0, 0});
    EXPECT_EQ(collector_.count(), 7);

    // Setting the rate it already has must not compile; the next call does, which relies on the
    // initial rate not being 48000.
    graph_.setSampleRate(graph_.sampleRate());
    EXPECT_EQ(collector_.count(), 7);
    graph_.setSampleRate(48000.0);
    EXPECT_EQ(collector_.count(), 8);
    EXPECT_EQ(sink->sampleRate_, 48000.0);
}

TEST_F(CompilerTest, RemovingAScheduledNodeWithConnectionsLeavesItOut)
{
    TestSP* a = add("A", {0, 1, 0, 0});
    TestSP* b = add("B", {1, 1, 0, 0});
    TestSP* sink = add("T", {1, 0, 0, 0});
    connect(a, 0, b, 0);
    connect(b, 0, sink, 0);
    ASSERT_EQ(describe(schedule()), "A(>s1) B(s1>s2) T(s2>)");

    // Both of B's connections go with it, so T's inlet falls back to z and A, no longer leading to
    // a terminal, drops out of the schedule too.
    graph_.removeNode(b);
    EXPECT_EQ(describe(schedule()), "T(z>)");
    EXPECT_TRUE(graph_.audioConnections().empty());
    EXPECT_TRUE(graph_.findNode(a)->audioOutputs().empty());
}

// The names of a graph's nodes, and of its connections as "from>to", in the
// graph's order.
std::string nodeAndConnectionNames(const ProcessingGraph& graph)
{
    std::string names;
    for (const ProcessingNode* node : graph.nodes())
        names += node->contraption()->name() + " ";
    names += "|";
    for (const ProcessingConnection* connection : graph.audioConnections())
        names += " " + connection->fromContraption()->name() + ">" + connection->toContraption()->name();
    return names;
}

TEST_F(CompilerTest, NodesAreFoundAndRemovedInTheirOrderThroughEditsAtEitherEndAndInTheMiddle)
{
    std::vector<TestSP*> nodes;
    for (const char* name : {"A", "B", "C", "D", "E", "F"})
        nodes.push_back(add(name, {1, 1, 0, 0}));
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
        connect(nodes[i], 0, nodes[i + 1], 0);
    ASSERT_EQ(nodeAndConnectionNames(graph_), "A B C D E F | A>B B>C C>D D>E E>F");

    // Removals put the last entry into the gap, nodes and connections alike,
    // and undo's swaps reorder them; every node stays found.
    disconnect(nodes[0], 0, nodes[1], 0);
    EXPECT_EQ(nodeAndConnectionNames(graph_), "A B C D E F | E>F B>C C>D D>E");
    disconnect(nodes[4], 0, nodes[5], 0);
    EXPECT_EQ(nodeAndConnectionNames(graph_), "A B C D E F | D>E B>C C>D");
    // The order becomes F B C D E A, so removing C moves A into the third place. Later, removing F
    // moves D to the front.
    graph_.swapNodes(0, 5);
    graph_.removeNode(nodes[2]); // in the middle, with B>C and C>D
    EXPECT_EQ(nodeAndConnectionNames(graph_), "F B A D E | D>E");
    graph_.removeNode(nodes[4]); // the last, with D>E
    graph_.removeNode(nodes[5]); // the first
    EXPECT_EQ(nodeAndConnectionNames(graph_), "D B A |");

    for (TestSP* kept : {nodes[0], nodes[1], nodes[3]}) {
        ASSERT_NE(graph_.findNode(kept), nullptr) << kept->name();
        EXPECT_EQ(graph_.findNode(kept)->contraption(), kept);
    }
    EXPECT_EQ(graph_.findNode(nullptr), nullptr);

    // A node added after the removals, perhaps at a removed one's address,
    // is its own node.
    TestSP* late = add("G", {1, 1, 0, 0});
    connect(nodes[0], 0, late, 0);
    EXPECT_EQ(graph_.findNode(late)->contraption(), late);
    EXPECT_EQ(graph_.findNode(late)->audioInputs().size(), 1u);
    EXPECT_EQ(graph_.findAudioConnection(nodes[0], 0, late, 0)->toContraption(), late);
    EXPECT_EQ(nodeAndConnectionNames(graph_), "D B A G | A>G");
}

TEST_F(CompilerTest, NestedBatchesCompileOnceWhenTheOutermostCloses)
{
    ProcessingGraphObserver* batch = graph_.observer();
    batch->retain();
    batch->release();
    EXPECT_EQ(collector_.count(), 1) << "an empty batch compiles nothing";

    batch->retain();
    batch->retain();
    // Outside a batch, adding T and connecting to it would compile separately. The inner release
    // must leave the count at 1, as the outer hold is still open.
    TestSP* src = add("Src", {0, 1, 0, 0});
    TestSP* sink = add("T", {1, 0, 0, 0});
    connect(src, 0, sink, 0);
    batch->release();
    EXPECT_EQ(collector_.count(), 1);
    batch->release();
    EXPECT_EQ(collector_.count(), 2);
    EXPECT_EQ(describe(schedule()), "Src(>s1) T(s1>)");
}

TEST_F(CompilerTest, AFeedbackEdgeKeepsItsLimiterWhileItExists)
{
    TestSP* a = add("A", {1, 1, 0, 0});
    TestSP* b = add("B", {1, 1, 0, 0});
    TestSP* sink = add("T", {1, 0, 0, 0});
    connect(a, 0, b, 0);
    connect(b, 0, a, 0);
    connect(b, 0, sink, 0);
    // The limiter runs before the cycle's nodes, so it is the first operation; the cast below
    // confirms that before its address is compared.
    SignalProcessor* limiter = schedule().operations().front()->signalProcessor_;
    ASSERT_NE(dynamic_cast<FeedbackLimiterSP*>(limiter), nullptr);

    // An unrelated terminal forces a recompile, which must reuse the same limiter object for the
    // unchanged feedback connection.
    add("Other", {1, 0, 0, 0});
    ASSERT_EQ(collector_.count(), 4);
    EXPECT_EQ(schedule().operations().front()->signalProcessor_, limiter);

    disconnect(b, 0, a, 0);
    EXPECT_EQ(describe(schedule()), "A(z>s1) B(s1>s2) T(s2>) Other(z>)");
    // The earlier schedules still hold the old limiter, so a new one cannot
    // take its address.
    connect(b, 0, a, 0);
    SignalProcessor* renewed = schedule().operations().front()->signalProcessor_;
    ASSERT_NE(dynamic_cast<FeedbackLimiterSP*>(renewed), nullptr);
    EXPECT_NE(renewed, limiter);
}

// The fixture's graph already has its observer. The death test runs the statement in a child
// process, leaving this graph untouched, and matches the pattern against the error output, so it
// depends on the spelling of the asserted expression.
TEST_F(CompilerTest, ASecondObserverIsAProgrammingError)
{
    ScheduleCollector other;
    EXPECT_DEATH(createSequentialGraphEvaluationCompiler(graph_, other), "observer_ == 0");
}

} // namespace
