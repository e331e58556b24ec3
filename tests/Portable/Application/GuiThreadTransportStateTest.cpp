// The transport as the GUI sees it: its setters change the clock at once and
// notify; snapshots from the audio thread are taken only once they have seen
// the GUI's latest change.

#include "PatchTestSupport.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/EngineStatusQueue.h"
#include "Portable/Application/GuiThreadTransportState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace patchtest;

// Each notifier of the transport gets its own listener, and each listener appends one word to
// heard, so a test can compare which notifications came and in what order with a single vector.
class GuiThreadTransportStateTest : public testing::Test
{
protected:
    GuiThreadTransportStateTest()
    {
        transport.positionChangedNotifier_.addListener(this, &GuiThreadTransportStateTest::position);
        transport.playingChangedNotifier_.addListener(this, &GuiThreadTransportStateTest::playing);
        transport.tempoChangedNotifier_.addListener(this, &GuiThreadTransportStateTest::tempo);
        transport.loopEnabledChangedNotifier_.addListener(this, &GuiThreadTransportStateTest::loopEnabled);
        transport.loopRangeChangedNotifier_.addListener(this, &GuiThreadTransportStateTest::loopRange);
    }
    ~GuiThreadTransportStateTest() override
    {
        // The body of the destructor runs before the members are destroyed, so the patch with its
        // notifiers and the heard vector still exist while the listeners are taken off.
        transport.positionChangedNotifier_.removeListener(this, &GuiThreadTransportStateTest::position);
        transport.playingChangedNotifier_.removeListener(this, &GuiThreadTransportStateTest::playing);
        transport.tempoChangedNotifier_.removeListener(this, &GuiThreadTransportStateTest::tempo);
        transport.loopEnabledChangedNotifier_.removeListener(this, &GuiThreadTransportStateTest::loopEnabled);
        transport.loopRangeChangedNotifier_.removeListener(this, &GuiThreadTransportStateTest::loopRange);
    }

    void position(const Notification<GuiThreadTransportState>&) { heard.push_back("position"); }
    void playing(const Notification<GuiThreadTransportState>&) { heard.push_back("playing"); }
    void tempo(const Notification<GuiThreadTransportState>&) { heard.push_back("tempo"); }
    void loopEnabled(const Notification<GuiThreadTransportState>&) { heard.push_back("loop"); }
    void loopRange(const Notification<GuiThreadTransportState>&) { heard.push_back("range"); }

    // A snapshot stamped with the current sequence.
    const EngineStatus& snapshot(bool isPlaying, double at, double bpm)
    {
        status.playing = isPlaying;
        status.position = at;
        status.tempo = bpm;
        status.externalSyncLocked = true;
        // The stamp is read at the time of the call, so a setter used after this makes the
        // snapshot stale. The result refers to the one status member, and the next call overwrites
        // it.
        status.transportSequence = transport.sequence();
        return status;
    }

    EngineStatus status;

    // The order matters: clock and transport are references taken from patch in their
    // initializers, so patch has to be constructed first.
    VLPatch patch;
    VLClock& clock = patch.clock();
    GuiThreadTransportState& transport = patch.transportState();
    std::vector<std::string> heard;
};

TEST_F(GuiThreadTransportStateTest, SettersChangeTheClockAtOnceAndCountAsTransportChanges)
{
    EXPECT_EQ(transport.sequence(), 1);
    EXPECT_EQ(transport.tempo(), 120.0);
    // Revision and start count are compared with their values from before the calls, so the test
    // does not depend on what building the patch did to them.
    const int32_t revision = clock.revision();
    const int32_t starts = clock.startCount();

    transport.setPlaybackTime(48.0);
    EXPECT_EQ(clock.position(), 48.0);
    transport.play();
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(clock.startCount(), starts + 1);
    transport.setTempo(90.0);
    EXPECT_EQ(clock.tempo(), 90.0);
    // 90 * 0.4 is 36, and divided by 44100 that gives about 0.000816 ticks per sample.
    EXPECT_DOUBLE_EQ(clock.ticksPerSample(), 90.0 * 0.4 / 44100.0);
    // The tempo has to reach the clock contraption too, because the next period applies the value
    // held there to the clock.
    EXPECT_EQ(patch.clockPseudoSP().tempo().value(), 90.0);
    transport.stop();
    EXPECT_FALSE(clock.isRunning());
    // Position, play, tempo and stop add one revision each, and the same four calls take the
    // sequence from 1 to 5.
    EXPECT_EQ(clock.revision(), revision + 4);
    EXPECT_EQ(transport.sequence(), 5);
    EXPECT_EQ(heard, (std::vector<std::string>{"position", "playing", "tempo", "playing"}));

    // The tempo the clock contraption holds is applied again, unchanged.
    processPeriod(patch);
    EXPECT_EQ(clock.tempo(), 90.0);
}

