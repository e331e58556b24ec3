// The canon and live loopers driven block by block through a compiled
// schedule, with the real block allocator and the patch clock: phases and
// recording states step by step, what every outlet carries against the
// recorded input, switches on exact samples, and memory that has not come
// yet.

#include "Portable/Contraptions/ContraptionRenderSupport.h"

#include "DiskIO/ActiveMessageThreadContext.h"
#include "Portable/Contraptions/Loopers/AsyncMemoryAllocator.h"
#include "Portable/Contraptions/Loopers/CanonLooperSP.h"
#include "Portable/Contraptions/Loopers/LiveLooperSP.h"
#include "Portable/Contraptions/Loopers/LiveLooperTrack.h"
#include "Support/AllocationCounter.h"
#include "Support/PythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using contraptiontest::ClockedPatch;
using contraptiontest::ContraptionRender;

constexpr int32_t fade = 240; // 5 ms at 48 kHz

// Every frame its own value, so a misplaced read shows.
std::vector<float> countingInput(std::size_t count)
{
    std::vector<float> input(count);
    for (std::size_t i = 0; i < count; ++i)
        input[i] = static_cast<float>((i % 9973) + 1) / 16384.0f;
    return input;
}

// The fade gain at location L of a fade of `fade` samples.
float gainAt(int32_t location)
{
    const auto c = static_cast<float>(location * static_cast<float>(1.0 / (fade + 1)));
    return static_cast<float>(1.0 - double(c) * c);
}

// The allocator runs for every test; the test thread stands for the audio
// thread and drains the allocator's answers before every block.
class LooperFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AsyncMemoryAllocator::initialise();
        AsyncMemoryAllocator::clientContext().claim();
    }

    void TearDown() override
    {
        render_.reset();
        AsyncMemoryAllocator::terminate();
        EXPECT_EQ(AsyncMemoryAllocator::blocksInUse(), 0) << "blocks leaked";
        EXPECT_EQ(AsyncMemoryAllocator::liveSourceCount(), 0) << "sources leaked";
    }

    // Builds the looper; actions run before the block starting at their
    // frame (frames are multiples of 64, so the block's parameter update
    // follows them).
    void build(const std::string& name, std::size_t frames, bool drain = true)
    {
        render_ = std::make_unique<ContraptionRender>(name, patch_);
        render_->inputs_[0] = countingInput(frames);
        render_->beforeBlock_ = [this, drain](int64_t frame) {
            if (drain)
                AsyncMemoryAllocator::clientContext().executeAll();
            const auto action = actions_.find(frame);
            if (action != actions_.end())
                action->second();
        };
    }

    float in(int64_t frame) const { return render_->inputs_[0][static_cast<std::size_t>(frame)]; }
    float out(int32_t outlet, int64_t frame) const
    {
        return render_->output(outlet)[static_cast<std::size_t>(frame)];
    }

    // Renders to frames on a thread of its own that stands for the audio
    // thread: it owns the allocator's client context, drains it before every
    // block, and makes no allocation and no free after a short warm-up,
    // while the allocator thread answers its requests. Run under TSan.
    void renderOnAudioThread(int64_t frames, int64_t& allocations, int64_t& frees)
    {
        for (auto& output : render_->outputs_)
            output.reserve(static_cast<std::size_t>(frames));
        std::thread audio([&] {
            AsyncMemoryAllocator::clientContext().claim();
            render_->renderTo(640);
            const std::vector<int32_t> blocks{64};
            {
                AllocationCountingScope scope;
                while (render_->frame() < frames) {
                    render_->render(std::min<int64_t>(256, frames - render_->frame()), blocks);
                    // Real time leaves the allocator thread room to answer.
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
                allocations = scope.allocations();
                frees = scope.frees();
            }
        });
        audio.join();
        AsyncMemoryAllocator::clientContext().claim();
        AsyncMemoryAllocator::clientContext().executeAll();
    }

    ClockedPatch patch_;
    std::unique_ptr<ContraptionRender> render_;
    std::map<int64_t, std::function<void()>> actions_;
};

// ---- canon looper

class CanonLooperTest : public LooperFixture
{
protected:
    CanonLooperSP& canon() { return render_->as<CanonLooperSP>(); }
    void advance()
    {
        canon().advanceToNextPhase_.setValue(Trigger{});
    }
};

TEST_F(CanonLooperTest, IsRegisteredWithOneInletAndSixteenOutlets)
{
    build("CanonLooper", 64);
    const auto* counts = lookupContraptionPinCounts("CanonLooper");
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(*counts, (ContraptionPinCounts{1, 16, 0, 0}));
    EXPECT_STREQ(Factory<SignalProcessor>::builderNamed("CanonLooper")->constructor->fullName(),
                 "Effects.CanonLooper");
    EXPECT_EQ(canon().propertyName(9), "TrackState_1");
    EXPECT_EQ(canon().propertyName(40), "TrackLocation_16");
    EXPECT_EQ(canon().propertyName(44), "SyncedToClock");
    EXPECT_EQ(canon().fadeSampleCount(), fade);
}

