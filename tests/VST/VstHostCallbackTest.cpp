/*
 * Drives the host callback that VST plug-ins call, opcode by opcode, and checks its return values
 * together with the state it changes. An answer depends on which effect calls, whether that effect
 * is registered or under construction, and which role the calling thread holds. The fixture builds
 * a registered instance inside a patch, so a call travels from the effect through its resvd1
 * pointer to the contraption and on to the patch clock or connections. Later tests replace the
 * registered instance with the global construction state, which has to be opened with begin and
 * closed with end around the calls. Thread roles are global too, so a test that takes the audio
 * role hands it back before its thread ends.
 */
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/VLClock.h"
#include "VST/RunningVstPlugins.h"
#include "VST/TestHostedContraption.h"
#include "VST/TestPluginLibrary.h"
#include "VST/VstHostCallback.h"
#include "VST/VstHostRegistry.h"
#include "VST/VstPendingMidiOutput.h"
#include "VST/VstThreadKind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <xmmintrin.h>

namespace {

// The defaults let a test name just the arguments its opcode reads. Leaving out ptr is also a case
// of its own: the text and can-do opcodes are expected to answer 0 for a null pointer.
intptr_t call(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
              float opt = 0.0F)
{
    return vstHostCallback(effect, opcode, index, value, ptr, opt);
}

// The new thread is given neither the GUI nor the audio role, so it stands for a plug-in's worker
// thread. Joining before the return keeps the captured references valid and makes the answer
// visible to the caller.
intptr_t callOnOtherThread(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0)
{
    intptr_t answer = 0;
    std::thread other([&] { answer = call(effect, opcode, index, value); });
    other.join();
    return answer;
}

// The reference points into the host's own answer block, so read its fields before the same thread
// asks again. On a null answer the expectation fails and a zero-filled static block is returned,
// which lets the test run on without dereferencing null.
const VstTimeInfo& timeAnswer(AEffect* effect, intptr_t mask)
{
    const auto* info = reinterpret_cast<const VstTimeInfo*>(call(effect, audioMasterGetTime, 0, mask));
    EXPECT_NE(info, nullptr);
    static VstTimeInfo empty{};
    return info != nullptr ? *info : empty;
}

// A live instance: the gain plug-in opened, its contraption in a real patch,
// registered as the host registers its contraptions.
class HostCallbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test thread plays the GUI thread. Without this role the window-size, pin and
        // process-level answers expected below would be those of an unknown thread.
        setGuiThreadIdentity(std::this_thread::get_id());
        ASSERT_TRUE(gain_.isLoaded());
        plugin_ = gain_.instantiate();
        plugin_->dispatcherOrThrow(effOpen);
        effect_ = plugin_->effect();
        auto contraption = std::make_unique<TestHostedContraption>(&patch_, 2, 2);
        // The raw pointer is taken before the unique_ptr moves into the graph, which then owns the
        // contraption.
        contraption_ = contraption.get();
        contraption->activate();
        patch_.graph().addNode(std::move(contraption));
        contraption_->pluginFolder = "/usr/lib/vst";
        // One less than the clock's revision makes the instance look out of date, so its first
        // time query reports a transport change.
        contraption_->seenClockRevision.store(patch_.clock().revision() - 1);
        // An intptr_t carries no type, so the pointer is converted to VstHostedInstance first.
        // Storing the derived address directly would be wrong wherever the base does not sit at
        // the start of the object.
        effect_->resvd1 = reinterpret_cast<intptr_t>(static_cast<VstHostedInstance*>(contraption_));
        // Filling resvd1 is not enough: an effect counts as an instance once it is in this
        // registry, which the unregistered copy in the first test shows.
        ASSERT_TRUE(vstLiveEffects::insert(effect_));
    }
    void TearDown() override
    {
        // The effect leaves the registry before it is closed, so it is no longer listed as live
        // while it shuts down. The running list holds a plain pointer to the contraption and must
        // drop it before the patch is destroyed with the fixture.
        vstLiveEffects::erase(effect_);
        runningVstPlugins::remove(contraption_);
        plugin_->dispatcherOrThrow(effClose);
    }

    // Members are destroyed in reverse order, so the plug-in instance declared below goes before
    // the library its code comes from.
    TestPluginLibrary gain_{VELMORA_TEST_GAIN_PLUGIN};
    std::unique_ptr<GuardedVstPlugin> plugin_;
    AEffect* effect_ = nullptr;
    VLPatch patch_;
    TestHostedContraption* contraption_ = nullptr;
};

