// Signals whose lives in the block do not overlap share buffers. What that
// could break: a reader finding another signal's samples (a buffer taken
// back too early, an output placed on one of its own operation's inputs),
// the engine reading the sound output's signals after the block, a
// contraption that leaves its output as it was, the meters. Each patch
// below is run for a few blocks by contraptions whose every output is a
// known constant of their inputs, and everything read is checked against
// that constant worked out from the patch itself.

#include "GraphTestSupport.h"

#include "Portable/PatchCore/EndpointList.h"
#include "Portable/PatchCore/WholeOutputWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace graphtest;

// A test contraption that says it writes its outputs whole.
class WriterSP final : public TestSP, public WholeOutputWriter
{
public:
    using TestSP::TestSP;
};

struct Node
{
    std::string name;
    int32_t inlets = 0;
    int32_t outlets = 0;
    // Writes its outputs whole every block and says so; otherwise it writes
    // them in the first block only and leaves them as they are afterwards.
    bool writesWhole = true;
    int32_t kind = SignalProcessor::ordinaryContraption;
};

struct Edge
{
    int32_t from = 0;
    int32_t outlet = 0;
    int32_t to = 0;
    int32_t inlet = 0;
};

struct Patch
{
    std::vector<Node> nodes;
    std::vector<Edge> edges;
};

struct Case
{
    const char* name;
    Patch (*build)();
    // The most buffers the operations may use between them; without
    // sharing each signal has its own.
    std::size_t mostBuffers;
};

// A chain of writers appended to a patch: from node `from`'s outlet 0
// through `length` one-in one-out writers; returns the last one's index.
int32_t appendChain(Patch& patch, int32_t from, int32_t length, const std::string& prefix)
{
    int32_t previous = from;
    for (int32_t i = 0; i < length; ++i) {
        patch.nodes.push_back({prefix + std::to_string(i), 1, 1});
        const auto next = static_cast<int32_t>(patch.nodes.size() - 1);
        patch.edges.push_back({previous, 0, next, 0});
        previous = next;
    }
    return previous;
}

int32_t addNode(Patch& patch, Node node)
{
    patch.nodes.push_back(std::move(node));
    return static_cast<int32_t>(patch.nodes.size() - 1);
}

const Case cases[] = {
    {"long chain into the sound output",
     [] {
         Patch p;
         const int32_t out = addNode(p, {"Out", 2, 0, false, SignalProcessor::outputEndpoint});
         const int32_t src = addNode(p, {"Src", 0, 1});
         const int32_t last = appendChain(p, src, 40, "W");
         p.edges.push_back({last, 0, out, 0});
         p.edges.push_back({last, 0, out, 1});
         return p;
     },
     20},
    {"a source read early and again at the end",
     [] {
         Patch p;
         const int32_t sink = addNode(p, {"T", 2, 0});
         const int32_t src = addNode(p, {"Src", 0, 1});
         const int32_t last = appendChain(p, src, 30, "W");
         const int32_t late = addNode(p, {"Late", 2, 1});
         p.edges.push_back({last, 0, late, 0});
         p.edges.push_back({src, 0, late, 1});
         p.edges.push_back({late, 0, sink, 0});
         p.edges.push_back({src, 0, sink, 1});
         return p;
     },
     20},
    {"the sound output's signals outlive the block",
     [] {
         Patch p;
         // The sound output runs first; a long chain to another terminal
         // follows it in the block.
         const int32_t out = addNode(p, {"Out", 2, 0, false, SignalProcessor::outputEndpoint});
         const int32_t src = addNode(p, {"Src", 0, 1});
         const int32_t left = appendChain(p, src, 2, "L");
         const int32_t right = appendChain(p, src, 3, "R");
         p.edges.push_back({left, 0, out, 0});
         p.edges.push_back({right, 0, out, 1});
         const int32_t sink = addNode(p, {"T", 1, 0});
         const int32_t last = appendChain(p, src, 40, "W");
         p.edges.push_back({last, 0, sink, 0});
         return p;
     },
     22},
    {"a contraption that leaves its output as it was",
     [] {
         Patch p;
         const int32_t sink = addNode(p, {"T", 2, 0});
         const int32_t src = addNode(p, {"Src", 0, 1});
         const int32_t last = appendChain(p, src, 40, "W");
         const int32_t still = addNode(p, {"Still", 1, 1, false});
         const int32_t reader = addNode(p, {"Reader", 1, 1});
         p.edges.push_back({last, 0, sink, 0});
         p.edges.push_back({src, 0, still, 0});
         p.edges.push_back({still, 0, reader, 0});
         p.edges.push_back({reader, 0, sink, 1});
         return p;
     },
     22},
    {"stereo stages, fan-out and sums",
     [] {
         Patch p;
         const int32_t out = addNode(p, {"Out", 2, 0, false, SignalProcessor::outputEndpoint});
         const int32_t in = addNode(p, {"In", 0, 2, true, SignalProcessor::inputEndpoint});
         // Each stage hears the last one's right side on its left and one
         // side of the input on its right.
         int32_t stage = in;
         for (int32_t i = 0; i < 40; ++i) {
             const int32_t next = addNode(p, {"S" + std::to_string(i), 2, 2});
             p.edges.push_back({stage, 1, next, 0});
             p.edges.push_back({in, i % 2, next, 1});
             stage = next;
         }
         // Taps of both sides of the input, summed with the last stage into
         // each side.
         for (int32_t i = 0; i < 20; ++i) {
             const int32_t tap = addNode(p, {"Tap" + std::to_string(i), 1, 1});
             p.edges.push_back({in, i % 2, tap, 0});
             p.edges.push_back({tap, 0, out, i % 2});
         }
         p.edges.push_back({stage, 0, out, 0});
         p.edges.push_back({stage, 1, out, 1});
         return p;
     },
     46},
};

