// The file recorder in a patch rendered offline on the real disk engine:
// it records what reaches its inlets (a sox-made, channel-tagged signal)
// in every file and punch mode, with the frame counts checked by soxi and
// Python's wave and the samples by sox; it passes its inlets through while
// it does not play back, its play-back replaces them, it records with
// nothing connected to its outlets, and it punches in on the patch's own
// sound input playing its file.

#include "FileContraptionTestSupport.h"
#include "Portable/Contraptions/PropertyTableExpectations.h"

#include "Portable/Contraptions/InputOutput/FileRecorderSP.h"
#include "Portable/Contraptions/InputOutput/SoundInSP.h"
#include "Portable/PatchCore/ContraptionXml.h"
#include "Portable/PatchCore/PatchCoreTestSupport.h"

#include "DiskIO/IoError.h"
#include "DiskIO/SampleFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using contraptiontest::ContraptionRig;
using filecontraptiontest::FileContraptionTest;
using soundfiletest::channelOf;

class FileRecorderTest : public FileContraptionTest
{
protected:
    // The recorder's input: 3 s of 440 Hz left and 1000 Hz right at -3 dB,
    // made by sox, fed from frame 0 on.
    void feed(ContraptionRig& rig)
    {
        const std::string native =
            soxMake("input.wav", "-r 44100 -c 2 -b 16", "synth 3 sine 440 sine 1000 gain -3");
        const std::vector<double> decoded = soxDecode(native);
        for (int c = 0; c < 2; ++c) {
            const std::vector<double> channel = channelOf(decoded, 2, c);
            input_[c].assign(channel.begin(), channel.end());
            rig.play(c, input_[c]);
        }
    }

    // The recorder's outlets equal its inlets over frames [from, to).
    void expectPassThrough(ContraptionRig& rig, std::size_t from, std::size_t to, const char* what)
    {
        for (int c = 0; c < 2; ++c) {
            const std::vector<float>& out = rig.render_.output(c);
            ASSERT_LE(to, out.size()) << what;
            std::size_t wrong = 0;
            for (std::size_t i = from; i < to; ++i)
                wrong += out[i] != (i < input_[c].size() ? input_[c][i] : 0.0f);
            EXPECT_EQ(wrong, 0u) << what << ", channel " << c << ", frames " << from << " to " << to;
        }
    }

    std::vector<float> input_[2];
};