// A whole canon: record, three voices entering a first cycle apart (the
// third closes the entries by itself), the loop closed, repeats, and the
// one-by-one ending. Every voice plays the recording from its own entry,
// wrapped at the loop length, away from its fades and seams.
TEST_F(CanonLooperTest, ACanonOfThreeVoicesRepeatsAndEndsOneByOne)
{
    constexpr int64_t a = 6400;      // recording starts
    constexpr int64_t cycle = 9600;  // the first cycle
    constexpr int64_t b = a + cycle; // voice 2 enters
    constexpr int64_t d = b + 2 * cycle + 3200;
    constexpr int64_t loop = d - a;
    constexpr int64_t e = d + loop + 6400; // the ending asked for
    constexpr int64_t frames = e + 5 * loop;
    build("CanonLooper", frames);
    canon().trackLimit_.setValue(3);

    // Phase after each step: (frame, expected phase just after it).
    struct Step
    {
        int64_t frame;
        bool press;
        int32_t phase;
    };
    const Step steps[] = {
        {a, true, CanonLooperSP::recordingFirstCycle},
        {b, true, CanonLooperSP::addingVoices},
        {b + cycle + 64, false, CanonLooperSP::allVoicesIn}, // the third voice entered
        {d, true, CanonLooperSP::looping},
        {e, true, CanonLooperSP::ending},
    };
    for (const Step& step : steps)
        if (step.press)
            actions_[step.frame] = [this] { advance(); };
    for (const Step& step : steps) {
        render_->renderTo(step.frame + 64);
        EXPECT_EQ(canon().phase_.value(), step.phase) << "at " << step.frame;
    }
    EXPECT_EQ(canon().activatedTrackCount(), 3);
    EXPECT_EQ(canon().firstCycleLength(), cycle);
    EXPECT_EQ(canon().loopLength(), loop);
    render_->renderTo(frames);
    EXPECT_EQ(canon().phase_.value(), CanonLooperSP::idle) << "every voice has finished";

    const int64_t entries[3] = {a, b, b + cycle};
    // Voice 1 fades out at its first cycle end after the ending, each other
    // at its own next cycle end after that.
    const int64_t firstEnd = a + ((e - a) / loop + 1) * loop;
    int64_t ends[3] = {firstEnd, 0, 0};
    for (int v = 1; v < 3; ++v)
        ends[v] = entries[v] + ((firstEnd - entries[v]) / loop + 1) * loop;
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        int64_t checked = 0;
        for (int64_t t = entries[v] + fade; t < ends[v] - fade; ++t) {
            const int64_t place = (t - entries[v]) % loop;
            if (t >= d && (place < fade || place >= loop - fade))
                continue; // a seam blend
            ASSERT_EQ(out(v, t), in(a + place)) << "frame " << t;
            ++checked;
        }
        EXPECT_GT(checked, loop);
        // The entry fade rises from g(fade).
        EXPECT_EQ(out(v, entries[v]), static_cast<float>(double(in(a)) * gainAt(fade)));
        EXPECT_EQ(out(v, entries[v] - 1), 0.0f);
        // The final fade ends on the cycle end; silence after it.
        EXPECT_NE(out(v, ends[v] - 1), 0.0f);
        for (int64_t t = ends[v]; t < frames; ++t)
            ASSERT_EQ(out(v, t), 0.0f) << "frame " << t;
    }
    for (int v = 3; v < 16; ++v)
        for (float sample : render_->output(v))
            ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(canon().framesRecordedWithoutMemory(), 0);

    // The same run against the numpy model, and dumped through wave.
    const std::string base = ::testing::TempDir() + "velmora_canon_" + std::to_string(::getpid());
    const std::string input = base + "_input.f32", outputs = base + "_outputs.f32", dump = base + ".wav";
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(render_->inputs_[0].data()),
               static_cast<std::streamsize>(render_->inputs_[0].size() * sizeof(float)));
    {
        std::vector<float> interleaved;
        interleaved.reserve(static_cast<std::size_t>(3 * frames));
        for (int64_t t = 0; t < frames; ++t)
            for (int v = 0; v < 3; ++v)
                interleaved.push_back(out(v, t));
        std::ofstream(outputs, std::ios::binary)
            .write(reinterpret_cast<const char*>(interleaved.data()),
                   static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
    }
    testsupport::runPythonPeer("'" + testsupport::testSourceFile("Portable/Contraptions/Loopers", "canon_model.py") +
                                   "' '" + input + "' '" + outputs + "' 3 " + std::to_string(a) + " " +
                                   std::to_string(cycle) + " " + std::to_string(d) + " " + std::to_string(e) +
                                   " " + std::to_string(fade) + " '" + dump + "'",
                               {"numpy"});
    std::remove(input.c_str());
    std::remove(outputs.c_str());
    std::remove(dump.c_str());
}

