#include "Portable/Application/EngineCommandQueues.h"
#include "Portable/ClockSync/MidiClockSyncGenerator.h"
#include "Portable/ClockSync/MidiSyncMessageScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

class IgnoringSyncStream : public MidiSyncMessageScheduler
{
public:
    void scheduleSyncMessage(uint8_t, uint8_t, uint8_t, double) override {}
};

// A command that appends its number to a log, as the engine's own commands
// change the audio thread's state.
struct LogCommand
{
    std::vector<int>* log;
    int number;

    static void execute(void*, void* arguments, int32_t)
    {
        const auto* command = static_cast<const LogCommand*>(arguments);
        command->log->push_back(command->number);
    }
};

// A command of the patch's, written straight into the forward ring, that
// takes up room: what fills the ring while a stream stalls.
void fillerCommand(void*, void*, int32_t) {}

int fillForwardRing(AsyncCommandQueue& queue)
{
    int commands = 0;
    for (int32_t size : {1000, 100, 8, 0}) {
        while (queue.allocate(size) != nullptr) {
            queue.commit(&fillerCommand);
            ++commands;
        }
    }
    return commands;
}

TEST(EngineCommandQueuesTest, GeneratorCommandsRunInPostingOrderOnTheReadingThread)
{
    IgnoringSyncStream stream;
    MidiClockSyncGenerator generator(&stream);
    EngineCommandQueues queues;

    // What enabling generate MIDI sync posts, in its order.
    EXPECT_TRUE(queues.post(MidiClockSyncGenerator::SetSyncOffsetCommand{&generator, 0.012}));
    EXPECT_TRUE(queues.post(MidiClockSyncGenerator::SetPatternModeCommand{&generator, 1, 144}));
    EXPECT_TRUE(queues.post(MidiClockSyncGenerator::SetOutputLatencyCommand{&generator, 0.003}));
    EXPECT_TRUE(queues.post(MidiClockSyncGenerator::SetGeneratingCommand{&generator, 1}));
    EXPECT_FALSE(generator.isGenerating()) << "nothing changes before the reading thread runs the queue";

    std::thread audio([&] { queues.executeCommands(); });
    audio.join();
    EXPECT_EQ(generator.syncOffset(), 0.012);
    EXPECT_TRUE(generator.patternModeIsEnabled());
    EXPECT_EQ(generator.patternLength(), 144);
    EXPECT_EQ(generator.midiOutputLatency(), 0.003);
    EXPECT_TRUE(generator.isGenerating());
    EXPECT_EQ(generator.state(), MidiClockSyncGenerator::JUST_ENABLED);
}

// Switching generation off and on between two callbacks leaves both in the
// queue; at the next callback the generator ends up enabled and starting
// over.
TEST(EngineCommandQueuesTest, SwitchingGenerationOffAndOnBetweenCallbacksStartsTheGeneratorOver)
{
    IgnoringSyncStream stream;
    MidiClockSyncGenerator generator(&stream);
    generator.setGenerating(true);
    for (int i = 0; i < 100; ++i)
        generator.generate(false, i * 0.001, (i + 1) * 0.001, 0.0, 120.0);
    ASSERT_EQ(generator.state(), MidiClockSyncGenerator::STOPPED);

    EngineCommandQueues queues;
    queues.post(MidiClockSyncGenerator::SetGeneratingCommand{&generator, 0});
    queues.post(MidiClockSyncGenerator::SetSyncOffsetCommand{&generator, 0.0});
    queues.post(MidiClockSyncGenerator::SetPatternModeCommand{&generator, 0, 96});
    queues.post(MidiClockSyncGenerator::SetOutputLatencyCommand{&generator, 0.0});
    queues.post(MidiClockSyncGenerator::SetGeneratingCommand{&generator, 1});
    queues.executeCommands();
    EXPECT_TRUE(generator.isGenerating());
    EXPECT_EQ(generator.state(), MidiClockSyncGenerator::JUST_ENABLED);
}

