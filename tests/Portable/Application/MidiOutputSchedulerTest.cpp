#include "Portable/Application/MidiOutputScheduler.h"
#include "Portable/Application/MidiOutputSchedulerOutputPorts.h"
#include "Portable/ClockSync/MidiClockSyncGenerator.h"
#include "Win32/Midi/MidiSystem.h"
#include "Win32/Midi/VstEventBuffer.h"
#include "Win32/Midi/Win32MidiOut.h"

#include "Support/JackMidiDumpPeer.h"
#include "Support/JackServerFixture.h"
#include "Support/TestTimeSources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::DumpedMidiEvent;
using testsupport::JackMidiDumpPeer;
using testsupport::JackServer;
using testsupport::ManualTimeSource;
using testsupport::SteadyTimeSource;
using testsupport::waitUntil;

TEST(MidiShortMessageLengthTest, LengthsFollowTheStatusByte)
{
    const struct
    {
        uint8_t status;
        int32_t length;
    } cases[] = {
        {0x80, 3},
        {0x9F, 3},
        {0xA0, 3},
        {0xB5, 3},
        {0xC5, 2},
        {0xD0, 2},
        {0xDF, 2},
        {0xE3, 3},
        {0xF0, 0},
        {0xF1, 2},
        {0xF2, 3},
        {0xF3, 2},
        {0xF4, 1},
        {0xF5, 1},
        {0xF6, 1},
        {0xF7, 0},
        {0xF8, 1},
        {0xFA, 1},
        {0xFC, 1},
        {0xFF, 1},
        // Without the high bit: looked up as if it were set.
        {0x00, 3},
        {0x3F, 3},
        {0x40, 2},
        {0x5F, 2},
        {0x60, 3},
        {0x6F, 3},
        {0x70, 0},
        {0x72, 3},
        {0x77, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(midiShortMessageLength(c.status), c.length) << std::hex << int(c.status);
}

// One block's events, as a MIDI output contraption's inlet collects them.
class EventBlock
{
public:
    EventBlock() : buffer_(VstEventBuffer::create()) {}

    void add(int32_t deltaFrames, uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0,
             int32_t type = VstMidiEvent::midiType)
    {
        VstMidiEvent record{};
        record.type = type;
        record.byteSize = VstMidiEvent::statedByteSize;
        record.deltaFrames = deltaFrames;
        record.midiData[0] = status;
        record.midiData[1] = data1;
        record.midiData[2] = data2;
        records_.push_back(record);
    }

    VstEventBuffer& buffer()
    {
        auto block = std::make_unique<VstEvents>();
        block->numEvents = static_cast<int32_t>(records_.size());
        for (std::size_t i = 0; i < records_.size(); ++i)
            block->events[i] = reinterpret_cast<VstEvent*>(&records_[i]);
        buffer_->clear();
        buffer_->append(*block, VstEventBuffer::ALL_CHANNELS);
        return *buffer_;
    }

private:
    std::vector<VstMidiEvent> records_;
    std::unique_ptr<VstEventBuffer> buffer_;
};

std::vector<Bytes> bytesOf(const std::vector<DumpedMidiEvent>& events)
{
    std::vector<Bytes> bytes;
    for (const DumpedMidiEvent& event : events)
        bytes.push_back(event.bytes);
    return bytes;
}

// The scheduler sending to jack_midi_dump on a private JACK server.
class MidiOutputSchedulerTest : public testsupport::JackServerFixture
{
protected:
    static constexpr double frame = 1.0 / JackServer::SAMPLE_RATE;

    void SetUp() override
    {
        JackServerFixture::SetUp();
        setMidiSystem(MidiSystem::jack);
        ASSERT_EQ(dump_.start(), "");
        record_.midiOut = Win32MidiOut::create();
        record_.midiOut->setDeviceName(DeviceDescriptor(dump_.portName(), dump_.uniqueDeviceName()));
        // A server starved by a busy machine may refuse the first connection.
        ASSERT_TRUE(waitUntil([this] { return record_.midiOut->open(); }, std::chrono::seconds(30),
                              testsupport::HEAVY_POLL));
        // Let the connection settle before anything is sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    void TearDown() override
    {
        scheduler_.reset();
        record_.midiOut.reset();
        dump_.stop();
        setMidiSystem(defaultMidiSystem());
        JackServerFixture::TearDown();
    }

    // A set sending port 0 and the sync stream to the dump, owned by the
    // caller until handed over.
    MidiOutputSchedulerOutputPorts* dumpSet(bool port0 = true, bool sync = true)
    {
        auto* set = new MidiOutputSchedulerOutputPorts;
        if (port0) {
            set->port[0] = &record_;
            set->state[0] = MidiOutputSchedulerOutputPorts::OPEN;
        }
        if (sync) {
            set->syncPort = &record_;
            set->syncState = MidiOutputSchedulerOutputPorts::OPEN;
        }
        return set;
    }

    // Hand-driven: one tick at the given stream time.
    void tickAt(double time)
    {
        manualTime_.set(time);
        scheduler_->tick();
    }

    // A note started at 50.1 whose note-off, a later note and a clock wait
    // at laterTime: the state in which the stream's time source goes away
    // or a new stream begins. Returns once the note-on has left.
    void startANoteWhoseEndWaitsUntil(double laterTime)
    {
        scheduler_->prepare(&manualTime_);
        ASSERT_TRUE(scheduler_->setOutputPorts(dumpSet()));
        EventBlock on;
        on.add(0, 0x90, 64, 100);
        EventBlock off;
        off.add(0, 0x80, 64, 0);
        EventBlock later;
        later.add(0, 0x90, 65, 100);
        scheduler_->setBlockTimes(50.1, 50.101, frame);
        scheduler_->scheduleEvents(on.buffer(), 0);
        scheduler_->setBlockTimes(laterTime, laterTime + 0.001, frame);
        scheduler_->scheduleEvents(off.buffer(), 0);
        scheduler_->scheduleEvents(later.buffer(), 0);
        scheduler_->scheduleSyncMessage(0xF8, 0, 0, laterTime);
        tickAt(50.1);
        ASSERT_TRUE(dump_.waitForEvents(1));
    }

    // A clock generator on the scheduler, driven block by block from the
    // stream time 50 s at 120 BPM: each block is computed one output latency
    // before it is heard, and the timer ticks after it.
    struct ClockDrive
    {
        static constexpr double latency = 0.005;
        static constexpr double blockLength = 64.0 / JackServer::SAMPLE_RATE;

        explicit ClockDrive(MidiOutputSchedulerTest& test) : test_(test), generator_(test.scheduler_.get())
        {
            generator_.setAudioOutputLatency(latency);
            generator_.setGenerating(true);
        }

        void run(double seconds, bool playing)
        {
            for (const double end = blockStart + seconds; blockStart < end; blockStart += blockLength) {
                generator_.generate(playing, blockStart, blockStart + blockLength, position, 120.0);
                test_.tickAt(blockStart - latency);
                if (playing)
                    position += blockLength * 48.0;
            }
        }

        // A new stream from the stream time at: the time source, the
        // scheduler and the generator each learn of it, as the engine tells
        // them before the first callback.
        void beginStream(double at)
        {
            test_.manualTime_.beginStream();
            test_.scheduler_->beginStream();
            generator_.beginStream();
            blockStart = at;
        }

        double blockStart = 50.0;
        double position = 0.0;

    private:
        MidiOutputSchedulerTest& test_;
        MidiClockSyncGenerator generator_;
    };

    JackMidiDumpPeer dump_;
    MidiOutputPortRecord record_;
    ManualTimeSource manualTime_{50.0};
    std::unique_ptr<MidiOutputScheduler> scheduler_ = std::make_unique<MidiOutputScheduler>();
};

TEST_F(MidiOutputSchedulerTest, EventsLeaveInTimeOrderWithTheirOwnLengths)
{
    scheduler_->prepare(&manualTime_);
    ASSERT_TRUE(scheduler_->setOutputPorts(dumpSet()));

    const double blockStart = 50.1;
    scheduler_->setBlockTimes(blockStart, blockStart + 64 * frame, frame);
    EventBlock block;
    block.add(0, 0x90, 60, 100);
    block.add(0, 0x90, 61, 100);    // same offset: 1 microsecond later
    block.add(10, 0xC5, 7, 99);     // program change: 2 bytes
    block.add(20, 0xF0, 1, 2);      // system exclusive start: never sent
    block.add(1000, 0x80, 60, 0);   // beyond the block: sent at its end
    block.add(30, 0x90, 99, 99, 6); // not a MIDI event: skipped
    scheduler_->scheduleEvents(block.buffer(), 0);
    scheduler_->scheduleSyncMessage(0xF2, 17, 0, 50.2);
    scheduler_->scheduleSyncMessage(0xF8, 0, 0, 50.2); // same time: 1 microsecond later

    tickAt(50.0);
    EXPECT_EQ(scheduler_->heapEventCount(), 7) << "nothing is due yet";

    // A message leaves up to 1 ms before its time.
    tickAt(blockStart - 0.001);
    EXPECT_EQ(scheduler_->heapEventCount(), 6);
    tickAt(blockStart - 0.001 + 0.5e-6);
    EXPECT_EQ(scheduler_->heapEventCount(), 6) << "the second note waits its microsecond";
    tickAt(blockStart - 0.001 + 1.5e-6);
    EXPECT_EQ(scheduler_->heapEventCount(), 5);
    tickAt(blockStart + 64 * frame - 0.001 - 1e-7);
    EXPECT_EQ(scheduler_->heapEventCount(), 3) << "program change and system exclusive are due";
    tickAt(blockStart + 64 * frame - 0.001);
    EXPECT_EQ(scheduler_->heapEventCount(), 2) << "the late note-off is stamped at the block end";
    tickAt(50.2);
    EXPECT_EQ(scheduler_->heapEventCount(), 0);

    ASSERT_TRUE(dump_.waitForEvents(6)) << dump_.rawOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(bytesOf(dump_.events()),
              (std::vector<Bytes>{
                  {0x90, 60, 100}, {0x90, 61, 100}, {0xC5, 7}, {0x80, 60, 0}, {0xF2, 17, 0}, {0xF8}}));
    scheduler_->stop();
}

// A plug-in may hand over any bytes in its events. A message that begins
// with a data byte, or that has a status byte where one of its data bytes
// belongs, would leave as bytes the receiver reads as other messages; only
// whole short messages leave.
TEST_F(MidiOutputSchedulerTest, OnlyWellFormedShortMessagesLeave)
{
    scheduler_->prepare(&manualTime_);
    ASSERT_TRUE(scheduler_->setOutputPorts(dumpSet()));
    scheduler_->setBlockTimes(50.1, 50.1 + 64 * frame, frame);
    struct Case
    {
        Bytes event;
        bool leaves;
    };
    const std::vector<Case> cases = {
        {{0x90, 60, 100}, true},   {{0x45, 60, 100}, false},    {{0x00, 0, 0}, false},
        {{0x90, 60, 0xC0}, false}, {{0xB3, 0x87, 1}, false},    {{0xC5, 0x90, 0}, false},
        {{0xC5, 7, 0x90}, true},   {{0xE0, 0x7F, 0xF8}, false}, {{0x80, 60, 0}, true},
    };
    EventBlock block;
    std::vector<Bytes> expected;
    for (const Case& c : cases) {
        block.add(0, c.event[0], c.event[1], c.event[2]);
        if (c.leaves)
            expected.push_back(Bytes(c.event.begin(), c.event.begin() + midiShortMessageLength(c.event[0])));
    }
    scheduler_->scheduleEvents(block.buffer(), 0);
    tickAt(50.2);

    ASSERT_TRUE(dump_.waitForEvents(expected.size())) << dump_.rawOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(bytesOf(dump_.events()), expected) << dump_.rawOutput();
    scheduler_->stop();
}

// Events for an output slot without a device, sync messages without a sync
// output, and anything due while no set is installed are dropped when due,
// not kept.
TEST_F(MidiOutputSchedulerTest, MessagesWithNowhereToGoAreDroppedWhenDue)
{
    scheduler_->prepare(&manualTime_);
    EventBlock block;
    block.add(0, 0x90, 50, 1);

    // No set at all.
    scheduler_->setBlockTimes(50.01, 50.02, frame);
    scheduler_->scheduleEvents(block.buffer(), 0);
    tickAt(50.1);
    EXPECT_EQ(scheduler_->heapEventCount(), 0);

    // A set with port 0 only: port 3 and the sync stream have no device.
    ASSERT_TRUE(scheduler_->setOutputPorts(dumpSet(true, false)));
    scheduler_->setBlockTimes(50.2, 50.21, frame);
    scheduler_->scheduleEvents(block.buffer(), 3);
    scheduler_->scheduleSyncMessage(0xF8, 0, 0, 50.2);
    tickAt(50.3);
    EXPECT_EQ(scheduler_->heapEventCount(), 0);

    // A marker on port 0 proves that everything before it was handled.
    EventBlock marker;
    marker.add(0, 0x91, 77, 7);
    scheduler_->setBlockTimes(50.4, 50.41, frame);
    scheduler_->scheduleEvents(marker.buffer(), 0);
    tickAt(50.5);
    ASSERT_TRUE(dump_.waitForEvents(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(bytesOf(dump_.events()), (std::vector<Bytes>{{0x91, 77, 7}}));
    scheduler_->stop();
}

// The stream stops (its time source falls back to 0) while a note's end is
// still waiting: the note-off goes out at once instead of hanging forever,
// and stale notes are not started.
TEST_F(MidiOutputSchedulerTest, NotesDoNotHangWhenTheStreamsClockGoes)
{
    ASSERT_NO_FATAL_FAILURE(startANoteWhoseEndWaitsUntil(60.0));

    tickAt(0.0);
    EXPECT_EQ(scheduler_->heapEventCount(), 0);
    ASSERT_TRUE(dump_.waitForEvents(2)) << dump_.rawOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(bytesOf(dump_.events()), (std::vector<Bytes>{{0x90, 64, 100}, {0x80, 64, 0}}));
    scheduler_->stop();
}

// A stream's time steps back by a few milliseconds when a cycle comes late
// (JACK's does, by 5 to 20 ms and more on a busy machine): a tick at such a
// time sends nothing, and nothing waiting is lost; everything leaves in order
// once its time comes again.
TEST_F(MidiOutputSchedulerTest, AStreamTimeThatStepsBackLosesNothing)
{
    scheduler_->prepare(&manualTime_);
    ASSERT_TRUE(scheduler_->setOutputPorts(dumpSet()));
    // A note every 10 ms and a clock with each, from 50.01 s on.
    constexpr int notes = 20;
    for (int k = 0; k < notes; ++k) {
        const double at = 50.01 + 0.01 * k;
        EventBlock block;
        block.add(0, 0x90, static_cast<uint8_t>(60 + k), 100);
        scheduler_->setBlockTimes(at, at + 64 * frame, frame);
        scheduler_->scheduleEvents(block.buffer(), 0);
        scheduler_->scheduleSyncMessage(0xF8, 0, 0, at);
    }

    // A tick every millisecond; every 23 ms the time steps back by 5, 10, 15
    // or 20 ms, as it came.
    const double backs[] = {0.005, 0.010, 0.015, 0.020};
    double time = 50.0;
    double previous = time;
    int stepsBack = 0;
    for (int tick = 1; time < 50.3; ++tick) {
        time += 0.001;
        if (tick % 23 == 0)
            time -= backs[stepsBack++ % 4];
        const int32_t waiting = scheduler_->heapEventCount();
        tickAt(time);
        if (time < previous) {
            EXPECT_EQ(scheduler_->heapEventCount(), waiting) << "sent at a step back, tick " << tick;
        }
        previous = time;
    }
    EXPECT_GE(stepsBack, 8);
    EXPECT_EQ(scheduler_->heapEventCount(), 0);

    ASSERT_TRUE(dump_.waitForEvents(2 * notes)) << dump_.rawOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<DumpedMidiEvent> events = dump_.events();
    ASSERT_EQ(events.size(), std::size_t(2 * notes)) << dump_.rawOutput();
    std::vector<Bytes> noteBytes;
    for (const DumpedMidiEvent& event : events) {
        if (event.bytes != Bytes{0xF8})
            noteBytes.push_back(event.bytes);
    }
    ASSERT_EQ(noteBytes.size(), std::size_t(notes));
    for (int k = 0; k < notes; ++k)
        EXPECT_EQ(noteBytes[std::size_t(k)], (Bytes{0x90, static_cast<uint8_t>(60 + k), 100})) << k;
    scheduler_->stop();
}

// A new stream begins (the time source's stream generation changes) while
// the old one's messages still wait, its time running on: the waiting
// note-offs go out at once, the rest is dropped, and the new stream's
// messages leave at their times.
TEST_F(MidiOutputSchedulerTest, ANewStreamSendsTheOldOnesNoteOffsAndDropsTheRest)
{
    ASSERT_NO_FATAL_FAILURE(startANoteWhoseEndWaitsUntil(51.0));

    manualTime_.beginStream();
    tickAt(50.2);
    EXPECT_EQ(scheduler_->heapEventCount(), 0);
    ASSERT_TRUE(dump_.waitForEvents(2)) << dump_.rawOutput();

    // The new stream's first block was queued before the timer noticed; the
    // old stream's last note-off on port 0 was stamped later than it.
    scheduler_->beginStream();
    EventBlock fresh;
    fresh.add(0, 0x92, 70, 90);
    scheduler_->setBlockTimes(50.25, 50.251, frame);
    scheduler_->scheduleEvents(fresh.buffer(), 0);
    manualTime_.beginStream();
    tickAt(50.21);
    EXPECT_EQ(scheduler_->heapEventCount(), 1) << "the new stream's note waits for its time";
    tickAt(50.25);
    ASSERT_TRUE(dump_.waitForEvents(3)) << dump_.rawOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(bytesOf(dump_.events()), (std::vector<Bytes>{{0x90, 64, 100}, {0x80, 64, 0}, {0x92, 70, 90}}));
    scheduler_->stop();
}

// The scheduler is stopped (MIDI switched off) with a note's end still in
// the future: the note-off goes out at once; a note-on of velocity 0 counts
// as a note-off.
TEST_F(MidiOutputSchedulerTest, StoppingSendsTheWaitingNoteOffs)
{
    SteadyTimeSource time(10.0);
    scheduler_->start(&time);
    ASSERT_TRUE(scheduler_->setOutputPorts(dumpSet()));
    const double now = time.currentTime();
    EventBlock notes;
    notes.add(0, 0x93, 70, 90);
    notes.add(1, 0x93, 71, 90);
    scheduler_->setBlockTimes(now, now + 64 * frame, frame);
    scheduler_->scheduleEvents(notes.buffer(), 0);
    EventBlock ends;
    ends.add(0, 0x83, 70, 0);
    ends.add(1, 0x93, 71, 0);
    ends.add(2, 0x93, 72, 90);
    scheduler_->setBlockTimes(now + 30.0, now + 30.001, frame);
    scheduler_->scheduleEvents(ends.buffer(), 0);
    ASSERT_TRUE(dump_.waitForEvents(2));

    scheduler_->stop();
    EXPECT_FALSE(scheduler_->isRunning());
    ASSERT_TRUE(dump_.waitForEvents(4)) << dump_.rawOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(bytesOf(dump_.events()),
              (std::vector<Bytes>{{0x93, 70, 90}, {0x93, 71, 90}, {0x83, 70, 0}, {0x93, 71, 0}}));
}

// The contraption that fed slot 0 leaves while its last note-on still waits
// for its time: that note starts and then ends with the one it left held
// before; the note it ended itself gets no second note-off, and the note a
// successor starts after the release sounds on until the scheduler stops.
TEST_F(MidiOutputSchedulerTest, AReleasedSlotEndsTheNotesItsFeederLeftSounding)
{
    scheduler_->prepare(&manualTime_);
    ASSERT_TRUE(scheduler_->setOutputPorts(dumpSet()));
    EventBlock first;
    first.add(0, 0x90, 60, 100);
    first.add(1, 0x91, 61, 100);
    first.add(2, 0x81, 61, 0);
    scheduler_->setBlockTimes(50.1, 50.101, frame);
    scheduler_->scheduleEvents(first.buffer(), 0);
    EventBlock waiting;
    waiting.add(0, 0x92, 62, 100);
    scheduler_->setBlockTimes(50.2, 50.201, frame);
    scheduler_->scheduleEvents(waiting.buffer(), 0);
    scheduler_->releasePort(0);
    EventBlock successor;
    successor.add(0, 0x90, 63, 100);
    scheduler_->setBlockTimes(50.3, 50.301, frame);
    scheduler_->scheduleEvents(successor.buffer(), 0);

    tickAt(50.15);
    ASSERT_TRUE(dump_.waitForEvents(3)) << dump_.rawOutput();
    tickAt(50.4);
    ASSERT_TRUE(dump_.waitForEvents(7)) << dump_.rawOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(bytesOf(dump_.events()), (std::vector<Bytes>{{0x90, 60, 100},
                                                           {0x91, 61, 100},
                                                           {0x81, 61, 0},
                                                           {0x92, 62, 100},
                                                           {0x80, 60, 0},
                                                           {0x82, 62, 0},
                                                           {0x90, 63, 100}}));
    scheduler_->stop();
    ASSERT_TRUE(dump_.waitForEvents(8)) << dump_.rawOutput();
    EXPECT_EQ(bytesOf(dump_.events()).back(), (Bytes{0x80, 63, 0}));
}

// The stream ends (its clock goes, or a new stream begins without the timer
// seeing it go) while a note passed through is held at its source and the
// sync output's receivers were last told to run: the note ends and the
// receivers are stopped, each once. Receivers already stopped get no second
// stop.
TEST_F(MidiOutputSchedulerTest, TheEndOfTheStreamEndsHeldNotesAndStopsRunningReceivers)
{
    enum class Ending
    {
        clockGoes,
        newStreamBegins,
    };
    struct Case
    {
        const char* name;
        Ending ending;
        std::vector<Bytes> sync;
        bool stops;
    };
    const std::vector<Case> cases = {
        {"clocks, then the clock goes", Ending::clockGoes, {{0xFA}, {0xF8}}, true},
        {"clocks, then a new stream", Ending::newStreamBegins, {{0xFA}, {0xF8}}, true},
        {"a continue, then the clock goes", Ending::clockGoes, {{0xF2, 3, 0}, {0xFB}}, true},
        {"a stop after the clocks", Ending::clockGoes, {{0xF8}, {0xFC}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t seen = dump_.events().size();
        scheduler_->prepare(&manualTime_);
        ASSERT_TRUE(scheduler_->setOutputPorts(dumpSet()));
        manualTime_.set(50.0);
        double at = 50.1;
        for (const Bytes& message : c.sync) {
            scheduler_->scheduleSyncMessage(message[0], message.size() > 1 ? message[1] : 0,
                                            message.size() > 2 ? message[2] : 0, at);
            at += 0.001;
        }
        EventBlock held;
        held.add(0, 0x93, 60, 100);
        scheduler_->setBlockTimes(at, at + 0.001, frame);
        scheduler_->scheduleEvents(held.buffer(), 0);
        tickAt(at + 0.01);
        ASSERT_TRUE(dump_.waitForEvents(seen + c.sync.size() + 1)) << dump_.rawOutput();

        if (c.ending == Ending::clockGoes) {
            tickAt(0.0);
            tickAt(0.0);
        } else {
            manualTime_.beginStream();
            tickAt(at + 0.02);
            tickAt(at + 0.03);
        }
        std::vector<Bytes> expected = c.sync;
        expected.push_back({0x93, 60, 100});
        expected.push_back({0x83, 60, 0});
        if (c.stops)
            expected.push_back({0xFC});
        ASSERT_TRUE(dump_.waitForEvents(seen + expected.size())) << dump_.rawOutput();
        // Nothing is left for the scheduler's own stop to end.
        scheduler_->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::vector<Bytes> heard = bytesOf(dump_.events());
        EXPECT_EQ(std::vector<Bytes>(heard.begin() + static_cast<std::ptrdiff_t>(seen), heard.end()),
                  expected);
    }
}

// Sync generation ends while the stream goes on, in each of the ways the
// engine ends it: switched off with MIDI on (a port set without the sync
// output), moved to another device (a set whose sync output is another
// port, here one that sends nothing, so that what is heard came from the old
// one), or switched off with MIDI off (the scheduler stops). Receivers last
// told to run hear one stop on the output they listen to, when their clock
// ends and not before: a set that changes only the note slots leaves them
// running, and once stopped they hear no second stop.
TEST_F(MidiOutputSchedulerTest, ReceiversAreStoppedWhenSyncGenerationEnds)
{
    enum class Ending
    {
        outputGoes,
        outputMovesToAnotherDevice,
        onlyNoteSlotsChange,
        schedulerStops,
    };
    struct Case
    {
        const char* name;
        std::vector<Bytes> sync;
        std::vector<Ending> endings;
        // The ending after which the stop is heard.
        std::size_t stoppedBy;
    };
    const std::vector<Case> cases = {
        {"clocks, then the output goes", {{0xFA}, {0xF8}}, {Ending::outputGoes}, 0},
        {"a continue, then the output goes", {{0xF2, 3, 0}, {0xFB}}, {Ending::outputGoes}, 0},
        {"clocks, then the output moves", {{0xFA}, {0xF8}}, {Ending::outputMovesToAnotherDevice}, 0},
        {"clocks, then the scheduler stops, then the output goes",
         {{0xFA}, {0xF8}},
         {Ending::schedulerStops, Ending::outputGoes},
         0},
        {"clocks, then only the note slots change, then the scheduler stops",
         {{0xFA}, {0xF8}},
         {Ending::onlyNoteSlotsChange, Ending::schedulerStops},
         1},
    };
    // Named but never opened: whatever is sent to it goes nowhere.
    MidiOutputPortRecord elsewhere;
    elsewhere.midiOut = Win32MidiOut::create();
    elsewhere.midiOut->setDeviceName(DeviceDescriptor(dump_.portName(), dump_.uniqueDeviceName()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t seen = dump_.events().size();
        scheduler_->prepare(&manualTime_);
        ASSERT_TRUE(scheduler_->setOutputPorts(dumpSet()));
        double at = 50.1;
        for (const Bytes& message : c.sync) {
            scheduler_->scheduleSyncMessage(message[0], message.size() > 1 ? message[1] : 0,
                                            message.size() > 2 ? message[2] : 0, at);
            at += 0.001;
        }
        tickAt(at + 0.01);
        ASSERT_TRUE(dump_.waitForEvents(seen + c.sync.size())) << dump_.rawOutput();

        std::vector<Bytes> expected = c.sync;
        for (std::size_t i = 0; i < c.endings.size(); ++i) {
            SCOPED_TRACE("after ending " + std::to_string(i));
            MidiOutputSchedulerOutputPorts* next = nullptr;
            switch (c.endings[i]) {
            case Ending::outputGoes:
                next = dumpSet(true, false);
                break;
            case Ending::outputMovesToAnotherDevice:
                next = dumpSet(true, false);
                next->syncPort = &elsewhere;
                next->syncState = MidiOutputSchedulerOutputPorts::OPEN;
                break;
            case Ending::onlyNoteSlotsChange:
                next = dumpSet(false, true);
                break;
            case Ending::schedulerStops:
                scheduler_->stop();
                break;
            }
            if (next != nullptr) {
                ASSERT_TRUE(scheduler_->setOutputPorts(next));
            }
            if (i == c.stoppedBy)
                expected.push_back({0xFC});
            EXPECT_TRUE(dump_.waitForEvents(seen + expected.size())) << dump_.rawOutput();
            // Anything more would have had time to follow.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::vector<Bytes> heard = bytesOf(dump_.events());
            EXPECT_EQ(std::vector<Bytes>(heard.begin() + static_cast<std::ptrdiff_t>(seen), heard.end()),
                      expected);
        }
        scheduler_->stop();
        while (MidiOutputSchedulerOutputPorts* replaced = scheduler_->takeReplacedOutputPorts())
            delete replaced;
    }
}

// The audio stops while the clock runs and comes back with the transport
// still playing where it stood: the receivers hear the stop when the clock
// goes, then song position and continue at the next clock a message can
// still reach, never clocks that go on as if nothing had happened. The new
// stream's time starts over, or runs on from the old one's.
TEST_F(MidiOutputSchedulerTest, AClockStoppedWithTheStreamStartsAgainWhereTheTransportStands)
{
    for (const double newStreamStart : {20.0, 60.0}) {
        SCOPED_TRACE(newStreamStart);
        const std::size_t seen = dump_.events().size();
        scheduler_->prepare(&manualTime_);
        ASSERT_TRUE(scheduler_->setOutputPorts(dumpSet(false, true)));
        ClockDrive clock(*this);
        clock.run(0.1, false);
        clock.run(0.4, true);
        tickAt(clock.blockStart + 0.1);
        const double stoodAt = clock.position;
        tickAt(0.0);
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<Bytes> heard = bytesOf(dump_.events());
            return heard.size() > seen + 2 && heard.back() == Bytes{0xFC};
        })) << dump_.rawOutput();
        const std::size_t stopped = dump_.events().size();

        clock.beginStream(newStreamStart);
        clock.run(0.3, true);
        tickAt(clock.blockStart + 0.1);
        // The scheduler's own stop ends the clocks with a stop, the last
        // message sent.
        scheduler_->stop();
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<Bytes> heard = bytesOf(dump_.events());
            return heard.size() >= stopped + 10 && heard.back() == Bytes{0xFC};
        })) << dump_.rawOutput();
        const std::vector<Bytes> heard = bytesOf(dump_.events());
        const Bytes& songPosition = heard[stopped];
        ASSERT_EQ(songPosition.size(), 3u) << dump_.rawOutput();
        EXPECT_EQ(songPosition[0], 0xF2) << dump_.rawOutput();
        const int32_t startClock = 6 * (songPosition[1] + 128 * songPosition[2]);
        EXPECT_GE(startClock, stoodAt);
        EXPECT_LE(startClock, stoodAt + 12.0);
        EXPECT_EQ(heard[stopped + 1], Bytes{0xFB}) << dump_.rawOutput();
        for (std::size_t i = stopped + 2; i + 1 < heard.size(); ++i)
            EXPECT_EQ(heard[i], Bytes{0xF8}) << i << "\n" << dump_.rawOutput();
    }
}

TEST_F(MidiOutputSchedulerTest, PortSetsAreInstalledByTheTimerAndComeBackToTheGuiThread)
{
    SteadyTimeSource time;
    // Stopped: a set is installed before setOutputPorts returns.
    MidiOutputSchedulerOutputPorts* first = dumpSet();
    ASSERT_TRUE(scheduler_->setOutputPorts(first));
    EXPECT_EQ(scheduler_->takeReplacedOutputPorts(), nullptr);

    scheduler_->start(&time);
    MidiOutputSchedulerOutputPorts* second = dumpSet(false, true);
    ASSERT_TRUE(scheduler_->setOutputPorts(second));
    MidiOutputSchedulerOutputPorts* returned = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (returned = scheduler_->takeReplacedOutputPorts()) != nullptr; }));
    EXPECT_EQ(returned, first);
    delete returned;

    scheduler_->stop();
    ASSERT_TRUE(scheduler_->setOutputPorts(nullptr));
    EXPECT_EQ(scheduler_->takeReplacedOutputPorts(), second);
    delete second;
    EXPECT_EQ(scheduler_->takeReplacedOutputPorts(), nullptr);
}

