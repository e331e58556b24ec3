// The export command and its render on the real disk I/O engine: files
// written from a patch whose output follows the clock, read back by sox,
// soxi and Python's wave, with the dialogs played by a script.

#include "ExportTestSupport.h"
#include "PatchTestSupport.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/InjectedStreams.h"
#include "DiskIO/InputSoundfileStream.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "DiskIO/SoxPeer.h"
#include "DiskIO/Win32IoParameters.h"
#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/ExportToSoundfile.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Contraptions/Loopers/AsyncMemoryAllocator.h"
#include "Portable/Contraptions/Loopers/CanonLooperSP.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Support/ChildProcess.h"
#include "Support/PythonPeer.h"
#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace patchtest;
using exporttest::ScriptedDialogs;

// 0.5 while the clock runs; once it stands, half the previous level at each
// block, so that the output dies away like a reverb tail.
class DecaySP : public SignalProcessor
{
public:
    DecaySP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 0, 1, 0, 0) {}
    void reset() override { level_ = 0.5f; }
    void process(const ProcessIo& io) override
    {
        level_ = context()->patchClock()->isRunning() ? 0.5f : level_ * 0.5f;
        float* out = *io.output(0);
        for (int32_t i = 0; i < SignalVector::currentVectorLength(); ++i)
            out[i] = level_;
    }

private:
    float level_ = 0.5f;
};

// Fires the clock's "Stop" in the first block that starts at or after
// stopAt ticks, as a stop automation would.
std::atomic<double> stopAt{1e300};
class StopperSP : public SignalProcessor
{
public:
    StopperSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 0, 1, 0, 0) {}
    void process(const ProcessIo& io) override
    {
        VLPatch& patch = patchOf(*this);
        if (patch.clock().isRunning() && patch.clock().position() >= stopAt.load())
            patch.clockPseudoSP().stop().setValue(Trigger{});
        float* out = *io.output(0);
        for (int32_t i = 0; i < SignalVector::currentVectorLength(); ++i)
            out[i] = 0.0f;
    }
};

ContraptionRegistration<DecaySP> decayRegistration("Test.ExportDecay", {0, 1, 0, 0});
ContraptionRegistration<StopperSP> stopperRegistration("Test.ExportStopper", {0, 1, 0, 0});

// A timed segment of seconds from the bar's first beat.
void setTimedSegment(ExportToSoundfileDetails& d, double seconds, double bar = 1.0)
{
    d.mode = ExportToSoundfileDetails::TIMED_SEGMENT;
    d.startBar = bar;
    d.startBeat = 1.0;
    d.exportTimeRangeType = ExportToSoundfileDetails::START_DURATION_TIME_RANGE;
    d.durationSeconds = seconds;
}

class ExportToSoundfileTest : public exporttest::ExportPatchFixture
{
protected:
    void SetUp() override
    {
        ExportPatchFixture::SetUp();
        stopAt = 1e300;
        out_ = create<TestSoundOutSP>(*patch_, "SoundOut");
    }

    // The clock-following sine into both channels of the sound output.
    void connectSine()
    {
        auto* sine = create<PhaseSourceSP>(*patch_, "PhaseSourceSP");
        patch_->connectAudio(sine, 0, out_, 0);
        patch_->connectAudio(sine, 0, out_, 1);
    }

    void connectToOutput(const char* shortName)
    {
        SignalProcessor* source = create<SignalProcessor>(*patch_, shortName);
        patch_->connectAudio(source, 0, out_, 0);
        patch_->connectAudio(source, 0, out_, 1);
    }

    // The exported file's left channel as sox decodes it.
    static std::vector<double> leftChannel(const std::string& file)
    {
        const std::vector<double> interleaved = soxDecode(file);
        std::vector<double> left;
        for (std::size_t i = 0; i < interleaved.size(); i += 2)
            left.push_back(interleaved[i]);
        return left;
    }

    // The sine's value at a clock position.
    static double sineAt(double position)
    {
        return std::sin(2.0 * M_PI * PhaseSourceSP::cyclesPerTick * position);
    }

    // Whether sample k of samples is the sine at first + k ticks per sample,
    // within float rounding; the first index that is not, or -1.
    static long firstMismatch(const std::vector<double>& samples, double first, double ticksPerSample)
    {
        for (std::size_t k = 0; k < samples.size(); ++k) {
            if (std::fabs(samples[k] - sineAt(first + double(k) * ticksPerSample)) > 2e-4)
                return static_cast<long>(k);
        }
        return -1;
    }

    ExportToSoundfileCommand command_;
    TestSoundOutSP* out_ = nullptr;
};

// Ticks per sample at 120 BPM and 44100 Hz.
constexpr double TICKS_PER_SAMPLE = 120.0 * 0.4 / 44100.0;