// Registration, pins, property table, semi-terminal; "isRecording" while
// armed or recording; a damaged document's values held to the ranges.
TEST_F(FileRecorderTest, RegisteredWithItsTableAndClampsDocuments)
{
    BuilderRegistration<SignalProcessor>* builder = Factory<SignalProcessor>::builderNamed("FileRecorder");
    ASSERT_NE(builder, nullptr);
    EXPECT_STREQ(builder->constructor->fullName(), "Input / Output.File Recorders.FileRecorder");
    ASSERT_NE(lookupContraptionPinCounts("FileRecorder"), nullptr);
    EXPECT_EQ(*lookupContraptionPinCounts("FileRecorder"), (ContraptionPinCounts{2, 2, 0, 0}));

    patchtest::TestPatch patch;
    std::unique_ptr<SignalProcessor> built(
        Factory<SignalProcessor>::create(Factory<SignalProcessor>::indexOf("FileRecorder"), &patch));
    auto* recorder = dynamic_cast<FileRecorderSP*>(built.get());
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(recorder->isSemiTerminal());
    EXPECT_EQ(recorder->audioInletName(1), "Input 2 (Right)");
    EXPECT_EQ(recorder->audioOutletName(0), "Output 1 (Left)");

    constexpr uint32_t notPresettable = PropertyTraits::notPresettable;
    contraptiontest::expectPropertyTable(
        *recorder, {
                       {"File", soundfilePropertyType, 0, 0, 0, 0.0, false, 0u},
                       {"PlayActive", boolPropertyType, 0, 0, 0, 0.0, false, notPresettable},
                       {"RecordActive", boolPropertyType, 0, 0, 0, 0.0, false, notPresettable},
                       {"FileMode", enumPropertyType, 0, 1, 0, 0.0, false, 0u},
                       {"State", enumPropertyType, -1, 3, 0, 0.0, false, PropertyTraits::readOnly},
                       {"ErrorReason", enumPropertyType, 0, 12, 0, 0.0, false, PropertyTraits::readOnly},
                       {"PunchMode", enumPropertyType, 0, 2, 0, 0.0, false, 0u},
                       {"RecordDuration", doublePropertyType, 0, DBL_MAX, 300000.0, 0.0, false,
                        PropertyTraits::notControllable},
                       {"Location", doublePropertyType, 0, DBL_MAX, 0, 0.0, false,
                        notPresettable | PropertyTraits::notControllable},
                   });

    for (int32_t state : {0, 1, 2, 3}) {
        recorder->state_.setValue(state);
        EXPECT_EQ(recorder->isRecording(), state == 1 || state == 2) << state;
    }
    recorder->state_.setValue(0);

    const patchtest::ParsedXml parsed =
        patchtest::parseXml("<contraption class=\"FileRecorder\" name=\"FileRecorder\"><properties>"
                            "<property index=\"3\" name=\"FileMode\"><enum>-3</enum></property>"
                            "<property index=\"6\" name=\"PunchMode\"><enum>9</enum></property>"
                            "<property index=\"7\" name=\"RecordDuration\"><double>-1000</double></property>"
                            "</properties></contraption>");
    readContraptionXml(*recorder, parsed.root);
    EXPECT_EQ(recorder->fileMode_.value(), 0);
    EXPECT_EQ(recorder->punchMode_.value(), 2);
    EXPECT_EQ(recorder->recordDuration_.value(), 0.0);
}