// Outlet j of node k writes k + 1 + j / 2 plus inlet i's signal times i + 1,
// summed over its inlets: every signal is an exact number, and no two in the
// patch are alike. The input endpoint's outlets carry what the engine writes
// into them: 100 and 200.
class SharedBuffersTest : public ::testing::TestWithParam<const Case*>, public TestGraph
{
protected:
    void SetUp() override { resetProcessWideState(); }
    void TearDown() override { resetProcessWideState(); }

    float expected(int32_t node, int32_t outlet)
    {
        const auto known = expected_.find({node, outlet});
        if (known != expected_.end())
            return known->second;
        const Node& n = patch_.nodes[static_cast<std::size_t>(node)];
        float value = 100.0f * static_cast<float>(outlet + 1);
        if (n.kind != SignalProcessor::inputEndpoint) {
            value = static_cast<float>(node + 1) + 0.5f * static_cast<float>(outlet);
            for (int32_t i = 0; i < n.inlets; ++i)
                value += static_cast<float>(i + 1) * heard(node, i);
        }
        expected_[{node, outlet}] = value;
        return value;
    }

    // What inlet i of a node receives: the sum of what is connected to it.
    float heard(int32_t node, int32_t inlet)
    {
        float sum = 0.0f;
        for (const Edge& e : patch_.edges)
            if (e.to == node && e.inlet == inlet)
                sum += expected(e.from, e.outlet);
        return sum;
    }

    Patch patch_;
    std::map<std::pair<int32_t, int32_t>, float> expected_;
    std::vector<TestSP*> contraptions_;
    // What each node's inlets held when it processed, per block.
    std::vector<std::vector<float>> heardFirst_;
    std::vector<std::vector<float>> heardLast_;
};