TEST_F(ExportToSoundfileTest, BarsAndBeatsFollowTheTimeSignatureChanges)
{
    VLPatch& patch = *patch_;
    EXPECT_DOUBLE_EQ(clockFromBarsAndBeats(patch, 3.0, 2.0), 216.0);

    // 3/4 from clock 200: the 4/4 run before it counts ceil(200 / 96) = 3
    // bars, the last one short, so bar 4 opens at the change.
    patch.clock().timeSignatures().insertPoint(
        TimeSignatureTimepoint{200.0, patch.timeSignaturePool().timeSignature(3, 4)});
    struct Case
    {
        double bar, beat, clock;
    };
    // Bar 3 is cut to 8 clocks by the change, so clock 216 is in bar 4.
    EXPECT_DOUBLE_EQ(barsAndBeatsFromClock(patch, 216.0).bars, 4.0);
    for (const Case& c : {Case{1, 1, 0}, Case{3, 1, 192}, Case{4, 1, 200}, Case{4, 3, 248}, Case{5, 1, 272},
                          Case{6, 2.5, 380}}) {
        EXPECT_DOUBLE_EQ(clockFromBarsAndBeats(patch, c.bar, c.beat), c.clock) << c.bar << "/" << c.beat;
        const BarsAndBeats back = barsAndBeatsFromClock(patch, c.clock);
        EXPECT_DOUBLE_EQ(back.bars, c.bar) << c.clock;
        EXPECT_DOUBLE_EQ(back.beats, c.beat) << c.clock;
    }
    for (double clock = 0.0; clock < 2000.0; clock += 7.25)
        EXPECT_DOUBLE_EQ(clockFromBarsAndBeats(patch, barsAndBeatsFromClock(patch, clock).bars,
                                               barsAndBeatsFromClock(patch, clock).beats),
                         clock);
    EXPECT_DOUBLE_EQ(addBarsAndBeats(patch, 0.0, 4.0, 1.0), 296.0);
    EXPECT_DOUBLE_EQ(subtractBarsAndBeats(patch, 296.0, 4.0, 1.0), 0.0);
    // One second at 120 BPM is two beats.
    EXPECT_NEAR(barsAndBeatsIntervalSeconds(patch, 0.0, 48.0), 1.0, 1e-9);
    EXPECT_EQ(barsAndBeatsIntervalSeconds(patch, 48.0, 0.0), 0.0);
    const BarsAndBeats after = barsAndBeatsAfter(patch, 1.0, 1.0, 1.0);
    EXPECT_NEAR(after.bars, 0.0, 1e-9);
    EXPECT_NEAR(after.beats, 2.0, 0.01);
}

TEST_F(ExportToSoundfileTest, EstimatesTheRangeAndTail)
{
    ExportToSoundfileDetails details;
    details.startBar = 5.0;
    details.startBeat = 1.0;
    details.exportTimeRangeType = ExportToSoundfileDetails::START_DURATION_TIME_RANGE;
    details.durationBars = 2.0;
    details.durationBeats = 0.0;
    details.tailType = ExportToSoundfileDetails::FIXED_TAIL;
    details.tailBars = 1.0;
    details.tailBeats = 1.0;
    double body = 0.0;
    double tail = 0.0;
    ExportToSoundfileCommand::estimateExportFrames(*patch_, details, body, tail);
    EXPECT_NEAR(body, 176400.0, 64.0);
    EXPECT_NEAR(tail, 5 * 22050.0, 1.0);

    details.mode = ExportToSoundfileDetails::TIMED_SEGMENT;
    details.durationSeconds = 1.5;
    details.tailSeconds = 0.25;
    ExportToSoundfileCommand::estimateExportFrames(*patch_, details, body, tail);
    EXPECT_EQ(body, 66150.0);
    EXPECT_EQ(tail, 11025.0);
}

TEST_F(ExportToSoundfileTest, ASecondOfTimedSegmentIsExactlyTheSineFromItsStart)
{
    connectSine();
    ScriptedDialogs dialogs;
    dialogs.files = {path("second.wav")};
    dialogs.edit = [](ExportToSoundfileDetails& d) {
        setTimedSegment(d, 1.0, 2.0);
        d.sampleRate = 44100.0;
    };
    command_.exportToSoundfile(*patch_, dialogs);

    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"dialog", "file", "begin", "exporting", "end"}));
    EXPECT_EQ(soxFrameCount(path("second.wav")), 44100u);
    EXPECT_EQ(runPeerCommand("soxi -r " + shellQuoted(path("second.wav"))), "44100\n");
    EXPECT_EQ(runPeerCommand("soxi -c " + shellQuoted(path("second.wav"))), "2\n");
    const std::vector<double> left = leftChannel(path("second.wav"));
    ASSERT_EQ(left.size(), 44100u);
    EXPECT_EQ(firstMismatch(left, 96.0, TICKS_PER_SAMPLE), -1);
    EXPECT_FLOAT_EQ(dialogs.fractions.back(), 1.0f);
    // The transport was stopped before: it stands at 0 again.
    EXPECT_FALSE(patch_->clock().isRunning());
    EXPECT_EQ(patch_->clock().position(), 0.0);
}

