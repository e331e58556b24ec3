// MIDI through plug-in contraptions in a patch rendered offline: a
// synthesiser renders notes sample-exactly, events of several sources reach
// the plug-in sorted by frame, the receive settings filter channels, a MIDI
// effect's output reaches the contraptions behind it, and the call-logging
// plug-in reports what it was given: time information, events and pins.

#include "VstSPTestContraptions.h"
#include "VstSPTestSupport.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/VLClock.h"
#include "VST/Plugins/TestPluginFaults.h"
#include "VST/Plugins/TestPluginLog.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

using namespace vsptest;

// Throws when the patch returns nothing or a contraption of another class, so a test ends there
// with the short name in the message instead of using a null pointer.
template <class SP>
SP* create(VLPatch& patch, const char* shortName)
{
    auto* sp = dynamic_cast<SP*>(patch.createContraption(Factory<SignalProcessor>::indexOf(shortName)));
    if (sp == nullptr)
        throw std::runtime_error(std::string("cannot create ") + shortName);
    return sp;
}

// A later call carries on with the following blocks: after render(patch, 2), the next call starts
// at block 2. Events in the tests are placed by these block numbers, counted from 0.
void render(VLPatch& patch, int32_t blocks)
{
    for (int32_t b = 0; b < blocks; ++b) {
        patch.lockPatch();
        patch.prepareBlock(false);
        patch.evaluate(64);
        patch.unlockPatch();
    }
}

