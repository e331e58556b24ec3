// The auxiliary and MIDI endpoints in a patch: their places in the patch's
// endpoint pool, their pairs and ports, their pin names without a device,
// the device signals they carry through the engine's callback (driven by
// hand), and the MIDI blocks they hand on.

#include "Portable/Application/EngineTestSupport.h"

#include "Portable/Contraptions/InputOutput/AuxEndpointSP.h"
#include "Portable/Contraptions/InputOutput/MidiEndpointSP.h"
#include "Win32/Midi/MidiInputQueues.h"
#include "Win32/Midi/VstEventBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

namespace {

using namespace enginetest;

struct Announcements
{
    void heard(const VLIOPool::IOSignalProcessorCreatedNotification& n)
    {
        log.emplace_back(n.contraption(), n.number());
    }
    std::vector<std::pair<SignalProcessor*, int32_t>> log;
};

// Each auxiliary endpoint holds its pool slot while it is in the patch,
// tells the schedule its pair, and is the patch's only one of its number.
TEST(AuxiliaryEndpoints, HoldTheirPairInThePoolWhileInThePatch)
{
    VLPatch patch;
    VLIOPool& pool = patch.ioPool();
    Announcements inputs;
    Announcements outputs;
    pool.inputNotifier().addListener(&inputs, &Announcements::heard);
    pool.outputNotifier().addListener(&outputs, &Announcements::heard);

    struct Case
    {
        const char* shortName;
        bool input;
        int32_t pair;
    };
    for (const Case& c : {Case{"AuxIn1", true, 1}, Case{"AuxIn127", true, 127}, Case{"AuxOut1", false, 1},
                          Case{"AuxOut127", false, 127}, Case{"AuxOut3", false, 3}}) {
        SCOPED_TRACE(c.shortName);
        ASSERT_TRUE(patch.canCreateContraption(builderOf(c.shortName)));
        SignalProcessor* endpoint = create(patch, c.shortName);
        EXPECT_EQ(endpoint->name(), c.shortName);
        EXPECT_EQ(c.input ? pool.input(c.pair) : pool.output(c.pair), endpoint);
        int32_t pair = -1;
        EXPECT_EQ(endpoint->ioEndpointKind(&pair),
                  c.input ? SignalProcessor::inputEndpoint : SignalProcessor::outputEndpoint);
        EXPECT_EQ(pair, c.pair);
        const auto& announced = c.input ? inputs.log : outputs.log;
        ASSERT_FALSE(announced.empty());
        EXPECT_EQ(announced.back(), std::make_pair(endpoint, c.pair));
        EXPECT_FALSE(patch.canCreateContraption(builderOf(c.shortName)));
    }
    EXPECT_EQ(inputs.log.size(), 2u);
    EXPECT_EQ(outputs.log.size(), 3u);

    // Deleting "AuxOut3" empties slot 3 without an announcement; a new one
    // takes the slot again under the same name.
    SignalProcessor* old = pool.auxOut(3);
    patch.destroyContraption(old);
    EXPECT_EQ(pool.auxOut(3), nullptr);
    EXPECT_EQ(outputs.log.size(), 3u);
    EXPECT_EQ(pool.auxOut(1), patch.findContraption("AuxOut1")) << "its neighbours stay";
    ASSERT_TRUE(patch.canCreateContraption(builderOf("AuxOut3")));
    SignalProcessor* again = create(patch, "AuxOut3");
    EXPECT_EQ(again->name(), "AuxOut3");
    EXPECT_EQ(pool.auxOut(3), again);
    EXPECT_EQ(outputs.log.back(), std::make_pair(again, 3));

    pool.inputNotifier().removeListener(&inputs, &Announcements::heard);
    pool.outputNotifier().removeListener(&outputs, &Announcements::heard);
}

TEST(MidiEndpoints, HoldTheirPortInThePoolWithoutAnnouncements)
{
    VLPatch patch;
    VLIOPool& pool = patch.ioPool();
    Announcements inputs;
    pool.inputNotifier().addListener(&inputs, &Announcements::heard);
    auto* in1 = create<MidiInSP>(patch, "MidiIn1");
    auto* in8 = create<MidiInSP>(patch, "MidiIn8");
    auto* out4 = create<MidiOutSP>(patch, "MidiOut4");
    EXPECT_EQ(in1->port(), 0);
    EXPECT_EQ(in8->port(), 7);
    EXPECT_EQ(out4->port(), 3);
    EXPECT_EQ(pool.midiIn(1), in1);
    EXPECT_EQ(pool.midiIn(8), in8);
    EXPECT_EQ(pool.midiOut(4), out4);
    EXPECT_EQ(out4->name(), "MidiOut4");
    EXPECT_FALSE(patch.canCreateContraption(builderOf("MidiIn8")));
    EXPECT_TRUE(inputs.log.empty());
    int32_t pair = -1;
    EXPECT_EQ(in1->ioEndpointKind(&pair), SignalProcessor::ordinaryContraption);
    EXPECT_EQ(out4->ioEndpointKind(&pair), SignalProcessor::ordinaryContraption);

    patch.destroyContraption(in8);
    EXPECT_EQ(pool.midiIn(8), nullptr);
    EXPECT_TRUE(patch.canCreateContraption(builderOf("MidiIn8")));
    pool.inputNotifier().removeListener(&inputs, &Announcements::heard);
}

// Without device settings every pin names a channel or port without a
// device.
TEST(Endpoints, NameTheirPinsAfterNoDeviceWithoutSettings)
{
    VLPatch patch;
    SignalProcessor* auxIn = create(patch, "AuxIn9");
    SignalProcessor* auxOut = create(patch, "AuxOut9");
    SignalProcessor* midiIn = create(patch, "MidiIn2");
    SignalProcessor* midiOut = create(patch, "MidiOut2");
    for (int32_t side : {0, 1}) {
        EXPECT_EQ(auxIn->audioOutletName(side), "From Audio Device (No Device Selected)");
        EXPECT_EQ(auxOut->audioInletName(side), "To Audio Device (No Device Selected)");
    }
    EXPECT_EQ(midiIn->midiOutletName(0), "From MIDI Device (No Device Selected)");
    EXPECT_EQ(midiOut->midiInletName(0), "To MIDI Device (No Device Selected)");
}

// The engine's callback, driven by hand: device pair 1 comes in through
// "AuxIn1" and leaves through "AuxOut1" and, summed by a bus, through
// "AuxOut3"; pair 2 has no device data, so "AuxIn2" carries silence; an
// unconnected output inlet sends silence.
class AuxiliaryEngineTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        makeEngine();
        applyMidi(noDevices);
    }
};