TEST_F(ExportToSoundfileTest, APreRollInSecondsStartsWholeClockPeriodsBeforeTheStart)
{
    connectSine();
    // 104 frames of pre-roll: the clock's model steps back in whole periods
    // (128 frames), so the start falls on a block boundary.
    const double seconds = 104.0 / 44100.0;
    ScriptedDialogs dialogs;
    dialogs.files = {path("preroll.wav")};
    dialogs.edit = [&](ExportToSoundfileDetails& d) {
        setTimedSegment(d, 0.5, 3.0);
        d.preRollSeconds = seconds;
    };
    command_.exportToSoundfile(*patch_, dialogs);

    EXPECT_EQ(dialogs.calls,
              (std::vector<std::string>{"dialog", "file", "begin", "pre-roll", "exporting", "end"}));
    const std::vector<double> left = leftChannel(path("preroll.wav"));
    ASSERT_EQ(left.size(), 22050u);
    EXPECT_EQ(firstMismatch(left, 192.0, TICKS_PER_SAMPLE), -1);
}

TEST_F(ExportToSoundfileTest, ABarsAndBeatsRangeWithPreRollAndFixedTail)
{
    connectSine();
    ScriptedDialogs dialogs;
    dialogs.files = {path("bars.aiff")};
    dialogs.fileFormat = 1;
    dialogs.sampleFormat = 5;
    dialogs.edit = [](ExportToSoundfileDetails& d) {
        d.mode = ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN;
        d.startBar = 2.0;
        d.startBeat = 1.0;
        d.exportTimeRangeType = ExportToSoundfileDetails::START_END_TIME_RANGE;
        d.endBar = 3.0;
        d.endBeat = 1.0;
        d.preRollBars = 1.0;
        d.tailType = ExportToSoundfileDetails::FIXED_TAIL;
        d.tailBeats = 1.0;
    };
    command_.exportToSoundfile(*patch_, dialogs);

    EXPECT_EQ(dialogs.calls,
              (std::vector<std::string>{"dialog", "file", "begin", "pre-roll", "exporting", "tail", "end"}));
    // A bar of 4/4 at 120 BPM is 88200 frames, a beat 22050. The start lies
    // 8 frames into the pre-roll's block 1378: that block's last 56 frames
    // open the body. The tail plays with the clock stopped, so after the
    // rest of the body's last block the sine holds its last value.
    const std::vector<double> left = leftChannel(path("bars.aiff"));
    ASSERT_EQ(left.size(), 88200u + 22050u);
    const std::vector<double> body(left.begin(), left.begin() + 88200);
    EXPECT_EQ(firstMismatch(body, 96.0, TICKS_PER_SAMPLE), -1);
    for (std::size_t k = 88200 + 64; k < left.size(); ++k)
        ASSERT_NEAR(left[k], left[88200 + 64], 1e-6) << k;
}

// A bar far into the song is as long as the first: the clock's position,
// added up block by block, carries rounding that grows with its size, and a
// bar end that the sum leaves a hair short must not add a frame of the next.
TEST_F(ExportToSoundfileTest, OneBarIsOneBarLongWhereverItLies)
{
    connectSine();
    struct Case
    {
        double rate;
        double bar;
        double preRollBars;
    };
    for (const Case& c : {Case{44100.0, 333.0, 0.0}, Case{48000.0, 500.0, 0.0}, Case{48000.0, 1000.0, 0.0},
                          Case{96000.0, 100.0, 0.0}, Case{96000.0, 333.0, 1.0}, Case{44100.0, 2.0, 0.0}}) {
        SCOPED_TRACE(std::to_string(int(c.rate)) + " Hz from bar " + std::to_string(int(c.bar)));
        const std::string file = path("bar.wav");
        ScriptedDialogs dialogs;
        dialogs.files = {file};
        dialogs.edit = [&](ExportToSoundfileDetails& d) {
            d.mode = ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN;
            d.startBar = c.bar;
            d.startBeat = 1.0;
            d.exportTimeRangeType = ExportToSoundfileDetails::START_END_TIME_RANGE;
            d.endBar = c.bar + 1.0;
            d.endBeat = 1.0;
            d.preRollBars = c.preRollBars;
            d.sampleRate = c.rate;
        };
        command_.exportToSoundfile(*patch_, dialogs);
        ASSERT_EQ(dialogs.calls.back(), "end");
        // A bar of 4/4 at 120 BPM lasts two seconds.
        const std::vector<double> left = leftChannel(file);
        EXPECT_EQ(left.size(), static_cast<std::size_t>(2.0 * c.rate));
        EXPECT_EQ(firstMismatch(left, (c.bar - 1.0) * 96.0, 48.0 / c.rate), -1);
        std::filesystem::remove(file);
    }
}