TEST_F(GuiThreadTransportStateTest, TheLoopSettersAreNotTransportChanges)
{
    const int32_t revision = clock.revision();
    // The loop is off already, so the clock's revision stays as it was, yet the listener is still
    // told: this call gives the first of the two "loop" entries below.
    transport.setAutomationLoopEnabled(false);
    EXPECT_EQ(clock.revision(), revision);
    transport.setAutomationLoopEnabled(true);
    EXPECT_TRUE(clock.isLoopEnabled());
    EXPECT_EQ(clock.revision(), revision + 1);
    transport.setAutomationLoopRange(96.0, 192.0);
    EXPECT_EQ(clock.loopStart(), 96.0);
    EXPECT_EQ(clock.loopEnd(), 192.0);
    // The clock's revision moves with the loop but the sequence does not, so a snapshot stamped
    // before a loop change still counts as current.
    EXPECT_EQ(transport.sequence(), 1);
    EXPECT_EQ(heard, (std::vector<std::string>{"loop", "loop", "range"}));
}

TEST_F(GuiThreadTransportStateTest, ASnapshotOlderThanTheLatestChangeIsIgnored)
{
    transport.play();
    // Play has raised the sequence to 2 and the snapshot carries that number. The stop that
    // follows makes it 3, so the snapshot's isPlaying of true must not undo the stop.
    const EngineStatus& stale = snapshot(true, 300.0, 100.0);
    transport.stop();
    heard.clear();
    transport.updateFromAudioThread(stale);
    EXPECT_FALSE(transport.isPlaying());
    // The snapshot says locked, so false here shows that a stale snapshot is dropped whole and not
    // just its transport values.
    EXPECT_FALSE(transport.isExternalSyncLocked());
    EXPECT_TRUE(heard.empty());
}

TEST_F(GuiThreadTransportStateTest, SnapshotsBringTheAudioThreadsChanges)
{
    // A stopped transport keeps its tempo.
    transport.updateFromAudioThread(snapshot(false, 10.0, 99.0));
    EXPECT_EQ(transport.tempo(), 120.0);
    EXPECT_EQ(transport.position(), 10.0);
    EXPECT_TRUE(transport.isExternalSyncLocked());
    EXPECT_EQ(heard, (std::vector<std::string>{"position"}));

    // Playing and tempo, in that order.
    heard.clear();
    // The position is 10.0 as before, so no "position" is heard. The tempo is taken this time
    // because the snapshot says playing.
    transport.updateFromAudioThread(snapshot(true, 10.0, 130.0));
    EXPECT_EQ(heard, (std::vector<std::string>{"playing", "tempo"}));

    // It stopped, and the tempo moved before: both taken, since it was
    // playing.
    heard.clear();
    // The tempo counts if the transport was playing before the snapshot or is playing in it. Here
    // only the former holds, and 140.0 is still taken.
    transport.updateFromAudioThread(snapshot(false, 20.0, 140.0));
    EXPECT_FALSE(transport.isPlaying());
    EXPECT_EQ(transport.tempo(), 140.0);
    EXPECT_EQ(heard, (std::vector<std::string>{"playing", "position", "tempo"}));
    // The clock is not written: those values came from it.
    EXPECT_EQ(clock.tempo(), 120.0);
}

TEST_F(GuiThreadTransportStateTest, AResetTakesEverythingFromTheClock)
{
    // These calls go to the clock directly, so the transport knows nothing of them and nothing is
    // heard until the reset.
    clock.setRunning(true);
    clock.setPosition(33.0);
    clock.setTempo(77.0);
    clock.setLoopEnabled(true);
    clock.setLoopEnd(100.0);
    transport.resetFromDocument();
    EXPECT_TRUE(transport.isPlaying());
    EXPECT_EQ(transport.position(), 33.0);
    EXPECT_EQ(transport.tempo(), 77.0);
    EXPECT_TRUE(transport.isAutomationLoopEnabled());
    EXPECT_EQ(transport.automationLoopEnd(), 100.0);
    // The reset counts as one change whatever the number of values it takes, so snapshots stamped
    // 1 are stale from here on.
    EXPECT_EQ(transport.sequence(), 2);
    EXPECT_EQ(heard, (std::vector<std::string>{"playing", "position", "tempo", "loop", "range"}));
    heard.clear();
    // Nothing differs from the clock the second time, and a value that has not changed is not
    // announced.
    transport.resetFromDocument();
    EXPECT_TRUE(heard.empty());
}

TEST_F(GuiThreadTransportStateTest, TheTempoIsKeptWithinTheClocksRange)
{
    // A tempo of zero would leave samplesPerTick without a finite value. Raised to 1.0, it gives
    // 44100 / 0.4 = 110250 samples per tick.
    transport.setTempo(0.0);
    EXPECT_EQ(transport.tempo(), 1.0);
    EXPECT_EQ(clock.tempo(), 1.0);
    EXPECT_DOUBLE_EQ(clock.samplesPerTick(), 44100.0 / 0.4);
    // NaN compares false with both ends of a range, so a plain limit check can let it through. The
    // clock must still hold 1.0 afterwards.
    transport.setTempo(std::nan(""));
    EXPECT_EQ(clock.tempo(), 1.0);
}

} // namespace