// Every file and punch mode writes exactly the frames it took, in mixed
// block lengths: appending keeps the file's frames before them,
// overwriting replaces a longer file, a timed recording stops by itself
// after exactly its duration. soxi and Python's wave agree on the counts;
// the samples are the input from the block in which the recording started
// (16-bit files within the writer's one step). While recording the inlets
// pass through; with its outlets connected to nothing the recorder records
// all the same.
TEST_F(FileRecorderTest, WritesExactlyTheFramesOfEveryFileAndPunchMode)
{
    const std::vector<int32_t> lengths = {64, 17, 47};
    const struct
    {
        const char* what;
        const char* name;
        // Frames sox puts in the file first; 0: a new file.
        int existing;
        int sampleFormat;
        int32_t fileMode;
        int32_t punchMode;
        double durationMs;
        bool outletsConnected;
    } cases[] = {
        {"overwrite a new file", "new16.wav", 0, sfInt16, SoundfileRecordingEngine::overwrite,
         SoundfileRecordingEngine::untilStopped, 0.0, true},
        {"overwrite a new float file, outlets unconnected", "newfloat.wav", 0, sfFloat32,
         SoundfileRecordingEngine::overwrite, SoundfileRecordingEngine::untilStopped, 0.0, false},
        {"append to 1000 frames", "append.wav", 1000, sfInt16, SoundfileRecordingEngine::append,
         SoundfileRecordingEngine::untilStopped, 0.0, true},
        {"overwrite 50000 frames", "overwrite.wav", 50000, sfInt16, SoundfileRecordingEngine::overwrite,
         SoundfileRecordingEngine::untilStopped, 0.0, true},
        {"100 ms into a new file", "timed.wav", 0, sfInt16, SoundfileRecordingEngine::overwrite,
         SoundfileRecordingEngine::forDuration, 100.0, true},
        {"250 ms appended to 1000 frames, outlets unconnected", "timedappend.wav", 1000, sfInt16,
         SoundfileRecordingEngine::append, SoundfileRecordingEngine::forDuration, 250.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string native = path(c.name);
        std::vector<double> before;
        if (c.existing > 0) {
            soxMake(c.name, "-r 44100 -c 2 -b 16",
                    "synth " + std::to_string(c.existing) + "s sine 300 sine 600 gain -6");
            before = soxDecode(native);
            ASSERT_EQ(before.size(), 2u * std::size_t(c.existing));
        }
        std::unique_ptr<ContraptionRig> rig = makeRig("FileRecorder");
        auto& recorder = rig->as<FileRecorderSP>();
        feed(*rig);
        if (!c.outletsConnected)
            for (int32_t i = 0; i < 2; ++i)
                rig->graph_.disconnect(&recorder, i, rig->render_.sink_, i);
        recorder.file_.setValue(c.existing > 0 ? identified(native)
                                               : forWriting(native, rate, 2, c.sampleFormat));
        block(*rig);
        recorder.fileMode_.setValue(c.fileMode);
        recorder.punchMode_.setValue(c.punchMode);
        recorder.recordDuration_.setValue(c.durationMs);
        recorder.recordActive_.setValue(true);

        // The block in which the stream arrived and the recording began.
        int64_t start = -1;
        std::size_t at = 0;
        for (int i = 0; i < 20000 && start < 0; ++i) {
            const int64_t first = block(*rig, lengths[at++ % lengths.size()]);
            if (recorder.state_.value() == SoundfileRecordingEngine::recording)
                start = first;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ASSERT_GE(start, 0);
        EXPECT_TRUE(recorder.isRecording());
        uint64_t taken = 0;
        if (c.punchMode == SoundfileRecordingEngine::forDuration) {
            for (int i = 0; i < 2000 && recorder.state_.value() == SoundfileRecordingEngine::recording; ++i)
                block(*rig, lengths[at++ % lengths.size()]);
            taken = uint64_t(c.durationMs * 0.001 * rate);
            EXPECT_FALSE(recorder.recordActive_.value()) << "stopped by itself";
        } else {
            for (int i = 0; i < 300; ++i)
                block(*rig, lengths[at++ % lengths.size()]);
            taken = uint64_t(rig->render_.frame() - start);
            recorder.recordActive_.setValue(false);
            block(*rig);
        }
        EXPECT_EQ(recorder.state_.value(), SoundfileRecordingEngine::idle);
        EXPECT_EQ(recorder.errorReason_.value(), 0);
        const uint64_t frames = (c.fileMode == SoundfileRecordingEngine::append ? c.existing : 0) + taken;
        EXPECT_EQ(recorder.recordingEngine().framesRecorded(), taken);
        // The file's length, published after every block but the one in
        // which a timed recording stopped itself.
        if (c.punchMode == SoundfileRecordingEngine::forDuration) {
            EXPECT_LT(recorder.location_.value(), double(frames) / 44.1);
            EXPECT_GE(recorder.location_.value(), double(frames - 64) / 44.1);
        } else {
            EXPECT_NEAR(recorder.location_.value(), double(frames) / 44.1, 1e-6);
        }
        if (c.outletsConnected)
            expectPassThrough(*rig, 0, std::size_t(rig->render_.frame()), "idle and recording");
        rig.reset();
        SoundfileStreamHandOver::waitUntilIdle();
        settle(300);

        if (c.sampleFormat == sfInt16)
            expectFrames(native, frames);
        else
            EXPECT_EQ(soxFrameCount(native), frames);
        const std::vector<double> decoded = soxDecode(native);
        ASSERT_EQ(decoded.size(), 2 * frames);
        const std::size_t kept = c.fileMode == SoundfileRecordingEngine::append ? 2u * c.existing : 0u;
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + std::ptrdiff_t(kept), before.begin()))
            << "the file's frames before the recording";
        const double step = c.sampleFormat == sfInt16 ? 1.0 / 32768.0 : 0.0;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < taken; ++i)
            for (int ch = 0; ch < 2; ++ch)
                wrong += std::abs(decoded[kept + 2 * i + std::size_t(ch)] -
                                  double(input_[ch][std::size_t(start) + i])) > step;
        EXPECT_EQ(wrong, 0u);
    }
}

