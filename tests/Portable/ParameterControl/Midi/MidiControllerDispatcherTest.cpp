/*
 * Checks how raw MIDI bytes become pairs of spec and 14-bit value and reach the controllers filed
 * under that spec. Tests post a port, a status byte, two data bytes and a time; controllers hear
 * nothing until dispatchQueuedMessages runs with a time at or past that stamp. Recording
 * controllers append to one log, which is compared with the expected deliveries in order. Capture
 * listeners are served during the post itself, and per-block controllers run from
 * processActivatedControllers, so those tests dispatch nothing. Attached controllers have to be
 * detached before they are destroyed, which the fixture does for those registered through listen.
 */
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "MidiTestSupport.h"
#include "Portable/ParameterControl/Midi/AsynchronousMidiMessageListener.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using miditest::RecordingController;
using miditest::widened;
using Received = RecordingController::Received;

// Both helpers return the packed value instead of the spec, so a result fits straight into a
// Received entry and into the uint32_t overload of listen.
constexpr uint32_t cc7(int32_t port, int32_t channel, int32_t number)
{
    return MidiMessageSpec(port, channel, MidiMessageSpec::controlChange7Bit, number).value();
}
constexpr uint32_t cc14(int32_t port, int32_t channel, int32_t number)
{
    // The number names the high half of the pair: controls 7 and 39 (7 + 32) together are the
    // 14-bit control 7.
    return MidiMessageSpec(port, channel, MidiMessageSpec::controlChange14Bit, number).value();
}

// Listens to every spec it is told to, in one shared log, so that the order
// of delivery across specs shows.
class DispatcherTest : public ::testing::Test
{
protected:
    // The body runs before the members are destroyed, so all_ is detached while both it and
    // dispatcher_ still exist.
    ~DispatcherTest() override { detachAll(); }

    // Controllers must be detached before they die: tests with controllers
    // of their own call this at their end.
    void detachAll()
    {
        for (auto& [controller, spec] : attached_)
            dispatcher_.detachController(controller, spec);
        // With the list emptied, the destructor can call this again without passing on pointers to
        // controllers that a test has already destroyed.
        attached_.clear();
    }

    void listen(MidiMessageSpec spec, RecordingController* controller = nullptr)
    {
        if (controller == nullptr)
            controller = &all_;
        dispatcher_.attachController(controller, spec);
        // Each pair is kept because detaching needs the same spec that the controller was attached
        // under.
        attached_.push_back({controller, spec});
    }

    void listen(uint32_t spec) { listen(MidiMessageSpec(spec)); }

    MidiControllerDispatcher dispatcher_;
    std::vector<Received> log_;
    // Refers to the dispatcher and the log, so it is declared below both: they are built before it
    // and destroyed after it.
    RecordingController all_{dispatcher_, &log_};
    std::vector<std::pair<MidiController*, MidiMessageSpec>> attached_;
};

// The low four bits of the status byte are the channel, so 0x91 is a note on for channel 1. A note
// off delivers 0 whatever its velocity, here 64, just as a note on with velocity 0 does. Program
// change and channel pressure carry their value in the first data byte, and their specs use number
// 0.
TEST_F(DispatcherTest, WidensEachMessageKindTo14Bits)
{
    const MidiMessageSpec note(0, 1, MidiMessageSpec::noteVelocity, 60);
    const MidiMessageSpec aftertouch(0, 1, MidiMessageSpec::noteAftertouch, 60);
    const MidiMessageSpec program(0, 2, MidiMessageSpec::programChange, 0);
    const MidiMessageSpec pressure(0, 3, MidiMessageSpec::channelPressure, 0);
    const MidiMessageSpec bend(0, 4, MidiMessageSpec::pitchBend, 0);
    for (const MidiMessageSpec spec : {note, aftertouch, program, pressure, bend})
        listen(spec);

    dispatcher_.postIncomingMessage(0, 0x91, 60, 100, 0.0);
    dispatcher_.postIncomingMessage(0, 0x81, 60, 64, 0.0); // note off
    dispatcher_.postIncomingMessage(0, 0x91, 60, 0, 0.0);  // note on, velocity 0
    dispatcher_.postIncomingMessage(0, 0x91, 60, 127, 0.0);
    dispatcher_.postIncomingMessage(0, 0xA1, 60, 1, 0.0);
    dispatcher_.postIncomingMessage(0, 0xC2, 5, 0, 0.0);
    dispatcher_.postIncomingMessage(0, 0xD3, 64, 0, 0.0);
    dispatcher_.postIncomingMessage(0, 0xE4, 0x7F, 0x7F, 0.0);
    dispatcher_.postIncomingMessage(0, 0xE4, 0x00, 0x40, 0.0);
    // Data bytes with their top bit set are taken modulo 128.
    dispatcher_.postIncomingMessage(0, 0xE4, 0xFF, 0xC0, 0.0);
    dispatcher_.dispatchQueuedMessages(0.0);

    EXPECT_EQ(log_, (std::vector<Received>{
                        {note.value(), widened(100)},
                        {note.value(), 0},
                        {note.value(), 0},
                        {note.value(), 16383},
                        {aftertouch.value(), widened(1)},
                        {program.value(), widened(5)},
                        {pressure.value(), widened(64)},
                        {bend.value(), 16383},
                        {bend.value(), 8192},
                        {bend.value(), 8192 | 127},
                    }));
}