TEST_P(SharedBuffersTest, EveryReaderHearsWhatItsSourcesWrote)
{
    const Case& c = *GetParam();
    patch_ = c.build();
    const std::size_t count = patch_.nodes.size();
    heardFirst_.assign(count, {});
    heardLast_.assign(count, {});

    graph_.observer()->retain();
    for (std::size_t k = 0; k < count; ++k) {
        const Node& n = patch_.nodes[k];
        const Ports ports{n.inlets, n.outlets, 0, 0};
        std::unique_ptr<TestSP> made =
            n.writesWhole ? std::make_unique<WriterSP>(n.name, ports) : std::make_unique<TestSP>(n.name, ports);
        made->kind_ = n.kind;
        TestSP* contraption = made.get();
        graph_.addNode(std::move(made));
        contraptions_.push_back(contraption);
        if (n.kind == SignalProcessor::inputEndpoint)
            continue;
        const float own = static_cast<float>(k + 1);
        contraption->onProcess_ = [this, k, own, whole = n.writesWhole, contraption](const ProcessIo& io) {
            const int32_t length = SignalVector::currentVectorLength();
            // Outputs first, then the inputs added: an output on one of its
            // own inputs would lose that input.
            if (whole || contraption->processes_ == 1)
                for (std::size_t j = 0; j < io.outputs_.size(); ++j)
                    fill(io.outputs_[j], own + 0.5f * static_cast<float>(j));
            for (std::size_t i = 0; i < io.inputs_.size(); ++i) {
                const float* in = *io.inputs_[i];
                heardFirst_[k].push_back(in[0]);
                heardLast_[k].push_back(in[length - 1]);
                if (whole || contraption->processes_ == 1)
                    for (std::size_t j = 0; j < io.outputs_.size(); ++j) {
                        float* out = *io.outputs_[j];
                        for (int32_t s = 0; s < length; ++s)
                            out[s] += static_cast<float>(i + 1) * in[s];
                    }
            }
        };
    }
    for (const Edge& e : patch_.edges)
        connect(contraptions_[static_cast<std::size_t>(e.from)], e.outlet,
                contraptions_[static_cast<std::size_t>(e.to)], e.inlet);
    graph_.observer()->release();

    SequentialGraphEvaluationSchedule& s = schedule();
    std::set<Signal> buffers;
    for (const auto& operation : s.operations())
        for (const Signal signal : operation->outputs_)
            if (signal != s.nullSink())
                buffers.insert(signal);
    EXPECT_LE(buffers.size(), c.mostBuffers);

    // The patches have their sound output, if any, first.
    const int32_t out = 0;
    EndpointSignalList deviceInput;
    EndpointSignalList deviceOutput;
    constexpr int32_t blocks = 3;
    for (int32_t block = 0; block < blocks; ++block) {
        // As the engine does: device input before the block, the sound
        // output's signals after it.
        s.collectInputEndpointSignalPtrs(deviceInput);
        for (int32_t channel = 0; channel < deviceInput.size(); ++channel)
            fill(deviceInput.at(channel).value, 100.0f * static_cast<float>(channel + 1));
        s.run();
        s.collectOutputEndpointSignalPtrs(deviceOutput);
        if (deviceOutput.size() != 0) {
            ASSERT_EQ(patch_.nodes[out].kind, SignalProcessor::outputEndpoint);
        }
        for (int32_t channel = 0; channel < deviceOutput.size(); ++channel) {
            const float* samples = *deviceOutput.at(channel).value;
            EXPECT_EQ(samples[0], heard(out, channel)) << "block " << block << ", channel " << channel;
            EXPECT_EQ(samples[SignalVector::currentVectorLength() - 1], heard(out, channel))
                << "block " << block << ", channel " << channel;
        }
    }

    for (std::size_t k = 0; k < count; ++k) {
        const Node& n = patch_.nodes[k];
        const auto node = static_cast<int32_t>(k);
        if (n.kind == SignalProcessor::inputEndpoint)
            continue;
        ASSERT_EQ(heardFirst_[k].size(), static_cast<std::size_t>(n.inlets * blocks)) << n.name;
        for (int32_t block = 0; block < blocks; ++block)
            for (int32_t i = 0; i < n.inlets; ++i) {
                const std::size_t at = static_cast<std::size_t>(block * n.inlets + i);
                EXPECT_EQ(heardFirst_[k][at], heard(node, i)) << n.name << " inlet " << i << ", block " << block;
                EXPECT_EQ(heardLast_[k][at], heard(node, i)) << n.name << " inlet " << i << ", block " << block;
            }
        // The meters: each outlet's record rose to what it carried.
        const std::span<LevelRecord> outlets = contraptions_[k]->outletLevelRecords();
        for (int32_t j = 0; j < n.outlets; ++j)
            EXPECT_EQ(outlets[static_cast<std::size_t>(j)].level_.load(), 1.0f + expected(node, j))
                << n.name << " outlet " << j;
    }
}

std::string caseName(const ::testing::TestParamInfo<const Case*>& info)
{
    std::string name;
    for (const char* c = info.param->name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Patches, SharedBuffersTest, ::testing::ValuesIn([] {
                             std::vector<const Case*> all;
                             for (const Case& c : cases)
                                 all.push_back(&c);
                             return all;
                         }()),
                         caseName);

} // namespace