// The audio thread's part, played by a test thread: blocks of 64 frames
// computed 5 ms ahead of the stream's clock, as a running stream does.
class AudioThreadStandIn
{
public:
    AudioThreadStandIn(TimeSource& time, double startTime) : time_(time), blockStart_(startTime) {}

    // Calls body(blockStart, blockEnd) for each block up to until.
    template <class Body>
    void runUntil(double until, Body body)
    {
        constexpr double blockLength = 64.0 / JackServer::SAMPLE_RATE;
        while (blockStart_ < until) {
            while (time_.currentTime() < blockStart_ - 0.005)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            body(blockStart_, blockStart_ + blockLength);
            blockStart_ += blockLength;
        }
    }

private:
    TimeSource& time_;
    double blockStart_;
};

// The whole path of MIDI clock: generator, scheduler, timer thread, JACK
// MIDI port, received by jack_midi_dump. At 120 beats per minute a timing
// clock every 20.83 ms (1000 frames at 48 kHz).
//
// The dummy backend counts the cycles it has run, and on a busy machine they
// run late or stall, so its frame count is no clock to measure against.
// Instead two reference notes on another port are stamped with the times at
// which clocks 0 and 47 are due (47 periods of 20.83 ms apart): the scheduler
// sends each with its clock in one tick, so the peer sees each pair in one
// cycle, however the server is doing. A clock at a wrong tempo misses its
// note by thousands of frames.
TEST_F(MidiOutputSchedulerTest, MidiClockReachesJackMidiDumpInOrderAndAtTheTempo)
{
    SteadyTimeSource time(20.0);
    ASSERT_TRUE(scheduler_->setOutputPorts(dumpSet(true, true)));
    scheduler_->start(&time);
    MidiClockSyncGenerator generator(scheduler_.get());
    generator.setGenerating(true);

    constexpr double blockLength = 64.0 / JackServer::SAMPLE_RATE;
    const double start = time.currentTime() + 0.01;
    // Playback begins with the first block at or after start + 0.1; its
    // first clock is due at that block's start.
    const double playFrom = start + std::ceil(0.1 / blockLength - 1e-9) * blockLength;
    const double clockPeriod = 60.0 / (120.0 * 24.0);
    EventBlock reference;
    reference.add(0, 0x9F, 1, 1);
    for (double at : {playFrom, playFrom + 47 * clockPeriod}) {
        scheduler_->setBlockTimes(at, at + blockLength, frame);
        scheduler_->scheduleEvents(reference.buffer(), 0);
    }

    AudioThreadStandIn audio(time, start);
    double position = 0.0;
    // Stopped first (the generator settles and sends its stop), then one
    // second of playback from the song's start, then stopped again.
    audio.runUntil(playFrom - 1e-9, [&](double s, double e) { generator.generate(false, s, e, 0.0, 120.0); });
    audio.runUntil(playFrom + 1.0, [&](double s, double e) {
        generator.generate(true, s, e, position, 120.0);
        position += (e - s) * 48.0;
    });
    audio.runUntil(playFrom + 1.1,
                   [&](double s, double e) { generator.generate(false, s, e, position, 120.0); });
    // On a loaded machine the timer thread and the peer's output may lag the
    // stand-in's clock by far more than a block: the scheduler is stopped
    // (which drops what still waits) only once the peer has printed both
    // reference notes and the stop that follows the last clock.
    const bool allArrived = waitUntil([&] {
        std::size_t referenceNotes = 0;
        bool clocked = false;
        bool stoppedAfterClocks = false;
        for (const DumpedMidiEvent& event : dump_.events()) {
            if (event.bytes.front() == 0x9F)
                ++referenceNotes;
            else if (event.bytes.front() == 0xF8)
                clocked = true;
            else if (clocked && event.bytes.front() == 0xFC)
                stoppedAfterClocks = true;
        }
        return referenceNotes == 2 && stoppedAfterClocks;
    });
    scheduler_->stop();
    ASSERT_TRUE(allArrived) << dump_.rawOutput();
    std::vector<DumpedMidiEvent> events;
    std::vector<DumpedMidiEvent> notes;
    for (const DumpedMidiEvent& event : dump_.events())
        (event.bytes.front() == 0x9F ? notes : events).push_back(event);
    ASSERT_EQ(notes.size(), 2u) << dump_.rawOutput();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().bytes, Bytes{0xFC}) << "receivers begin stopped";
    EXPECT_EQ(events[1].bytes, Bytes{0xFA}) << "start comes before the first clock";
    EXPECT_EQ(events.back().bytes, Bytes{0xFC});
    std::vector<int64_t> clockFrames;
    for (std::size_t i = 2; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i].bytes, Bytes{0xF8}) << "at " << i << ":\n" << dump_.rawOutput();
        clockFrames.push_back(events[i].frame);
    }
    // 48 clocks in the second of playback (49 when the last block ends on
    // the 49th clock's time).
    ASSERT_GE(clockFrames.size(), 48u);
    EXPECT_LE(clockFrames.size(), 49u);
    EXPECT_TRUE(std::is_sorted(clockFrames.begin(), clockFrames.end()));
    // Each reference note and its clock in the same cycle, or a few cycles
    // apart when the stand-in audio thread itself ran late on a busy machine
    // (it queues each clock only 5 ms ahead); 4 cycles are 21 ms, a tempo
    // off by 3 % misses the second note by 29 ms.
    EXPECT_LE(std::abs(clockFrames[0] - notes[0].frame), 4 * JackServer::PERIOD_FRAMES);
    EXPECT_LE(std::abs(clockFrames[47] - notes[1].frame), 4 * JackServer::PERIOD_FRAMES);
}