// Idle and recording, the inlets pass through; play-back replaces them
// (silence while the stream cues, then the file) and the pass-through
// returns in the block after the file's end, and in the very block in
// which "PlayActive" is switched off.
TEST_F(FileRecorderTest, PlayBackReplacesThePassThroughUntilItEnds)
{
    const std::string native = pythonMake("back.wav", 44100, 3000);
    const std::vector<double> file = soxDecode(native);
    std::unique_ptr<ContraptionRig> rig = makeRig("FileRecorder");
    auto& recorder = rig->as<FileRecorderSP>();
    feed(*rig);
    // Without a file, recording is asked for in vain and nothing shows.
    recorder.recordActive_.setValue(true);
    for (int i = 0; i < 10; ++i) {
        block(*rig);
        ASSERT_EQ(recorder.state_.value(), SoundfileRecordingEngine::idle);
        ASSERT_EQ(recorder.errorReason_.value(), 0);
    }
    // A new file clears the controls.
    recorder.file_.setValue(identified(native));
    for (int i = 0; i < 20; ++i)
        block(*rig);
    EXPECT_FALSE(recorder.recordActive_.value());
    recorder.playActive_.setValue(true);
    // Play-back from the block that received the stream to the block that
    // reached the end of the file.
    int64_t first = -1;
    int64_t last = -1;
    for (int i = 0; i < 20000 && last < 0; ++i) {
        const int64_t at = block(*rig);
        const int32_t state = recorder.state_.value();
        if (first < 0 && state == SoundfileRecordingEngine::playingBack)
            first = at;
        if (first >= 0 && state == SoundfileRecordingEngine::idle)
            last = at;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_GE(first, 0);
    ASSERT_GE(last, 0);
    EXPECT_FALSE(recorder.playActive_.value());
    for (int i = 0; i < 20; ++i)
        block(*rig);
    expectPassThrough(*rig, 0, std::size_t(first), "before the play-back");
    expectPassThrough(*rig, std::size_t(last + 64), std::size_t(rig->render_.frame()), "after its end");

    // Whole blocks of silence while the cue's data comes, the copier's zero
    // frame, the file up to its last frame, silence to the end of the block.
    const std::size_t frames = file.size() / 2;
    const std::size_t played = std::size_t(last + 64 - first);
    ASSERT_GE(played, (frames + 63) / 64 * 64);
    const std::size_t lead = played - (frames + 63) / 64 * 64;
    EXPECT_EQ(lead % 64, 0u);
    for (int c = 0; c < 2; ++c) {
        const std::vector<float>& out = rig->render_.output(c);
        const auto sound = std::size_t(first) + lead;
        std::size_t wrong = 0;
        for (std::size_t i = std::size_t(first); i <= sound; ++i)
            wrong += out[i] != 0.0f;
        for (std::size_t i = 0; i + 1 < frames; ++i)
            wrong += double(out[sound + 1 + i]) != file[2 * i + std::size_t(c)];
        for (std::size_t i = sound + frames; i < std::size_t(last + 64); ++i)
            wrong += out[i] != 0.0f;
        EXPECT_EQ(wrong, 0u) << "channel " << c;
    }

    // Switched off while playing back: the same block passes through.
    recorder.playActive_.setValue(true);
    ASSERT_TRUE(
        blocksUntil(*rig, [&] { return recorder.state_.value() == SoundfileRecordingEngine::playingBack; }));
    settle();
    for (int i = 0; i < 5; ++i)
        block(*rig);
    const auto playing = std::size_t(rig->render_.frame() - 64);
    for (int c = 0; c < 2; ++c) {
        const std::vector<float>& out = rig->render_.output(c);
        std::size_t inlets = 0;
        std::size_t silence = 0;
        for (std::size_t i = playing; i < playing + 64; ++i) {
            inlets += out[i] == input_[c][i];
            silence += out[i] == 0.0f;
        }
        EXPECT_EQ(inlets, 0u) << "the file, not the inlets";
        EXPECT_EQ(silence, 0u);
    }
    recorder.playActive_.setValue(false);
    const auto off = std::size_t(block(*rig));
    EXPECT_EQ(recorder.state_.value(), SoundfileRecordingEngine::idle);
    expectPassThrough(*rig, off, off + 64, "the block that switched it off");
}

// Punch-in on the patch's sound input: a SoundIn playing a sox-made file
// feeds the recorder, which waits armed until the input plays, records
// from the block in which it starts to the block in which it stops at the
// end of its file, and passes what it records through.
TEST_F(FileRecorderTest, PunchInRecordsWhileTheSoundInputPlaysItsFile)
{
    const std::string source =
        soxMake("source.wav", "-r 44100 -c 2 -b 16", "synth 0.5 sine 440 sine 1000 gain -3");
    const std::size_t sourceFrames = soxFrameCount(source);
    const std::vector<double> original = soxDecode(source);
    const std::string take = path("take.wav");

    // The recorder's inlets come from the sound input instead of the source.
    std::unique_ptr<ContraptionRig> rig =
        std::make_unique<ContraptionRig>("FileRecorder", rate, std::vector<bool>{false, false});
    auto& recorder = rig->as<FileRecorderSP>();
    auto* in = contraptiontest::addFactoryBuilt<SoundInSP>(rig->graph_, "SoundIn", &rig->patch_, rate);
    ASSERT_NE(in, nullptr);
    rig->graph_.connect(in, 0, &recorder, 0);
    rig->graph_.connect(in, 1, &recorder, 1);
    in->useAdc_.setValue(false);
    in->file_.setValue(identified(source));
    recorder.file_.setValue(forWriting(take, rate, 2, sfInt16));
    ASSERT_TRUE(blocksUntil(*rig, [&] { return in->playbackEngine().hasStream(); }));
    settle();

    recorder.punchMode_.setValue(SoundfileRecordingEngine::whileSoundInputPlays);
    recorder.recordActive_.setValue(true);
    for (int i = 0; i < 20; ++i) {
        block(*rig);
        ASSERT_EQ(recorder.state_.value(), SoundfileRecordingEngine::armed);
    }
    SoundfileStreamHandOver::waitUntilIdle();
    settle();
    block(*rig);
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(recorder.state_.value(), SoundfileRecordingEngine::armed);

    in->active_.setValue(true);
    const auto start = std::size_t(block(*rig));
    EXPECT_EQ(recorder.state_.value(), SoundfileRecordingEngine::recording);
    ASSERT_TRUE(blocksUntil(
        *rig, [&] { return recorder.state_.value() == SoundfileRecordingEngine::idle; }, 2000));
    EXPECT_EQ(in->state_.value(), SoundfilePlaybackEngine::stopped);
    EXPECT_FALSE(recorder.recordActive_.value());
    EXPECT_FALSE(recorder.isRecording());
    const auto stop = std::size_t(rig->render_.frame());
    // The input's pass lasts as many frames as its file; the blocks from its
    // start to the one in which it stopped.
    const std::size_t taken = (sourceFrames + 63) / 64 * 64;
    EXPECT_EQ(stop - start, taken);
    std::vector<float> heard[2];
    for (int c = 0; c < 2; ++c)
        heard[c].assign(rig->render_.output(c).begin() + std::ptrdiff_t(start),
                        rig->render_.output(c).begin() + std::ptrdiff_t(stop));
    rig.reset();
    SoundfileStreamHandOver::waitUntilIdle();
    settle(300);

    expectFrames(take, taken);
    // What the recorder heard and passed on (the sink's record of its
    // outlets) is the take; it is the source file behind the input's
    // copier's zero frame.
    const std::vector<double> recorded = soxDecode(take);
    ASSERT_EQ(recorded.size(), 2 * taken);
    std::size_t wrong = 0;
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < taken; ++i)
            wrong += std::abs(recorded[2 * i + c] - double(heard[c][i])) > 1.0 / 32768.0;
        EXPECT_EQ(recorded[c], 0.0);
        for (std::size_t i = 0; i + 1 < sourceFrames; ++i)
            wrong += std::abs(recorded[2 * (i + 1) + c] - original[2 * i + c]) > 1.0 / 32768.0;
    }
    EXPECT_EQ(wrong, 0u);
}

} // namespace

