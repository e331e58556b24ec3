/*
 * Exercises the per-port MIDI queues that turn time-stamped messages into the event blocks read
 * for one audio chunk. Most tests push messages with a stamp in seconds, call readEvents with a
 * frame count and a window, then compare the port's block with the expected events. Successive
 * reads on the same queues show what an earlier window left waiting. The last test repeats this
 * with two pushing threads and one reading thread, which share a chunk counter and a count of
 * received messages.
 */
#include "Win32/Midi/MidiInputQueues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct ReadEvent
{
    int32_t deltaFrames;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;

    bool operator==(const ReadEvent&) const = default;
};

// Copies the port's block into plain values, so a result can be compared as a whole and does not
// change when the next readEvents fills the block anew.
std::vector<ReadEvent> eventsOf(const MidiInputQueues& queues, int32_t port)
{
    const VstEvents& block = queues.events(port);
    std::vector<ReadEvent> result;
    for (int32_t i = 0; i < block.numEvents; ++i) {
        const auto* event = reinterpret_cast<const VstMidiEvent*>(block.events[i]);
        result.push_back({event->deltaFrames, event->midiData[0], event->midiData[1], event->midiData[2]});
    }
    return result;
}

// GoogleTest builds a new fixture object for each test, so each starts with empty queues and
// nothing pushed in one test can show up in another.
class MidiInputQueuesTest : public ::testing::Test
{
protected:
    std::unique_ptr<MidiInputQueues> queues_ = MidiInputQueues::create();
};

// A window of 64 frames at 48 kHz starting at one second.
constexpr int32_t frames = 64;
constexpr double rate = 48000.0;
constexpr double start = 1.0;
// The end is exclusive: 64 / 48000 puts it about 1.33 ms after start, and a stamp equal to it
// belongs to the following window.
constexpr double end = start + frames / rate;

TEST_F(MidiInputQueuesTest, MessagesGetTheirFrameOffsetInsideTheWindow)
{
    ASSERT_NE(queues_, nullptr);
    queues_->push(0, 0x90, 1, 100, start - 0.5);          // late: to the chunk's start
    queues_->push(0, 0x90, 2, 100, start);                // at the start
    queues_->push(0, 0x90, 3, 100, start + 10.75 / rate); // truncated toward zero
    queues_->push(0, 0x80, 3, 0, start + 63.5 / rate);    // the last frame
    queues_->push(0, 0x90, 4, 100, end);                  // belongs to the next chunk
    queues_->push(0, 0x90, 5, 100, start + 3.0 / rate);   // behind it in the queue

    // Reading stops at the first message stamped at or past the end. Note 5 would fall on frame 3
    // of this window, but it waits behind note 4 so that the port's order is kept.
    queues_->readEvents(frames, start, end);
    EXPECT_EQ(
        eventsOf(*queues_, 0),
        (std::vector<ReadEvent>{{0, 0x90, 1, 100}, {0, 0x90, 2, 100}, {10, 0x90, 3, 100}, {63, 0x80, 3, 0}}));
    EXPECT_TRUE(queues_->anyEvents());

    // The message at the old end opens the next window; the one queued
    // behind it is late there.
    queues_->readEvents(frames, end, end + frames / rate);
    EXPECT_EQ(eventsOf(*queues_, 0), (std::vector<ReadEvent>{{0, 0x90, 4, 100}, {0, 0x90, 5, 100}}));

    queues_->readEvents(frames, end + frames / rate, end + 2 * frames / rate);
    EXPECT_TRUE(eventsOf(*queues_, 0).empty());
    EXPECT_FALSE(queues_->anyEvents());
}

TEST_F(MidiInputQueuesTest, OffsetsStayInsideTheChunkWhenRoundingReachesItsEnd)
{
    // Window and stamp for which (time - start) * frames / (end - start)
    // rounds up to the frame count although the stamp lies before the end.
    const double windowStart = 0.007871927294575976;
    const double windowEnd = 0.9516334403685953;
    queues_->push(2, 0xB0, 7, 1, 0.9516334403685952);
    // The quotient comes out as 64, one past the last valid offset of a 64-frame chunk, so the
    // result has to be limited to 63.
    queues_->readEvents(frames, windowStart, windowEnd);
    EXPECT_EQ(eventsOf(*queues_, 2), (std::vector<ReadEvent>{{frames - 1, 0xB0, 7, 1}}));
}