// The phases as a table: (settings, presses) -> phases. Ending at once and
// ending by a repeat limit of 0 both come back to idle with the fades.
TEST_F(CanonLooperTest, PhasesFollowTheTriggersAndTheEndings)
{
    struct Case
    {
        const char* name;
        bool limitRepeats;
        int32_t repeatLimit;
        int32_t endingType;
        // Phase after each press (presses 4800 frames apart).
        std::vector<int32_t> phases;
    };
    const Case cases[] = {
        {"stop at once on request", false, 8, CanonLooperSP::stopAtOnce, {1, 2, 3, 4, 0}},
        {"no repeats, stop at once", true, 0, CanonLooperSP::stopAtOnce, {1, 2, 3, 0}},
        {"no repeats, together", true, 0, CanonLooperSP::endTogether, {1, 2, 3, 0}},
        {"no repeats, one by one", true, 0, CanonLooperSP::endOneByOne, {1, 2, 3, 5}},
        {"one repeat", true, 1, CanonLooperSP::endEachAtOwnEnd, {1, 2, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        actions_.clear();
        build("CanonLooper", 200000);
        canon().limitRepeats_.setValue(c.limitRepeats);
        canon().repeatLimit_.setValue(c.repeatLimit);
        canon().endingType_.setValue(c.endingType);
        for (std::size_t i = 0; i < c.phases.size(); ++i) {
            const int64_t at = 640 + int64_t(i) * 4800;
            actions_[at] = [this] { advance(); };
            render_->renderTo(at + 64);
            EXPECT_EQ(canon().phase_.value(), c.phases[i]) << "press " << i + 1;
        }
        // Whatever is still sounding ends within a few loops.
        render_->renderTo(render_->frame() + 100000);
        EXPECT_EQ(canon().phase_.value(), CanonLooperSP::idle);
        EXPECT_EQ(canon().currentRepeatNumber_.value(), 0);
        // The "stop at once" cases end with a 5 ms fade: silence right after.
        if (c.endingType == CanonLooperSP::stopAtOnce) {
            const int64_t stopped = 640 + int64_t(c.phases.size() - 1) * 4800;
            for (int v = 0; v < 16; ++v)
                for (int64_t t = stopped + fade; t < stopped + 2000; ++t)
                    ASSERT_EQ(out(v, t), 0.0f) << v << " " << t;
            EXPECT_NE(out(0, stopped + 10), 0.0f) << "fading, not cut";
        }
        render_.reset();
    }

    // Reset from the middle of a run.
    actions_.clear();
    build("CanonLooper", 30000);
    actions_[640] = [this] { advance(); };
    actions_[6400] = [this] { advance(); };
    actions_[12800] = [this] { canon().reset_.setValue(Trigger{}); };
    render_->renderTo(12800 + 64);
    EXPECT_EQ(canon().phase_.value(), CanonLooperSP::idle);
    render_->renderTo(30000);
    for (int64_t t = 12800 + fade; t < 30000; ++t)
        ASSERT_EQ(out(0, t), 0.0f);
}

// "RecordMonitor" off: voice 1 is silent while the first cycle is recorded
// and heard from its first seam on.
TEST_F(CanonLooperTest, WithoutMonitoringTheFirstVoiceIsHeardFromItsFirstSeam)
{
    build("CanonLooper", 60000);
    canon().recordMonitor_.setValue(false);
    canon().trackLimit_.setValue(1);
    actions_[640] = [this] { advance(); };
    actions_[640 + 9600] = [this] { advance(); };
    actions_[640 + 9600 + 64] = [this] { advance(); }; // close: loop 9664
    render_->renderTo(60000);
    // Closing finds voice 1 at the end of the recording: its seam blend
    // starts there and then, back to the loop start.
    const int64_t closed = 640 + 9664;
    for (int64_t t = 0; t < closed; ++t)
        ASSERT_EQ(out(0, t), 0.0f) << t;
    EXPECT_NE(out(0, closed + 1), 0.0f) << "the seam blend brings it in";
    EXPECT_EQ(out(0, closed + fade + 10), in(640 + fade + 10));
}

// With "SyncToClockBars" a press in the middle of a bar takes effect on the
// bar line's own sample, inside a block of odd length; a multiplier of 2
// waits for every second bar.
TEST_F(CanonLooperTest, PressesWaitForTheBarLine)
{
    // 120 BPM, 4/4 at 48 kHz: a bar is 96000 samples.
    const struct
    {
        double multiplier;
        int64_t start;
    } cases[] = {{1.0, 96000}, {2.0, 192000}, {0.5, 48000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.multiplier);
        actions_.clear();
        patch_.clock_.setPosition(0.0);
        patch_.clock_.setElapsedTicks(0.0);
        patch_.clock_.setRunning(true);
        build("CanonLooper", 200000);
        canon().syncToClockBars_.setValue(true);
        canon().clockSyncBarsMultiplier_.setValue(c.multiplier);
        render_->beforeBlock_ = [this](int64_t frame) {
            AsyncMemoryAllocator::clientContext().executeAll();
            if (frame == 30016)
                advance();
        };
        render_->render(c.start + 1000, {64, 37, 64, 23});
        int64_t first = -1;
        for (int64_t t = 0; t < c.start + 1000 && first < 0; ++t)
            if (out(0, t) != 0.0f)
                first = t;
        EXPECT_EQ(first, c.start);
        EXPECT_EQ(out(0, c.start), static_cast<float>(double(in(c.start)) * gainAt(fade)));
        EXPECT_TRUE(canon().syncedToClock_.value());
        render_.reset();
    }
}

// The audio thread never waits for memory: when the allocator's answers are
// not drained, a long recording runs out of stock and keeps silence in the
// missing frames, and says how many. With answers drained nothing is lost.
TEST_F(CanonLooperTest, ARecordingWithoutMemoryKeepsSilenceAndSaysSo)
{
    for (bool drain : {true, false}) {
        SCOPED_TRACE(drain);
        actions_.clear();
        // 15 blocks hold about 5.1 s; record 7 s.
        build("CanonLooper", 7 * 48000, drain);
        actions_[640] = [this] { advance(); };
        render_->renderTo(7 * 48000);
        if (drain) {
            EXPECT_EQ(canon().framesRecordedWithoutMemory(), 0);
        } else {
            EXPECT_GT(canon().framesRecordedWithoutMemory(), 48000);
            EXPECT_EQ(canon().recording().length(), 7 * 48000 - 640 + fade) << "the length is kept";
        }
        render_.reset();
        AsyncMemoryAllocator::clientContext().executeAll();
    }
}

// Recording seconds of canon (far more than the first stock of blocks),
// looping and resetting: the audio side allocates and frees nothing; the
// blocks come from the allocator thread and go back to it.
TEST_F(CanonLooperTest, TheAudioThreadNeitherAllocatesNorFrees)
{
    constexpr int64_t frames = 14 * 48000;
    build("CanonLooper", frames);
    actions_[640] = [this] { advance(); };
    actions_[640 + 3 * 48000] = [this] { advance(); };
    actions_[640 + 6 * 48000] = [this] { advance(); };
    actions_[640 + 8 * 48000] = [this] { advance(); };
    actions_[640 + 12 * 48000] = [this] { canon().reset_.setValue(Trigger{}); };
    int64_t allocations = -1;
    int64_t frees = -1;
    renderOnAudioThread(frames, allocations, frees);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    EXPECT_EQ(canon().loopLength(), 0);
    EXPECT_NE(out(1, 640 + 7 * 48000), 0.0f) << "the second voice sounded";
}

// Ending "together": voice 1 ends at its cycle end and every other voice
// with it, whether the ending was asked for or came with the repeat limit
// (which "stop at once" also follows).
TEST_F(CanonLooperTest, VoicesEndingTogetherEndWithTheFirstVoice)
{
    constexpr int64_t a = 640;
    constexpr int64_t cycle = 4800;
    constexpr int64_t loop = 2 * cycle; // closed when voice 2 has played one cycle
    constexpr int64_t frames = a + 8 * loop;
    struct Case
    {
        const char* name;
        int32_t endingType;
        int32_t repeatLimit; // 0: ended by the press
        int64_t press;
    };
    const Case cases[] = {
        {"asked for", CanonLooperSP::endTogether, 0, a + 2 * loop + 3200},
        // Too late for voice 1's fade to end on this cycle's end.
        {"asked for in voice 1's last fade", CanonLooperSP::endTogether, 0, a + 3 * loop - 128},
        {"repeat limit", CanonLooperSP::endTogether, 3, 0},
        {"repeat limit, stop at once", CanonLooperSP::stopAtOnce, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        actions_.clear();
        build("CanonLooper", frames);
        canon().trackLimit_.setValue(2);
        canon().endingType_.setValue(c.endingType);
        canon().limitRepeats_.setValue(c.repeatLimit > 0);
        canon().repeatLimit_.setValue(c.repeatLimit);
        actions_[a] = [this] { advance(); };
        actions_[a + cycle] = [this] { advance(); };
        actions_[a + loop] = [this] { advance(); };
        if (c.press > 0)
            actions_[c.press] = [this] { advance(); };
        render_->renderTo(a + loop + 64);
        ASSERT_EQ(canon().loopLength(), loop);
        render_->renderTo(frames);
        EXPECT_EQ(canon().phase_.value(), CanonLooperSP::idle);
        int64_t ends[2] = {0, 0};
        for (int v = 0; v < 2; ++v)
            for (int64_t t = 0; t < frames; ++t)
                if (out(v, t) != 0.0f)
                    ends[v] = t + 1;
        EXPECT_EQ((ends[0] - a) % loop, 0) << "voice 1 ends on its cycle end, at " << ends[0];
        EXPECT_EQ(ends[1], ends[0]) << "voice 2 ends with voice 1";
        render_.reset();
    }
}

// The engine's rate changes while the first cycle records (audio restarted
// on another device, an export at another rate): the recording keeps the
// few milliseconds put in front of it when it started, so the loop is still
// the time between the presses and a voice entering later is still one
// first cycle behind the one before.
TEST_F(CanonLooperTest, ARateChangeWhileRecordingKeepsTheLoopAndTheVoicesInStep)
{
    constexpr int64_t a = 640;
    constexpr int64_t cycle = 4800;
    constexpr int64_t loop = 2 * cycle;
    constexpr int64_t frames = a + 4 * loop;
    for (const double rate : {96000.0, 24000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        actions_.clear();
        build("CanonLooper", frames);
        canon().trackLimit_.setValue(2);
        actions_[a] = [this] { advance(); };
        actions_[a + 1600] = [this, rate] { canon().setSampleRate(rate); };
        actions_[a + cycle] = [this] { advance(); };
        actions_[a + loop] = [this] { advance(); };
        render_->renderTo(a + loop + 64);
        EXPECT_EQ(canon().loopLength(), loop);
        render_->renderTo(frames);
        const int64_t entries[2] = {a, a + cycle};
        for (int v = 0; v < 2; ++v) {
            SCOPED_TRACE(v);
            for (int64_t t = entries[v] + fade; t < frames; ++t) {
                const int64_t place = (t - entries[v]) % loop;
                if (t >= a + loop && (place < fade || place >= loop - fade))
                    continue; // a seam blend
                ASSERT_EQ(out(v, t), in(a + place)) << "frame " << t;
            }
        }
        render_.reset();
    }
}

// ---- live looper

class LiveLooperTest : public LooperFixture
{
protected:
    LiveLooperSP& looper() { return render_->as<LiveLooperSP>(); }
    void trigger(TriggerProperty& property) { property.setValue(Trigger{}); }
};

TEST_F(LiveLooperTest, IsRegisteredWithOneInletAndSixteenOutlets)
{
    build("LiveLooper", 64);
    const auto* counts = lookupContraptionPinCounts("LiveLooper");
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(*counts, (ContraptionPinCounts{1, 16, 0, 0}));
    EXPECT_STREQ(Factory<SignalProcessor>::builderNamed("LiveLooper")->constructor->fullName(),
                 "Effects.LiveLooper");
    EXPECT_EQ(looper().propertyName(111), "TrackLocation_16");
    EXPECT_EQ(looper().propertyName(64), "TrackEnableMode_1");
    EXPECT_EQ(looper().scratchVectorCount(), 1);
}

// Record mode 0: "RecordActive" on starts track 1 at the next block, the
// advance closes it at the start of the following block and starts track 2
// at once; "RecordActive" off stops track 2 at track 1's next cycle end and
// reads false again. Every recording state reached is the one the state
// table gives for the event.
TEST_F(LiveLooperTest, RecordingOnTriggersChainsTracksAndStopsOnTheCycle)
{
    constexpr int64_t start = 640;
    constexpr int64_t cycle = 9600;
    constexpr int64_t close = start + cycle;
    constexpr int64_t stopAsked = close + cycle + 3200;
    constexpr int64_t frames = close + 6 * cycle;
    build("LiveLooper", frames);
    actions_[start] = [this] { looper().recordActive_.setValue(true); };
    actions_[close] = [this] { trigger(looper().advanceToNextTrack_); };
    actions_[stopAsked] = [this] { looper().recordActive_.setValue(false); };

    struct Step
    {
        int64_t frame;
        LiveLooperSP::RecordEvent event;
    };
    const Step steps[] = {
        {start, LiveLooperSP::recordingStarted},
        {close, LiveLooperSP::chainContinued},
        {stopAsked, LiveLooperSP::stopRequested},
        {close + 2 * cycle, LiveLooperSP::recordingStopped},
    };
    int32_t state = LiveLooperSP::armed;
    for (const Step& step : steps) {
        render_->renderTo(step.frame + 64);
        state = LiveLooperSP::nextRecordState(state, step.event);
        EXPECT_EQ(looper().recordState_.value(), state) << "at " << step.frame;
    }
    EXPECT_FALSE(looper().recordActive_.value()) << "reads off once stopped";
    EXPECT_EQ(looper().trackLength_[0].value(), cycle);
    EXPECT_EQ(looper().trackLength_[1].value(), 2 * cycle) << "stopped on track 1's cycle end";
    EXPECT_EQ(looper().nextRecordTrack_.value(), 2);
    render_->renderTo(frames);

    // The outlet of track 1: the monitored input while recording (after its
    // fade-in), then the loop, which repeats the recording.
    for (int64_t t = start + fade; t < close; ++t)
        ASSERT_EQ(out(0, t), in(t)) << t;
    for (int64_t t = close + fade; t < frames; ++t) {
        const int64_t place = (t - close) % cycle;
        if (place >= cycle - fade)
            continue; // the seam blend
        ASSERT_EQ(out(0, t), in(start + place)) << t;
    }
    // Track 2 recorded from the close on, loops from its stop on.
    const int64_t stop2 = close + 2 * cycle;
    for (int64_t t = stop2 + fade; t < frames; ++t) {
        const int64_t place = (t - stop2) % (2 * cycle);
        if (place >= 2 * cycle - fade)
            continue;
        ASSERT_EQ(out(1, t), in(close + place)) << t;
    }
    EXPECT_EQ(looper().framesRecordedWithoutMemory(), 0);
}

// Stop, then Start again before the stop has reached its switch point: the
// last press stands. Once the track has stopped the looper arms and records
// the next track at the following switch point; "RecordActive" reads on all
// along, as the editor's button shows it.
TEST_F(LiveLooperTest, StartPressedWhileAStopWaitsArmsOnceTheTrackHasStopped)
{
    constexpr int64_t start = 640;
    constexpr int64_t cycle = 9600;
    constexpr int64_t close = start + cycle;
    constexpr int64_t frames = close + 5 * cycle;
    build("LiveLooper", frames);
    actions_[start] = [this] { looper().recordActive_.setValue(true); };
    actions_[close] = [this] { trigger(looper().advanceToNextTrack_); };
    actions_[close + 3200] = [this] { looper().recordActive_.setValue(false); };
    actions_[close + 6400] = [this] { looper().recordActive_.setValue(true); };

    struct Step
    {
        int64_t frame;
        int32_t recordState;
        int32_t recordingTrack; // -1: none
    };
    const Step steps[] = {
        {close + 6400, LiveLooperSP::stopWaiting, 1},
        {close + cycle, LiveLooperSP::armed, -1},
        {close + 2 * cycle, LiveLooperSP::recordingTrack, 2},
    };
    for (const Step& step : steps) {
        render_->renderTo(step.frame + 128);
        SCOPED_TRACE(step.frame);
        EXPECT_EQ(looper().recordState_.value(), step.recordState);
        EXPECT_TRUE(looper().recordActive_.value());
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(looper().track(i).state() == LiveLooperTrack::recording, i == step.recordingTrack) << i;
    }
    EXPECT_EQ(looper().trackLength_[1].value(), cycle) << "track 2 stopped on track 1's cycle end";
    // Stopping now works with one press.
    looper().recordActive_.setValue(false);
    render_->renderTo(frames);
    EXPECT_EQ(looper().recordState_.value(), LiveLooperSP::recordIdle);
    EXPECT_FALSE(looper().recordActive_.value());
    EXPECT_EQ(looper().trackLength_[2].value(), cycle);
}

// Record mode 1: after track 1, each track closes and the next starts
// exactly when track 1 wraps, until "ChainedTrackLimit" tracks are recorded.
TEST_F(LiveLooperTest, RecordModeOneSwitchesOnTheFirstTracksWraps)
{
    constexpr int64_t start = 640;
    constexpr int64_t cycle = 4800;
    build("LiveLooper", 40000);
    looper().recordMode_.setValue(LiveLooperSP::atFirstTrackCycleEnds);
    looper().chainedTrackLimit_.setValue(3);
    actions_[start] = [this] { looper().recordActive_.setValue(true); };
    actions_[start + cycle] = [this] { trigger(looper().advanceToNextTrack_); };
    render_->renderTo(40000);
    EXPECT_EQ(looper().recordState_.value(), LiveLooperSP::recordIdle);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(looper().trackLength_[i].value(), cycle) << i;
    EXPECT_TRUE(looper().track(3).isEmpty());
    EXPECT_EQ(looper().currentRecordChainTrackCount_.value(), 3);
    // Track 3 was recorded over track 1's third cycle.
    const int64_t third = start + 3 * cycle;
    for (int64_t t = third + fade; t < 40000; ++t) {
        const int64_t place = (t - third) % cycle;
        if (place >= cycle - fade)
            continue;
        ASSERT_EQ(out(2, t), in(start + 2 * cycle + place)) << t;
    }
}

// A mute with enable mode 1 fades out so that the fade ends on the cycle
// end; an unmute with mode 0 waits a fade's length, then fades in; a mute
// then an unmute before the switch point leaves the loop playing.
TEST_F(LiveLooperTest, MutesAndUnmutesWaitForTheirSwitchPoints)
{
    constexpr int64_t start = 640;
    constexpr int64_t cycle = 9600;
    constexpr int64_t close = start + cycle;
    build("LiveLooper", close + 8 * cycle);
    looper().recordMonitor_.setValue(false);
    actions_[start] = [this] { looper().recordActive_.setValue(true); };
    actions_[close] = [this] { looper().recordActive_.setValue(false); };
    // Mute asked in the middle of the first cycle: silent from its end.
    actions_[close + 3200] = [this] { looper().trackEnable_[0].setValue(false); };
    render_->renderTo(close + 2 * cycle);
    EXPECT_EQ(looper().track(0).state(), LiveLooperTrack::muted);
    const int64_t end1 = close + cycle;
    EXPECT_EQ(out(0, end1 - fade - 1), in(start + cycle - fade - 1)) << "full level before the fade";
    // The last fade's frames: the seam blend (the loop's end and the
    // pre-roll) under the mute's fade-out, down to g(fade) at the end.
    const float seamEnd = std::fabs(in(start + cycle - 1)) + std::fabs(in(start - 1));
    EXPECT_LT(std::fabs(out(0, end1 - 1)), seamEnd * gainAt(fade) * 1.01f);
    EXPECT_GT(std::fabs(out(0, end1 - fade)), 0.9f * std::fabs(in(start + cycle - fade)));
    EXPECT_NE(out(0, end1 - 1), 0.0f);
    for (int64_t t = end1; t < close + 2 * cycle; ++t)
        ASSERT_EQ(out(0, t), 0.0f) << t;

    // Unmute in mode 0 (another track would be playing otherwise; here the
    // only track is muted, so the loops restart together at once).
    looper().trackEnableMode_[0].setValue(LiveLooperTrack::enableImmediately);
    const int64_t unmute = close + 2 * cycle;
    actions_[unmute] = [this] { looper().trackEnable_[0].setValue(true); };
    render_->renderTo(unmute + cycle);
    EXPECT_EQ(out(0, unmute), static_cast<float>(double(in(start)) * gainAt(fade))) << "restarted, fading in";
    EXPECT_EQ(out(0, unmute + fade + 5), in(start + fade + 5));

    // Mute then unmute before the cycle end: no fade, no gap.
    looper().trackEnableMode_[0].setValue(LiveLooperTrack::atOwnCycleEnd);
    actions_[unmute + cycle] = [this] { looper().trackEnable_[0].setValue(false); };
    actions_[unmute + cycle + 640] = [this] { looper().trackEnable_[0].setValue(true); };
    render_->renderTo(unmute + 3 * cycle);
    for (int64_t t = unmute + cycle; t < unmute + 3 * cycle; ++t) {
        const int64_t place = (t - unmute) % cycle;
        if (place >= cycle - fade)
            continue;
        ASSERT_EQ(out(0, t), in(start + place)) << t;
    }
}

// "ClearTrack_1" does nothing; clearing the last track other than track 1
// while track 1 is empty resets the looper.
TEST_F(LiveLooperTest, ClearingTracksAndReset)
{
    build("LiveLooper", 40000);
    actions_[640] = [this] { looper().recordActive_.setValue(true); };
    actions_[640 + 4800] = [this] { trigger(looper().advanceToNextTrack_); };
    actions_[640 + 9600] = [this] { looper().recordActive_.setValue(false); };
    render_->renderTo(20000);
    ASSERT_FALSE(looper().track(1).isEmpty());
    trigger(looper().clearTrack_[0]);
    render_->render(64);
    EXPECT_FALSE(looper().track(0).isEmpty()) << "track 1 is not cleared so";
    trigger(looper().clearTrack_[1]);
    render_->render(64);
    EXPECT_TRUE(looper().track(1).isEmpty());
    EXPECT_EQ(looper().emptyTrackCount(), 15);
    trigger(looper().reset_);
    render_->render(64);
    EXPECT_EQ(looper().emptyTrackCount(), 16);
    EXPECT_EQ(looper().firstCycleLength(), 0);
    EXPECT_EQ(looper().nextRecordTrack_.value(), 0);
    render_->render(4800);
    for (int64_t t = render_->frame() - 4800 + fade; t < render_->frame(); ++t)
        ASSERT_EQ(out(0, t), 0.0f);
}

// Record mode 2: a chain switches at its first track's cycle ends. Its first
// track is not cleared while the chain records, so that "RecordActive" off
// still stops the recording at the next of those ends; once stopped, the
// track clears.
TEST_F(LiveLooperTest, TheFirstTrackOfAChainIsKeptWhileTheChainRecords)
{
    constexpr int64_t start = 640;
    constexpr int64_t cycle = 4800;
    build("LiveLooper", 80000);
    // Track 1 alone, then a chain of tracks 2, 3, 4... in record mode 2.
    actions_[start] = [this] { looper().recordActive_.setValue(true); };
    actions_[start + cycle] = [this] { looper().recordActive_.setValue(false); };
    actions_[start + 3 * cycle] = [this] {
        looper().recordMode_.setValue(LiveLooperSP::atChainFirstTrackCycleEnds);
        looper().recordActive_.setValue(true);
    };
    actions_[start + 4 * cycle] = [this] { trigger(looper().advanceToNextTrack_); };
    render_->renderTo(start + 5 * cycle + 1280);
    ASSERT_EQ(looper().recordState_.value(), LiveLooperSP::recordingTrack);
    ASSERT_EQ(looper().trackState_[1].value(), 2) << "track 2 plays, the chain's first";
    ASSERT_EQ(looper().trackLength_[1].value(), cycle);
    ASSERT_EQ(looper().trackState_[3].value(), 1) << "track 4 records";

    trigger(looper().clearTrack_[1]);
    render_->render(64);
    EXPECT_FALSE(looper().track(1).isEmpty());
    looper().recordActive_.setValue(false);
    render_->render(2 * cycle);
    EXPECT_EQ(looper().recordState_.value(), LiveLooperSP::recordIdle);
    EXPECT_FALSE(looper().recordActive_.value());
    EXPECT_EQ(looper().trackState_[3].value(), 2);
    EXPECT_EQ(looper().trackLength_[3].value(), cycle) << "stopped on the chain's first track's cycle end";

    trigger(looper().clearTrack_[1]);
    render_->render(64);
    EXPECT_TRUE(looper().track(1).isEmpty());
}

// With the clock running and every track empty, "TrackSyncMode" 2 starts
// the recording on the bar point's own sample and "SyncedToClock" is set.
TEST_F(LiveLooperTest, ClockSyncStartsOnTheBarPoint)
{
    patch_.clock_.setRunning(true);
    build("LiveLooper", 100000);
    looper().trackSyncMode_.setValue(LiveLooperSP::clockBars);
    looper().trackSyncClockMultiplier_.setValue(0.25); // a beat: 24000 samples
    render_->beforeBlock_ = [this](int64_t frame) {
        AsyncMemoryAllocator::clientContext().executeAll();
        if (frame == 4992)
            looper().recordActive_.setValue(true);
    };
    render_->render(60000, {50});
    EXPECT_TRUE(looper().syncedToClock_.value());
    int64_t first = -1;
    for (int64_t t = 0; t < 60000 && first < 0; ++t)
        if (out(0, t) != 0.0f)
            first = t;
    EXPECT_EQ(first, 24000) << "the monitored input from the bar point on";
}

// Two long tracks recorded, one cleared, then everything reset, with the
// audio side allocating and freeing nothing.
TEST_F(LiveLooperTest, TheAudioThreadNeitherAllocatesNorFrees)
{
    constexpr int64_t frames = 14 * 48000;
    build("LiveLooper", frames);
    actions_[640] = [this] { looper().recordActive_.setValue(true); };
    actions_[640 + 4 * 48000] = [this] { trigger(looper().advanceToNextTrack_); };
    actions_[640 + 6 * 48000] = [this] { looper().recordActive_.setValue(false); };
    actions_[640 + 10 * 48000] = [this] { trigger(looper().clearTrack_[1]); };
    actions_[640 + 12 * 48000] = [this] { trigger(looper().reset_); };
    int64_t allocations = -1;
    int64_t frees = -1;
    renderOnAudioThread(frames, allocations, frees);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    EXPECT_EQ(looper().emptyTrackCount(), 16);
    EXPECT_NE(out(1, 640 + 9 * 48000), 0.0f) << "track 2 looped";
}

// A track picked to record next while a block is processed (the editor
// writes whenever it is clicked) is taken at the next parameter update, not
// overwritten by the choice the block ends with.
TEST_F(LiveLooperTest, ANextTrackPickedWhileABlockRunsIsTaken)
{
    build("LiveLooper", 30000);
    actions_[640] = [this] { looper().recordActive_.setValue(true); };
    actions_[5440] = [this] { looper().recordActive_.setValue(false); };
    // Half-period blocks: the pick at 10016 comes after its period's update
    // and before the period's second block.
    actions_[10016] = [this] { looper().nextRecordTrack_.setValue(5); };
    render_->renderTo(12000, {32});
    ASSERT_EQ(looper().trackLength_[0].value(), 4800);
    EXPECT_EQ(looper().nextRecordTrack_.value(), 5);
    EXPECT_EQ(looper().nextRecordTrack(), 5);
}

// Counts read from documents and automation are held to their ranges.
TEST_F(LiveLooperTest, OutOfRangeSettingsAreHeld)
{
    build("LiveLooper", 30000);
    looper().chainedTrackLimit_.setValue(1000);
    looper().trackSync1stTrackMultiplierDivisor_.setValue(-5);
    looper().trackSyncClockMultiplier_.setValue(std::nan(""));
    looper().nextRecordTrack_.setValue(99);
    looper().trackEnableMode_[0].setValue(77);
    looper().recordMode_.setValue(-3);
    actions_[640] = [this] { looper().recordActive_.setValue(true); };
    actions_[5440] = [this] { trigger(looper().advanceToNextTrack_); };
    render_->renderTo(30000);
    EXPECT_EQ(looper().trackLength_[0].value(), 4800);
    for (float sample : render_->output(0))
        ASSERT_TRUE(std::isfinite(sample));
}

} // namespace