TEST_F(ExportToSoundfileTest, AnAutomaticTailStopsAtTheFirstSilentBlockWithoutWritingIt)
{
    connectToOutput("ExportDecay");
    ScriptedDialogs dialogs;
    dialogs.files = {path("auto.wav"), path("capped.wav")};
    dialogs.sampleFormat = 2;
    double maximumTail = 10.0;
    dialogs.edit = [&](ExportToSoundfileDetails& d) {
        setTimedSegment(d, 0.02); // 882 frames: 50 frames into block 13
        d.tailType = ExportToSoundfileDetails::AUTOMATIC_TAIL;
        d.tailSeconds = maximumTail;
    };
    command_.exportToSoundfile(*patch_, dialogs);

    // After the body's 882 frames, the rest of that block (14 frames, still
    // 0.5) and the stopped blocks at 0.5 / 2^j while that is at least 2^-15
    // (j = 1 to 14); block 15, at 2^-16, ends the tail unwritten.
    const std::string file = path("auto.wav");
    const std::string wave = testsupport::runPythonPeer(
        "-c " + shellQuoted("import wave,sys; w=wave.open(sys.argv[1]); "
                            "print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes())") +
        " " + shellQuoted(file));
    EXPECT_EQ(wave, "2 44100 2 " + std::to_string(882 + 14 + 14 * 64) + "\n");

    // A maximum shorter than the decay cuts the tail at the maximum.
    maximumTail = 0.01;
    command_.exportToSoundfile(*patch_, dialogs);
    EXPECT_EQ(soxFrameCount(path("capped.wav")), 882u + 441u);
}

TEST_F(ExportToSoundfileTest, TheTransportStoppingEndsTheRangeAtThatBlock)
{
    connectSine();
    connectToOutput("ExportStopper");
    struct Case
    {
        double stopAt;
        double startBar;
        double preRollBars;
        uint64_t frames; // 0: nothing written, so no file made
    };
    // Block k starts at k x 64 x 48 / 44100 ticks: the stop fires in the
    // first block at or after stopAt, and that block is not written.
    const double blockTicks = 64.0 * TICKS_PER_SAMPLE;
    const double stopTick = 100.0;
    const uint64_t stopBlock = static_cast<uint64_t>(std::ceil(stopTick / blockTicks));
    for (const Case& c : {Case{stopTick, 1.0, 0.0, stopBlock * 64},
                          // Stopped inside the pre-roll: nothing to write, and no
                          // division by the stood clock's zero step.
                          Case{stopTick, 3.0, 2.0, 0}}) {
        stopAt = c.stopAt;
        ScriptedDialogs dialogs;
        const std::string file = path("stopped-" + std::to_string(int(c.startBar)) + ".wav");
        dialogs.files = {file};
        dialogs.edit = [&](ExportToSoundfileDetails& d) {
            d.mode = ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN;
            d.startBar = c.startBar;
            d.startBeat = 1.0;
            d.exportTimeRangeType = ExportToSoundfileDetails::START_END_TIME_RANGE;
            d.endBar = c.startBar + 4.0;
            d.endBeat = 1.0;
            d.preRollBars = c.preRollBars;
            d.tailType = ExportToSoundfileDetails::NO_TAIL;
        };
        command_.exportToSoundfile(*patch_, dialogs);
        if (c.frames == 0)
            EXPECT_FALSE(std::filesystem::exists(file));
        else
            EXPECT_EQ(soxFrameCount(file), c.frames) << c.startBar;
        EXPECT_EQ(dialogs.calls.back(), "end");
    }
}

TEST_F(ExportToSoundfileTest, CancellingDeletesTheFileAndRestoresTheTransport)
{
    connectSine();
    patch_->transportState().setPlaybackTime(500.0);
    patch_->transportState().play();
    patch_->transportState().setAutomationLoopEnabled(true);

    ScriptedDialogs dialogs;
    dialogs.files = {path("cancelled.wav")};
    dialogs.cancelAtUpdate = 2;
    dialogs.edit = [](ExportToSoundfileDetails& d) {
        setTimedSegment(d, 5.0);
        d.tailType = ExportToSoundfileDetails::FIXED_TAIL;
        d.tailSeconds = 1.0;
        d.sampleRate = 48000.0;
    };
    command_.exportToSoundfile(*patch_, dialogs);

    EXPECT_EQ(dialogs.calls,
              (std::vector<std::string>{"dialog", "file", "begin", "exporting", "cancelled", "end"}));
    EXPECT_FALSE(std::filesystem::exists(path("cancelled.wav")));
    EXPECT_TRUE(patch_->clock().isRunning());
    EXPECT_EQ(patch_->clock().position(), 500.0);
    EXPECT_TRUE(patch_->clock().isLoopEnabled());
    EXPECT_EQ(patch_->clock().sampleRate(), 44100.0);
    patch_->transportState().stop();
}