// Call it only while the contraption lives, since the log is the one the plug-in keeps for this
// effect. It is returned by reference, not as a copy.
const TestPluginLog& logOf(VstSP& sp)
{
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so the symbol comes from
    // the same copy that runs in the contraption. The dlclose below gives back just this extra
    // reference; the loaded plug-in keeps the library, and with it logProc, in place.
    void* handle = dlopen(VELMORA_TEST_LOGGING_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        throw std::runtime_error("logging plug-in not loaded");
    auto logProc = reinterpret_cast<TestPluginLogProc>(dlsym(handle, kTestPluginLogSymbol));
    dlclose(handle);
    return *logProc(sp.effect());
}

class VstSPMidiTest : public ::testing::Test
{
protected:
    VLPatch patch_;
    TestPluginBuilder synth_{"Plugins.TestSynth", VELMORA_TEST_SYNTH_PLUGIN};
    TestPluginBuilder midiEffect_{"Plugins.TestMidiEffect", VELMORA_TEST_MIDI_EFFECT_PLUGIN};
    TestPluginBuilder logging_{"Plugins.TestLogging", VELMORA_TEST_LOGGING_PLUGIN};
};

TEST_F(VstSPMidiTest, MidiPinsFollowWhatThePluginTakesAndSends)
{
    struct Case
    {
        const char* name;
        int32_t audioIn, audioOut, midiIn, midiOut;
        bool semiTerminal;
    };
    // TestMidiEffect has no audio pins, and it is the only one of the three with a MIDI outlet and
    // the only semi-terminal one.
    for (const Case& c : {Case{"TestSynth", 0, 2, 1, 0, false}, Case{"TestMidiEffect", 0, 0, 1, 1, true},
                          Case{"TestLogging", 2, 2, 1, 0, false}}) {
        auto* sp = create<VstSP>(patch_, c.name);
        EXPECT_EQ(sp->audioInletCount(), c.audioIn) << c.name;
        EXPECT_EQ(sp->audioOutletCount(), c.audioOut) << c.name;
        EXPECT_EQ(sp->midiInletCount(), c.midiIn) << c.name;
        EXPECT_EQ(sp->midiOutletCount(), c.midiOut) << c.name;
        EXPECT_EQ(sp->isSemiTerminal(), c.semiTerminal) << c.name;
        // A new contraption receives on every channel.
        EXPECT_EQ(sp->midiReceiveSettings().mode_, VstMidiReceiveSettings::omni) << c.name;
    }
}

TEST_F(VstSPMidiTest, TheSynthesiserRendersNotesSampleExactly)
{
    auto* source = create<MidiSourceSP>(patch_, "MidiSource");
    auto* synth = create<VstSP>(patch_, "TestSynth");
    auto* capture = create<CaptureSP>(patch_, "Capture");
    patch_.connectMidi(source, 0, synth, 0);
    patch_.connectAudio(synth, 0, capture, 0);
    patch_.connectAudio(synth, 1, capture, 1);
    // Two overlapping notes, one ended by a note-on of velocity 0.
    source->events_ = {{2, 10, 0x90, 60, 64}, {3, 0, 0x91, 72, 127}, {4, 33, 0x80, 60, 0}, {6, 63, 0x91, 72, 0}};
    render(patch_, 8);

    const std::vector<float>& left = capture->captured_[0];
    const std::vector<float>& right = capture->captured_[1];
    ASSERT_EQ(left.size(), 8u * 64u);
    for (int32_t i = 0; i < 8 * 64; ++i) {
        // The left channel adds up the velocities of the sounding notes: 64 / 127 at first, about
        // 1.504 while both sound (frames 192 to 288), then 1.0. The right channel shows the latest
        // key: 60 until frame 191, then 72, and the end of key 60 at frame 289 does not change it.
        float level = 0.0f;
        float note = 0.0f;
        if (i >= 2 * 64 + 10 && i < 4 * 64 + 33)
            level += 64.0f / 127.0f;
        if (i >= 3 * 64 && i < 6 * 64 + 63)
            level += 127.0f / 127.0f;
        if (i >= 2 * 64 + 10 && i < 3 * 64)
            note = 60.0f / 127.0f;
        else if (i >= 3 * 64 && i < 6 * 64 + 63)
            note = 72.0f / 127.0f;
        ASSERT_FLOAT_EQ(left[static_cast<std::size_t>(i)], level) << i;
        ASSERT_EQ(right[static_cast<std::size_t>(i)], note) << i;
    }
    // The note-on of velocity 0 counts as an event like the others.
    EXPECT_EQ(synth->midiInletCounters()[0].load(), 4);
}

TEST_F(VstSPMidiTest, EventsOfSeveralSourcesReachThePluginSortedByFrame)
{
    auto* first = create<MidiSourceSP>(patch_, "MidiSource");
    auto* second = create<MidiSourceSP>(patch_, "MidiSource");
    auto* logging = create<VstSP>(patch_, "TestLogging");
    // Evaluated because something listens to it.
    patch_.connectAudio(logging, 0, create<CaptureSP>(patch_, "Capture"), 0);
    patch_.connectMidi(first, 0, logging, 0);
    patch_.connectMidi(second, 0, logging, 0);
    // The first data byte numbers the events from 1 to 7, so the log shows which one arrived
    // where. Each source is in time order by itself; only merging the two puts 4 before 1 and 5
    // between 1 and 2.
    first->events_ = {{1, 5, 0x90, 1, 1}, {1, 40, 0x90, 2, 1}, {1, 41, 0x80, 3, 0}};
    second->events_ = {{1, 0, 0x90, 4, 1}, {1, 20, 0x90, 5, 1}, {1, 63, 0x80, 6, 0}, {2, 7, 0xB0, 7, 9}};
    render(patch_, 3);

    const TestPluginLog& log = logOf(*logging);
    ASSERT_EQ(log.eventCount, 7);
    // Three blocks are rendered but block 0 has no events, so there is no call for it. Block 1
    // brings the events of both sources in one call.
    EXPECT_EQ(log.processEventsCalls, 2);
    // Frames count from the start of their own block, which is why the last one, from block 2,
    // falls back to 7.
    const int32_t frames[] = {0, 5, 20, 40, 41, 63, 7};
    const int32_t notes[] = {4, 1, 5, 2, 3, 6, 7};
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(log.events[i].deltaFrames, frames[i]) << i;
        EXPECT_EQ(log.events[i].midiData[1], notes[i]) << i;
        EXPECT_EQ(log.events[i].type, VstMidiEvent::midiType) << i;
        EXPECT_EQ(log.eventBlock[i], i < 6 ? 1 : 2) << i;
    }
}