TEST_F(HostCallbackTest, FixedAnswersWithAnInstanceAndWithout)
{
    // The tempo opcode answers in ten-thousandths of a beat per minute: 120.0 * 10000 gives the
    // 1200000 in the table.
    patch_.clock().setTempo(120.0);
    struct Case
    {
        int32_t opcode;
        intptr_t withInstance;
        intptr_t withoutInstance;
    };
    // A row holds the opcode, the answer for the registered effect and the answer for a null
    // effect. Rows with equal columns do not depend on an instance; rows such as block size, 64
    // against 0, do. Opcodes without a handler, -1 among them, answer 0.
    const Case cases[] = {
        {audioMasterVersion, 2400, 2400},
        {audioMasterCurrentId, 0, 0},
        {5, 0, 0},
        {audioMasterWantMidi, 0, 0},
        {audioMasterSetTime, 0, 0},
        {audioMasterTempoAt, 1200000, 0},
        {audioMasterGetNumAutomatableParameters, 1, 0},
        {audioMasterGetParameterQuantization, 1, 1},
        {audioMasterIOChanged, 0, 0},
        {audioMasterGetSampleRate, static_cast<intptr_t>(patch_.sampleRate()), 0},
        {audioMasterGetBlockSize, 64, 0},
        {audioMasterGetInputLatency, 0, 0},
        {audioMasterGetOutputLatency, 0, 0},
        {audioMasterGetPreviousPlug, 0, 0},
        {audioMasterGetNextPlug, 0, 0},
        {audioMasterWillReplaceOrAccumulate, 1, 0},
        {audioMasterGetCurrentProcessLevel, 1, 1},
        {audioMasterGetAutomationState, 0, 0},
        {audioMasterOfflineStart, 0, 0},
        {audioMasterGetOutputSpeakerArrangement, 0, 0},
        {audioMasterGetVendorVersion, 220300, 220300},
        {audioMasterVendorSpecific, 0, 0},
        {audioMasterGetLanguage, 1, 1},
        {audioMasterOpenWindow, 0, 0},
        {audioMasterUpdateDisplay, 1, 1},
        {audioMasterBeginEdit, 0, 0},
        {audioMasterGetChunkFile, 0, 0},
        {49, 0, 0},
        {-1, 0, 0},
    };
    // The copy has the same fields, resvd1 included, but lies at another address. It shows that
    // the registry decides by address and that resvd1 is not followed for an unregistered effect.
    AEffect notLive = *effect_;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.opcode);
        EXPECT_EQ(call(effect_, test.opcode), test.withInstance);
        EXPECT_EQ(call(nullptr, test.opcode), test.withoutInstance);
        // An effect the host does not know is no instance, whatever its
        // resvd1 holds.
        if (test.opcode != audioMasterGetNumAutomatableParameters &&
            test.opcode != audioMasterWillReplaceOrAccumulate) {
            // The two opcodes left out do not fit the rule that an unregistered effect is answered
            // like a null one. The check after the loop shows this for replacing, where the answer
            // follows the flags of the copy itself.
            EXPECT_EQ(call(&notLive, test.opcode), test.withoutInstance);
        }
    }
    // The update-display row makes three calls: registered effect, null and copy. Just the
    // registered one reaches the contraption, so the count is 1.
    EXPECT_EQ(contraption_->displayUpdates.load(), 1);

    // Without can-replace the plug-in would accumulate.
    notLive.flags &= ~effFlagsCanReplacing;
    EXPECT_EQ(call(&notLive, audioMasterWillReplaceOrAccumulate), 2);
}