TEST_F(AuxiliaryEngineTest, DevicePairsTravelThroughTheAuxiliaryEndpoints)
{
    using InputBus = AudioStreamProcessor::InputBus;
    using OutputBus = AudioStreamProcessor::OutputBus;
    constexpr double rate = 48000.0;
    VLPatch& patch = linkPatch();
    SignalProcessor* in1 = create(patch, "AuxIn1");
    SignalProcessor* in2 = create(patch, "AuxIn2");
    SignalProcessor* out1 = create(patch, "AuxOut1");
    SignalProcessor* out2 = create(patch, "AuxOut2");
    SignalProcessor* out3 = create(patch, "AuxOut3");
    SignalProcessor* bus = create(patch, "M2Bus");
    patch.connectAudio(in1, 0, out1, 0);
    patch.connectAudio(in1, 1, out1, 1);
    patch.connectAudio(in2, 0, out2, 0);
    patch.connectAudio(in1, 0, bus, 0);
    patch.connectAudio(in1, 1, bus, 1);
    patch.connectAudio(bus, 0, out3, 0);
    engine_->serviceWhileAudioInactive();

    // The engine asks for the pairs of the endpoints there are.
    std::array<bool, 256> used{};
    impl().getUsedInputChannels(used.data(), 256);
    EXPECT_FALSE(used[0]);
    EXPECT_TRUE(used[2] && used[3] && used[4] && used[5]);
    EXPECT_FALSE(used[6]);
    impl().getUsedOutputChannels(used.data(), 256);
    EXPECT_TRUE(used[2] && used[3] && used[4] && used[5] && used[6] && used[7]);
    EXPECT_FALSE(used[8]);

    constexpr int32_t frames = 150;
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    for (int32_t i = 0; i < frames; ++i) {
        left[static_cast<std::size_t>(i)] = 0.001f * static_cast<float>(i + 1);
        right[static_cast<std::size_t>(i)] = -0.5f + 0.002f * static_cast<float>(i);
    }
    // Output slots 2p and 2p + 1 of pairs 1 to 3, each on a stream channel
    // of its own, written over a marker.
    std::vector<std::vector<float>> heard(6, std::vector<float>(frames, 9.0f));
    const std::vector<InputBus> inputs = {{2, 2, left.data()}, {3, 3, right.data()}};
    std::vector<OutputBus> outputs;
    for (int32_t slot = 2; slot < 8; ++slot)
        outputs.push_back(
            {slot, AudioStreamProcessor::tmCopy, slot, heard[static_cast<std::size_t>(slot - 2)].data()});
    impl().streamWillStart(rate);
    impl().processAudio(inputs, outputs, frames, 2.0, rate, false);

    for (int32_t i = 0; i < frames; ++i) {
        const auto k = static_cast<std::size_t>(i);
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_EQ(heard[0][k], left[k]);
        ASSERT_EQ(heard[1][k], right[k]);
        ASSERT_EQ(heard[2][k], 0.0f) << "pair 2 has no device data";
        ASSERT_EQ(heard[3][k], 0.0f) << "an unconnected inlet";
        ASSERT_EQ(heard[4][k], left[k] + right[k]);
        ASSERT_EQ(heard[5][k], 0.0f) << "an unconnected inlet";
    }
}