TEST_F(MidiInputQueuesTest, EmptyWindowTakesOnlyLateMessages)
{
    queues_->push(1, 0x90, 1, 1, start - 0.001);
    queues_->push(1, 0x90, 2, 2, start);
    // With start equal to end the window has no length to scale offsets by. A stamp before start
    // is still taken, at offset 0, while one exactly at start is not before the end and waits for
    // the next read.
    queues_->readEvents(frames, start, start);
    EXPECT_EQ(eventsOf(*queues_, 1), (std::vector<ReadEvent>{{0, 0x90, 1, 1}}));
    queues_->readEvents(frames, start, end);
    EXPECT_EQ(eventsOf(*queues_, 1), (std::vector<ReadEvent>{{0, 0x90, 2, 2}}));
}

TEST_F(MidiInputQueuesTest, SystemMessagesNeverReachTheBlock)
{
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would never
    // end.
    for (int status = 0xF0; status <= 0xFF; ++status)
        queues_->push(4, static_cast<uint8_t>(status), 0, 0, start);
    queues_->readEvents(frames, start, end);
    EXPECT_FALSE(queues_->anyEvents());

    queues_->push(4, 0xF8, 0, 0, start);
    // A channel message between two system messages must come through alone, so the dropped
    // neighbours neither hold it up nor take a place in the block.
    queues_->push(4, 0xC3, 9, 0, start);
    queues_->push(4, 0xFE, 0, 0, start);
    queues_->readEvents(frames, start, end);
    EXPECT_EQ(eventsOf(*queues_, 4), (std::vector<ReadEvent>{{0, 0xC3, 9, 0}}));
}

TEST_F(MidiInputQueuesTest, PortsAreSeparateAndRecordsKeepTheirFixedFields)
{
    queues_->push(7, 0xE0, 0x7F, 0x7F, start);
    queues_->readEvents(frames, start, end);
    for (int32_t port = 0; port < MidiInputQueues::PORT_COUNT; ++port)
        EXPECT_EQ(queues_->events(port).numEvents, port == 7 ? 1 : 0) << port;

    const auto* record = reinterpret_cast<const VstMidiEvent*>(queues_->events(7).events[0]);
    EXPECT_EQ(record->type, 1);
    EXPECT_EQ(record->byteSize, 24);
    EXPECT_EQ(record->flags, 0);
    EXPECT_EQ(record->noteLength, 0);
    EXPECT_EQ(record->noteOffset, 0);
    EXPECT_EQ(record->midiData[3], 0);
    EXPECT_EQ(record->detune, 0);
    EXPECT_EQ(queues_->events(7).reserved, 0);
}

TEST_F(MidiInputQueuesTest, QueueHoldsAtMost4095AndAReadTakesAtMost2048)
{
    // Status, data 1 and data 2 number the messages, to check their order.
    auto numbered = [](int32_t i) {
        // Splits the number into 7-bit parts: 300 gives data 1 = 2 and data 2 = 44. Below 5000 the
        // status stays 0x80, since i >> 14 is 0.
        return ReadEvent{0, static_cast<uint8_t>(0x80 | (i >> 14)), static_cast<uint8_t>((i >> 7) & 0x7F),
                         static_cast<uint8_t>(i & 0x7F)};
    };
    // Numbers 0 to 4094 fill the queue; the 905 pushed after them are dropped, so the oldest
    // messages survive.
    for (int32_t i = 0; i < 5000; ++i) {
        const ReadEvent e = numbered(i);
        queues_->push(3, e.status, e.data1, e.data2, start);
    }
    std::vector<ReadEvent> expected;
    queues_->readEvents(frames, start, end);
    for (int32_t i = 0; i < 2048; ++i)
        expected.push_back(numbered(i));
    EXPECT_EQ(eventsOf(*queues_, 3), expected);

    expected.clear();
    // The same window again: what the first read left is not late, and the remaining 2047 messages
    // fit in one read.
    queues_->readEvents(frames, start, end);
    for (int32_t i = 2048; i < 4095; ++i)
        expected.push_back(numbered(i));
    EXPECT_EQ(eventsOf(*queues_, 3), expected);

    queues_->readEvents(frames, start, end);
    EXPECT_EQ(queues_->events(3).numEvents, 0);
}

