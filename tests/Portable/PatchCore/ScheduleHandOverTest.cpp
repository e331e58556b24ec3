// Schedules compiled on one thread while another runs them, handed over as
// the patch does: through the forward command queue to the running thread,
// and back through the reply queue to be deleted where they were built. Meant
// for ThreadSanitizer as much as for the checks it makes itself.

#include "GraphTestSupport.h"

#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/Utility/AsyncCommandQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using namespace graphtest;
using Schedule = SequentialGraphEvaluationSchedule;

// Counts CountedSP objects alive in the whole process; the test expects it back at zero once the
// graph and every schedule are gone.
std::atomic<int32_t> liveContraptions{0};

class CountedSP : public TestSP
{
public:
    CountedSP(const std::string& name, Ports ports) : TestSP(name, ports) { ++liveContraptions; }
    ~CountedSP() override { --liveContraptions; }
};

// What the running thread keeps: the schedule it runs and the way back.
struct RunningSide
{
    // A raw pointer that owns: whoever exchanges it out must delete the schedule or send it back.
    Schedule* current = nullptr;
    AsyncCommandQueue* reply = nullptr;
    // A plain bool is enough, because the running thread sets it and the test reads it only after
    // joining that thread.
    bool replyWasFull = false;
};

// Does what the patch does: sends each new schedule through the forward queue; the
// running thread installs it and returns the one it replaces.
class QueueConsumer : public SequentialGraphEvaluationScheduleConsumer
{
public:
    explicit QueueConsumer(AsyncCommandQueue& forward) : forward_(forward) {}

    // Puts only the pointer in the queue, so ownership travels as a raw pointer from release()
    // here to install. When the queue has no room, the unique_ptr still owns the schedule and
    // deletes it on return, and sent_ does not count it.
    void receiveSchedule(std::unique_ptr<Schedule> schedule) override
    {
        void* arguments = forward_.allocate(sizeof(Schedule*));
        if (arguments == nullptr) {
            ++dropped_;
            return;
        }
        *static_cast<Schedule**>(arguments) = schedule.release();
        // The pointer must be written before this commit, which lets the running thread read it.
        forward_.commit(&install);
        ++sent_;
    }

    // Running thread.
    static void install(void* context, void* arguments, int32_t)
    {
        // The context is whatever was given to executeAll: the RunningSide on the forward queue,
        // the QueueConsumer on the reply queue.
        auto* side = static_cast<RunningSide*>(context);
        Schedule* old = std::exchange(side->current, *static_cast<Schedule**>(arguments));
        // The first schedule replaces nothing, so nothing goes back.
        if (old == nullptr)
            return;
        void* back = side->reply->allocate(sizeof(Schedule*));
        if (back == nullptr) {
            side->replyWasFull = true;
            return;
        }
        *static_cast<Schedule**>(back) = old;
        side->reply->commit(&destroy);
    }

    // Building thread.
    static void destroy(void* context, void* arguments, int32_t)
    {
        delete *static_cast<Schedule**>(arguments);
        ++static_cast<QueueConsumer*>(context)->returned_;
    }

    AsyncCommandQueue& forward_;
    // Plain integers, since the building thread alone touches these counters. sent_ minus
    // returned_ is the number of schedules still out, the one being run included.
    int32_t sent_ = 0;
    int32_t returned_ = 0;
    int32_t dropped_ = 0;
};