// One control period's evaluation, as the engine runs it.
void evaluatePeriod(VLPatch& patch)
{
    patch.lockPatch();
    patch.prepareBlock(false);
    patch.evaluate(64);
    patch.unlockPatch();
}

// A MIDI input hands on its port's events of the window in arrival order,
// every channel passing, late ones at offset 0; its consumers see only the
// current block; a MIDI output counts what reaches it, an empty block not.
TEST(MidiEndpoints, InputsHandOnTheirPortsEventsOfTheBlock)
{
    VLPatch patch;
    MidiInputQueues* queues = patch.midiInputQueues();
    ASSERT_NE(queues, nullptr);
    auto* in = create<MidiInSP>(patch, "MidiIn3");
    auto* out = create<MidiOutSP>(patch, "MidiOut5");
    patch.connectMidi(in, 0, out, 0);

    constexpr double start = 10.0;
    constexpr double window = 64.0 / 48000.0;
    // One note-on per channel across the window, the first before it; and
    // a message on another port.
    for (int32_t channel = 0; channel < 16; ++channel) {
        // Halfway into frame 4c, so that the offset is 4c.
        const double time = channel == 0 ? start - 0.5 : start + window * (4.0 * channel + 0.5) / 64.0;
        queues->push(2, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(40 + channel), 100, time);
    }
    queues->push(3, 0x90, 99, 1, start + window / 2.0);
    // Stamped after the window: it waits for the next one.
    queues->push(2, 0x80, 60, 0, start + window * 1.5);
    queues->readEvents(64, start, start + window);
    evaluatePeriod(patch);

    EXPECT_FALSE(in->events().isUnsorted());
    const VstEvents& block = in->events().sortedEvents();
    ASSERT_EQ(block.numEvents, 16);
    for (int32_t channel = 0; channel < 16; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        const auto* event = reinterpret_cast<const VstMidiEvent*>(block.events[channel]);
        EXPECT_EQ(event->midiData[0], 0x90 | channel);
        EXPECT_EQ(event->midiData[1], 40 + channel);
        EXPECT_EQ(event->deltaFrames, 4 * channel);
    }
    EXPECT_EQ(in->midiOutletCounters()[0].load(), 16);
    EXPECT_EQ(out->midiInletCounters()[0].load(), 16);

    // The next window holds only the note-off.
    queues->readEvents(64, start + window, start + 2 * window);
    evaluatePeriod(patch);
    ASSERT_EQ(in->events().count(), 1);
    EXPECT_EQ(in->midiOutletCounters()[0].load(), 17);
    EXPECT_EQ(out->midiInletCounters()[0].load(), 17);

    // A window in which nothing arrived: the input's block is empty and the
    // output's counter stays.
    queues->readEvents(64, start + 2 * window, start + 3 * window);
    evaluatePeriod(patch);
    EXPECT_EQ(in->events().count(), 0);
    EXPECT_EQ(in->midiOutletCounters()[0].load(), 17);
    EXPECT_EQ(out->midiInletCounters()[0].load(), 17);
}

} // namespace