TEST_F(VstSPMidiTest, ReceiveSettingsChooseTheChannelsThatPass)
{
    struct Case
    {
        int32_t mode;
        int32_t channel;
        std::vector<int32_t> passedChannels;
    };
    // Channels count from 0. Choosing channel 0 alone must differ from omni, although channel_ is
    // 0 in both cases.
    const std::vector<Case> cases = {
        {VstMidiReceiveSettings::omni, 0, {0, 8, 9, 15}},
        {VstMidiReceiveSettings::singleChannel, 9, {9}},
        {VstMidiReceiveSettings::singleChannel, 0, {0}},
        {VstMidiReceiveSettings::none, 0, {}},
    };
    for (const Case& c : cases) {
        // A new patch for each case brings a new plug-in instance, whose log starts empty.
        VLPatch patch;
        auto* source = create<MidiSourceSP>(patch, "MidiSource");
        auto* logging = create<VstSP>(patch, "TestLogging");
        patch.connectAudio(logging, 0, create<CaptureSP>(patch, "Capture"), 0);
        patch.connectMidi(source, 0, logging, 0);
        VstMidiReceiveSettings receive;
        receive.mode_ = c.mode;
        receive.channel_ = c.channel;
        logging->setMidiReceiveSettings(receive);
        // The channel also serves as the frame, which keeps the events in time order within block
        // 0. The low four bits of the status byte carry the channel: 0x90 | 9 is 0x99.
        for (const int32_t channel : {0, 8, 9, 15})
            source->events_.push_back({0, channel, static_cast<unsigned char>(0x90 | channel), 60, 100});
        render(patch, 2);
        const TestPluginLog& log = logOf(*logging);
        // Has to stop the test on a mismatch, because the loop below indexes passedChannels up to
        // the logged count.
        ASSERT_EQ(log.eventCount, static_cast<int32_t>(c.passedChannels.size())) << c.mode << "/" << c.channel;
        for (int32_t i = 0; i < log.eventCount; ++i)
            EXPECT_EQ(log.events[i].midiData[0] & 0x0F, c.passedChannels[static_cast<std::size_t>(i)]);
    }
}

TEST_F(VstSPMidiTest, AMidiEffectsOutputReachesTheContraptionsBehindIt)
{
    auto* source = create<MidiSourceSP>(patch_, "MidiSource");
    auto* effect = create<VstSP>(patch_, "TestMidiEffect");
    auto* capture = create<MidiCaptureSP>(patch_, "MidiCapture");
    patch_.connectMidi(source, 0, effect, 0);
    patch_.connectMidi(effect, 0, capture, 0);
    // In time order, as a MIDI input hands them on.
    source->events_ = {{1, 3, 0x90, 64, 90}, {1, 30, 0x90, 60, 100}, {3, 9, 0xB0, 1, 2}, {3, 63, 0x80, 60, 0},
                       {4, 0, 0x90, 120, 1}};
    render(patch_, 6);

    // An octave up, in frame order, in the block they were sent in; the note
    // pushed past 127 is dropped, the controller passes unchanged.
    const std::vector<TimedMidi> expected = {
        {1, 3, 0x90, 76, 90}, {1, 30, 0x90, 72, 100}, {3, 9, 0xB0, 1, 2}, {3, 63, 0x80, 72, 0}};
    ASSERT_EQ(capture->received_.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TimedMidi& got = capture->received_[i];
        EXPECT_EQ(got.block, expected[i].block) << i;
        EXPECT_EQ(got.frame, expected[i].frame) << i;
        EXPECT_EQ(got.status, expected[i].status) << i;
        EXPECT_EQ(got.data1, expected[i].data1) << i;
        EXPECT_EQ(got.data2, expected[i].data2) << i;
    }
    // Four of the five events were sent on; the dropped note does not count.
    EXPECT_EQ(effect->midiOutletCounters()[0].load(), 4);
}