namespace {

// A change of the patch's rate ends a recording (its frames up to then are
// in the file) and returns the recorder to idle with both controls off; a
// play-back goes on at the new rate.
TEST_F(FileRecorderTest, ASampleRateChangeEndsARecordingAndKeepsAPlayBack)
{
    const std::string take = path("rate.wav");
    std::unique_ptr<ContraptionRig> rig = makeRig("FileRecorder");
    auto& recorder = rig->as<FileRecorderSP>();
    feed(*rig);
    recorder.file_.setValue(forWriting(take, rate, 2, sfInt16));
    block(*rig);
    recorder.fileMode_.setValue(SoundfileRecordingEngine::overwrite);
    recorder.recordActive_.setValue(true);
    ASSERT_TRUE(
        blocksUntil(*rig, [&] { return recorder.state_.value() == SoundfileRecordingEngine::recording; }));
    for (int i = 0; i < 50; ++i)
        block(*rig);
    const uint32_t taken = recorder.recordingEngine().framesRecorded();
    EXPECT_GT(taken, 0u);
    rig->patch_.rate_ = 48000.0;
    rig->patch_.clock_.setSampleRate(48000.0);
    rig->graph_.graph_.setSampleRate(48000.0);
    EXPECT_EQ(recorder.state_.value(), SoundfileRecordingEngine::idle);
    EXPECT_FALSE(recorder.recordActive_.value());
    EXPECT_FALSE(recorder.isRecording());
    for (int i = 0; i < 10; ++i)
        block(*rig);
    EXPECT_EQ(recorder.state_.value(), SoundfileRecordingEngine::idle) << "not started again";
    SoundfileStreamHandOver::waitUntilIdle();
    settle(300);
    expectFrames(take, taken);

    // Play the take back (at 48000 Hz, a 44100 Hz file) and change the rate
    // back while it plays.
    recorder.file_.setValue(identified(take));
    block(*rig);
    recorder.playActive_.setValue(true);
    ASSERT_TRUE(
        blocksUntil(*rig, [&] { return recorder.state_.value() == SoundfileRecordingEngine::playingBack; }));
    rig->patch_.rate_ = rate;
    rig->patch_.clock_.setSampleRate(rate);
    rig->graph_.graph_.setSampleRate(rate);
    EXPECT_EQ(recorder.state_.value(), SoundfileRecordingEngine::playingBack);
    EXPECT_TRUE(recorder.playActive_.value());
    // At the file's own rate the take lasts its own length from the block in
    // which its sound began (give or take a block that may have played
    // before the change); at the old ratio it would last 48000 / 44100 as
    // long.
    const auto from = std::size_t(rig->render_.frame());
    ASSERT_TRUE(blocksUntil(*rig, [&] { return recorder.state_.value() == SoundfileRecordingEngine::idle; }));
    const std::vector<float>& out = rig->render_.output(0);
    std::size_t sound = from;
    while (sound < out.size() && out[sound] == 0.0f)
        ++sound;
    sound -= (sound - from) % 64;
    const std::size_t padded = (taken + 63) / 64 * 64;
    EXPECT_GE(out.size() - sound, padded);
    EXPECT_LE(out.size() - sound, padded + 64);
}

} // namespace

