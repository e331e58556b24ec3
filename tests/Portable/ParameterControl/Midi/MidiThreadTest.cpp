/*
 * Stress test for the dispatcher with four threads at work: two post messages, one dispatches them
 * and runs the controllers, and the test's own thread edits the mappings all the while. The values
 * written under this load depend on timing, so just their ranges are checked, along with the audio
 * thread making no heap calls. Once the threads have joined, the settings are put back and a
 * single message has to give an exact result.
 */
#include "MidiTestSupport.h"
#include "Portable/ParameterControl/Midi/AsynchronousMidiMessageListener.h"
#include "Portable/ParameterControl/Midi/BoolMidiController.h"
#include "Portable/ParameterControl/Midi/DoubleMidiController.h"
#include "Portable/ParameterControl/Midi/IntMidiController.h"
#include "Portable/ParameterControl/Midi/RangeMidiController.h"
#include "Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using namespace miditest;

// A capture listener as the GUI's: it only hands the message spec over.
class CaptureCounter final : public AsynchronousMidiMessageListener
{
public:
    void messageReceived(MidiMessageSpec spec) override
    {
        // Relaxed order is enough, because the total is read after the dispatching thread has been
        // joined.
        if (spec.hasKind())
            count.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<int> count{0};
};

// Two MIDI driver threads (two devices on one port) post messages while a
// simulated audio thread dispatches them to mapped properties period by
// period, and the GUI thread keeps editing the mappings, refiling the
// controllers, arming captures and writing the properties itself.
TEST(MidiThreadTest, DriverAudioAndGuiThreadsShareTheDispatcher)
{
    // Declared first and so destroyed last, after the controllers that were built on it.
    MidiControllerDispatcher dispatcher;
    dispatcher.setBlockRate(44100.0 / 64.0);

    TestProperty<DoubleProperty> level(levelTraits());
    TestProperty<BoolProperty> onOff(switchTraits());
    TestProperty<IntProperty> steps(stepsTraits());
    TestProperty<RangeProperty> band(bandTraits());

    const MidiMessageSpec levelSpec(0, 0, MidiMessageSpec::controlChange7Bit, 7);
    // Number 7 as a 14-bit controller takes its low half from controller 39, which is why the
    // drivers send both numbers.
    const MidiMessageSpec levelSpecFine(0, 0, MidiMessageSpec::controlChange14Bit, 7);
    const MidiMessageSpec switchSpec(0, 1, MidiMessageSpec::controlChange7Bit, 64);
    const MidiMessageSpec stepsSpec(0, 2, MidiMessageSpec::pitchBend, 0);
    const MidiMessageSpec bandLow(0, 3, MidiMessageSpec::controlChange7Bit, 20);
    const MidiMessageSpec bandHigh(0, 3, MidiMessageSpec::controlChange7Bit, 21);

    DoubleMidiController levelController(dispatcher, level, nullptr);
    BoolMidiController switchController(dispatcher, onOff, nullptr);
    IntMidiController stepsController(dispatcher, steps, nullptr);
    RangeMidiController bandController(dispatcher, band, nullptr);
    levelController.setMessageSpec(levelSpec);
    switchController.setMessageSpec(switchSpec);
    stepsController.setMessageSpec(stepsSpec);
    bandController.setMessageSpec(bandLow);
    bandController.setSecondaryMessageSpec(bandHigh);
    levelController.activate();
    switchController.activate();
    stepsController.activate();
    bandController.activate();

    constexpr int messagesPerDriver = 6000;
    std::atomic<int> driversRunning{2};
    std::atomic<bool> audioDone{false};
    // Starts at -1, so a count that was never stored fails the comparison with 0.
    int64_t audioThreadHeapCalls = -1; // written by the audio thread, read after it has joined

    auto driver = [&](int id) {
        for (int i = 0; i < messagesPerDriver; ++i) {
            // 6000 messages span 0.6 s of message time. Both drivers use the same times, so their
            // messages compete for the same periods.
            const double time = i * 1e-4;
            const auto v = static_cast<uint8_t>((i * 7 + id) & 127);
            // Each message goes to one of the mapped specs in turn: both halves of the level, the
            // switch, the steps and the band.
            switch (i % 5) {
            case 0:
                dispatcher.postIncomingMessage(0, 0xB0, 7, v, time);
                break;
            case 1:
                dispatcher.postIncomingMessage(0, 0xB0, 39, v, time);
                break;
            case 2:
                dispatcher.postIncomingMessage(0, 0xB1, 64, v, time);
                break;
            case 3:
                dispatcher.postIncomingMessage(0, 0xE2, v, static_cast<uint8_t>(127 - v), time);
                break;
            default:
                // In this branch i is 4, 9, 14 and so on, alternately even and odd, so controllers
                // 20 and 21 both get messages.
                dispatcher.postIncomingMessage(0, 0xB3, static_cast<uint8_t>(20 + (i & 1)), v, time);
                break;
            }
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        // The release pairs with the acquire in the audio loop: when that loop sees 0, everything
        // posted before is visible and the final dispatch can pick it up.
        driversRunning.fetch_sub(1, std::memory_order_release);
    };

    std::thread audio([&] {
        // Opened before the first dispatch and read after the last period, so the whole of the
        // audio work is counted.
        AllocationCountingScope heapCalls;
        double now = 0.0;
        while (driversRunning.load(std::memory_order_acquire) > 0) {
            now += 64.0 / 44100.0;
            dispatcher.dispatchQueuedMessages(now);
            dispatcher.processActivatedControllers();
        }
        // Whatever is still queued is due now.
        dispatcher.dispatchQueuedMessages(1e9);
        // 100 periods are about 0.145 s, against smoothing times of at most 0.02 s, so movements
        // can run on after the last message.
        for (int i = 0; i < 100; ++i)
            dispatcher.processActivatedControllers();
        audioThreadHeapCalls = heapCalls.allocations() + heapCalls.frees();
        audioDone.store(true, std::memory_order_release);
    });
    std::thread driverA(driver, 0);
    std::thread driverB(driver, 1);

    CaptureCounter capture;
    int armings = 0;
    // Runs until the audio thread has finished its last periods, so edits also overlap with the
    // final dispatch.
    for (int round = 0; !audioDone.load(std::memory_order_acquire); ++round) {
        levelController.setSmoothingTime(static_cast<float>(round % 3) * 0.01f);
        levelController.setLowerLimit(round % 2 ? 0.0 : 0.2);
        levelController.setUpperLimit(round % 4 ? 1.0 : 0.8);
        {
            // The curve is edited in place through a reference, so the lock is held for the whole
            // edit. The braces release it before the next setter is called.
            std::lock_guard lock(dispatcher.controllerLock());
            MidiMappingCurve& curve = levelController.mappingCurve();
            // Six inserts at the same input take the curve from two points to eight, with steps of
            // equal inputs on the way; then it starts over.
            if (curve.pointCount() < 8)
                curve.insertPoint(1, {8192, (round % 10) / 10.0});
            else
                curve.setDefault();
        }
        switchController.setThreshold(static_cast<uint16_t>(round * 97 % 16384));
        switchController.setInvert(round % 3 == 0);
        switchController.setToggle(round % 5 == 0);
        stepsController.setUseNonLinearScale(false);
        bandController.setRangeMode(static_cast<RangeMidiController::RangeMode>(round % 4));
        // Refiling allocates and frees map nodes around the lock.
        levelController.setMessageSpec(round % 2 ? levelSpecFine : levelSpec);
        if (round % 7 == 0) {
            stepsController.deactivate();
            stepsController.activate();
        }
        if (round % 11 == 0)
            level.setValue(0.5);
        if (round % 13 == 0)
            band.setValue(Range{0.4f, 0.6f});
        if (round % 17 == 0) {
            dispatcher.setCapture14BitControlChanges(round % 2 == 0);
            // An arming may replace one that has not fired yet, so the captures can be fewer than
            // the armings but must not exceed them.
            dispatcher.setCaptureListener(&capture);
            ++armings;
        }
        std::this_thread::yield();
    }
    driverA.join();
    driverB.join();
    audio.join();
    // The listener is a local that is destroyed before the dispatcher, so the dispatcher must not
    // keep pointing at it.
    dispatcher.setCaptureListener(nullptr);

    EXPECT_EQ(audioThreadHeapCalls, 0);
    EXPECT_LE(capture.count.load(), armings);
    EXPECT_GE(level.value(), 0.0);
    EXPECT_LE(level.value(), 1.0);
    EXPECT_GE(steps.value(), 0);
    EXPECT_LE(steps.value(), 10);
    EXPECT_LE(band.value().low, band.value().high);

    // After all that churn, one known message lands where it should.
    levelController.setMessageSpec(levelSpec);
    levelController.setSmoothingTime(0.0f);
    levelController.setLowerLimit(0.0);
    levelController.setUpperLimit(1.0);
    {
        std::lock_guard lock(dispatcher.controllerLock());
        levelController.mappingCurve().setDefault();
    }
    // A period first, as the engine runs them continuously: it takes in
    // whatever the GUI wrote last, which would otherwise count as a write
    // during the next movement and stop it.
    dispatcher.processActivatedControllers();
    dispatcher.postIncomingMessage(0, 0xB0, 7, 127, 0.0);
    dispatcher.dispatchQueuedMessages(1e9);
    dispatcher.processActivatedControllers();
    EXPECT_EQ(level.value(), 1.0);

    levelController.deactivate();
    switchController.deactivate();
    stepsController.deactivate();
    bandController.deactivate();
}

} // namespace