// Starting past the song's start: song position first, then continue, then
// the clocks.
TEST_F(MidiOutputSchedulerTest, SongPositionPrecedesContinueAtJackMidiDump)
{
    SteadyTimeSource time(20.0);
    ASSERT_TRUE(scheduler_->setOutputPorts(dumpSet(false, true)));
    scheduler_->start(&time);
    MidiClockSyncGenerator generator(scheduler_.get());
    generator.setGenerating(true);

    const double start = time.currentTime() + 0.01;
    AudioThreadStandIn audio(time, start);
    double position = 97.0;
    audio.runUntil(start + 0.1,
                   [&](double s, double e) { generator.generate(false, s, e, position, 120.0); });
    audio.runUntil(start + 0.6, [&](double s, double e) {
        generator.generate(true, s, e, position, 120.0);
        position += (e - s) * 48.0;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Its stop ends the clocks with a stop, the last message sent.
    scheduler_->stop();

    ASSERT_TRUE(waitUntil([&] {
        const std::vector<DumpedMidiEvent> events = dump_.events();
        return events.size() >= 11 && events.back().bytes == Bytes{0xFC};
    })) << dump_.rawOutput();
    const std::vector<DumpedMidiEvent> events = dump_.events();
    EXPECT_EQ(events[0].bytes, Bytes{0xFC});
    EXPECT_EQ(events[1].bytes, (Bytes{0xF2, 17, 0})) << "song position 17: clock 102";
    EXPECT_EQ(events[2].bytes, Bytes{0xFB});
    for (std::size_t i = 3; i + 1 < events.size(); ++i)
        EXPECT_EQ(events[i].bytes, Bytes{0xF8}) << i;
    EXPECT_LE(events[1].frame, events[2].frame);
    EXPECT_LE(events[2].frame, events[3].frame);
}

// After a stall a stream's time may step back much further (JACK's went back
// 0.69 s): the clock generator finds its next clock late and resynchronises,
// with a stop stamped where its clocks had got to. The timer may see the
// time step back after the stop was queued: the stop still leaves first, and
// the receiver hears stop, song position and continue, in that order.
TEST_F(MidiOutputSchedulerTest, AResynchronisingClockSendsStopBeforeTheNewSongPosition)
{
    scheduler_->prepare(&manualTime_);
    ASSERT_TRUE(scheduler_->setOutputPorts(dumpSet(false, true)));
    ClockDrive clock(*this);
    clock.run(0.1, false);
    clock.run(0.5, true);
    clock.blockStart -= 0.3;
    clock.run(0.6, true);
    tickAt(clock.blockStart + 1.0);
    scheduler_->stop();

    ASSERT_TRUE(waitUntil([&] {
        const std::vector<DumpedMidiEvent> events = dump_.events();
        return events.size() >= 40 && events.back().bytes == Bytes{0xFC};
    })) << dump_.rawOutput();
    std::vector<uint8_t> statuses;
    for (const DumpedMidiEvent& event : dump_.events())
        statuses.push_back(event.bytes.front());
    const auto songPosition = std::find(statuses.begin(), statuses.end(), uint8_t(0xF2));
    ASSERT_NE(songPosition, statuses.end()) << dump_.rawOutput();
    ASSERT_GT(songPosition - statuses.begin(), 2);
    EXPECT_EQ(*(songPosition - 1), 0xFC) << dump_.rawOutput();
    ASSERT_NE(songPosition + 1, statuses.end());
    EXPECT_EQ(*(songPosition + 1), 0xFB);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), uint8_t(0xF2)), 1);
    // The first stop tells receivers to begin stopped; the second ends the
    // clocks before the song position; the third, the scheduler's own stop,
    // ends them for good.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), uint8_t(0xFC)), 3);
    EXPECT_EQ(statuses[1], 0xFA);
}

