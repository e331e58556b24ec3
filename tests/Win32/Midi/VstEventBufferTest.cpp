/*
 * These tests check the contract of VstEventBuffer: which events append takes, that it copies
 * them, and when and how sortedEvents reorders them. Each test builds a SourceBlock, appends it
 * under a channel mask, and reads the result back through contents as pairs of offset and first
 * data byte. That byte serves as a tag, so a failed comparison shows which event was lost or
 * moved. Order changes only after markUnsorted, and the sort itself happens when sortedEvents is
 * next called.
 */
#include "Win32/Midi/VstEventBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A source block with records of its own, as a contraption or plug-in hands
// one over.
class SourceBlock
{
public:
    void add(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2 = 0)
    {
        // The empty braces zero every field not set below, so a test that compares whole records
        // starts from known values.
        VstMidiEvent record{};
        record.type = VstMidiEvent::midiType;
        record.byteSize = VstMidiEvent::statedByteSize;
        record.deltaFrames = deltaFrames;
        record.midiData[0] = status;
        record.midiData[1] = data1;
        record.midiData[2] = data2;
        records_.push_back(record);
    }

    // Rebuilds the pointers on each call, because a later add may make records_ reallocate and
    // leave the old ones dangling. Call it after the last add; the result is usable only while
    // this object lives and gains no more records.
    const VstEvents& block()
    {
        block_->numEvents = static_cast<int32_t>(records_.size());
        for (std::size_t i = 0; i < records_.size(); ++i)
            block_->events[i] = reinterpret_cast<VstEvent*>(&records_[i]);
        return *block_;
    }

    std::vector<VstMidiEvent> records_;

private:
    std::unique_ptr<VstEvents> block_ = std::make_unique<VstEvents>();
};

// (delta frames, data 1) of each event of a block, in block order.
std::vector<std::pair<int32_t, int>> contents(const VstEvents& block)
{
    std::vector<std::pair<int32_t, int>> result;
    for (int32_t i = 0; i < block.numEvents; ++i) {
        const auto* event = reinterpret_cast<const VstMidiEvent*>(block.events[i]);
        result.emplace_back(event->deltaFrames, event->midiData[1]);
    }
    return result;
}

using Contents = std::vector<std::pair<int32_t, int>>;

class VstEventBufferTest : public ::testing::Test
{
protected:
    // Fills the buffer with count events on channel 1 at offset 0.
    void fill(int32_t count)
    {
        // The filler dies on return, so this relies on append having copied the records.
        SourceBlock filler;
        for (int32_t i = 0; i < count; ++i)
            filler.add(0, 0x90, 1);
        buffer_->append(filler.block(), VstEventBuffer::ALL_CHANNELS);
    }

    std::unique_ptr<VstEventBuffer> buffer_ = VstEventBuffer::create();
};

TEST_F(VstEventBufferTest, MaskSelectsChannels)
{
    ASSERT_NE(buffer_, nullptr);
    SourceBlock source;
    source.add(0, 0x90, 1); // channel 1
    source.add(1, 0x91, 2); // channel 2
    source.add(2, 0x80, 3); // channel 1
    source.add(3, 0xBF, 4); // channel 16
    buffer_->append(source.block(), 0x0001);
    EXPECT_EQ(contents(buffer_->sortedEvents()), (Contents{{0, 1}, {2, 3}}));

    buffer_->clear();
    // Bit n of the mask stands for status low nibble n: 0x8002 has bits 1 and 15 set, which lets
    // through 0x91 and 0xBF.
    buffer_->append(source.block(), 0x8002);
    EXPECT_EQ(contents(buffer_->sortedEvents()), (Contents{{1, 2}, {3, 4}}));
}

TEST_F(VstEventBufferTest, RecordsAreCopiedWhole)
{
    SourceBlock source;
    source.add(5, 0x90, 60, 100);
    source.records_[0].flags = 1;
    source.records_[0].noteLength = 480;
    source.records_[0].detune = -12;
    source.records_[0].noteOffVelocity = 64;
    buffer_->append(source.block(), VstEventBuffer::ALL_CHANNELS);
    const VstMidiEvent original = source.records_[0];
    // Wiping the source after the append exposes a buffer that kept a pointer instead of a copy.
    source.records_[0] = VstMidiEvent{};

    const VstEvents& block = buffer_->sortedEvents();
    ASSERT_EQ(block.numEvents, 1);
    EXPECT_NE(reinterpret_cast<const void*>(block.events[0]),
              reinterpret_cast<const void*>(&source.records_[0]));
    EXPECT_EQ(std::memcmp(block.events[0], &original, sizeof original), 0);
}