// A 7-bit value fills both halves: 100 becomes 100 * 128 + 100 = 12900. The pair instead combines
// the last high and low halves seen: 100 * 128 + 0 = 12800 after control 7, then 12800 + 5 = 12805
// after control 39. The 7-bit delivery comes before that of the pair.
TEST_F(DispatcherTest, ControlChangesBelow64AlsoDeliverTheirPairAs14Bits)
{
    for (uint32_t spec : {cc7(0, 0, 7), cc7(0, 0, 39), cc14(0, 0, 7), cc7(0, 0, 70), cc7(0, 1, 7)})
        listen(spec);

    dispatcher_.postIncomingMessage(0, 0xB0, 7, 100, 0.0);
    dispatcher_.postIncomingMessage(0, 0xB0, 39, 5, 0.0);
    dispatcher_.postIncomingMessage(0, 0xB0, 70, 1, 0.0);
    // Another channel keeps its own halves: its pair combines with 0.
    dispatcher_.postIncomingMessage(0, 0xB1, 7, 1, 0.0);
    dispatcher_.dispatchQueuedMessages(0.0);

    EXPECT_EQ(log_, (std::vector<Received>{
                        {cc7(0, 0, 7), 12900},
                        {cc14(0, 0, 7), 12800},
                        {cc7(0, 0, 39), 645},
                        {cc14(0, 0, 7), 12805},
                        {cc7(0, 0, 70), widened(1)},
                        {cc7(0, 1, 7), widened(1)},
                    }));
}

TEST_F(DispatcherTest, SystemMessagesAndDataBytesPostNothing)
{
    // The spec matches the first data byte posted below, so a status wrongly taken for a control
    // change on channel 0 would show up in the log.
    listen(cc7(0, 0, 0x78));
    for (uint8_t status : {0xF8, 0xFE, 0xF0, 0xFF, 0x78, 0x00})
        dispatcher_.postIncomingMessage(0, status, 0x78, 0x10, 0.0);
    dispatcher_.dispatchQueuedMessages(1.0);
    EXPECT_TRUE(log_.empty());
}

TEST_F(DispatcherTest, DeliversOnlyWhatIsDueAndEachPortOnItsOwn)
{
    listen(cc7(0, 0, 80));
    listen(cc7(1, 0, 80));
    dispatcher_.postIncomingMessage(0, 0xB0, 80, 1, 1.0);
    dispatcher_.postIncomingMessage(0, 0xB0, 80, 2, 2.0);
    // Posted last but stamped earliest, and on another port: it must come out at 0.9 although the
    // events queued on port 0 are still waiting.
    dispatcher_.postIncomingMessage(1, 0xB0, 80, 3, 0.5);

    dispatcher_.dispatchQueuedMessages(0.9);
    EXPECT_EQ(log_, (std::vector<Received>{{cc7(1, 0, 80), widened(3)}}));
    dispatcher_.dispatchQueuedMessages(1.0); // an event stamped at the time is due
    EXPECT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_.back(), (Received{cc7(0, 0, 80), widened(1)}));
    dispatcher_.dispatchQueuedMessages(5.0);
    EXPECT_EQ(log_.back(), (Received{cc7(0, 0, 80), widened(2)}));
    EXPECT_EQ(log_.size(), 3u);
}