// A file chosen again for an export is replaced only by a finished one: an
// export cancelled at its start or half-way leaves the old file as it was
// (sox still reads it, byte for byte the same) and no other file beside it,
// a file whose name is as long as names go as well.
TEST_F(ExportToSoundfileTest, AnExportOntoAnExistingFileReplacesItOnlyWhenFinished)
{
    connectSine();
    const auto bytesOf = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string target = path("take.wav");
    runPeerCommand("sox -n -r 48000 -c 1 -b 16 " + shellQuoted(target) + " synth 0.25 sine 300");
    const std::string old = bytesOf(target);
    ASSERT_FALSE(old.empty());
    const std::string longTarget = path(std::string(251, 'K') + ".wav");
    std::filesystem::copy_file(target, longTarget);

    struct Case
    {
        const char* what;
        int32_t cancelAtUpdate;
        const std::string& target;
    };
    for (const Case& c : {Case{"cancelled at once", 1, target}, Case{"cancelled half-way", 3, target},
                          Case{"long name cancelled half-way", 3, longTarget}}) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs dialogs;
        dialogs.files = {c.target};
        dialogs.cancelAtUpdate = c.cancelAtUpdate;
        dialogs.edit = [](ExportToSoundfileDetails& d) { setTimedSegment(d, 5.0); };
        command_.exportToSoundfile(*patch_, dialogs);
        EXPECT_EQ(dialogs.calls,
                  (std::vector<std::string>{"dialog", "file", "begin", "exporting", "cancelled", "end"}));
        EXPECT_TRUE(bytesOf(c.target) == old) << "the old file changed";
        EXPECT_EQ(soxFrameCount(c.target), 12000u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 2);
    }
    std::filesystem::remove(longTarget);

    // A finished export takes the file's place with its permissions, through
    // a link as well (the link stays), and nothing is left beside it.
    namespace fs = std::filesystem;
    const fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(target, permissions);
    const std::string link = path("link.wav");
    fs::create_symlink(target, link);
    for (const std::string& chosen : {target, link}) {
        SCOPED_TRACE(chosen);
        ScriptedDialogs dialogs;
        dialogs.files = {chosen};
        dialogs.edit = [](ExportToSoundfileDetails& d) { setTimedSegment(d, 0.5); };
        command_.exportToSoundfile(*patch_, dialogs);
        EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"dialog", "file", "begin", "exporting", "end"}));
        EXPECT_EQ(runPeerCommand("soxi -c " + shellQuoted(target)), "2\n");
        EXPECT_EQ(runPeerCommand("soxi -r " + shellQuoted(target)), "44100\n");
        EXPECT_EQ(soxFrameCount(target), 22050u);
        EXPECT_EQ(firstMismatch(leftChannel(target), 0.0, TICKS_PER_SAMPLE), -1);
        EXPECT_EQ(fs::status(target).permissions(), permissions);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), {}), 2);
        fs::remove(target);
        runPeerCommand("sox -n -r 48000 -c 1 -b 16 " + shellQuoted(target) + " synth 0.25 sine 300");
        fs::permissions(target, permissions);
    }
    EXPECT_TRUE(fs::is_symlink(link));
}

// The document takes every loop announcement for an edit: an export that
// leaves the loop flag as it was announces nothing, so the document stays
// unmodified; one that loops while it renders announces the flag going on and
// back off.
class LoopAnnouncements
{
public:
    explicit LoopAnnouncements(GuiThreadTransportState& transport) : transport_(transport)
    {
        transport_.loopEnabledChangedNotifier_.addListener(this, &LoopAnnouncements::announced);
    }
    ~LoopAnnouncements() { transport_.loopEnabledChangedNotifier_.removeListener(this, &LoopAnnouncements::announced); }
    LoopAnnouncements(const LoopAnnouncements&) = delete;
    LoopAnnouncements& operator=(const LoopAnnouncements&) = delete;

    std::vector<bool> flags;

private:
    void announced(const Notification<GuiThreadTransportState>&) { flags.push_back(transport_.isAutomationLoopEnabled()); }

    GuiThreadTransportState& transport_;
};

TEST_F(ExportToSoundfileTest, TheLoopFlagIsAnnouncedOnlyWhenTheExportChangesIt)
{
    connectSine();
    patch_->transportState().setAutomationLoopRange(0.0, 96.0);
    for (const bool loopDuringExport : {false, true}) {
        SCOPED_TRACE(loopDuringExport);
        LoopAnnouncements announcements(patch_->transportState());
        ScriptedDialogs dialogs;
        const std::string file = loopDuringExport ? "looped.wav" : "unlooped.wav";
        dialogs.files = {path(file)};
        dialogs.edit = [loopDuringExport](ExportToSoundfileDetails& d) {
            setTimedSegment(d, 0.5);
            d.useAutomationLoopPoints = loopDuringExport;
        };
        command_.exportToSoundfile(*patch_, dialogs);
        EXPECT_TRUE(std::filesystem::exists(path(file)));
        EXPECT_FALSE(patch_->clock().isLoopEnabled());
        EXPECT_EQ(announcements.flags, loopDuringExport ? (std::vector<bool>{true, false}) : std::vector<bool>{});
    }
}