TEST_F(VstEventBufferTest, AppendScansSourceUntilTheBufferIsFull)
{
    // Leaves three free slots. Events 10 and 12 are filtered and use none, so 11, 13 and 14 fill
    // them and 15 to 19 are left out. Looking at just the first three source events would have
    // yielded 11 alone.
    fill(2045);
    SourceBlock source;
    source.add(0, 0x91, 10); // filtered out
    source.add(0, 0x90, 11);
    source.add(0, 0x91, 12); // filtered out
    for (int i = 13; i < 20; ++i)
        source.add(0, 0x90, i);
    buffer_->append(source.block(), 0x0001);

    ASSERT_TRUE(buffer_->isFull());
    const Contents all = contents(buffer_->sortedEvents());
    EXPECT_EQ(Contents(all.end() - 3, all.end()), (Contents{{0, 11}, {0, 13}, {0, 14}}));

    // A full buffer takes nothing more.
    buffer_->append(source.block(), VstEventBuffer::ALL_CHANNELS);
    EXPECT_EQ(buffer_->count(), VstEventBuffer::CAPACITY);
}

TEST_F(VstEventBufferTest, OneSourceKeepsItsOrderUnlessMarkedUnsorted)
{
    SourceBlock source;
    source.add(9, 0x90, 1);
    source.add(2, 0x90, 2);
    buffer_->append(source.block(), VstEventBuffer::ALL_CHANNELS);
    EXPECT_EQ(contents(buffer_->sortedEvents()), (Contents{{9, 1}, {2, 2}}));

    buffer_->markUnsorted();
    EXPECT_EQ(contents(buffer_->sortedEvents()), (Contents{{2, 2}, {9, 1}}));
    EXPECT_FALSE(buffer_->isUnsorted());

    buffer_->clear();
    EXPECT_EQ(buffer_->count(), 0);
    EXPECT_FALSE(buffer_->isUnsorted());
}

TEST_F(VstEventBufferTest, SortKeepsTheOrderOfEventsAtOneOffset)
{
    // Two sources merged: a note ends and the next begins at offset 16, and
    // the second source's events at 0 and 16 follow the first's.
    SourceBlock first;
    first.add(0, 0x90, 1);
    first.add(16, 0x80, 2);
    first.add(16, 0x90, 3);
    first.add(40, 0x80, 4);
    SourceBlock second;
    second.add(0, 0x90, 5);
    second.add(16, 0x80, 6);
    second.add(30, 0x90, 7);
    buffer_->append(first.block(), VstEventBuffer::ALL_CHANNELS);
    // The mark is set before the second append and must survive it until the sort.
    buffer_->markUnsorted();
    buffer_->append(second.block(), VstEventBuffer::ALL_CHANNELS);
    EXPECT_EQ(contents(buffer_->sortedEvents()),
              (Contents{{0, 1}, {0, 5}, {16, 2}, {16, 3}, {16, 6}, {30, 7}, {40, 4}}));
}

TEST_F(VstEventBufferTest, SortMatchesAStableReferenceAndAppendsAfterASortKeepEveryRecord)
{
    std::mt19937 random(7);
    // Only 32 offsets for 600 events a round makes ties plentiful, so an unstable sort would show.
    std::uniform_int_distribution<int32_t> offset(0, 31);
    Contents expected;
    // Three rounds give 1800 events, below the capacity, so none is dropped.
    for (int round = 0; round < 3; ++round) {
        SourceBlock source;
        for (int i = 0; i < 600; ++i) {
            const int tag = (round * 600 + i) % 128;
            source.add(offset(random), 0x90, static_cast<uint8_t>(tag));
        }
        // Needed in every round, since the previous sortedEvents cleared the mark.
        buffer_->markUnsorted();
        buffer_->append(source.block(), VstEventBuffer::ALL_CHANNELS);
        for (const VstMidiEvent& record : source.records_)
            expected.emplace_back(record.deltaFrames, record.midiData[1]);
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Sorting after each round moves the pointers away from slot order
        // before the next append.
        EXPECT_EQ(contents(buffer_->sortedEvents()), expected) << round;
    }
}

} // namespace
