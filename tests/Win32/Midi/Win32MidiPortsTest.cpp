#include "Portable/Interfaces/TimeSource.h"
#include "Win32/Midi/MidiSystem.h"
#include "Win32/Midi/Win32MidiIn.h"
#include "Win32/Midi/Win32MidiOut.h"

#include "JackMidiPortsFixture.h"
#include "Support/JackMidiDumpPeer.h"
#include "Support/JackMidiSourcePeer.h"
#include "Support/RtMidiJackSource.h"
#include "Support/TestTimeSources.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::JackMidiDumpPeer;
using testsupport::waitUntil;

using Received = testsupport::ReceivedMidi;
using CollectingConsumer = testsupport::CollectingMidiConsumer;
using Win32MidiPortsTest = testsupport::JackMidiPortsFixture;

using Bytes = std::vector<uint8_t>;

// What one JACK MIDI event should bring the consumer: its whole messages,
// in order, as {status, data 1, data 2}.
struct DeliveryCase
{
    Bytes sent;
    std::vector<Bytes> delivered;
};

// Sends every case's event in turn, then closes the input and compares
// what reached the consumer with every case's messages, in order.
void expectDeliveredInOrder(testsupport::JackMidiSourcePeer& source, Win32MidiIn& in,
                            CollectingConsumer& consumer, const std::vector<DeliveryCase>& cases)
{
    std::vector<Bytes> expected;
    for (const DeliveryCase& c : cases) {
        source.send(c.sent);
        expected.insert(expected.end(), c.delivered.begin(), c.delivered.end());
    }
    ASSERT_TRUE(source.waitUntilSent());
    // The comparison below tells what is missing.
    waitUntil([&] { return consumer.received().size() >= expected.size(); }, std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    in.close();

    std::vector<Bytes> received;
    for (const Received& r : consumer.received())
        received.push_back({r.status, r.data1, r.data2});
    EXPECT_EQ(received, expected);
}

TEST_F(Win32MidiPortsTest, AnOutputPortSendsShortMessagesToTheDevice)
{
    JackMidiDumpPeer dump;
    ASSERT_EQ(dump.start(), "");

    const std::unique_ptr<DeviceList> outputs = midiOutputDeviceNames();
    const DeviceDescriptor device = findDevice(*outputs, dump.portName());
    ASSERT_FALSE(device.isNull()) << "the dump's port is not among the output devices";
    EXPECT_EQ(device.displayName(), dump.portName());
    EXPECT_EQ(device.uniqueName(), dump.uniqueDeviceName());

    auto out = Win32MidiOut::create();
    out->setDeviceName(device);
    EXPECT_GE(out->deviceIdForName(), 0);
    EXPECT_TRUE(out->isStillValid()) << "an inactive port is valid";
    // A server starved by a busy machine may refuse the first connection.
    ASSERT_TRUE(waitUntil([&] { return out->open(); }, std::chrono::seconds(30), testsupport::HEAVY_POLL));
    EXPECT_TRUE(out->isActive());
    EXPECT_FALSE(out->open()) << "opening an open port must fail and change nothing";
    EXPECT_TRUE(out->isActive());
    EXPECT_EQ(midiPortDeviceDescriptor(*out).uniqueName(), device.uniqueName());
    EXPECT_EQ(out->latency(), 0.0);

    // Let the connection settle before the first message.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(out->sendShortMessage(0x92, 60, 100, 3), Win32MidiOut::SENT);
    EXPECT_EQ(out->sendShortMessage(0xC5, 7, 99, 2), Win32MidiOut::SENT);
    EXPECT_EQ(out->sendShortMessage(0xF8, 1, 2, 1), Win32MidiOut::SENT);
    ASSERT_TRUE(dump.waitForEvents(3)) << dump.rawOutput();
    const auto events = dump.events();
    EXPECT_EQ(events[0].bytes, (std::vector<uint8_t>{0x92, 60, 100}));
    EXPECT_EQ(events[1].bytes, (std::vector<uint8_t>{0xC5, 7}));
    EXPECT_EQ(events[2].bytes, (std::vector<uint8_t>{0xF8}));

    out->close();
    EXPECT_FALSE(out->isActive());
    EXPECT_EQ(out->sendShortMessage(0x90, 1, 1, 3), Win32MidiOut::INVALID_HANDLE);
}

TEST_F(Win32MidiPortsTest, AnOutputWhoseDeviceHasGoneIsNoLongerValid)
{
    JackMidiDumpPeer dump;
    ASSERT_EQ(dump.start(), "");
    auto out = Win32MidiOut::create();
    out->setDeviceName(DeviceDescriptor(dump.portName(), dump.uniqueDeviceName()));
    ASSERT_TRUE(waitUntil([&] { return out->open(); }, std::chrono::seconds(30), testsupport::HEAVY_POLL));
    EXPECT_TRUE(out->isStillValid());
    EXPECT_TRUE(out->isGood());

    dump.stop();
    ASSERT_TRUE(
        waitUntil([&] { return !out->isStillValid(); }, std::chrono::seconds(30), testsupport::HEAVY_POLL));
    EXPECT_FALSE(out->isGood());
    EXPECT_EQ(out->sendShortMessage(0x90, 60, 1, 3), Win32MidiOut::INVALID_HANDLE);
    // Closing makes the port valid again, ready for another device.
    out->close();
    EXPECT_TRUE(out->isStillValid());
}

TEST_F(Win32MidiPortsTest, OpeningADeviceThatDoesNotExistFails)
{
    auto out = Win32MidiOut::create();
    out->setDeviceName(DeviceDescriptor("gone:input", "gone:input%0"));
    EXPECT_EQ(out->deviceIdForName(), -1);
    EXPECT_FALSE(out->open());
    EXPECT_FALSE(out->isActive());

    auto in = Win32MidiIn::create();
    in->setDeviceName(DeviceDescriptor("gone:out", "gone:out%0"));
    CollectingConsumer consumer;
    testsupport::SteadyTimeSource time;
    EXPECT_EQ(in->deviceIdForName(), -1);
    EXPECT_FALSE(in->open(&consumer, &time));
    EXPECT_FALSE(in->isActive());
}

// jack_midiseq plays a looped note as a real source of MIDI.
TEST_F(Win32MidiPortsTest, AnInputPortDeliversTheDevicesMessagesStampedWithTheTimeSource)
{
    testsupport::ChildProcess sequencer;
    // A 0.1 s loop at 48 kHz: note 64 on at its start for 0.05 s.
    ASSERT_TRUE(sequencer.start({"jack_midiseq", "sequencer", "4800", "0", "64", "2400"}));
    DeviceDescriptor device;
    ASSERT_TRUE(waitUntil(
        [&] {
            device = findDevice(*midiInputDeviceNames(), "sequencer:");
            return !device.isNull();
        },
        std::chrono::seconds(30), testsupport::HEAVY_POLL))
        << sequencer.output();

    auto in = Win32MidiIn::create();
    in->setDeviceName(device);
    EXPECT_GE(in->deviceIdForName(), 0);
    CollectingConsumer consumer;
    testsupport::SteadyTimeSource time(5.0);
    ASSERT_TRUE(waitUntil([&] { return in->open(&consumer, &time); }, std::chrono::seconds(30),
                          testsupport::HEAVY_POLL));
    EXPECT_TRUE(in->isActive());
    CollectingConsumer other;
    EXPECT_FALSE(in->open(&other, &time)) << "an open input must refuse a second open";

    ASSERT_TRUE(waitUntil([&] { return consumer.received().size() >= 4; }));
    in->close();
    EXPECT_FALSE(in->isActive());
    const std::vector<Received> received = consumer.received();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(consumer.received().size(), received.size()) << "messages arrived after close";
    EXPECT_TRUE(other.received().empty());

    bool sawOn = false;
    bool sawOff = false;
    double previous = 0.0;
    for (const Received& r : received) {
        EXPECT_GE(r.time, 5.0);
        EXPECT_GE(r.time, previous);
        previous = r.time;
        EXPECT_EQ(r.data1, 64);
        if ((r.status & 0xF0) == 0x90 && r.data2 > 0)
            sawOn = true;
        if ((r.status & 0xF0) == 0x80 || ((r.status & 0xF0) == 0x90 && r.data2 == 0))
            sawOff = true;
    }
    EXPECT_TRUE(sawOn);
    EXPECT_TRUE(sawOff);
}

// A time source on JACK's frame clock, as a JACK audio stream's is: seconds
// since a base frame, plus a start value.
class JackFrameTimeSource : public TimeSource
{
public:
    JackFrameTimeSource(jack_client_t* client, double startSeconds)
        : client_(client), base_(jack_frame_time(client)), rate_(jack_get_sample_rate(client)),
          startSeconds_(startSeconds)
    {
    }

    double currentTime() override { return secondsAt(jack_frame_time(client_)); }

    double secondsAt(jack_nframes_t frame) const
    {
        return startSeconds_ + static_cast<int32_t>(frame - base_) / rate_;
    }

private:
    jack_client_t* client_;
    jack_nframes_t base_;
    double rate_;
    double startSeconds_;
};

// Periods as long as a busy desktop server's, so that where in its cycle an
// event came matters: 2048 frames at 48 kHz are 43 ms.
class Win32MidiLongPeriodTest : public testsupport::JackMidiPortsFixture
{
protected:
    static constexpr int PERIOD = 2048;

    testsupport::JackServerOptions serverOptions() const override
    {
        testsupport::JackServerOptions options = testsupport::JackServer::DEFAULT_OPTIONS;
        options.period = PERIOD;
        return options;
    }
};

// A JACK port takes a whole cycle's events at once, but each happened at a
// frame of its own: each is stamped with the time of that frame, not all with
// the moment the cycle is handled, in the time source's own units. Clocks at
// known offsets of long periods, against three time sources: one on JACK's
// frame clock (a JACK stream's), which must give every frame's time; the
// monotonic clock (a stream of another audio system), whose stamps must stand
// apart as their frames do; and none (no stream), whose 0 must stay 0, since
// a clock stamped 0 or less stops a chase.
TEST_F(Win32MidiLongPeriodTest, EachEventOfACycleIsStampedWithTheTimeOfItsOwnFrame)
{
    enum class Source
    {
        frameClock,
        monotonic,
        none,
    };
    const std::vector<uint32_t> offsets = {0, 600, 1300, 2047};
    for (const Source kind : {Source::frameClock, Source::monotonic, Source::none}) {
        SCOPED_TRACE(static_cast<int>(kind));
        testsupport::JackMidiSourcePeer source("clock-at-frames");
        ASSERT_EQ(source.start(), "");
        JackFrameTimeSource frameClock(source.client(), 20.0);
        testsupport::SteadyTimeSource monotonic(20.0);
        testsupport::ManualTimeSource none(0.0);
        TimeSource* time = kind == Source::frameClock  ? static_cast<TimeSource*>(&frameClock)
                           : kind == Source::monotonic ? static_cast<TimeSource*>(&monotonic)
                                                       : static_cast<TimeSource*>(&none);

        auto in = Win32MidiIn::create();
        in->setDeviceName(DeviceDescriptor(source.portName(), source.portName() + "%0"));
        CollectingConsumer consumer;
        ASSERT_TRUE(waitUntil([&] { return in->open(&consumer, time); }, std::chrono::seconds(30),
                              testsupport::HEAVY_POLL));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(source.waitForNextCycle());
        // Two rounds, so that stamps are also compared across cycles.
        for (int round = 0; round < 2; ++round) {
            for (const uint32_t offset : offsets)
                source.send({0xF8}, offset);
            ASSERT_TRUE(source.waitUntilSent());
        }
        const std::size_t count = 2 * offsets.size();
        waitUntil([&] { return consumer.received().size() >= count; }, std::chrono::seconds(10));
        in->close();

        const std::vector<Received> received = consumer.received();
        const std::vector<jack_nframes_t> frames = source.sentFrames();
        ASSERT_EQ(received.size(), count);
        ASSERT_EQ(frames.size(), count);
        int comparedInCycle = 0;
        for (std::size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(received[i].status, 0xF8);
            if (i > 0) {
                EXPECT_GE(received[i].time, received[i - 1].time) << "stamps went back";
            }
            switch (kind) {
            case Source::frameClock:
                // A scheduling delay between the two clock readings is all
                // that may part them; an event stamped at its cycle's start
                // would be off by its offset, up to 43 ms.
                EXPECT_NEAR(received[i].time, frameClock.secondsAt(frames[i]), 0.002);
                break;
            case Source::monotonic:
                // Within a cycle the stamps stand apart as the frames do.
                if (i % offsets.size() != 0 && frames[i] - offsets[i % offsets.size()] ==
                                                   frames[i - 1] - offsets[(i - 1) % offsets.size()]) {
                    const double apart = static_cast<int32_t>(frames[i] - frames[i - 1]) /
                                         static_cast<double>(testsupport::JackServer::SAMPLE_RATE);
                    EXPECT_NEAR(received[i].time - received[i - 1].time, apart, 0.002);
                    ++comparedInCycle;
                }
                break;
            case Source::none:
                EXPECT_EQ(received[i].time, 0.0);
                break;
            }
        }
        if (kind == Source::monotonic) {
            EXPECT_GT(comparedInCycle, 0) << "no two clocks went out in one cycle";
        }
    }
}

// An input reports its device lost as an output does; closing makes it valid
// again.
TEST_F(Win32MidiPortsTest, AnInputWhoseDeviceHasGoneIsNoLongerValid)
{
    testsupport::JackMidiSourcePeer source("leaving-source");
    ASSERT_EQ(source.start(), "");
    auto in = Win32MidiIn::create();
    in->setDeviceName(DeviceDescriptor(source.portName(), source.portName() + "%0"));
    EXPECT_TRUE(in->isStillValid()) << "a closed port is valid";
    CollectingConsumer consumer;
    testsupport::SteadyTimeSource time;
    ASSERT_TRUE(waitUntil([&] { return in->open(&consumer, &time); }, std::chrono::seconds(30),
                          testsupport::HEAVY_POLL));
    EXPECT_TRUE(in->isStillValid());

    source.stop();
    ASSERT_TRUE(
        waitUntil([&] { return !in->isStillValid(); }, std::chrono::seconds(30), testsupport::HEAVY_POLL));
    EXPECT_TRUE(in->isActive());
    in->close();
    EXPECT_TRUE(in->isStillValid());
}

// System exclusive never reaches the consumer; the short messages around it
// do. The source is a JACK MIDI port that the test opens with RtMidi itself.
TEST_F(Win32MidiPortsTest, SystemExclusiveIsNotDelivered)
{
    testsupport::RtMidiJackSource source("sysex-source");
    DeviceDescriptor device;
    ASSERT_TRUE(waitUntil(
        [&] {
            device = findDevice(*midiInputDeviceNames(), "sysex-source:");
            return !device.isNull();
        },
        std::chrono::seconds(30), testsupport::HEAVY_POLL));

    auto in = Win32MidiIn::create();
    in->setDeviceName(device);
    CollectingConsumer consumer;
    testsupport::SteadyTimeSource time;
    ASSERT_TRUE(waitUntil([&] { return in->open(&consumer, &time); }, std::chrono::seconds(30),
                          testsupport::HEAVY_POLL));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const std::vector<unsigned char> sysex = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    const std::vector<unsigned char> noteOn = {0x91, 62, 90};
    const std::vector<unsigned char> clock = {0xF8};
    source.sendMessage(sysex);
    source.sendMessage(noteOn);
    source.sendMessage(sysex);
    source.sendMessage(clock);
    ASSERT_TRUE(waitUntil([&] { return consumer.received().size() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    in->close();

    const std::vector<Received> received = consumer.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].status, 0x91);
    EXPECT_EQ(received[0].data1, 62);
    EXPECT_EQ(received[0].data2, 90);
    EXPECT_EQ(received[1].status, 0xF8);
    EXPECT_EQ(received[1].data1, 0);
    EXPECT_EQ(received[1].data2, 0);
}

// A JACK MIDI event is a whole message. One that starts system exclusive and
// never ends it (a peer that cut it short, or one that sends a dump in pieces)
// is dropped, and the short messages of the events after it still arrive:
// a status byte ends system exclusive, as on a cable, and so does the end
// of the event. Input that waited for a closing 0xF7 would stay deaf to
// every note, controller and clock until some peer sent one.
TEST_F(Win32MidiPortsTest, AnUnfinishedSystemExclusiveEventDoesNotSilenceThePort)
{
    testsupport::JackMidiSourcePeer source("sysex-cut-source");
    ASSERT_EQ(source.start(), "");
    auto in = Win32MidiIn::create();
    in->setDeviceName(DeviceDescriptor(source.portName(), source.portName() + "%0"));
    CollectingConsumer consumer;
    testsupport::SteadyTimeSource time;
    ASSERT_TRUE(waitUntil([&] { return in->open(&consumer, &time); }, std::chrono::seconds(30),
                          testsupport::HEAVY_POLL));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(source.waitForNextCycle());

    const std::vector<DeliveryCase> cases = {
        {{0xF0, 0x7E, 0x01}, {}},             // cut short
        {{0x90, 60, 100}, {{0x90, 60, 100}}}, // a note after it
        {{0xF8}, {{0xF8, 0, 0}}},             // clock
        {{0xF0}, {}},                         // nothing but the start
        {{0x7E, 0x02, 0x03}, {}},             // data bytes that would continue it
        {{0xB3, 7, 99}, {{0xB3, 7, 99}}},     // a controller after those
        {{0xF0, 0x43, 0x10, 0x4C}, {}},       // a dump's first piece
        {{0xF7}, {}},                         // an end on its own
        {{0xE1, 0, 64}, {{0xE1, 0, 64}}},     // pitch bend
    };
    expectDeliveredInOrder(source, *in, consumer, cases);
}

// The ALSA sequencer hands a 14-bit controller or a (non-)registered
// parameter over as one event that its decoder turns into two or four
// control changes, and the MIDI library passes those bytes on in one piece.
// Each whole message among them reaches the consumer, in order; an event
// with anything malformed in it is dropped whole, as before. The bytes come
// from the ALSA library's own decoder and travel as JACK MIDI events.
TEST_F(Win32MidiPortsTest, EveryMessageOfAnEventThatHoldsSeveralReachesTheConsumer)
{
    snd_midi_event_t* decoder = nullptr;
    ASSERT_EQ(snd_midi_event_new(0, &decoder), 0);
    snd_midi_event_no_status(decoder, 1);
    const auto decoded = [decoder](snd_seq_event_type_t type, int param, int value) {
        snd_seq_event_t event{};
        event.type = type;
        event.data.control.channel = 2;
        event.data.control.param = static_cast<unsigned>(param);
        event.data.control.value = value;
        unsigned char buffer[64];
        snd_midi_event_reset_decode(decoder);
        const long count = snd_midi_event_decode(decoder, buffer, sizeof buffer, &event);
        return count > 0 ? Bytes(buffer, buffer + count) : Bytes();
    };
    const Bytes fourteenBit = decoded(SND_SEQ_EVENT_CONTROL14, 7, 0x1234);
    const Bytes parameter = decoded(SND_SEQ_EVENT_NONREGPARAM, 0x0102, 0x0304);
    snd_midi_event_free(decoder);
    ASSERT_EQ(fourteenBit.size(), 6u);
    ASSERT_EQ(parameter.size(), 12u);

    testsupport::JackMidiSourcePeer source("packed-source");
    ASSERT_EQ(source.start(), "");
    auto in = Win32MidiIn::create();
    in->setDeviceName(DeviceDescriptor(source.portName(), source.portName() + "%0"));
    CollectingConsumer consumer;
    testsupport::SteadyTimeSource time;
    ASSERT_TRUE(waitUntil([&] { return in->open(&consumer, &time); }, std::chrono::seconds(30),
                          testsupport::HEAVY_POLL));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const std::vector<DeliveryCase> cases = {
        {fourteenBit, {{0xB2, 0x07, 0x24}, {0xB2, 0x27, 0x34}}},
        {parameter, {{0xB2, 0x63, 0x02}, {0xB2, 0x62, 0x02}, {0xB2, 0x06, 0x06}, {0xB2, 0x26, 0x04}}},
        {{0xF8, 0xC1, 5, 0x91, 60, 90}, {{0xF8, 0, 0}, {0xC1, 5, 0}, {0x91, 60, 90}}},
        {{0x90, 60, 100, 61, 100}, {}},
        {{0x90, 60, 100, 0xB0}, {}},
        {{0x90, 60, 100, 0xB0, 0x90, 1}, {}},
        {{0x90, 60, 100, 0xF0, 0x7E, 0xF7}, {}},
        {{0xB1, 7, 1}, {{0xB1, 7, 1}}},
    };
    expectDeliveredInOrder(source, *in, consumer, cases);
}

} // namespace

// The JACK MIDI output's process callback reads the port's queue on JACK's
// thread; a port closed while that thread is inside a cycle must not free
// the queue under it. Busy threads make the process thread late, which is
// when a close used to land inside a cycle and kill the process.
TEST_F(Win32MidiPortsTest, OutputsClosedWhileJackRunsLateNeverPullTheQueueFromUnderIt)
{
    JackMidiDumpPeer dump;
    ASSERT_EQ(dump.start(), "");
    const DeviceDescriptor device(dump.portName(), dump.uniqueDeviceName());

    // The hogs watch the time themselves: an open caught waiting on a
    // starved server would otherwise never return to stop them.
    std::atomic<bool> stop{false};
    std::vector<std::thread> hogs;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    const unsigned hogCount = std::max(2u, 2 * std::thread::hardware_concurrency());
    for (unsigned i = 0; i < hogCount; ++i)
        hogs.emplace_back([&stop, end] {
            volatile uint64_t spin = 0;
            while (!stop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < end)
                spin = spin + 1;
        });

    int opened = 0;
    while (std::chrono::steady_clock::now() < end) {
        auto out = Win32MidiOut::create();
        out->setDeviceName(device);
        if (!out->open())
            continue;
        ++opened;
        for (int i = 0; i < 32; ++i)
            out->sendShortMessage(0xF8, 0, 0, 1);
        out->close();
    }
    stop = true;
    for (std::thread& hog : hogs)
        hog.join();
    EXPECT_GE(opened, 3) << "too few outputs were opened to show anything";
}