TEST_F(ExportToSoundfileTest, AnExportAtAnotherRateRendersAtThatRateAndRestoresThePatchRate)
{
    connectSine();
    ScriptedDialogs dialogs;
    dialogs.files = {path("rate.wav")};
    dialogs.edit = [](ExportToSoundfileDetails& d) {
        setTimedSegment(d, 0.25);
        d.sampleRate = 48000.0;
    };
    command_.exportToSoundfile(*patch_, dialogs);
    EXPECT_EQ(runPeerCommand("soxi -r " + shellQuoted(path("rate.wav"))), "48000\n");
    const std::vector<double> left = leftChannel(path("rate.wav"));
    ASSERT_EQ(left.size(), 12000u);
    EXPECT_EQ(firstMismatch(left, 0.0, 120.0 * 0.4 / 48000.0), -1);
    EXPECT_EQ(patch_->clock().sampleRate(), 44100.0);
}

// A looper that records through an export is served by the looper memory
// as it is under the audio callback: the render hands the allocator's answers
// back every block, so a recording longer than the blocks a looper keeps in
// stock (about 5.5 s at 44.1 kHz) is not cut to silence.
TEST_F(ExportToSoundfileTest, ALooperRecordingThroughAnExportKeepsEverySample)
{
    AsyncMemoryAllocator::initialise();
    AsyncMemoryAllocator::clientContext().claim();
    auto* canon = create<CanonLooperSP>(*patch_, "CanonLooper");
    auto* sine = create<PhaseSourceSP>(*patch_, "PhaseSourceSP");
    patch_->connectAudio(sine, 0, canon, 0);
    patch_->connectAudio(canon, 0, out_, 0);
    canon->recordMonitor_.setValue(false);
    canon->advanceToNextPhase_.setValue(Trigger{});
    ScriptedDialogs dialogs;
    dialogs.files = {path("canon.wav")};
    dialogs.edit = [](ExportToSoundfileDetails& d) { setTimedSegment(d, 12.0); };
    command_.exportToSoundfile(*patch_, dialogs);
    EXPECT_EQ(canon->phase_.value(), CanonLooperSP::recordingFirstCycle);
    EXPECT_GE(canon->firstCycleLength(), 12 * 44100);
    EXPECT_EQ(canon->framesRecordedWithoutMemory(), 0);
    patch_->destroyContraption(canon);
    AsyncMemoryAllocator::clientContext().executeAll();
    AsyncMemoryAllocator::terminate();
}

TEST_F(ExportToSoundfileTest, LowDiskSpaceAndAFileInUseLetTheUserChooseAgainOrStop)
{
    connectSine();
    // Far more than any disk: the user is asked, chooses another file, is
    // asked again and cancels; no file is made.
    {
        ScriptedDialogs dialogs;
        dialogs.files = {path("huge-1.wav"), path("huge-2.wav")};
        dialogs.diskAnswers = {ExportToSoundfileDialogs::CHOOSE_ANOTHER_FILE, ExportToSoundfileDialogs::CANCEL};
        dialogs.edit = [](ExportToSoundfileDetails& d) {
            setTimedSegment(d, 1e12);
        };
        command_.exportToSoundfile(*patch_, dialogs);
        EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"dialog", "file", "disk", "file", "disk"}));
        EXPECT_FALSE(std::filesystem::exists(path("huge-1.wav")));
        EXPECT_FALSE(std::filesystem::exists(path("huge-2.wav")));
    }
    // A file the document plays is refused; the next one is written.
    {
        runPeerCommand("sox -n -r 44100 -c 1 " + shellQuoted(path("used.wav")) + " synth 0.1 sine 440");
        Soundfile used = SoundfileEngine::soundfilePool().soundfile(
            PortableFilePath(path("used.wav"), PortableFilePath::NATIVE_PATH));
        ScriptedDialogs dialogs;
        dialogs.files = {path("used.wav"), path("free.wav")};
        dialogs.edit = [](ExportToSoundfileDetails& d) {
            setTimedSegment(d, 0.1);
        };
        command_.exportToSoundfile(*patch_, dialogs);
        EXPECT_EQ(dialogs.calls,
                  (std::vector<std::string>{"dialog", "file", "in use", "file", "begin", "exporting", "end"}));
        EXPECT_EQ(soxFrameCount(path("used.wav")), 4410u);
        EXPECT_EQ(soxFrameCount(path("free.wav")), 4410u);
    }
}