// The last constructor argument is a tag stored with each received entry, which tells apart
// controllers that share a spec. Attaching the second one first makes the expected tags 2, 1, so
// the order cannot come from construction.
TEST_F(DispatcherTest, ControllersOfOneSpecReceiveInAttachOrderUntilDetached)
{
    RecordingController first(dispatcher_, &log_, 1);
    RecordingController second(dispatcher_, &log_, 2);
    RecordingController other(dispatcher_, &log_, 3);
    const MidiMessageSpec spec(2, 0, MidiMessageSpec::channelPressure, 0);
    listen(spec, &second);
    listen(MidiMessageSpec(2, 0, MidiMessageSpec::programChange, 0), &other);
    listen(spec, &first);

    dispatcher_.postIncomingMessage(2, 0xD0, 1, 0, 0.0);
    dispatcher_.dispatchQueuedMessages(0.0);
    EXPECT_EQ(log_, (std::vector<Received>{{spec.value(), widened(1), 2}, {spec.value(), widened(1), 1}}));

    dispatcher_.detachController(&second, spec);
    dispatcher_.detachController(&second, spec); // no longer filed: nothing
    // The controller stays filed under its real spec, because a detach has to match both the
    // controller and the spec.
    dispatcher_.detachController(&first,
                                 MidiMessageSpec(2, 0, MidiMessageSpec::programChange, 0)); // wrong spec
    EXPECT_FALSE(dispatcher_.controllerIsAttatched(&second));
    EXPECT_TRUE(dispatcher_.controllerIsAttatched(&first));
    std::erase_if(attached_, [&](const auto& entry) { return entry.first == &second; });

    log_.clear();
    dispatcher_.postIncomingMessage(2, 0xD0, 2, 0, 0.0);
    dispatcher_.dispatchQueuedMessages(0.0);
    EXPECT_EQ(log_, (std::vector<Received>{{spec.value(), widened(2), 1}}));
    // The three local controllers die when this body ends, before the fixture destructor runs, so
    // they are detached here.
    detachAll();
}

// Bend i carries the number i itself, split into its low and high seven bits, so a value tells
// which event it was. One slot stays unused: of QUEUE_CAPACITY events, numbered from 0, the last
// is dropped and the newest one kept is QUEUE_CAPACITY - 2.
TEST_F(DispatcherTest, AFullQueueDropsTheNewestEvents)
{
    listen(MidiMessageSpec(3, 0, MidiMessageSpec::pitchBend, 0));
    for (int i = 0; i < MidiControllerDispatcher::QUEUE_CAPACITY; ++i)
        dispatcher_.postIncomingMessage(3, 0xE0, static_cast<uint8_t>(i & 127), static_cast<uint8_t>(i >> 7),
                                        0.0);
    dispatcher_.dispatchQueuedMessages(0.0);
    ASSERT_EQ(log_.size(), static_cast<std::size_t>(MidiControllerDispatcher::QUEUE_CAPACITY - 1));
    EXPECT_EQ(log_.back().value, MidiControllerDispatcher::QUEUE_CAPACITY - 2);

    // Room again: the queue takes events as before.
    dispatcher_.postIncomingMessage(3, 0xE0, 5, 0, 0.0);
    dispatcher_.dispatchQueuedMessages(0.0);
    EXPECT_EQ(log_.back().value, 5);
}

// Counts what a capture delivers.
class CaptureListener final : public AsynchronousMidiMessageListener
{
public:
    void messageReceived(MidiMessageSpec spec) override { specs.push_back(spec.value()); }
    std::vector<uint32_t> specs;
};

