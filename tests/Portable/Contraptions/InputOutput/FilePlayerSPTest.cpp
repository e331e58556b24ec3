// The file player in a patch rendered offline on the real disk engine, with
// files that sox and Python's wave module made: what its outlets carry
// against what sox decodes and what numpy interpolates, and what it adds to
// the playback engine (its property table, the patch's rate, presets, its
// place in the schedule).

#include "FileContraptionTestSupport.h"
#include "Portable/Contraptions/PropertyTableExpectations.h"

#include "Portable/Contraptions/InputOutput/FilePlayerSP.h"
#include "Portable/PatchCore/ContraptionXml.h"
#include "Portable/PatchCore/PatchCoreTestSupport.h"
#include "Support/SpoiledSoundFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

namespace {

using contraptiontest::ContraptionRig;
using filecontraptiontest::FileContraptionTest;
using soundfiletest::channelOf;

using FilePlayerTest = FileContraptionTest;

bool silent(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    return std::all_of(samples.begin() + std::ptrdiff_t(from), samples.begin() + std::ptrdiff_t(to),
                       [](float s) { return s == 0.0f; });
}

// Registration, pins, the property table (names, order, flags, ranges,
// defaults) and that a player is not semi-terminal; values read from a
// document are held to the table's ranges.
TEST_F(FilePlayerTest, RegisteredWithItsTableAndClampsDocuments)
{
    BuilderRegistration<SignalProcessor>* builder = Factory<SignalProcessor>::builderNamed("FilePlayer");
    ASSERT_NE(builder, nullptr);
    EXPECT_STREQ(builder->constructor->fullName(), "Input / Output.File Players.FilePlayer");
    ASSERT_NE(lookupContraptionPinCounts("FilePlayer"), nullptr);
    EXPECT_EQ(*lookupContraptionPinCounts("FilePlayer"), (ContraptionPinCounts{0, 2, 0, 0}));

    patchtest::TestPatch patch;
    std::unique_ptr<SignalProcessor> built(
        Factory<SignalProcessor>::create(Factory<SignalProcessor>::indexOf("FilePlayer"), &patch));
    auto* player = dynamic_cast<FilePlayerSP*>(built.get());
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->isSemiTerminal());
    EXPECT_FALSE(player->isRecording());
    EXPECT_EQ(player->audioOutletName(0), "Output 1 (Left)");
    EXPECT_EQ(player->audioOutletName(1), "Output 2 (Right)");

    contraptiontest::expectPropertyTable(
        *player, {
                     {"File", soundfilePropertyType, 0, 0, 0, 0.0, false, 0u},
                     {"Active", boolPropertyType, 0, 0, 0, 0.0, false, PropertyTraits::notPresettable},
                     {"State", enumPropertyType, 0, 2, 2, 0.0, false, PropertyTraits::readOnly},
                     {"Loop", boolPropertyType, 0, 0, 0, 0.0, false, 0u},
                     {"LoopDelay", doublePropertyType, 0, 3600000.0, 0, 0.0, false, 0u},
                     {"AutoRewind", boolPropertyType, 0, 0, 0, 0.0, false, 0u},
                     {"Location", doublePropertyType, 0, DBL_MAX, 0, 0.0, false,
                      PropertyTraits::notPresettable | PropertyTraits::notControllable},
                 });

    // A damaged document: a pause longer than an hour, a negative position.
    const patchtest::ParsedXml parsed =
        patchtest::parseXml("<contraption class=\"FilePlayer\" name=\"FilePlayer\"><properties>"
                            "<property index=\"4\" name=\"LoopDelay\"><double>1e300</double></property>"
                            "<property index=\"6\" name=\"Location\"><double>-250</double></property>"
                            "<property index=\"3\" name=\"Loop\"><bool>1</bool></property>"
                            "</properties></contraption>");
    readContraptionXml(*player, parsed.root);
    EXPECT_EQ(player->loopDelay_.value(), 3600000.0);
    EXPECT_EQ(player->location_.value(), 0.0);
    EXPECT_TRUE(player->loop_.value());
}