TEST_F(HostCallbackTest, TextsInstanceStateAndThreadKinds)
{
    char text[kVstSafeStringBuffer];
    // Filling the buffer with 'x' leaves no zero byte in it, so the string comparisons pass only
    // if the host writes the terminator itself.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(call(effect_, audioMasterGetVendorString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Orvendel");
    EXPECT_EQ(call(effect_, audioMasterGetProductString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Velmora");
    EXPECT_EQ(call(effect_, audioMasterGetVendorString), 0);
    EXPECT_EQ(call(effect_, audioMasterGetProductString), 0);
    // This answer is an address carried in the return value. It has to point at text that outlives
    // the call, and here it gives the folder set on the contraption in SetUp.
    EXPECT_STREQ(reinterpret_cast<const char*>(call(effect_, audioMasterGetDirectory)), "/usr/lib/vst");
    EXPECT_EQ(call(nullptr, audioMasterGetDirectory), 0);

    // Automation reaches the parameter, not sent back; out of range ignored.
    EXPECT_EQ(call(effect_, audioMasterAutomate, 0, 0, nullptr, 0.625F), 0);
    EXPECT_EQ(contraption_->automatedIndex.load(), 0);
    EXPECT_EQ(contraption_->automatedValue.load(), 0.625F);
    // The gain plug-in has one automatable parameter, so 0 is the last valid index. Index 5 must
    // not reach the contraption, and the count stays at 1.
    call(effect_, audioMasterAutomate, 5, 0, nullptr, 0.5F);
    EXPECT_EQ(contraption_->automationCount.load(), 1);

    // Window size: only with an open editor, only on the GUI thread.
    EXPECT_EQ(call(effect_, audioMasterSizeWindow, 320, 200), 0);
    contraption_->editorOpen = true;
    EXPECT_EQ(call(effect_, audioMasterSizeWindow, 320, 200), 1);
    EXPECT_EQ(contraption_->resizedWidth, 320);
    EXPECT_EQ(contraption_->resizedHeight, 200);
    // The editor is still open, so the thread alone causes the refusal. The width remains 320,
    // which shows that the request was dropped and not merely answered with 0.
    EXPECT_EQ(callOnOtherThread(effect_, audioMasterSizeWindow, 640, 480), 0);
    EXPECT_EQ(contraption_->resizedWidth, 320);

    // Idle requests join the running list only while activated, and never
    // from the audio thread.
    EXPECT_EQ(call(effect_, audioMasterNeedIdle), 1);
    // The request is remembered on the instance even while it is not activated; just the entry in
    // the running list is held back.
    EXPECT_TRUE(contraption_->needsIdle.load());
    EXPECT_FALSE(runningVstPlugins::contains(contraption_));
    contraption_->activated.store(true);
    std::thread audio([&] {
        // The role belongs to this thread's id. It is reset to the empty id before the thread
        // ends, because the system may reuse an id and a later thread would then pass for the
        // audio thread.
        setAudioThreadIdentity(std::this_thread::get_id());
        EXPECT_EQ(call(effect_, audioMasterNeedIdle), 1);
        EXPECT_EQ(call(effect_, audioMasterGetCurrentProcessLevel), 2);
        setAudioThreadIdentity(std::thread::id());
    });
    audio.join();
    // The request from the audio thread was answered with 1 although it did not join the list. The
    // same call from the GUI thread, two lines down, does.
    EXPECT_FALSE(runningVstPlugins::contains(contraption_));
    EXPECT_EQ(call(effect_, audioMasterNeedIdle), 1);
    EXPECT_TRUE(runningVstPlugins::contains(contraption_));
    EXPECT_TRUE(contraption_->inRunningList.load());
    EXPECT_EQ(call(nullptr, audioMasterNeedIdle), 0);

    // A plug-in's own worker thread is neither GUI nor audio.
    EXPECT_EQ(callOnOtherThread(effect_, audioMasterGetCurrentProcessLevel), -1);
}

TEST_F(HostCallbackTest, CapabilitiesAnswerFromTheTable)
{
    struct Case
    {
        const char* text;
        intptr_t answer;
    };
    // Names are matched exactly, case included: "sendVstEvents" gives 1 and "SENDVSTEVENTS" gives
    // 0.
    const Case cases[] = {
        {"sendVstEvents", 1},
        {"sendVstMidiEvent", 1},
        {"sendVstTimeInfo", 1},
        {"sizeWindow", 1},
        {"supplyIdle", 1},
        // Receiving events from plug-ins is not a capability we state.
        {"receiveVstEvents", 0},
        {"receiveVstMidiEvent", 0},
        {"SENDVSTEVENTS", 0},
        {"", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(call(effect_, audioMasterCanDo, 0, 0, const_cast<char*>(test.text)), test.answer);
    }
    EXPECT_EQ(call(effect_, audioMasterCanDo), 0);

    // This capability text works as a switch: asking with "=true" or "=false" sets the flag on the
    // calling instance and answers 1 both times. A null effect has no flag to set and gets 0.
    char on[] = "Velmora.dynamicAudioMasterPinConnected=true";
    char off[] = "Velmora.dynamicAudioMasterPinConnected=false";
    EXPECT_EQ(call(effect_, audioMasterCanDo, 0, 0, on), 1);
    EXPECT_TRUE(contraption_->dynamicPinConnection.load());
    EXPECT_EQ(call(effect_, audioMasterCanDo, 0, 0, off), 1);
    EXPECT_FALSE(contraption_->dynamicPinConnection.load());
    EXPECT_EQ(call(nullptr, audioMasterCanDo, 0, 0, on), 0);
}

TEST_F(HostCallbackTest, PinsAnswerFromTheConnectionsOnlyWhenAskedFor)
{
    auto source = std::make_unique<TestHostedContraption>(&patch_, 2, 2);
    TestHostedContraption* from = source.get();
    source->activate();
    patch_.graph().addNode(std::move(source));
    // These two connections give the tested contraption a source on input 1 and a target on output
    // 1, leaving pin 0 open on both sides.
    patch_.connectAudio(from, 0, contraption_, 1);
    patch_.connectAudio(contraption_, 1, from, 0);

    // Without dynamic answers every pin is connected.
    for (int32_t pin = 0; pin < 2; ++pin) {
        // The index names the pin and the value picks the side, 0 for inputs and 1 for outputs. An
        // answer of 0 means connected, so a plug-in that gets no real answer treats its pins as in
        // use.
        EXPECT_EQ(call(effect_, audioMasterPinConnected, pin, 0), 0);
        EXPECT_EQ(call(effect_, audioMasterPinConnected, pin, 1), 0);
    }
    contraption_->dynamicPinConnection.store(true);
    // GUI thread: from the patch's connections (0 = connected).
    EXPECT_EQ(call(effect_, audioMasterPinConnected, 0, 0), 1);
    EXPECT_EQ(call(effect_, audioMasterPinConnected, 1, 0), 0);
    EXPECT_EQ(call(effect_, audioMasterPinConnected, 0, 1), 1);
    EXPECT_EQ(call(effect_, audioMasterPinConnected, 1, 1), 0);
    // Out of range, or another thread: connected.
    EXPECT_EQ(call(effect_, audioMasterPinConnected, 2, 0), 0);
    EXPECT_EQ(call(effect_, audioMasterPinConnected, -1, 1), 0);
    // Input 0 is open, and the GUI thread was told so above. Another thread without a role gets
    // the connected answer instead.
    EXPECT_EQ(callOnOtherThread(effect_, audioMasterPinConnected, 0, 0), 0);

    // Audio thread: from the block being processed.
    float zero[64] = {}, sink[64] = {}, connectedIn[64] = {}, connectedOut[64] = {};
    float* zeroVector = zero;
    float* sinkVector = sink;
    float* inVector = connectedIn;
    float* outVector = connectedOut;
    // Input 0 points at the zero source and output 1 at the null sink, which marks them as
    // unconnected. The outputs are the reverse of the patch, where output 1 is connected, so
    // answers taken from the patch's connections would fail here. The sample buffers are all zero,
    // so their contents cannot decide it either.
    const Signal inputs[] = {&zeroVector, &inVector};
    const Signal outputs[] = {&outVector, &sinkVector};
    ProcessIo io;
    io.inputs_ = inputs;
    io.outputs_ = outputs;
    io.zeroSource_ = &zeroVector;
    io.nullSink_ = &sinkVector;
    // None of the expected answers is -7, so a slot the thread never filled makes its check fail.
    intptr_t answers[5] = {-7, -7, -7, -7, -7};
    std::thread audio([&] {
        setAudioThreadIdentity(std::this_thread::get_id());
        // Asked before a block is published, so it covers the audio thread outside processing.
        answers[4] = call(effect_, audioMasterPinConnected, 0, 0);
        contraption_->currentProcessIo.store(&io);
        answers[0] = call(effect_, audioMasterPinConnected, 0, 0);
        answers[1] = call(effect_, audioMasterPinConnected, 1, 0);
        answers[2] = call(effect_, audioMasterPinConnected, 0, 1);
        answers[3] = call(effect_, audioMasterPinConnected, 1, 1);
        // The pointer refers to a local of this test and is withdrawn before that local goes away.
        contraption_->currentProcessIo.store(nullptr);
        setAudioThreadIdentity(std::thread::id());
    });
    audio.join();
    EXPECT_EQ(answers[0], 1);
    EXPECT_EQ(answers[1], 0);
    EXPECT_EQ(answers[2], 0);
    EXPECT_EQ(answers[3], 1);
    // Outside processing: connected.
    EXPECT_EQ(answers[4], 0);
}

TEST_F(HostCallbackTest, TimeInformationFollowsThePatchClock)
{
    VLClock& clock = patch_.clock();
    clock.setTempo(90.0);
    clock.setPosition(100.0);
    clock.setRunning(true);
    clock.setLoopEnabled(true);
    clock.setLoopStart(48.0);
    clock.setLoopEnd(240.0);
    clock.setCurrentTimeSignature(patch_.timeSignaturePool().timeSignature(7, 8));

    const VstTimeInfo& all = timeAnswer(effect_, 0xFF00);
    // Positions are in ticks, 24 to a quarter note. At 90 beats per minute, 100 ticks last 100 /
    // 24 * 60 / 90, about 2.778 seconds.
    const double seconds = clock.samplesPerTick() / clock.sampleRate() * 100.0;
    EXPECT_EQ(all.flags, 0xFF00 | kVstTransportChanged | kVstTransportPlaying | kVstTransportCycleActive);
    EXPECT_DOUBLE_EQ(all.sampleRate, clock.sampleRate());
    EXPECT_NEAR(all.samplePos, 100.0 * clock.samplesPerTick(), 1e-6);
    EXPECT_DOUBLE_EQ(all.ppqPos, 100.0 / 24.0);
    EXPECT_DOUBLE_EQ(all.barStartPos, 4.0);
    EXPECT_NEAR(all.tempo, 90.0, 1e-9);
    // The loop runs from tick 48 to tick 240: 48 / 24 = 2 and 240 / 24 = 10 quarter notes.
    EXPECT_DOUBLE_EQ(all.cycleStartPos, 2.0);
    EXPECT_DOUBLE_EQ(all.cycleEndPos, 10.0);
    EXPECT_EQ(all.timeSigNumerator, 7);
    EXPECT_EQ(all.timeSigDenominator, 8);
    // The offset counts eightieths of a frame at 24 frames per second, rounded down: 2.778 seconds
    // * 24 * 80 is about 5333.3, giving 5333. Frame rate code 0 is the one for 24 frames.
    EXPECT_EQ(all.smpteOffset, static_cast<int32_t>(std::floor(seconds * 24.0 * 80.0)));
    EXPECT_EQ(all.smpteFrameRate, 0);
    // Position 100.0 lies exactly on a tick, so no samples remain. From 100.5, further down, half
    // a tick remains and the product is cut to whole samples.
    EXPECT_EQ(all.samplesToNextClock, 0);
    EXPECT_GT(all.nanoSeconds, 0.0);

    // Only what is asked for; the transport-changed bit only once per
    // revision.
    clock.setPosition(100.5);
    const VstTimeInfo& ppqOnly = timeAnswer(effect_, 0x200);
    // The playing and cycle bits arrive without being asked for. The changed bit is absent because
    // the first query used it up and moving the position does not count as a new revision.
    EXPECT_EQ(ppqOnly.flags, 0x200 | kVstTransportPlaying | kVstTransportCycleActive);
    EXPECT_DOUBLE_EQ(ppqOnly.ppqPos, 100.5 / 24.0);
    // Fields that were not requested read as zero, so values from the earlier full query do not
    // linger. The sample position is filled in regardless of the mask.
    EXPECT_EQ(ppqOnly.tempo, 0.0);
    EXPECT_EQ(ppqOnly.barStartPos, 0.0);
    EXPECT_EQ(ppqOnly.nanoSeconds, 0.0);
    EXPECT_NEAR(ppqOnly.samplePos, 100.5 * clock.samplesPerTick(), 1e-6);

    const VstTimeInfo& clockOnly = timeAnswer(effect_, kVstClockValid);
    EXPECT_EQ(clockOnly.samplesToNextClock, static_cast<int32_t>(0.5 * clock.samplesPerTick()));

    clock.setRunning(false);
    clock.setLoopEnabled(false);
    // With the transport stopped and the loop off, no state bits remain. The new revision
    // therefore shows as the changed bit alone in the first query and as no flags at all in the
    // second.
    clock.incrementRevision();
    EXPECT_EQ(timeAnswer(effect_, 0).flags, kVstTransportChanged);
    EXPECT_EQ(timeAnswer(effect_, 0).flags, 0);

    // Without a patch there is no time.
    EXPECT_EQ(call(nullptr, audioMasterGetTime, 0, 0xFF00), 0);
}

// Each thread has its own answer block: a query on another thread does not
// overwrite the block this thread is reading.
TEST_F(HostCallbackTest, TimeAnswersOfOtherThreadsDoNotOverwriteEachOther)
{
    patch_.clock().setPosition(96.0);
    // The reference is kept across the other thread's query. Tick 96 is quarter note 4 and tick
    // 480 is 20, so a block shared between threads would make the last check read 20.
    const VstTimeInfo& mine = timeAnswer(effect_, kVstPpqPosValid);
    std::thread other([&] {
        patch_.clock().setPosition(480.0);
        const VstTimeInfo& theirs = timeAnswer(effect_, kVstPpqPosValid);
        EXPECT_DOUBLE_EQ(theirs.ppqPos, 20.0);
    });
    other.join();
    EXPECT_DOUBLE_EQ(mine.ppqPos, 4.0);
}

// The callback puts back the caller's floating-point control words exactly
// and clears what its own work raised.
TEST_F(HostCallbackTest, TheCallersFloatingPointControlIsRestored)
{
    const unsigned int saved = _mm_getcsr();
    // The caller's state uses a rounding direction other than the default, plus the two bits that
    // flush denormals to zero. A callback that merely reset the register to its defaults would
    // fail the comparison.
    const unsigned int pluginState = (saved & ~0x6000U) | 0x2000U | 0x8040U;
    _mm_setcsr(pluginState);
    call(effect_, audioMasterGetTime, 0, 0xFF00);
    const unsigned int after = _mm_getcsr();
    // The test's own state returns before the expectation runs, so the test framework does not
    // work under the altered rounding. The value to compare was read beforehand.
    _mm_setcsr(saved);
    // The low six bits are the sticky exception flags. They are expected to be clear, while every
    // other bit must match what the caller had set.
    EXPECT_EQ(after, pluginState & ~0x3FU);
}

TEST_F(HostCallbackTest, EventsFromThePluginReachThePendingBufferInOrder)
{
    std::unique_ptr<VstPendingMidiOutput> pending = VstPendingMidiOutput::create();
    ASSERT_NE(pending, nullptr);
    auto block = std::make_unique<VstEvents>();
    VstMidiEvent notes[3] = {};
    for (int i = 0; i < 3; ++i) {
        notes[i].type = VstMidiEvent::midiType;
        notes[i].byteSize = VstMidiEvent::statedByteSize;
        notes[i].midiData[0] = 0x90;
        notes[i].midiData[1] = static_cast<unsigned char>(60 + i);
        notes[i].midiData[2] = 100;
    }
    // The offsets are out of order on purpose, 40, 10, 20, so that arrival order and sorted order
    // differ.
    notes[0].deltaFrames = 40;
    notes[1].deltaFrames = 10;
    notes[2].deltaFrames = 20;
    // A system-exclusive event in the middle is skipped.
    struct SysEx
    {
        int32_t type, byteSize, deltaFrames, flags, dumpBytes;
        intptr_t reserved1;
        char* data;
        intptr_t reserved2;
    } sysex{kVstSysExType, 48, 5, 0, 0, 0, nullptr, 0};
    // The system-exclusive event has offset 5. Had it been kept, there would be four events and it
    // would sort to the front.
    block->numEvents = 2;
    block->events[0] = reinterpret_cast<VstEvent*>(&notes[0]);
    block->events[1] = reinterpret_cast<VstEvent*>(&sysex);

    // Without a buffer the instance takes no events.
    EXPECT_EQ(call(effect_, audioMasterProcessEvents, 0, 0, block.get()), 0);
    // The buffer stays owned by this test; the contraption gets a plain pointer.
    contraption_->pendingMidiOutput = pending.get();
    EXPECT_EQ(call(effect_, audioMasterProcessEvents, 0, 0, block.get()), 1);
    // The block is filled again after the first call, which overwrites its event pointers. The
    // note at offset 40 can appear in the result only if the first call had already taken it over.
    block->numEvents = 2;
    block->events[0] = reinterpret_cast<VstEvent*>(&notes[1]);
    block->events[1] = reinterpret_cast<VstEvent*>(&notes[2]);
    // The sending thread has neither the GUI nor the audio role, and its events are accepted all
    // the same.
    std::thread sender([&] { EXPECT_EQ(call(effect_, audioMasterProcessEvents, 0, 0, block.get()), 1); });
    sender.join();
    EXPECT_EQ(call(nullptr, audioMasterProcessEvents, 0, 0, block.get()), 0);

    std::unique_ptr<VstEventBuffer> taken = VstEventBuffer::create();
    ASSERT_TRUE(pending->takeInto(*taken));
    VstEvents& events = taken->sortedEvents();
    ASSERT_EQ(events.numEvents, 3);
    // The events arrived with offsets 40, 10, 20 and come out as 10, 20, 40.
    EXPECT_EQ(events.events[0]->deltaFrames, 10);
    EXPECT_EQ(events.events[1]->deltaFrames, 20);
    EXPECT_EQ(events.events[2]->deltaFrames, 40);
    EXPECT_EQ(vstEventStatusByte(events.events[2]), 0x90);
    // Taken over once.
    ASSERT_TRUE(pending->takeInto(*taken));
    // The second take succeeds as well but leaves the target empty, so success does not mean that
    // events were waiting. The notes from the first take are gone from the target too.
    EXPECT_EQ(taken->count(), 0);
    // The contraption outlives the local buffer, so the pointer is cleared before the buffer is
    // destroyed.
    contraption_->pendingMidiOutput = nullptr;
}

// Calls made while a plug-in is being built: its own object is not known
// yet, and the answers come from the construction state.
TEST(HostCallbackConstruction, APluginUnderConstructionIsAnsweredFromTheConstructionState)
{
    setGuiThreadIdentity(std::this_thread::get_id());
    VLPatch patch;
    AEffect unknown{};
    AEffect other{};
    char on[] = "Velmora.dynamicAudioMasterPinConnected=true";

    // From here until end, calls from an unregistered effect are answered from this folder and
    // patch. Requests such as MIDI or idle are noted in the state, as no contraption exists yet to
    // hold them.
    vstConstructionState.begin("/opt/vst/folder", &patch);
    EXPECT_EQ(call(&unknown, audioMasterWantMidi), 1);
    EXPECT_TRUE(vstConstructionState.receivesMidi.load());
    EXPECT_EQ(call(&unknown, audioMasterNeedIdle), 1);
    EXPECT_TRUE(vstConstructionState.needsIdle.load());
    EXPECT_EQ(call(&unknown, audioMasterCanDo, 0, 0, on), 1);
    EXPECT_TRUE(vstConstructionState.dynamicPinConnection.load());
    EXPECT_EQ(call(&unknown, audioMasterGetBlockSize), 64);
    EXPECT_EQ(call(&unknown, audioMasterGetSampleRate), static_cast<intptr_t>(patch.sampleRate()));
    EXPECT_STREQ(reinterpret_cast<const char*>(call(&unknown, audioMasterGetDirectory)), "/opt/vst/folder");
    // A time query during construction always reports a transport change.
    EXPECT_EQ(timeAnswer(&unknown, 0).flags & kVstTransportChanged, kVstTransportChanged);
    EXPECT_EQ(timeAnswer(&unknown, 0).flags & kVstTransportChanged, kVstTransportChanged);
    // A null object, or a call from another thread before the object is
    // known, is not the plug-in under construction.
    EXPECT_EQ(call(nullptr, audioMasterWantMidi), 0);
    // While no effect is stored, the calling thread is what ties a call to the construction, so
    // the same object is refused from elsewhere.
    EXPECT_EQ(callOnOtherThread(&unknown, audioMasterWantMidi), 0);

    // Once the entry point has returned, only that object counts.
    vstConstructionState.effect.store(&unknown);
    EXPECT_EQ(call(&unknown, audioMasterGetBlockSize), 64);
    // With the object stored, identity replaces the thread as the test: another thread now gets
    // 64, and a different effect on this thread gets 0.
    EXPECT_EQ(callOnOtherThread(&unknown, audioMasterGetBlockSize), 64);
    EXPECT_EQ(call(&other, audioMasterGetBlockSize), 0);
    vstConstructionState.end();
    EXPECT_EQ(call(&unknown, audioMasterGetBlockSize), 0);
    EXPECT_EQ(call(&unknown, audioMasterWantMidi), 0);
}

// The test plug-ins' own view of what the host told them.
TEST(HostCallbackConstruction, ThePluginsSeeTheHostsAnswersFromInsideTheirEntryPoint)
{
    setGuiThreadIdentity(std::this_thread::get_id());
    VLPatch patch;
    TestPluginLibrary logging(VELMORA_TEST_LOGGING_PLUGIN);
    TestPluginLibrary synth(VELMORA_TEST_SYNTH_PLUGIN);
    ASSERT_TRUE(logging.isLoaded());
    ASSERT_TRUE(synth.isLoaded());

    // The state must be open before instantiate, because the plug-ins call the host from inside
    // their entry point.
    vstConstructionState.begin("/opt/vst", &patch);
    std::unique_ptr<GuardedVstPlugin> synthInstance = synth.instantiate();
    // The synthesiser asked for MIDI with its own object before returning it.
    EXPECT_TRUE(vstConstructionState.receivesMidi.load());
    vstConstructionState.end();

    vstConstructionState.begin("/opt/vst", &patch);
    std::unique_ptr<GuardedVstPlugin> loggingInstance = logging.instantiate();
    // The object is stored between the entry point and effOpen, so calls the plug-in makes while
    // opening are matched by its address.
    vstConstructionState.effect.store(loggingInstance->effect());
    loggingInstance->dispatcherOrThrow(effOpen);
    const TestPluginLog* log = logging.log(loggingInstance->effect());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->entryVersion, 2400);
    EXPECT_EQ(log->entryWantMidi, 1);
    EXPECT_EQ(log->entrySampleRate, static_cast<intptr_t>(patch.sampleRate()));
    EXPECT_EQ(log->entryBlockSize, 64);
    EXPECT_EQ(log->entryCurrentProcessLevel, 1);
    EXPECT_STREQ(log->entryDirectory, "/opt/vst");
    EXPECT_EQ(log->openDynamicPins, 1);
    EXPECT_TRUE(vstConstructionState.dynamicPinConnection.load());
    EXPECT_EQ(log->openVendorAnswer, 1);
    EXPECT_STREQ(log->openVendor, "Orvendel");
    EXPECT_STREQ(log->openProduct, "Velmora");
    EXPECT_EQ(log->openVendorVersion, 220300);
    EXPECT_EQ(log->openNumAutomatable, 7);
    EXPECT_EQ(log->openReplaceOrAccumulate, 1);
    // The log is read before this point and before effClose, while the plug-in that filled it is
    // still open.
    vstConstructionState.end();

    loggingInstance->dispatcherOrThrow(effClose);
    synthInstance->dispatcherOrThrow(effClose);
}

// The logging plug-in processing on a thread in the audio role, as a live
// instance of a patch whose clock stands at 100 ticks.
TEST_F(HostCallbackTest, TheLoggingPluginSeesTimePinsAndThreadWhileProcessing)
{
    TestPluginLibrary logging(VELMORA_TEST_LOGGING_PLUGIN);
    std::unique_ptr<GuardedVstPlugin> instance = logging.instantiate();
    AEffect* effect = instance->effect();
    instance->dispatcherOrThrow(effOpen);
    auto contraption = std::make_unique<TestHostedContraption>(&patch_, 2, 2);
    TestHostedContraption* hosted = contraption.get();
    contraption->activate();
        patch_.graph().addNode(std::move(contraption));
    patch_.connectAudio(contraption_, 0, hosted, 1);
    hosted->dynamicPinConnection.store(true);
    // Set one revision behind, so that the first processed block, and not the second, sees a
    // transport change.
    hosted->seenClockRevision.store(patch_.clock().revision() - 1);
    effect->resvd1 = reinterpret_cast<intptr_t>(static_cast<VstHostedInstance*>(hosted));
    ASSERT_TRUE(vstLiveEffects::insert(effect));

    patch_.clock().setPosition(100.0);
    patch_.clock().setRunning(true);
    std::vector<float> left(64, 0.5F), right(64, -0.5F), outLeft(64), outRight(64);
    float* inputs[] = {left.data(), right.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    float zero[64] = {}, sink[64] = {}, in[64] = {}, out[64] = {};
    float* zeroVector = zero;
    float* sinkVector = sink;
    float* inVector = in;
    float* outVector = out;
    // Pin 0 is open and pin 1 connected on both sides. These signals serve the pin answers alone;
    // the audio itself runs through the separate inputs and outputs arrays.
    const Signal ioInputs[] = {&zeroVector, &inVector};
    const Signal ioOutputs[] = {&sinkVector, &outVector};
    ProcessIo io;
    io.inputs_ = ioInputs;
    io.outputs_ = ioOutputs;
    io.zeroSource_ = &zeroVector;
    io.nullSink_ = &sinkVector;
    std::thread audio([&] {
        setAudioThreadIdentity(std::this_thread::get_id());
        // Two blocks are needed to show that the changed bit is reported once: the first log entry
        // has it, the second does not.
        for (int block = 0; block < 2; ++block) {
            // The block is published just for the length of the processing call, because pin
            // queries on the audio thread read it.
            hosted->currentProcessIo.store(&io);
            EXPECT_TRUE(instance->processReplacing(inputs, outputs, 64));
            hosted->currentProcessIo.store(nullptr);
        }
        setAudioThreadIdentity(std::thread::id());
    });
    audio.join();

    const TestPluginLog* log = logging.log(effect);
    ASSERT_EQ(log->blockCount, 2);
    for (int block = 0; block < 2; ++block) {
        SCOPED_TRACE(block);
        EXPECT_EQ(log->frames[block], 64);
        ASSERT_TRUE(log->timeAnswered[block]);
        EXPECT_DOUBLE_EQ(log->time[block].ppqPos, 100.0 / 24.0);
        EXPECT_DOUBLE_EQ(log->time[block].barStartPos, 4.0);
        EXPECT_EQ(log->time[block].flags & kVstTransportPlaying, kVstTransportPlaying);
        EXPECT_EQ(log->processLevel[block], 2);
        // The log holds the host's answers, so 1 means not connected and 0 means connected.
        EXPECT_EQ(log->inputPins[block][0], 1);
        EXPECT_EQ(log->inputPins[block][1], 0);
        EXPECT_EQ(log->outputPins[block][0], 1);
        EXPECT_EQ(log->outputPins[block][1], 0);
    }
    EXPECT_EQ(log->time[0].flags & kVstTransportChanged, kVstTransportChanged);
    EXPECT_EQ(log->time[1].flags & kVstTransportChanged, 0);
    // The plug-in passes its input through: the output vectors started at zero and must now equal
    // the 0.5 and -0.5 inputs.
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);

    // This second effect was registered by the test itself, and TearDown knows only the gain
    // plug-in, so it is removed here before closing.
    vstLiveEffects::erase(effect);
    instance->dispatcherOrThrow(effClose);
}

} // namespace