// The same deterministic sequence on every run.
struct Random
{
    uint32_t state = 12345;
    uint32_t below(uint32_t n)
    {
        // Unsigned arithmetic wraps modulo 2^32, and the shift drops the low bits, which repeat
        // soonest in such a generator. From 12345 the state becomes 87628868, shifted 342300, so
        // the first below(10) gives 0 and the first edit adds a gain. n must not be zero.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
};

TEST(ScheduleHandOverTest, CompilingWhileAnotherThreadRunsTheHandedOverSchedules)
{
    resetProcessWideState();
    AsyncCommandQueue forward;
    AsyncCommandQueue reply;
    RunningSide side;
    side.reply = &reply;
    std::atomic<bool> stop{false};
    std::atomic<bool> nonFinite{false};
    std::atomic<int64_t> blocks{0};

    std::thread audio([&] {
        EndpointSignalList signals;
        EndpointLevelList levels;
        int64_t block = 0;
        while (!stop.load(std::memory_order_acquire)) {
            // Installing happens here, between blocks, so a schedule is never replaced while it
            // runs.
            forward.executeAll(&side);
            if (side.current != nullptr) {
                // Lengths go from 16 to 64 and round again: block 48 has 64 samples, block 49 has
                // 16.
                SignalVector::setCurrentVectorLength(static_cast<int32_t>(16 + block % 49));
                if (block % 4 == 0)
                    side.current->updateParameters(0.99f, 0.01f);
                side.current->collectInputEndpointSignalPtrs(signals);
                for (int32_t i = 0; i < signals.size(); ++i)
                    fillSignalVector(*signals.at(i).value, 0.25f);
                side.current->run();
                side.current->collectOutputEndpointSignalPtrs(signals);
                for (int32_t i = 0; i < signals.size(); ++i)
                    if (!std::isfinite(signalVectorPeak(*signals.at(i).value)))
                        nonFinite = true;
                side.current->collectOutputEndpointLevels(levels);
                ++block;
                // Relaxed is enough, as the other thread only watches this number grow and reads
                // no other data on the strength of it.
                blocks.store(block, std::memory_order_relaxed);
            }
            std::this_thread::yield();
        }
    });

    // Declared outside the scope below so that it outlives the compiler that refers to it, and its
    // counters can be checked afterwards.
    QueueConsumer consumer(forward);
    {
        ProcessingGraph graph;
        auto compiler = createSequentialGraphEvaluationCompiler(graph, consumer);
        auto addCounted = [&](const std::string& name, Ports ports, int32_t kind) {
            auto contraption = std::make_unique<CountedSP>(name, ports);
            contraption->kind_ = kind;
            CountedSP* raw = contraption.get();
            graph.addNode(std::move(contraption));
            return raw;
        };
        CountedSP* in = addCounted("In", {0, 2, 0, 0}, SignalProcessor::inputEndpoint);
        CountedSP* out = addCounted("Out", {2, 0, 0, 0}, SignalProcessor::outputEndpoint);
        CountedSP* source = addCounted("Src", {0, 1, 0, 0}, SignalProcessor::ordinaryContraption);
        source->onProcess_ = [](const ProcessIo& io) { fillSignalVector(*io.output(0), 0.1f); };
        std::vector<CountedSP*> gains;

        Random random;
        auto anySource = [&]() -> std::pair<SignalProcessor*, int32_t> {
            // Picks 0 and 1 are the two outlets of In, 2 is Src, and the rest are gains: pick 5
            // means gains[2].
            const uint32_t pick = random.below(static_cast<uint32_t>(gains.size()) + 3);
            if (pick < 2)
                return {in, static_cast<int32_t>(pick)};
            if (pick == 2)
                return {source, 0};
            return {gains[pick - 3], 0};
        };
        auto connectSomething = [&] {
            auto [from, outlet] = anySource();
            // Here 0 and 1 are the inlets of Out and the rest are gains. A gain may be fed by
            // itself or by a later one, so cycles occur.
            const uint32_t pick = random.below(static_cast<uint32_t>(gains.size()) + 2);
            if (pick < 2)
                graph.connectAudio(from, outlet, out, static_cast<int32_t>(pick));
            else
                graph.connectAudio(from, outlet, gains[pick - 2], 0);
        };

        for (int32_t edit = 0; edit < 600; ++edit) {
            // Keep the number of schedules in flight bounded, as a patch
            // whose audio thread keeps up would see it.
            while (consumer.sent_ - consumer.returned_ > 32) {
                // This runs destroy, which raises returned_; without it the loop could not end.
                reply.executeAll(&consumer);
                std::this_thread::yield();
            }
            switch (random.below(10)) {
            case 0:
            case 1:
                if (gains.size() < 10) {
                    CountedSP* gain = addCounted("G" + std::to_string(edit), {1, 1, 0, 0},
                                                 SignalProcessor::ordinaryContraption);
                    gain->onProcess_ = [](const ProcessIo& io) {
                        scaleSignalVector(copySignalVector(*io.input(0), *io.output(0)), 0.7f);
                    };
                    gains.push_back(gain);
                }
                break;
            case 2:
            case 3:
            case 4:
            case 5:
                connectSomething();
                break;
            case 6:
            case 7:
                // An empty list is skipped, since below(0) would divide by zero.
                if (!graph.audioConnections().empty())
                    graph.removeAudioConnection(graph.audioConnections()[random.below(
                        static_cast<uint32_t>(graph.audioConnections().size()))]);
                break;
            case 8:
                if (!gains.empty()) {
                    const uint32_t pick = random.below(static_cast<uint32_t>(gains.size()));
                    graph.removeNode(gains[pick]);
                    // The pointer leaves the list along with the node, so later picks cannot reach
                    // a removed contraption.
                    gains.erase(gains.begin() + pick);
                }
                break;
            default:
                // Holding the observer groups the three connections into one change, compiled at
                // the release.
                graph.observer()->retain();
                connectSomething();
                connectSomething();
                connectSomething();
                graph.observer()->release();
                break;
            }
            reply.executeAll(&consumer);
            std::this_thread::yield();
        }

        // Let the last schedule run before stopping.
        const int64_t seen = blocks.load();
        // Blocks are counted only when a schedule has run, so this waits for ten more after the
        // last edit.
        while (blocks.load() < seen + 10)
            std::this_thread::yield();
        stop.store(true, std::memory_order_release);
        // Joining also makes everything the thread wrote to side visible here.
        audio.join();

        // The reader roles move to this thread now that the other stopped.
        forward.executeAll(&side);
        // Must follow the forward queue, because installing the leftover schedules puts the ones
        // they replace into this queue.
        reply.executeAll(&consumer);
        // Nothing replaces the last schedule, so it never comes back through the queue; it is
        // deleted and counted by hand to make returned_ equal sent_.
        delete std::exchange(side.current, nullptr);
        ++consumer.returned_;
        // The graph and the compiler go at the end of this scope.
    }

    EXPECT_FALSE(side.replyWasFull);
    EXPECT_FALSE(nonFinite.load());
    EXPECT_EQ(consumer.dropped_, 0);
    EXPECT_GT(consumer.sent_, 100);
    EXPECT_EQ(consumer.returned_, consumer.sent_);
    EXPECT_GT(blocks.load(), 0);
    // Checked after the scope has closed, when the graph has let go of its nodes too.
    EXPECT_EQ(liveContraptions.load(), 0);
    resetProcessWideState();
}

} // namespace