// Nothing to write, or nowhere to write it: the user is told at once, before
// any dialog or file.
TEST_F(ExportToSoundfileTest, APatchWithoutSoundOutputOrAMissingFolderIsRefusedAtOnce)
{
    // A patch without a sound output: refused with a message, nothing asked,
    // nothing written, the transport untouched.
    {
        VLPatch bare;
        bare.setSampleRate(44100.0);
        ScriptedDialogs dialogs;
        dialogs.files = {path("nothing.wav")};
        command_.exportToSoundfile(bare, dialogs);
        EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"refused"}));
        ASSERT_EQ(dialogs.refusals.size(), 1u);
        EXPECT_EQ(dialogs.refusals[0], EXPORT_WITHOUT_SOUND_OUTPUT_TEXT);
        EXPECT_NE(dialogs.refusals[0].find("no sound output"), std::string::npos);
        EXPECT_FALSE(bare.clock().isRunning());
        EXPECT_FALSE(std::filesystem::exists(path("nothing.wav")));
    }
    // A file in a folder that does not exist (or a file named as a folder)
    // is not found, and never taken for a full disk.
    connectSine();
    runPeerCommand("sox -n -r 44100 -c 1 " + shellQuoted(path("plain.wav")) + " synth 0.1 sine 440");
    for (const std::string& file : {path("missing/out.wav"), path("plain.wav/out.wav")}) {
        SCOPED_TRACE(file);
        ScriptedDialogs dialogs;
        dialogs.files = {file};
        dialogs.edit = [](ExportToSoundfileDetails& d) {
            setTimedSegment(d, 0.1);
        };
        command_.exportToSoundfile(*patch_, dialogs);
        EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"dialog", "file", "error"}));
        EXPECT_EQ(dialogs.errors, (std::vector<IoError::ErrorCode>{IoError::FILE_NOT_FOUND}));
        EXPECT_FALSE(patch_->clock().isRunning()) << "the transport was restored";
    }
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

// A file that cannot be created (its name is taken by a folder) fails the
// export with the disk engine's error, not as a finished export; short and
// long exports alike, whether the failure shows before the last writes or
// only after them.
TEST_F(ExportToSoundfileTest, AFileThatCannotBeCreatedIsReported)
{
    connectSine();
    const std::string taken = path("taken.wav");
    std::filesystem::create_directory(taken);
    for (double seconds : {0.1, 5.0}) {
        SCOPED_TRACE(seconds);
        ScriptedDialogs dialogs;
        dialogs.files = {taken};
        dialogs.edit = [&](ExportToSoundfileDetails& d) {
            setTimedSegment(d, seconds);
        };
        command_.exportToSoundfile(*patch_, dialogs);
        EXPECT_EQ(dialogs.calls,
                  (std::vector<std::string>{"dialog", "file", "begin", "exporting", "error", "end"}));
        ASSERT_EQ(dialogs.errors.size(), 1u);
        EXPECT_NE(dialogs.errors[0], IoError::NO_ERROR);
        EXPECT_TRUE(std::filesystem::is_directory(taken));
    }
}