// The audio device stalls for 3 s while the clock generator runs: no block
// is computed and the transport stands, and the time source either runs on
// through the stall (the monotonic clock a JACK stream is timed by) or
// stands with it and then jumps. Either way the receiver hears the clocks
// pause with the transport and go on from where it stood, never past it.
TEST_F(MidiOutputSchedulerTest, AStallOfTheAudioDeviceKeepsTheClockBehindTheTransport)
{
    for (const bool timeStandsInTheStall : {false, true}) {
        SCOPED_TRACE(timeStandsInTheStall ? "the time stands in the stall" : "the time runs on in the stall");
        const std::size_t seen = dump_.events().size();
        scheduler_ = std::make_unique<MidiOutputScheduler>();
        scheduler_->prepare(&manualTime_);
        ASSERT_TRUE(scheduler_->setOutputPorts(dumpSet(false, true)));
        ClockDrive clock(*this);
        clock.run(0.1, false);
        clock.run(0.5, true);
        const double stalledAt = clock.blockStart - ClockDrive::latency;
        for (double t = stalledAt; t < stalledAt + 3.0; t += 0.001)
            tickAt(timeStandsInTheStall ? stalledAt : t);
        clock.blockStart += 3.0;
        clock.run(0.5, true);
        tickAt(clock.blockStart + 1.0);
        scheduler_->stop();

        const double position = clock.position;
        const int clocksDue = int(std::floor(position)) + 1;
        // The scheduler's own stop ends the clocks with a stop, the last
        // message sent.
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<DumpedMidiEvent> events = dump_.events();
            return events.size() >= seen + std::size_t(clocksDue) + 2 && events.back().bytes == Bytes{0xFC};
        })) << dump_.rawOutput();
        std::vector<uint8_t> statuses;
        const std::vector<DumpedMidiEvent> events = dump_.events();
        for (std::size_t i = seen; i < events.size(); ++i)
            statuses.push_back(events[i].bytes.front());
        ASSERT_GE(statuses.size(), 4u) << dump_.rawOutput();
        EXPECT_EQ(statuses[0], 0xFC) << dump_.rawOutput();
        EXPECT_EQ(statuses[1], 0xFA) << dump_.rawOutput();
        // The clocks pause with the transport and go on from where it stood:
        // nothing to resynchronise, so no stop and no song position until
        // the scheduler's own.
        const auto clocks = std::count(statuses.begin() + 2, statuses.end() - 1, uint8_t(0xF8));
        EXPECT_EQ(clocks, std::ptrdiff_t(statuses.size() - 3)) << "only clocks after start\n"
                                                               << dump_.rawOutput();
        EXPECT_LE(clocks, clocksDue) << "the transport reached " << position;
        EXPECT_GE(clocks, clocksDue - 1) << "the transport reached " << position;
    }
}