namespace {

// A take stopped before its first buffer went to the disk is written by the
// stop: when that write fails (here the file-size limit, as a full quota
// does) the recorder says so in "ErrorReason" once the write is done,
// rather than looking like a recording that succeeded. Without the limit
// the same take reports nothing and is in the file whole. A change of the
// patch's rate ends a take as the stop does, and its last writes are
// reported alike. So are they when a new take is started at once: the
// failure shows while the new take records (which itself has written
// nothing to fail yet), and starting the new take does not clear it.
TEST_F(FileRecorderTest, TheFailedLastWritesOfAStoppedTakeAreReported)
{
    enum class Ending
    {
        stop,
        rateChange,
        newTake,
    };
    struct Case
    {
        bool limited;
        Ending ending;
        const char* file;
    };
    for (const Case c : {Case{true, Ending::stop, "limited.wav"}, Case{false, Ending::stop, "unlimited.wav"},
                         Case{true, Ending::rateChange, "limited_rate.wav"},
                         Case{false, Ending::rateChange, "unlimited_rate.wav"},
                         Case{true, Ending::newTake, "limited_again.wav"},
                         Case{false, Ending::newTake, "unlimited_again.wav"}}) {
        const bool limited = c.limited;
        SCOPED_TRACE(limited ? "past the file-size limit" : "without a limit");
        SCOPED_TRACE(c.ending == Ending::stop         ? "stopped"
                     : c.ending == Ending::rateChange ? "ended by a rate change"
                                                      : "followed at once by a new take");
        const std::string take = path(c.file);
        std::unique_ptr<ContraptionRig> rig = makeRig("FileRecorder");
        auto& recorder = rig->as<FileRecorderSP>();
        feed(*rig);
        recorder.file_.setValue(forWriting(take, rate, 2, sfInt16));
        block(*rig);
        recorder.fileMode_.setValue(SoundfileRecordingEngine::overwrite);
        uint32_t taken = 0;
        {
            // Room for the header, not for the take's 12800 bytes.
            std::optional<soundfiletest::FileSizeLimit> limit;
            if (limited) {
                limit.emplace(2000);
                ASSERT_TRUE(limit->isSet());
            }
            recorder.recordActive_.setValue(true);
            ASSERT_TRUE(blocksUntil(
                *rig, [&] { return recorder.state_.value() == SoundfileRecordingEngine::recording; }));
            for (int i = 0; i < 50; ++i)
                block(*rig);
            taken = recorder.recordingEngine().framesRecorded();
            // The stop takes effect in the next block; the rate change at
            // once, and the next block may already find the writes failed.
            if (c.ending == Ending::rateChange) {
                recorder.setSampleRate(rate);
            } else {
                recorder.recordActive_.setValue(false);
                block(*rig);
            }
            EXPECT_EQ(recorder.state_.value(), SoundfileRecordingEngine::idle);
            EXPECT_EQ(recorder.errorReason_.value(), 0) << "nothing has failed yet";
            if (c.ending == Ending::newTake) {
                recorder.recordActive_.setValue(true);
                // The new take's own first write goes to the disk only once
                // its buffer is full, long after the report is due.
                ASSERT_TRUE(blocksUntil(*rig, [&] {
                    return recorder.state_.value() == SoundfileRecordingEngine::recording &&
                           recorder.recordingEngine().framesRecorded() >= 64 * 10;
                }));
                EXPECT_EQ(recorder.state_.value(), SoundfileRecordingEngine::recording);
                EXPECT_EQ(recorder.errorReason_.value(), limited ? IoError::WRITE_ERROR : 0);
                for (int i = 0; i < 40; ++i)
                    block(*rig);
                taken = recorder.recordingEngine().framesRecorded();
                EXPECT_EQ(recorder.state_.value(), SoundfileRecordingEngine::recording);
                recorder.recordActive_.setValue(false);
                block(*rig);
            }
            const bool reported = blocksUntil(
                *rig, [&] { return recorder.errorReason_.value() != 0; }, 2000);
            EXPECT_EQ(reported, limited);
            SoundfileStreamHandOver::waitUntilIdle();
            settle(100);
        }
        if (limited) {
            EXPECT_EQ(recorder.errorReason_.value(), IoError::WRITE_ERROR);
            EXPECT_EQ(recorder.state_.value(), SoundfileRecordingEngine::idle);
            EXPECT_FALSE(recorder.recordActive_.value());
        } else {
            EXPECT_EQ(recorder.errorReason_.value(), 0);
            expectFrames(take, taken);
        }
        rig.reset();
        SoundfileStreamHandOver::waitUntilIdle();
    }
}

} // namespace