TEST_F(MidiInputQueuesTest, FlushDropsWhatWaits)
{
    queues_->push(0, 0x90, 1, 1, start);
    // Stamped in the future, yet inside the wide window read below, so it would appear there if
    // flush had kept it.
    queues_->push(5, 0x90, 1, 1, end + 1.0);
    queues_->flush();
    queues_->push(5, 0x90, 2, 2, start);
    queues_->readEvents(frames, start, end + 2.0);
    EXPECT_EQ(queues_->events(0).numEvents, 0);
    EXPECT_EQ(eventsOf(*queues_, 5), (std::vector<ReadEvent>{{0, 0x90, 2, 2}}));
}

TEST(MidiInputQueuesDeathTest, PortOutsideTheRangeIsAProgrammingError)
{
    auto queues = MidiInputQueues::create();
    // EXPECT_DEATH runs the push in a child process, so the queues here are unchanged for the
    // second check.
    EXPECT_DEATH(queues->push(MidiInputQueues::PORT_COUNT, 0x90, 1, 1, 0.0),
                 "Assertion failed: port >= 0 && port < PORT_COUNT");
    EXPECT_DEATH(queues->push(-1, 0x90, 1, 1, 0.0), "Assertion failed: port >= 0 && port < PORT_COUNT");
}

// Two devices mapped to one port feed it from two driver threads while a
// simulated audio thread reads it chunk by chunk, stamping with the stream
// time it advances. Every message must arrive once, in each sender's order,
// inside its chunk.
TEST(MidiInputQueuesThreadTest, DriverThreadsAndAudioThread)
{
    auto queues = MidiInputQueues::create();
    // Must stay below 16384, as the number travels in two 7-bit data bytes: 7999 is sent as 62 and
    // 63.
    constexpr int32_t perSender = 8000;
    constexpr int32_t port = 6;
    constexpr double chunkSeconds = frames / rate;
    std::atomic<int64_t> chunk{0};
    std::atomic<int32_t> received{0};

    auto sender = [&](uint8_t status) {
        // Each sender goes on only while twice its own count is at most 3000 above received. Added
        // up for both, at most 3000 messages are outstanding before their pushes and 3002 after,
        // below the 4095 a queue holds.
        for (int32_t i = 0; i < perSender; ++i) {
            // Stay clear of the queue's capacity, which would drop messages.
            while (i * 2 - received.load(std::memory_order_acquire) > 3000)
                std::this_thread::yield();
            // Somewhere inside the chunk the audio thread is at, or was at.
            const double now = chunk.load(std::memory_order_acquire) * chunkSeconds + (i % frames) / rate;
            // The reader may have moved on since the chunk was loaded; the message is then late
            // and lands on offset 0, still inside the chunk.
            queues->push(port, status, static_cast<uint8_t>(i >> 7), static_cast<uint8_t>(i & 0x7F), now);
        }
    };
    std::thread first(sender, uint8_t{0x90});
    std::thread second(sender, uint8_t{0x80});

    int32_t nextOf[2] = {0, 0};
    bool inOrder = true;
    bool inChunk = true;
    // Relaxed loads are enough here, because only this thread writes received and chunk.
    while (received.load(std::memory_order_relaxed) < 2 * perSender) {
        const int64_t current = chunk.load(std::memory_order_relaxed);
        queues->readEvents(frames, current * chunkSeconds, (current + 1) * chunkSeconds);
        const VstEvents& block = queues->events(port);
        for (int32_t i = 0; i < block.numEvents; ++i) {
            const auto* event = reinterpret_cast<const VstMidiEvent*>(block.events[i]);
            const int sender = event->midiData[0] == 0x90 ? 0 : 1;
            const int32_t number = event->midiData[1] << 7 | event->midiData[2];
            // A lost, repeated or swapped number breaks the sequence of its sender. The two
            // senders may interleave freely, so each has its own expected number.
            inOrder = inOrder && number == nextOf[sender];
            inChunk = inChunk && event->deltaFrames >= 0 && event->deltaFrames < frames;
            nextOf[sender] = number + 1;
        }
        // Raised only after the read has taken the messages out, so a waiting sender that sees the
        // new count finds the room already there.
        received.fetch_add(block.numEvents, std::memory_order_release);
        chunk.store(current + 1, std::memory_order_release);
        if (block.numEvents == 0)
            std::this_thread::yield();
    }
    first.join();
    second.join();

    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(inChunk);
    EXPECT_EQ(nextOf[0], perSender);
    EXPECT_EQ(nextOf[1], perSender);
    // Both senders have ended, and the window reaches far past any stamp used, so a message
    // delivered beyond the expected 16000 would show up here.
    queues->readEvents(frames, 0.0, 1e9);
    EXPECT_FALSE(queues->anyEvents());
}

} // namespace