// Channel-tagged files play through the patch sample for sample as sox
// decodes them, a mono file on both outlets; "Active" switched on together
// with "File" takes effect in the block that adopts the stream, a few blocks
// later (it is made off the audio thread), and the player ends stopped after
// one pass. Mixed block lengths must not show.
//
// The alignment: the stream's interpolating copier starts from a zero frame
// ahead of the file (it lags the file by one frame), so at unity rate the
// outlets carry 0, file[0], file[1], ... from the first frame of the
// adopting block; a pass lasts as many output frames as the file has, so
// its last frame is not heard.
TEST_F(FilePlayerTest, PlaysChannelTaggedFilesAsSoxDecodesThem)
{
    const struct
    {
        const char* what;
        std::string native;
        int channels;
        std::vector<int32_t> lengths;
    } files[] = {
        {"sox stereo, 440 Hz left, 1000 Hz right",
         soxMake("tones.wav", "-r 44100 -c 2 -b 16", "synth 0.3 sine 440 sine 1000 gain -3"),
         2,
         {64}},
        {"Python's wave, a ramp on each channel", pythonMake("ramps.wav", 44100, 7001), 2, {64, 17, 47}},
        {"sox mono 24-bit AIFF",
         soxMake("mono.aiff", "-r 44100 -c 1 -b 24", "synth 0.2 sine 700 gain -6"),
         1,
         {47, 17, 64}},
        // Read whole in one block, so the stream wraps onto the frame it
        // began at.
        {"sox stereo of one frame",
         soxMake("one.wav", "-r 44100 -c 2 -b 16", "synth 1s sine 440 trim 0 1s"),
         2,
         {64}},
        {"sox mono of 40 frames",
         soxMake("short.wav", "-r 44100 -c 1 -b 16", "synth 40s sine 300 trim 0 40s"),
         1,
         {64}},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        const std::vector<double> decoded = soxDecode(f.native);
        const std::size_t frames = soxFrameCount(f.native);
        const std::vector<double> left = channelOf(decoded, f.channels, 0);
        const std::vector<double> right = channelOf(decoded, f.channels, f.channels == 1 ? 0 : 1);

        std::unique_ptr<ContraptionRig> rig = makeRig("FilePlayer");
        auto& player = rig->as<FilePlayerSP>();
        player.file_.setValue(identified(f.native));
        player.active_.setValue(true);
        // The block after which the engine has its stream adopted it and
        // started playing in it.
        int64_t adopted = -1;
        std::size_t at = 0;
        for (int i = 0; i < 20000 && adopted < 0; ++i) {
            const int64_t first = block(*rig, f.lengths[at++ % f.lengths.size()]);
            if (player.playbackEngine().hasStream())
                adopted = first;
        }
        ASSERT_GE(adopted, 0);
        // A file shorter than the adopting block has played its pass in it.
        if (frames > 64) {
            EXPECT_EQ(player.state_.value(), SoundfilePlaybackEngine::playing);
        }
        while (player.state_.value() != SoundfilePlaybackEngine::stopped &&
               rig->render_.frame() < adopted + int64_t(frames) + 1000)
            block(*rig, f.lengths[at++ % f.lengths.size()]);
        EXPECT_EQ(player.state_.value(), SoundfilePlaybackEngine::stopped);
        rig->render_.render(640, f.lengths);

        const std::vector<float>& outLeft = rig->render_.output(0);
        const std::vector<float>& outRight = rig->render_.output(1);
        const auto start = std::size_t(adopted);
        ASSERT_GE(outLeft.size(), start + frames + 640);
        EXPECT_TRUE(silent(outLeft, 0, start + 1)) << "before the stream, and the copier's zero frame";
        EXPECT_TRUE(silent(outRight, 0, start + 1));
        std::size_t wrong = 0;
        for (std::size_t i = 0; i + 1 < frames; ++i) {
            wrong += double(outLeft[start + 1 + i]) != left[i];
            wrong += double(outRight[start + 1 + i]) != right[i];
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_TRUE(silent(outLeft, start + frames, outLeft.size())) << "stopped after one pass";
        EXPECT_TRUE(silent(outRight, start + frames, outRight.size()));
        EXPECT_EQ(player.location_.value(), 0.0) << "the looping stream stands at the start again";
    }
}

// A file at another rate than the patch's plays at its own speed: the
// player hands the engine the patch's rate, and its outlets follow numpy's
// linear interpolation of the file at the read positions, from the first
// frame of the block in which it started. A change of the patch's rate
// after the player has its stream reaches that stream.
TEST_F(FilePlayerTest, ConvertsTheFilesRateToThePatchsAsNumpyInterpolates)
{
    const struct
    {
        int fileRate;
        // The patch's rate once the stream is there; 0: unchanged.
        double patchRateLater;
    } cases[] = {{48000, 0.0}, {32000, 0.0}, {48000, 22050.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileRate);
        SCOPED_TRACE(c.patchRateLater);
        const std::string native = pythonMake("rate" + std::to_string(c.fileRate) + ".wav", c.fileRate, 9000);
        std::unique_ptr<ContraptionRig> rig = makeRig("FilePlayer");
        auto& player = rig->as<FilePlayerSP>();
        player.file_.setValue(identified(native));
        ASSERT_TRUE(blocksUntil(*rig, [&] { return player.playbackEngine().hasStream(); }));
        if (c.patchRateLater > 0.0) {
            rig->patch_.rate_ = c.patchRateLater;
            rig->patch_.clock_.setSampleRate(c.patchRateLater);
            rig->graph_.graph_.setSampleRate(c.patchRateLater);
        }
        settle();
        player.active_.setValue(true);
        const auto start = std::size_t(block(*rig));
        ASSERT_TRUE(
            blocksUntil(*rig, [&] { return player.state_.value() == SoundfilePlaybackEngine::stopped; }));

        contraptiontest::ScratchFile left("fileplayer_left.f32");
        contraptiontest::ScratchFile right("fileplayer_right.f32");
        left.write(std::vector<float>(rig->render_.output(0).begin() + std::ptrdiff_t(start),
                                      rig->render_.output(0).end()));
        right.write(std::vector<float>(rig->render_.output(1).begin() + std::ptrdiff_t(start),
                                       rig->render_.output(1).end()));
        const double patchRate = rig->patch_.rate_;
        const std::vector<double> result = testsupport::numberLines(testsupport::runPythonPeer(
            "'" + script() + "' interp " + shellQuoted(native) + " " + shellQuoted(left.path()) + " " +
                shellQuoted(right.path()) + " " + std::to_string(patchRate),
            {"numpy"}));
        ASSERT_EQ(result.size(), 3u);
        EXPECT_NEAR(result[0], 8998.0 * patchRate / c.fileRate, 2.0) << "frames compared";
        EXPECT_LT(result[1], 1e-5) << "left";
        EXPECT_LT(result[2], 1e-5) << "right";
    }
}

// A player without a file is silent and stays stopped, whatever its
// controls say; a player whose outlets lead nowhere is not evaluated: its
// position and "State" stand still until it is connected again.
TEST_F(FilePlayerTest, NullFileIsSilentAndUnconnectedPlayerStandsStill)
{
    std::unique_ptr<ContraptionRig> rig = makeRig("FilePlayer");
    auto& player = rig->as<FilePlayerSP>();
    player.active_.setValue(true);
    player.loop_.setValue(true);
    player.location_.setValue(100.0);
    for (int i = 0; i < 50; ++i) {
        block(*rig);
        ASSERT_EQ(player.state_.value(), SoundfilePlaybackEngine::stopped) << i;
    }
    EXPECT_FALSE(player.playbackEngine().hasStream());
    EXPECT_TRUE(silent(rig->render_.output(0), 0, rig->render_.output(0).size()));
    EXPECT_TRUE(silent(rig->render_.output(1), 0, rig->render_.output(1).size()));
    EXPECT_EQ(rig->render_.output(0).size(), 50u * 64u);

    // Playing, then cut off from the sink.
    const std::string native = soxMake("long.wav", "-r 44100 -c 2 -b 16", "synth 2 sine 440 sine 1000");
    player.active_.setValue(false);
    player.location_.setValue(0.0);
    player.file_.setValue(identified(native));
    ASSERT_TRUE(blocksUntil(*rig, [&] { return player.playbackEngine().hasStream(); }));
    settle();
    player.active_.setValue(true);
    for (int i = 0; i < 20; ++i)
        block(*rig);
    const double playedTo = player.location_.value();
    EXPECT_NEAR(playedTo, 20.0 * 64.0 / 44.1, 1e-9);
    for (int32_t i = 0; i < 2; ++i)
        rig->graph_.disconnect(&player, i, rig->render_.sink_, i);
    for (int i = 0; i < 20; ++i)
        block(*rig);
    EXPECT_EQ(player.location_.value(), playedTo);
    EXPECT_EQ(player.state_.value(), SoundfilePlaybackEngine::playing);
    rig->graph_.connect(&player, 0, rig->render_.sink_, 0);
    block(*rig);
    EXPECT_NEAR(player.location_.value(), 21.0 * 64.0 / 44.1, 1e-9);
}

// Recalling a preset that holds another file stops a playing player
// ("State" 2, silence from that block on); "Active" is not part of presets
// and stays on, and the preset's file plays only after a new start.
TEST_F(FilePlayerTest, APresetChangingTheFileStopsThePlayer)
{
    const std::string first = soxMake("first.wav", "-r 44100 -c 2 -b 16", "synth 2 sine 440 sine 1000");
    const std::string second = pythonMake("second.wav", 44100, 20000);
    std::unique_ptr<ContraptionRig> rig = makeRig("FilePlayer");
    auto& player = rig->as<FilePlayerSP>();
    player.file_.setValue(identified(second));
    player.presetBank().storePreset(0);
    player.file_.setValue(identified(first));
    ASSERT_TRUE(blocksUntil(*rig, [&] { return player.playbackEngine().hasStream(); }));
    settle();
    player.active_.setValue(true);
    for (int i = 0; i < 30; ++i)
        block(*rig);
    EXPECT_EQ(player.state_.value(), SoundfilePlaybackEngine::playing);
    EXPECT_FALSE(
        silent(rig->render_.output(0), rig->render_.output(0).size() - 64, rig->render_.output(0).size()));

    player.presetBank().recallPreset(1); // no engine: at once
    ASSERT_EQ(player.file_.value().representation(), identified(second).representation());
    const auto recalled = std::size_t(block(*rig));
    EXPECT_EQ(player.state_.value(), SoundfilePlaybackEngine::stopped);
    EXPECT_EQ(player.location_.value(), 0.0);
    EXPECT_TRUE(player.active_.value());
    ASSERT_TRUE(blocksUntil(*rig, [&] { return player.playbackEngine().hasStream(); }));
    settle();
    for (int i = 0; i < 10; ++i)
        block(*rig);
    EXPECT_EQ(player.state_.value(), SoundfilePlaybackEngine::stopped);
    EXPECT_TRUE(silent(rig->render_.output(0), recalled, rig->render_.output(0).size()));
    EXPECT_TRUE(silent(rig->render_.output(1), recalled, rig->render_.output(1).size()));

    // A new start plays the preset's file from its beginning.
    player.active_.setValue(false);
    block(*rig);
    player.active_.setValue(true);
    const auto restart = std::size_t(block(*rig));
    block(*rig);
    const std::vector<double> ramps = soxDecode(second);
    EXPECT_EQ(rig->render_.output(0)[restart], 0.0f);
    EXPECT_EQ(double(rig->render_.output(0)[restart + 1]), ramps[0]);
    EXPECT_EQ(double(rig->render_.output(1)[restart + 100]), ramps[2 * 99 + 1]);
}

// A file deleted, or rewritten by another program into another layout,
// after it was chosen: the player's stream cannot read it as its header
// says. Playing silence with "Active" on and "State" playing would hide
// that: the player stops, lets "Active" go, and does not ask for the file
// again.
TEST_F(FilePlayerTest, AFileGoneOrRewrittenSinceItWasChosenStopsThePlayer)
{
    for (const auto& c : testsupport::soundFileSpoilings) {
        SCOPED_TRACE(c.what);
        const std::string native = soxMake(c.name, "-r 44100 -c 2 -b 16", "synth 2 sine 440 sine 1000");
        const Soundfile chosen = identified(native);
        ASSERT_EQ(chosen.state(), Soundfile::sReady);
        runPeerCommand(testsupport::spoilingCommand(c, native));

        std::unique_ptr<ContraptionRig> rig = makeRig("FilePlayer");
        auto& player = rig->as<FilePlayerSP>();
        player.file_.setValue(chosen);
        player.active_.setValue(true);
        ASSERT_TRUE(blocksUntil(*rig, [&] { return !player.active_.value(); })) << "the player kept playing";
        EXPECT_EQ(player.state_.value(), SoundfilePlaybackEngine::stopped);
        EXPECT_FALSE(player.playbackEngine().hasStream());
        for (int i = 0; i < 50; ++i)
            block(*rig);
        EXPECT_FALSE(player.playbackEngine().hasStream()) << "the file was asked for again";
        EXPECT_FALSE(player.active_.value());
        EXPECT_TRUE(silent(rig->render_.output(0), 0, rig->render_.output(0).size()));
        EXPECT_TRUE(silent(rig->render_.output(1), 0, rig->render_.output(1).size()));
    }
}

} // namespace