// The disk stops answering in the middle of an export: the I/O thread is
// held in a read that never ends, as a dead disk would hold it. The render
// keeps its progress dialog alive while it waits, can be cancelled there,
// and gives up after its time-out with OPERATION_TIMED_OUT; either way no
// file is left behind that could pass for a finished export.
TEST_F(ExportToSoundfileTest, AnExportWhoseDiskStopsAnsweringTimesOutOrIsCancelled)
{
    connectSine();
    const std::string held = path("held.wav");
    runPeerCommand("sox -n -r 44100 -c 2 -b 16 " + shellQuoted(held) + " synth 1 sine 440");
    Soundfile heldFile =
        SoundfileEngine::soundfilePool().soundfile(PortableFilePath(held, PortableFilePath::NATIVE_PATH));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        SoundfileEngine::guiPort().receiveReturned();
        return heldFile.state() != Soundfile::sLoading;
    }));
    ASSERT_EQ(heldFile.state(), Soundfile::sReady);

    struct Case
    {
        const char* what;
        bool cancel;
    };
    command_.setDiskTimeout(1000);
    const int32_t stallAtUpdate = 2;
    for (const Case& c : {Case{"timed out", false}, Case{"cancelled while waiting", true}}) {
        SCOPED_TRACE(c.what);
        auto disk = std::make_shared<InjectedDisk>();
        disk->closeGate();
        std::unique_ptr<InputSoundfileStream> hold;
        std::atomic<bool> openedByWatchdog{false};
        std::atomic<bool> returned{false};
        // Should the render wait for the disk without end, the disk answers
        // again after a while, so that the test fails instead of hanging.
        std::thread watchdog([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
            while (!returned.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!returned.load())
                openedByWatchdog.store(true);
            disk->openGate();
        });

        const std::string file = path(std::string("stalled-") + (c.cancel ? "c" : "t") + ".wav");
        ScriptedDialogs dialogs;
        dialogs.files = {file};
        dialogs.edit = [](ExportToSoundfileDetails& d) {
            setTimedSegment(d, 60.0);
        };
        // The render's own updates each show more done; repeats of a value
        // below 1 are updates made while it waits for the disk.
        float last = -1.0f;
        int32_t repeats = 0;
        int32_t mostRepeats = 0;
        dialogs.onUpdate = [&](int32_t update, float fraction) {
            if (update == stallAtUpdate) {
                hold = InputSoundfileStream::create(heldFile, new InjectedInputStream(disk, heldFile),
                                                    SoundfileEngine::parameters(), SoundfileEngine::scheduler(),
                                                    SoundfileEngine::guiPort(), false, false);
                hold->jumpTo(0);
                EXPECT_TRUE(disk->waitForTransferAtGate());
            }
            repeats = fraction == last && fraction < 1.0f ? repeats + 1 : 0;
            last = fraction;
            mostRepeats = std::max(mostRepeats, repeats);
            return c.cancel && repeats == 3;
        };
        command_.exportToSoundfile(*patch_, dialogs);
        returned.store(true);
        const bool stillStalled = !openedByWatchdog.load();
        watchdog.join();

        EXPECT_TRUE(stillStalled) << "the export waited for the disk to answer";
        if (c.cancel) {
            EXPECT_EQ(dialogs.calls,
                      (std::vector<std::string>{"dialog", "file", "begin", "exporting", "cancelled", "end"}));
        } else {
            EXPECT_EQ(dialogs.calls,
                      (std::vector<std::string>{"dialog", "file", "begin", "exporting", "error", "end"}));
            EXPECT_EQ(dialogs.errors, (std::vector<IoError::ErrorCode>{IoError::OPERATION_TIMED_OUT}));
        }
        // The dialog went on showing the progress while the render waited.
        EXPECT_GE(mostRepeats, 3);
        EXPECT_EQ(dialogs.fractions.back(), 1.0f);
        EXPECT_FALSE(std::filesystem::exists(file)) << "a cut-short file was left";
        EXPECT_FALSE(patch_->clock().isRunning());

        // The disk answers again: everything still on its way finishes.
        hold.reset();
        EXPECT_TRUE(testsupport::waitUntil([] {
            SoundfileEngine::audioContext().executeAll();
            SoundfileEngine::guiPort().receiveReturned();
            return SoundfileEngine::statistics().value(IoStatistics::WriteQueue_InstanceCount) == 0 &&
                   SoundfileEngine::statistics().value(IoStatistics::PrefetchQueue_InstanceCount) == 0;
        }));
        EXPECT_FALSE(std::filesystem::exists(file)) << "the file came back once the disk answered";
    }
}

TEST_F(ExportToSoundfileTest, TheDetailsTakeOverTheLoopPointsAndRate)
{
    VLClock& clock = patch_->clock();
    patch_->transportState().setAutomationLoopRange(192.0, 576.0);
    patch_->transportState().setAutomationLoopEnabled(true);
    ExportToSoundfileDetails& first = command_.currentExportDetails(*patch_);
    EXPECT_EQ(first.mode, ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN);
    EXPECT_EQ(first.exportTimeRangeType, ExportToSoundfileDetails::START_END_TIME_RANGE);
    EXPECT_EQ(first.startBar, 3.0);
    EXPECT_EQ(first.endBar, 7.0);
    EXPECT_EQ(first.durationBars, 4.0);
    EXPECT_TRUE(first.useAutomationLoopPoints);
    EXPECT_EQ(first.sampleRate, 44100.0);
    EXPECT_EQ(first.sampleFormat, 2);
    EXPECT_TRUE(first.filePath.empty());

    // The user's own range stays while the loop does not move.
    first.startBar = 5.0;
    first.filePath = "/tmp/x.wav";
    ExportToSoundfileDetails& again = command_.currentExportDetails(*patch_);
    EXPECT_EQ(again.startBar, 5.0);
    EXPECT_TRUE(again.filePath.empty());

    // A timed segment takes a moved loop end as its end and duration.
    again.mode = ExportToSoundfileDetails::TIMED_SEGMENT;
    patch_->transportState().setAutomationLoopRange(192.0, 288.0);
    ExportToSoundfileDetails& timed = command_.currentExportDetails(*patch_);
    EXPECT_EQ(timed.endBar, 4.0);
    EXPECT_NEAR(timed.durationSeconds, 2.0, 1e-9);

    // An empty loop gives a one-bar range; a rate the export does not offer
    // becomes 44100.
    timed.mode = ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN;
    patch_->transportState().setAutomationLoopRange(384.0, 384.0);
    patch_->setSampleRate(12345.0);
    ExportToSoundfileDetails& empty = command_.currentExportDetails(*patch_);
    EXPECT_EQ(empty.exportTimeRangeType, ExportToSoundfileDetails::START_DURATION_TIME_RANGE);
    EXPECT_EQ(empty.startBar, 5.0);
    EXPECT_EQ(empty.durationBars, 1.0);
    EXPECT_EQ(empty.sampleRate, 44100.0);
    patch_->setSampleRate(48000.0);
    EXPECT_EQ(command_.currentExportDetails(*patch_).sampleRate, 48000.0);
    (void)clock;
}

} // namespace