// A stalled stream leaves the forward ring full. The engine's commands then
// wait instead of vanishing, keep their order among themselves and go in as
// room appears; switching MIDI clock off is not lost.
TEST(EngineCommandQueuesTest, AFullRingKeepsTheEnginesCommandsWaitingInOrder)
{
    IgnoringSyncStream stream;
    MidiClockSyncGenerator generator(&stream);
    generator.setGenerating(true);
    EngineCommandQueues queues;
    std::vector<int> log;

    ASSERT_GT(fillForwardRing(queues.commandQueue()), 10);
    EXPECT_FALSE(queues.post(LogCommand{&log, 1}));
    EXPECT_FALSE(queues.post(MidiClockSyncGenerator::SetGeneratingCommand{&generator, 0}));
    EXPECT_FALSE(queues.post(LogCommand{&log, 2}));
    EXPECT_EQ(queues.backlogCount(), 3);

    // The callback runs what is in the ring; the backlog stays on the GUI
    // side until the GUI retries.
    queues.executeCommands();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(generator.isGenerating());

    // A post after room has appeared still goes behind the waiting ones.
    EXPECT_TRUE(queues.post(LogCommand{&log, 3}));
    EXPECT_EQ(queues.backlogCount(), 0);
    queues.executeCommands();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(generator.isGenerating());
}

TEST(EngineCommandQueuesTest, RetryingMovesOnlyWhatFits)
{
    EngineCommandQueues queues;
    std::vector<int> log;
    fillForwardRing(queues.commandQueue());
    for (int i = 0; i < 40; ++i)
        queues.post(LogCommand{&log, i});
    EXPECT_EQ(queues.backlogCount(), 40);
    EXPECT_FALSE(queues.retryBacklog());
    queues.executeCommands();
    EXPECT_TRUE(queues.retryBacklog());
    queues.executeCommands();
    ASSERT_EQ(log.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(log[size_t(i)], i);
}

// A command answers through the reply queue, which its context holds; the answer is run
// on the GUI thread. Shutting the engine down drains both ways.
struct AskCommand
{
    std::vector<int>* log;
    int number;

    static void answer(void*, void* arguments, int32_t)
    {
        const auto* command = static_cast<const AskCommand*>(arguments);
        command->log->push_back(-command->number);
    }

    static void execute(void* context, void* arguments, int32_t bytes)
    {
        AsyncCommandQueue* replies = *static_cast<AsyncCommandQueue**>(context);
        const auto* command = static_cast<const AskCommand*>(arguments);
        command->log->push_back(command->number);
        void* reply = replies->allocate(bytes);
        ASSERT_NE(reply, nullptr);
        *static_cast<AskCommand*>(reply) = *command;
        replies->commit(&AskCommand::answer);
    }
};

TEST(EngineCommandQueuesTest, DrainingRunsCommandsAndTheirRepliesUntilBothQueuesAreEmpty)
{
    EngineCommandQueues queues;
    std::vector<int> log;
    fillForwardRing(queues.commandQueue());
    queues.post(AskCommand{&log, 1});
    queues.post(AskCommand{&log, 2});
    queues.drainWhileAudioInactive();
    EXPECT_EQ(log, (std::vector<int>{1, 2, -1, -2}));
    EXPECT_EQ(queues.backlogCount(), 0);
    EXPECT_TRUE(queues.commandQueue().isEmpty());
    EXPECT_TRUE(queues.replyQueue().isEmpty());
}

// The GUI thread posts while the audio thread runs the queue at every
// callback: every command arrives once, in order (run under TSan too).
TEST(EngineCommandQueuesTest, CommandsCrossFromTheGuiToTheAudioThreadIntact)
{
    EngineCommandQueues queues;
    std::vector<int> log;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        while (!done.load(std::memory_order_acquire)) {
            queues.executeCommands();
            std::this_thread::yield();
        }
        queues.executeCommands();
    });
    constexpr int count = 20000;
    for (int i = 0; i < count; ++i) {
        queues.post(LogCommand{&log, i});
        if (i % 64 == 0)
            queues.retryBacklog();
    }
    while (!queues.retryBacklog())
        std::this_thread::yield();
    done.store(true, std::memory_order_release);
    audio.join();
    ASSERT_EQ(log.size(), size_t(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(log[size_t(i)], i);
}

} // namespace