TEST_F(VstSPMidiTest, AMidiEffectThatCrashedElsewhereSendsNothingMore)
{
    auto* source = create<MidiSourceSP>(patch_, "MidiSource");
    auto* effect = create<VstSP>(patch_, "TestMidiEffect");
    auto* capture = create<MidiCaptureSP>(patch_, "MidiCapture");
    patch_.connectMidi(source, 0, effect, 0);
    patch_.connectMidi(effect, 0, capture, 0);
    // Both events lie in block 1, the last block of the first render. Anything captured later can
    // therefore only be a repeat of what the effect sent then.
    source->events_ = {{1, 3, 0x90, 64, 90}, {1, 30, 0x80, 64, 0}};
    render(patch_, 2);
    ASSERT_EQ(capture->received_.size(), 2u);

    // It crashes on the GUI thread right after the block that sent them.
    void* handle = dlopen(VELMORA_TEST_MIDI_EFFECT_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto setFault = reinterpret_cast<TestPluginSetFaultProc>(dlsym(handle, kTestPluginSetFaultSymbol));
    dlclose(handle);
    // Arms the fault for getParameter. The crash comes only with the next such call, not here.
    setFault(effect->effect(), TestPluginFaultSwitch{TestPluginFault::nullWrite, TestPluginCall::getParameter, -1});
    // Reading the values back calls getParameter on this thread, outside block rendering. The
    // crash is caught, the test goes on, and the contraption is left unhealthy.
    effect->propertyTableRep().readValuesFromPlugin();
    ASSERT_FALSE(effect->isHealthy());

    // The count must stay at 2 over three more blocks: output left from the last good block may
    // not be handed on again.
    render(patch_, 3);
    EXPECT_EQ(capture->received_.size(), 2u);
}

TEST_F(VstSPMidiTest, TheLoggingPluginSeesTheClockAndItsPins)
{
    auto* source = create<SampleSourceSP>(patch_, "SampleSource");
    auto* logging = create<VstSP>(patch_, "TestLogging");
    auto* capture = create<CaptureSP>(patch_, "Capture");
    // Only the left pins are connected.
    patch_.connectAudio(source, 0, logging, 0);
    patch_.connectAudio(logging, 0, capture, 0);
    // The clock has 24 ticks to a quarter note, so position 100 is 100 / 24, about 4.167 quarters.
    // With four quarters to a bar, that lies in the second bar, which starts at 4.0.
    patch_.clock().setPosition(100.0);
    render(patch_, 1);

    const TestPluginLog& log = logOf(*logging);
    ASSERT_EQ(log.blockCount, 1);
    EXPECT_EQ(log.frames[0], 64);
    // The time information below means something only if the host answered the query, so the test
    // stops here otherwise.
    ASSERT_TRUE(log.timeAnswered[0]);
    const VstTimeInfo& time = log.time[0];
    EXPECT_DOUBLE_EQ(time.ppqPos, 100.0 / 24.0);
    EXPECT_DOUBLE_EQ(time.barStartPos, 4.0);
    EXPECT_EQ(time.sampleRate, patch_.sampleRate());
    EXPECT_NE(time.flags & kVstPpqPosValid, 0);
    EXPECT_NE(time.flags & kVstBarsValid, 0);
    // The first query of a new instance reports a transport change.
    EXPECT_NE(time.flags & kVstTransportChanged, 0);
    // The plug-in asked for real answers while it opened: 0 is connected.
    EXPECT_EQ(log.openDynamicPins, 1);
    // The host answers 0 for a connected pin, as VST 2 defines it, and here 1 for an unconnected
    // one. The first index is the block, the second the pin: left is 0 and right is 1 on both
    // sides.
    EXPECT_EQ(log.inputPins[0][0], 0);
    EXPECT_EQ(log.inputPins[0][1], 1);
    EXPECT_EQ(log.outputPins[0][0], 0);
    EXPECT_EQ(log.outputPins[0][1], 1);
}

} // namespace