// Time-stamped notes leave at their times, never early: each note that the
// peer has received by some moment was stamped no later than that moment
// plus the scheduler's millisecond of look-ahead. (A busy machine can only
// make the peer see them later.) They arrive in order, whole.
TEST_F(MidiOutputSchedulerTest, NotesLeaveAtTheirTimeStampsAndNeverEarly)
{
    SteadyTimeSource time(20.0);
    ASSERT_TRUE(scheduler_->setOutputPorts(dumpSet(true, false)));
    scheduler_->start(&time);
    const double first = time.currentTime() + 0.05;
    const double offsets[] = {0.0, 0.3, 0.9};
    std::vector<double> stamps;
    for (int k = 0; k < 3; ++k) {
        EventBlock block;
        block.add(32, 0x90, static_cast<uint8_t>(60 + k), 80);
        const double blockStart = first + offsets[k];
        scheduler_->setBlockTimes(blockStart, blockStart + 64 * frame, frame);
        scheduler_->scheduleEvents(block.buffer(), 0);
        stamps.push_back(blockStart + 32 * frame);
    }

    std::size_t seen = 0;
    const bool all = waitUntil([&] {
        // Counted first: a note the peer hands over after the time is read
        // may have left after that time, and would look early.
        const std::size_t count = dump_.events().size();
        const double now = time.currentTime();
        for (; seen < count && seen < stamps.size(); ++seen)
            EXPECT_LE(stamps[seen], now + MidiOutputScheduler::SEND_LOOKAHEAD)
                << "note " << seen << " came early";
        return count >= 3;
    });
    ASSERT_TRUE(all) << dump_.rawOutput();
    scheduler_->stop();
    const std::vector<DumpedMidiEvent> events = dump_.events();
    ASSERT_EQ(events.size(), 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(events[size_t(k)].bytes, (Bytes{0x90, static_cast<uint8_t>(60 + k), 80}));
    // A starved server may deliver two of them in one cycle, never out of
    // order.
    EXPECT_LE(events[0].frame, events[1].frame);
    EXPECT_LE(events[1].frame, events[2].frame);
}

} // namespace