// Arming lasts for one channel message: control 39 uses it up and control 40 goes unheard. With
// 14-bit capture on, control 39 is reported as its pair, 14-bit control 7, while control 70 has no
// pair and stays a 7-bit spec. That setting outlasts each capture, but the listener has to be set
// again every time.
TEST_F(DispatcherTest, CaptureReceivesOneSpecPerArming)
{
    CaptureListener listener;
    dispatcher_.postIncomingMessage(0, 0xB0, 7, 1, 0.0); // not armed yet
    dispatcher_.setCaptureListener(&listener);
    dispatcher_.postIncomingMessage(0, 0xF8, 0, 0, 0.0); // clock: no capture
    dispatcher_.postIncomingMessage(1, 0xB2, 39, 1, 0.0);
    dispatcher_.postIncomingMessage(1, 0xB2, 40, 1, 0.0);
    EXPECT_EQ(listener.specs, std::vector<uint32_t>{cc7(1, 2, 39)});

    dispatcher_.setCapture14BitControlChanges(true);
    dispatcher_.setCaptureListener(&listener);
    dispatcher_.postIncomingMessage(1, 0xB2, 39, 1, 0.0);
    dispatcher_.setCaptureListener(&listener);
    dispatcher_.postIncomingMessage(1, 0xB2, 70, 1, 0.0);
    dispatcher_.setCaptureListener(&listener);
    dispatcher_.postIncomingMessage(0, 0x90, 64, 1, 0.0);
    EXPECT_EQ(listener.specs,
              (std::vector<uint32_t>{cc7(1, 2, 39), cc14(1, 2, 7), cc7(1, 2, 70),
                                     MidiMessageSpec(0, 0, MidiMessageSpec::noteVelocity, 64).value()}));

    // A cancelled capture hears nothing.
    dispatcher_.setCaptureListener(&listener);
    dispatcher_.setCaptureListener(nullptr);
    dispatcher_.postIncomingMessage(0, 0xB0, 1, 1, 0.0);
    EXPECT_EQ(listener.specs.size(), 4u);
}

// Counts processBlock and updateMapping calls.
class CountingController final : public MidiController
{
public:
    // Passes no notifiers, as nothing here listens for activation or spec changes.
    explicit CountingController(MidiControllerDispatcher& d) : MidiController(d, nullptr) {}
    void handleValue(MidiMessageSpec, uint16_t) override {}
    void updateMapping() override { ++mappings; }
    void processBlock() override { ++blocks; }
    void readXml(const InstancePtr<DOM::Element>&) override {}
    void writeXml(XmlWriter&) const override {}
    int mappings = 0;
    int blocks = 0;
};

TEST_F(DispatcherTest, PerBlockListRunsEveryPeriodAndHearsTheBlockRate)
{
    std::vector<std::unique_ptr<CountingController>> controllers;
    // Enough to make the list grow more than once.
    for (int i = 0; i < 40; ++i) {
        controllers.push_back(std::make_unique<CountingController>(dispatcher_));
        dispatcher_.addPerBlockController(controllers.back().get());
    }
    EXPECT_DOUBLE_EQ(dispatcher_.blockRate(), 44100.0);
    // 48000 samples a second in blocks of 64 give 750 blocks a second; until a rate is set the
    // dispatcher reports 44100.
    dispatcher_.setBlockRate(48000.0 / 64.0);
    EXPECT_DOUBLE_EQ(dispatcher_.blockRate(), 750.0);
    dispatcher_.processActivatedControllers();
    dispatcher_.removePerBlockController(controllers[3].get());
    // Removing a controller that is no longer in the list does nothing.
    dispatcher_.removePerBlockController(controllers[3].get());
    EXPECT_FALSE(dispatcher_.controllerIsAttatched(controllers[3].get()));
    dispatcher_.processActivatedControllers();

    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(controllers[i]->mappings, 1) << i;
        // Controller 3 was removed between the two runs, so it counts one block and the others
        // two. That its neighbours also count two shows that the removal made none of them miss or
        // repeat a run.
        EXPECT_EQ(controllers[i]->blocks, i == 3 ? 1 : 2) << i;
    }
    // The controllers are destroyed at the end of this body, so they must leave the list first.
    // Number 3 is simply removed once more.
    for (auto& controller : controllers)
        dispatcher_.removePerBlockController(controller.get());
}

// Ports 8 and -1 lie just outside the valid range at either end. The second argument is matched
// against the error output, so it has to follow the wording of the asserted condition.
TEST(MidiControllerDispatcherDeathTest, PortOutsideTheTableIsAProgrammingError)
{
    MidiControllerDispatcher dispatcher;
    EXPECT_DEATH(dispatcher.postIncomingMessage(8, 0x90, 1, 1, 0.0), "port >= 0 && port < PORT_COUNT");
    EXPECT_DEATH(dispatcher.postIncomingMessage(-1, 0x90, 1, 1, 0.0), "port >= 0 && port < PORT_COUNT");
}

} // namespace
