// The multi-file players built by the factory and rendered offline through a
// compiled schedule, on the real disk I/O engine (reads wait for the disk, so
// content does not depend on the machine's speed), with channel-tagged files
// made by sox and by Python's wave module. The test thread plays both the
// audio thread and the GUI thread: between blocks it runs the disk engine's
// messages.

#include "Portable/Contraptions/InputOutput/MultiFilePlayerSP.h"

#include "Portable/Contraptions/ContraptionRenderSupport.h"
#include "SoundfileEngineTestSupport.h"
#include "Support/AllocationCounter.h"
#include "Support/TestSourceFiles.h"

#include "Portable/PatchCore/ContraptionFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using soundfiletest::channelOf;

// The disk engine's arena takes chunks of about 2 KiB from the heap as it
// grows (see SoundfileEnginesTest); allocations of that size are the arena's.
constexpr std::size_t arenaChunkBytes = 1024;
// The interpolating reader starts every stream position with a zero frame.
constexpr std::size_t copierDelay = 1;

std::string checkScript()
{
    return "'" +
           testsupport::testSourceFile("Portable/Contraptions/InputOutput", "multifileplayer_check.py") + "'";
}

// A player of the factory in a patch stand-in at rate, its every outlet
// recorded.
struct Rig
{
    // The recordings get room for 20 s at once, so that the blocks that
    // fill them do not allocate.
    Rig(const std::string& shortName, double rate) : patch(rate), render(shortName, patch)
    {
        for (auto& output : render.outputs_)
            output.reserve(std::size_t(1) << 20);
    }

    MultiFilePlayerSP& player() { return render.as<MultiFilePlayerSP>(); }
    const std::vector<float>& out(int32_t outlet) const { return render.output(outlet); }

    // One block after a round of the disk engine's messages; allocations
    // inside the schedule's run are counted, the arena's chunks left out.
    void block(int32_t frames = 64)
    {
        // The message traffic between blocks, as the fixture's service.
        SoundfileEngine::audioContext().claim();
        SoundfileEngine::audioContext().executeAll();
        SoundfileEngine::guiPort().receiveReturned();
        int64_t chunks = 0;
        LargeAllocationHook chunk(arenaChunkBytes, [&chunks] { ++chunks; });
        lengths[0] = frames;
        AllocationCountingScope scope;
        render.render(frames, lengths);
        heapOperations += scope.allocations() - chunks;
    }

    // Blocks until done holds (false after maximumBlocks).
    template <class Done>
    bool blocksUntil(Done done, int maximumBlocks = 10000)
    {
        for (int i = 0; i < maximumBlocks; ++i) {
            if (done())
                return true;
            block();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    }

    contraptiontest::RatedPatch patch;
    contraptiontest::ContraptionRender render;
    int64_t heapOperations = 0;
    // The block length render takes, made once.
    std::vector<int32_t> lengths{64};
};

class MultiFilePlayerTest : public soundfiletest::DiskEngineFixture
{
protected:
    void SetUp() override
    {
        DiskEngineFixture::SetUp();
        startEngine(true);
    }

    // A channel-tagged 16-bit file made by Python's wave module.
    std::string pythonMake(const std::string& name, int rate, int channels, int frames)
    {
        const std::string file = path(name);
        testsupport::runPythonPeer(checkScript() + " make " + shellQuoted(file) + " " + std::to_string(rate) +
                                   " " + std::to_string(channels) + " " + std::to_string(frames));
        return file;
    }

    // Gives the slots their files and blocks, inactive, until every stream
    // has come and its first data is there. Returns the frame from which
    // the outlets are the test's.
    int64_t load(Rig& rig, const std::map<int32_t, std::string>& files, int32_t expectedStreams)
    {
        MultiFilePlayerSP& player = rig.player();
        for (const auto& [slot, native] : files) {
            Soundfile file = identified(native);
            EXPECT_EQ(file.state(), Soundfile::sReady) << native;
            player.fileProperty(slot).setValue(file);
        }
        EXPECT_TRUE(rig.blocksUntil(
            [&] { return player.openStreamCount() == expectedStreams && !player.awaitsStreams(); }));
        EXPECT_TRUE(rig.blocksUntil([&] { return !player.readsPending(); }));
        rig.block();
        return rig.render.frame();
    }

    // played[from + delay + i] == file[i] for i below count - delay.
    static void expectSamples(const std::vector<float>& played, int64_t from, const std::vector<double>& file,
                              std::size_t count, const std::string& what)
    {
        const auto start = static_cast<std::size_t>(from);
        ASSERT_LE(start + count, played.size()) << what;
        ASSERT_LE(count, file.size()) << what;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i + copierDelay < count; ++i)
            wrong += std::abs(double(played[start + copierDelay + i]) - file[i]) > 1e-4;
        EXPECT_EQ(wrong, 0u) << what << ": " << count << " frames from " << from;
    }

    static bool silent(const std::vector<float>& played, int64_t from, int64_t to)
    {
        return std::all_of(played.begin() + from, played.begin() + to, [](float s) { return s == 0.0f; });
    }
};

// ---- Registration and properties -------------------------------------------

// Every size under its catalogue name with no inlets and N outlets; its
// table is File_1 to File_N, then the transport with its ranges, defaults
// and flags; a new player is stopped, silent and without streams.
TEST(MultiFilePlayerRegistrationTest, EverySizeIsRegisteredWithItsFilesThenTheTransport)
{
    for (int32_t n : {4, 6, 8, 10, 16, 24, 32}) {
        const std::string shortName = std::to_string(n) + "FilePlayer";
        SCOPED_TRACE(shortName);
        BuilderRegistration<SignalProcessor>* builder =
            Factory<SignalProcessor>::builderNamed(shortName.c_str());
        ASSERT_NE(builder, nullptr);
        EXPECT_EQ(std::string(builder->constructor->fullName()), "Input / Output.File Players." + shortName);
        ASSERT_NE(lookupContraptionPinCounts(shortName), nullptr);
        EXPECT_EQ(*lookupContraptionPinCounts(shortName), (ContraptionPinCounts{0, n, 0, 0}));

        contraptiontest::RatedPatch patch(48000.0);
        contraptiontest::ContraptionRender render(shortName, patch);
        auto& player = render.as<MultiFilePlayerSP>();
        EXPECT_EQ(player.fileCount(), n);
        EXPECT_EQ(player.audioInletCount(), 0);
        EXPECT_EQ(player.audioOutletCount(), n);
        PropertyTableRep& table = player.propertyTable().rep();
        ASSERT_EQ(table.propertyCount(), n + 6);
        for (int32_t k = 0; k < n; ++k) {
            Property* file = table.property(k);
            EXPECT_EQ(std::string(file->name()), "File_" + std::to_string(k + 1));
            EXPECT_EQ(file->typeCode(), soundfilePropertyType);
            EXPECT_EQ(file->traits()->flags(), 0u);
            EXPECT_EQ(file, &player.fileProperty(k));
            EXPECT_TRUE(player.fileProperty(k).value().isNull());
        }
        const struct
        {
            const char* name;
            int32_t type;
            uint32_t flags;
            double minimum;
            double maximum;
        } transport[] = {
            {"Active", boolPropertyType, PropertyTraits::notPresettable, 0, 0},
            {"State", enumPropertyType, PropertyTraits::readOnly, 0, 2},
            {"Loop", boolPropertyType, 0, 0, 0},
            {"LoopDelay", doublePropertyType, 0, 0.0, 3600000.0},
            {"AutoRewind", boolPropertyType, 0, 0, 0},
            {"Location", doublePropertyType, PropertyTraits::notPresettable | PropertyTraits::notControllable,
             0.0, DBL_MAX},
        };
        for (int32_t i = 0; i < 6; ++i) {
            const auto& e = transport[i];
            Property* property = table.property(n + i);
            SCOPED_TRACE(e.name);
            EXPECT_STREQ(property->name(), e.name);
            EXPECT_EQ(property->typeCode(), e.type);
            EXPECT_EQ(property->traits()->flags(), e.flags);
            if (auto* scalar = dynamic_cast<ScalarProperty*>(property)) {
                EXPECT_EQ(scalar->minimum(), e.minimum);
                EXPECT_EQ(scalar->maximum(), e.maximum);
            }
        }
        EXPECT_FALSE(player.active_.value());
        EXPECT_EQ(player.state_.value(), MultiFilePlayerSP::stopped);
        EXPECT_FALSE(player.loop_.value());
        EXPECT_EQ(player.loopDelay_.value(), 0.0);
        EXPECT_FALSE(player.autoRewind_.value());
        EXPECT_EQ(player.location_.value(), 0.0);
        // Without files: silence, whatever the transport says.
        player.active_.setValue(true);
        render.render(128);
        for (int32_t o = 0; o < n; ++o)
            EXPECT_TRUE(std::all_of(render.output(o).begin(), render.output(o).end(),
                                    [](float s) { return s == 0.0f; }));
        EXPECT_EQ(player.openStreamCount(), 0);
    }
}

// ---- Layout and content ----------------------------------------------------

// Channel-tagged files in the slots of a player: each file covers as many
// outlets as it has channels from its own slot on (fewer at the last
// outlets); the slots it covers are not looked at; every outlet carries its
// file's channel sample for sample; shorter files fall silent at their end
// and the transport stops at the end of the longest.
TEST_F(MultiFilePlayerTest, FilesCoverTheirOutletsAndPlayAsDecoded)
{
    const std::string stereo =
        soxMake("stereo.wav", "-r 48000 -c 2 -b 16", "synth 0.25 sine 440 sine 1000 gain -3");
    const std::string six = soxMake("six.wav", "-r 48000 -c 6 -b 16",
                                    "synth 0.1 sine 300 sine 500 sine 700 sine 900 sine 1100 sine 1300");
    const std::string monoSox = soxMake("mono.aiff", "-r 48000 -c 1 -b 24", "synth 0.15 sine 700 gain -6");
    const std::string monoWave = pythonMake("ramp1.wav", 48000, 1, 6000);
    const std::string stereoWave = pythonMake("ramp2.wav", 48000, 2, 9000);

    struct Feed
    {
        std::string file;
        int channel;
    };
    const struct
    {
        const char* name;
        const char* player;
        std::map<int32_t, std::string> slots;
        int32_t streams;
        // Per outlet: the file and channel it carries, or none (silent).
        std::vector<Feed> outlets;
    } layouts[] = {
        {"stereo covers File_2; mono in File_3",
         "4FilePlayer",
         {{0, stereo}, {1, monoSox}, {2, monoWave}},
         2,
         {{stereo, 0}, {stereo, 1}, {monoWave, 0}, {"", 0}}},
        {"six channels in File_3 of four keep their first two",
         "4FilePlayer",
         {{0, monoSox}, {2, six}, {3, monoWave}},
         2,
         {{monoSox, 0}, {"", 0}, {six, 0}, {six, 1}}},
        {"six channels fill a six-file player; File_6 is not looked at",
         "6FilePlayer",
         {{0, six}, {5, stereoWave}},
         1,
         {{six, 0}, {six, 1}, {six, 2}, {six, 3}, {six, 4}, {six, 5}}},
        {"stereo in the last slot keeps its left",
         "4FilePlayer",
         {{3, stereoWave}},
         1,
         {{"", 0}, {"", 0}, {"", 0}, {stereoWave, 0}}},
        {"mono, stereo, stereo, mono",
         "6FilePlayer",
         {{0, monoWave}, {1, stereoWave}, {3, stereo}, {5, monoSox}},
         4,
         {{monoWave, 0}, {stereoWave, 0}, {stereoWave, 1}, {stereo, 0}, {stereo, 1}, {monoSox, 0}}},
    };
    // Twice: the disk engine's arena grows to what the streams need in the
    // first round; in the second the blocks allocate nothing, from the
    // request for a stream on.
    for (int round = 0; round < 2; ++round)
        for (const auto& layout : layouts) {
            SCOPED_TRACE(layout.name);
            SCOPED_TRACE(round);
            Rig rig(layout.player, 48000.0);
            const int64_t start = load(rig, layout.slots, layout.streams);
            MultiFilePlayerSP& player = rig.player();
            std::size_t longest = 0;
            for (const Feed& feed : layout.outlets)
                if (!feed.file.empty())
                    longest = std::max<std::size_t>(longest, soxFrameCount(feed.file));
            player.active_.setValue(true);
            rig.block();
            ASSERT_EQ(player.state_.value(), MultiFilePlayerSP::playing);
            ASSERT_TRUE(rig.blocksUntil([&] { return player.state_.value() == MultiFilePlayerSP::stopped; }));
            rig.render.render(256);
            const int64_t end = rig.render.frame();
            ASSERT_GE(end - start, int64_t(longest));
            for (std::size_t o = 0; o < layout.outlets.size(); ++o) {
                const Feed& feed = layout.outlets[o];
                const std::vector<float>& played = rig.out(int32_t(o));
                SCOPED_TRACE("outlet " + std::to_string(o + 1));
                if (feed.file.empty()) {
                    EXPECT_TRUE(silent(played, start, end));
                    continue;
                }
                const std::size_t frames = soxFrameCount(feed.file);
                const std::vector<double> decoded = soxDecode(feed.file);
                const int channels = int(decoded.size() / frames);
                expectSamples(played, start, channelOf(decoded, channels, feed.channel), frames, feed.file);
                // Its end is its own: silence from there to the transport's end.
                EXPECT_TRUE(silent(played, start + int64_t(frames), end));
                EXPECT_FALSE(silent(played, start + int64_t(frames) - 64, start + int64_t(frames)));
            }
            // The transport ran for exactly the longest file.
            for (std::size_t o = 0; o < layout.outlets.size(); ++o)
                EXPECT_TRUE(silent(rig.out(int32_t(o)), start + int64_t(longest), end));
            EXPECT_NEAR(player.location_.value(), 0.0, 1e-9) << "the streams stand at their start again";
            if (round == 1) {
                EXPECT_EQ(rig.heapOperations, 0) << "allocations inside the blocks";
            }
        }
}

// Files at other rates than the patch's follow numpy's linear interpolation
// at their own ratio, and stay in time with each other: a 32 kHz and a
// 44.1 kHz file in a patch at 48 kHz, and a 48 kHz file in one at 44.1 kHz.
TEST_F(MultiFilePlayerTest, FilesAtOtherRatesFollowNumpy)
{
    const struct
    {
        double patchRate;
        int fileRates[2];
    } cases[] = {
        {48000.0, {32000, 44100}},
        {44100.0, {48000, 22050}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patchRate);
        std::vector<std::string> files;
        for (int i = 0; i < 2; ++i)
            files.push_back(pythonMake("rate" + std::to_string(c.fileRates[i]) + ".wav", c.fileRates[i], 2,
                                       c.fileRates[i] / 5));
        Rig rig("4FilePlayer", c.patchRate);
        const int64_t start = load(rig, {{0, files[0]}, {2, files[1]}}, 2);
        MultiFilePlayerSP& player = rig.player();
        player.active_.setValue(true);
        rig.block();
        ASSERT_EQ(player.state_.value(), MultiFilePlayerSP::playing);
        ASSERT_TRUE(rig.blocksUntil([&] { return player.state_.value() == MultiFilePlayerSP::stopped; }));
        for (int i = 0; i < 4; ++i)
            rig.block();
        // Every file lasts 0.2 s: both end on the same output frame.
        const auto playedFrames = static_cast<std::size_t>(std::ceil(0.2 * c.patchRate));
        for (int32_t o = 0; o < 4; ++o) {
            SCOPED_TRACE(o);
            const std::string& file = files[std::size_t(o / 2)];
            const std::vector<float>& played = rig.out(o);
            ASSERT_GE(played.size(), std::size_t(start) + playedFrames + 64);
            // The last read of a pass may take one frame beyond the end,
            // from the start of the looping stream.
            EXPECT_TRUE(silent(played, start + int64_t(playedFrames) + 1, int64_t(played.size())));
            std::vector<float> pass(played.begin() + start, played.begin() + start + int64_t(playedFrames));
            contraptiontest::ScratchFile raw("multifileplayer.f32");
            raw.write(pass);
            const std::vector<double> result = testsupport::numberLines(testsupport::runPythonPeer(
                checkScript() + " interp " + shellQuoted(file) + " " + std::to_string(o % 2) + " " +
                    std::to_string(c.fileRates[o / 2]) + " " + std::to_string(int(c.patchRate)) + " " +
                    shellQuoted(raw.path()),
                {"numpy"}));
            ASSERT_EQ(result.size(), 2u);
            EXPECT_LT(result[0], 2e-5);
            EXPECT_GE(result[1], double(playedFrames) - 1.0);
        }
    }
}

// ---- Transport -------------------------------------------------------------

// The master is the longest file by duration, the lower slot on a tie (equal
// durations at different rates tie too); the transport stops at its end.
TEST_F(MultiFilePlayerTest, TheLongestFileIsTheMasterAndTiesKeepTheLowerSlot)
{
    const std::string short48 = pythonMake("short48.wav", 48000, 1, 2400);
    const std::string long48 = pythonMake("long48.wav", 48000, 1, 9600);
    const std::string long24 = pythonMake("long24.wav", 24000, 1, 4800);
    const std::string other48 = pythonMake("other48.wav", 48000, 1, 9600);
    const struct
    {
        const char* name;
        std::map<int32_t, std::string> slots;
        int32_t master;
    } cases[] = {
        {"longest last", {{0, short48}, {1, short48}, {3, long48}}, 3},
        {"two equal", {{1, long48}, {2, other48}}, 1},
        {"equal durations at two rates", {{0, short48}, {2, long24}, {3, long48}}, 2},
        {"longest first", {{0, long48}, {3, short48}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig("4FilePlayer", 48000.0);
        const int64_t start = load(rig, c.slots, int32_t(c.slots.size()));
        MultiFilePlayerSP& player = rig.player();
        EXPECT_EQ(player.masterIndex(), c.master);
        player.active_.setValue(true);
        rig.block();
        ASSERT_EQ(player.state_.value(), MultiFilePlayerSP::playing);
        ASSERT_TRUE(rig.blocksUntil([&] { return player.state_.value() == MultiFilePlayerSP::stopped; }));
        // 0.2 s: the transport ends in the block of frame 9600.
        EXPECT_EQ(rig.render.frame() - start, 9600 + 64 - 9600 % 64) << "stopped in the master's last block";
        EXPECT_FALSE(silent(rig.out(c.master), start + 9600 - 64, start + 9600));
    }
}

// Two files of different lengths with "Loop" on: the shorter is silent from
// its end to the longer's end, then both start again together after
// exactly "LoopDelay"; "State" passes through the pause and stays playing.
TEST_F(MultiFilePlayerTest, LoopingRestartsEveryFileTogetherAfterThePause)
{
    const std::string longer = pythonMake("loop-long.wav", 48000, 1, 5000);
    const std::string shorter =
        soxMake("loop-short.wav", "-r 48000 -c 2 -b 16", "synth 2000s sine 440 sine 1000");
    const std::vector<double> longDecoded = soxDecode(longer);
    const std::vector<double> shortLeft = channelOf(soxDecode(shorter), 2, 0);
    const std::vector<double> shortRight = channelOf(soxDecode(shorter), 2, 1);
    for (double delayMs : {5.0, 0.0}) {
        SCOPED_TRACE(delayMs);
        const auto gap = int64_t(delayMs * 48.0);
        Rig rig("4FilePlayer", 48000.0);
        const int64_t start = load(rig, {{0, shorter}, {2, longer}}, 2);
        MultiFilePlayerSP& player = rig.player();
        EXPECT_EQ(player.masterIndex(), 2);
        player.loop_.setValue(true);
        player.loopDelay_.setValue(delayMs);
        player.active_.setValue(true);
        bool paused = false;
        const int64_t period = 5000 + gap;
        ASSERT_TRUE(rig.blocksUntil([&] {
            paused = paused || player.state_.value() == MultiFilePlayerSP::waitingBetweenPasses;
            return rig.render.frame() >= start + 3 * period + 64;
        }));
        for (int64_t pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE(pass);
            const int64_t from = start + pass * period;
            expectSamples(rig.out(2), from, longDecoded, 5000, "longer");
            expectSamples(rig.out(0), from, shortLeft, 2000, "shorter, left");
            expectSamples(rig.out(1), from, shortRight, 2000, "shorter, right");
            EXPECT_TRUE(silent(rig.out(0), from + 2000, from + period));
            EXPECT_TRUE(silent(rig.out(2), from + 5000, from + period));
        }
        EXPECT_EQ(player.state_.value(), MultiFilePlayerSP::playing);
        EXPECT_EQ(paused, gap > 64);
    }
}

// "Location" moves every file to the same time: a seek while stopped plays
// from there once every stream's data has come; pausing and resuming keep
// the place; "AutoRewind" returns to the start; a seek past the longest
// file's end ends the pass (stop without "Loop"), and the next start is at
// the beginning.
TEST_F(MultiFilePlayerTest, LocationSeeksEveryFileToTheSameTime)
{
    const std::string a = soxMake("seek-a.wav", "-r 48000 -c 1 -b 16", "synth 1 sine 440");
    const std::string b = pythonMake("seek-b.wav", 24000, 2, 24000);
    const std::vector<double> aSamples = soxDecode(a);
    const std::vector<double> bDecoded = soxDecode(b);
    Rig rig("4FilePlayer", 48000.0);
    load(rig, {{0, a}, {1, b}}, 2);
    MultiFilePlayerSP& player = rig.player();

    // Seek to 500 ms while stopped.
    player.location_.setValue(500.0);
    rig.block();
    ASSERT_TRUE(rig.blocksUntil([&] { return !player.readsPending(); }));
    player.active_.setValue(true);
    int64_t from = rig.render.frame();
    for (int i = 0; i < 4; ++i)
        rig.block();
    expectSamples(rig.out(0), from, std::vector<double>(aSamples.begin() + 24000, aSamples.end()), 256,
                  "seek");
    EXPECT_NEAR(player.location_.value(), (24000.0 + 256.0) / 48.0, 1e-9);
    // b moved to the same time, its frame 12000; at half the rate each of
    // its frames spans two output frames, the odd ones halfway between.
    const std::vector<double> bLeft = channelOf(bDecoded, 2, 0);
    const auto at = std::size_t(from);
    EXPECT_NEAR(rig.out(1)[at + 2], bLeft[12000], 1e-4);
    EXPECT_NEAR(rig.out(1)[at + 3], bLeft[12000] + 0.5 * (bLeft[12001] - bLeft[12000]), 1e-4);
    EXPECT_NEAR(rig.out(1)[at + 4], bLeft[12001], 1e-4);

    // Pause and resume.
    player.active_.setValue(false);
    rig.block();
    EXPECT_EQ(player.state_.value(), MultiFilePlayerSP::stopped);
    EXPECT_TRUE(silent(rig.out(0), rig.render.frame() - 64, rig.render.frame()));
    player.active_.setValue(true);
    from = rig.render.frame();
    rig.block();
    // The reader goes on from where it stood, without a new zero frame.
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_NEAR(rig.out(0)[std::size_t(from) + i], aSamples[24000 + 255 + i], 1e-4) << i;

    // AutoRewind: a stop returns to the start, and so does the next start.
    player.autoRewind_.setValue(true);
    player.active_.setValue(false);
    rig.block();
    EXPECT_NEAR(player.location_.value(), 0.0, 1e-9);
    settle();
    player.active_.setValue(true);
    from = rig.render.frame();
    for (int i = 0; i < 4; ++i)
        rig.block();
    expectSamples(rig.out(0), from, aSamples, 256, "rewound");
    player.autoRewind_.setValue(false);

    // Past the end: the pass ends and the player stops; the next start
    // plays from the beginning.
    player.location_.setValue(5000.0);
    ASSERT_TRUE(rig.blocksUntil([&] { return player.state_.value() == MultiFilePlayerSP::stopped; }, 200));
    settle();
    player.active_.setValue(false);
    rig.block();
    player.active_.setValue(true);
    from = rig.render.frame();
    for (int i = 0; i < 2; ++i)
        rig.block();
    expectSamples(rig.out(0), from, aSamples, 128, "after a seek past the end");
}

// A file given to a slot while the others play joins at the transport's
// time, in step: the playing file plays on without a gap while the new
// stream is being made, and afterwards both outlets carry the same time of
// identical files sample for sample. Both with streams that come in the
// block that asks (the disk engine waiting for the disk) and with streams
// that come blocks later, as live.
TEST_F(MultiFilePlayerTest, AFileAddedWhilePlayingJoinsInStep)
{
    // Channel 2 of these files never crosses zero exactly, so that silence
    // shows in it.
    const std::string first = pythonMake("join-a.wav", 48000, 2, 48000);
    const std::string second = path("join-b.wav");
    std::filesystem::copy_file(first, second);
    const std::vector<double> right = channelOf(soxDecode(first), 2, 1);
    ASSERT_EQ(std::count(right.begin(), right.end(), 0.0), 0);
    for (bool live : {false, true}) {
        SCOPED_TRACE(live ? "live streams" : "streams at once");
        if (live) {
            SoundfileStreamHandOver::waitUntilIdle();
            SoundfileEngine::terminate();
            startEngine(false);
        }
        Rig rig("4FilePlayer", 48000.0);
        const int64_t start = load(rig, {{0, first}}, 1);
        MultiFilePlayerSP& player = rig.player();
        // Live, blocks come about as fast as they would play, so that the
        // disk keeps up.
        const auto paced = [&] {
            rig.block();
            if (live)
                std::this_thread::sleep_for(std::chrono::microseconds(1300));
        };
        player.active_.setValue(true);
        for (int i = 0; i < 20; ++i)
            paced();
        const int64_t joinAsked = rig.render.frame();
        player.fileProperty(2).setValue(identified(second));
        const std::vector<float>& four = rig.out(3);
        const auto joinedAt = [&] {
            int64_t joined = joinAsked;
            while (joined < int64_t(four.size()) && four[std::size_t(joined)] == 0.0f)
                ++joined;
            return joined;
        };
        ASSERT_TRUE(rig.blocksUntil([&] {
            return player.openStreamCount() == 2 && !player.awaitsStreams() &&
                   joinedAt() < int64_t(four.size());
        }));
        for (int i = 0; i < 20; ++i)
            paced();
        const int64_t end = rig.render.frame();

        // Outlet 2: the file's right channel at the transport's time, never
        // held back while the new stream was being made. Data the disk
        // brought late is silence in its place (live only), never a shift.
        const std::vector<float>& two = rig.out(1);
        const auto from = std::size_t(start + int64_t(copierDelay));
        ASSERT_LT(from, std::size_t(end));
        std::size_t wrong = 0;
        std::size_t silent = 0;
        for (std::size_t i = from; i < std::size_t(end); ++i) {
            if (two[i] == 0.0f)
                ++silent;
            else
                wrong += std::abs(two[i] - right[i - from]) > 1e-4;
        }
        EXPECT_EQ(wrong, 0u);
        if (!live) {
            EXPECT_EQ(silent, 0u);
        }

        // Outlets 3 and 4 from the join on: the same as outlets 1 and 2
        // (after the joining reader's zero frame), where both have data.
        const int64_t joined = joinedAt();
        ASSERT_LT(joined, end - 64 * 10);
        for (int64_t i = joined; i < end; ++i) {
            if (four[std::size_t(i)] == 0.0f || two[std::size_t(i)] == 0.0f)
                continue;
            ASSERT_EQ(four[std::size_t(i)], two[std::size_t(i)]) << i - joined;
            ASSERT_EQ(rig.out(2)[std::size_t(i)], rig.out(0)[std::size_t(i)]) << i - joined;
        }
    }
}

// Started before its streams have come, the player plays nothing until
// every stream asked for is there, then starts every file from its first
// frame on the same output frame: for files given together, and for a file
// given a block after the first one while the first one's stream was still
// being made.
TEST_F(MultiFilePlayerTest, PlayingBeforeTheStreamsComeStartsEveryFileTogether)
{
    // Channel 2 of these files never crosses zero exactly, so that the first
    // sounding frame shows.
    // Streams that come a few blocks after they are asked for, as live:
    // where the disk engine waits for the disk, the hand-over answers in the
    // block that asks and there is nothing to wait for.
    SoundfileStreamHandOver::waitUntilIdle();
    SoundfileEngine::terminate();
    startEngine(false);
    const std::string first = pythonMake("together-a.wav", 48000, 2, 9000);
    const std::string second = pythonMake("together-b.wav", 48000, 2, 7000);
    const std::vector<double> firstRight = channelOf(soxDecode(first), 2, 1);
    const std::vector<double> secondRight = channelOf(soxDecode(second), 2, 1);
    for (bool staggered : {false, true}) {
        SCOPED_TRACE(staggered);
        Rig rig("6FilePlayer", 48000.0);
        MultiFilePlayerSP& player = rig.player();
        player.fileProperty(0).setValue(identified(first));
        player.active_.setValue(true);
        if (staggered)
            rig.block();
        // Where the hand-over answers in the block that asks, the first file
        // is playing already and the second one joins it in step instead.
        const bool firstCameAtOnce = player.hasStream(0);
        player.fileProperty(4).setValue(identified(second));
        ASSERT_TRUE(rig.blocksUntil([&] { return player.state_.value() == MultiFilePlayerSP::playing; }));
        ASSERT_TRUE(rig.blocksUntil([&] { return player.state_.value() == MultiFilePlayerSP::stopped; }));
        const auto firstSounding = [&](int32_t outlet) {
            const std::vector<float>& played = rig.out(outlet);
            return std::find_if(played.begin(), played.end(), [](float s) { return s != 0.0f; }) -
                   played.begin();
        };
        const int64_t start = firstSounding(1);
        ASSERT_LT(start, rig.render.frame());
        expectSamples(rig.out(1), start - int64_t(copierDelay), firstRight, 9000, "first file");
        if (!firstCameAtOnce) {
            EXPECT_EQ(firstSounding(5), start);
            expectSamples(rig.out(5), start - int64_t(copierDelay), secondRight, 7000, "second file");
        } else {
            // Joined at the transport's time (or, when it came while the
            // first file's data was still awaited, started with it), in step
            // with the first file: from its first sounding frame on, output
            // frame j is frame j - start of the second file as it is of the
            // first (up to the file's last frame, which the copier's lag
            // leaves unheard).
            const int64_t joined = firstSounding(5);
            ASSERT_GE(joined, start);
            ASSERT_LT(joined, start + 6999);
            for (int64_t j = joined; j < start + 6999; ++j)
                ASSERT_NEAR(rig.out(5)[std::size_t(j)], secondRight[std::size_t(j - start)], 1e-4) << j;
        }
    }
}

// Outside input and changes of files: a slot losing its file goes silent
// while the rest play on; a file that is not ready or missing gives no
// stream; removing every file resets the transport; a file of a single
// frame neither hangs the block nor loops forever.
TEST_F(MultiFilePlayerTest, FilesComeAndGoWithoutStoppingTheOthers)
{
    const std::string a = pythonMake("keep.wav", 48000, 2, 48000);
    const std::string b = pythonMake("drop.wav", 48000, 1, 48000);
    const std::vector<double> aLeft = channelOf(soxDecode(a), 2, 0);
    Rig rig("4FilePlayer", 48000.0);
    const int64_t start = load(rig, {{0, a}, {3, b}}, 2);
    MultiFilePlayerSP& player = rig.player();
    player.active_.setValue(true);
    for (int i = 0; i < 10; ++i)
        rig.block();
    player.fileProperty(3).setValue(Soundfile());
    for (int i = 0; i < 10; ++i)
        rig.block();
    EXPECT_EQ(player.openStreamCount(), 1);
    EXPECT_FALSE(player.hasStream(3));
    EXPECT_TRUE(silent(rig.out(3), rig.render.frame() - 64 * 9, rig.render.frame()));
    expectSamples(rig.out(0), start, aLeft, 20 * 64, "the remaining file played on");

    // A missing file: no stream, silence, the other plays on.
    Soundfile missing = SoundfileEngine::soundfilePool().soundfile(
        PortableFilePath(path("missing.wav"), PortableFilePath::NATIVE_PATH));
    serviceUntil([&] { return missing.state() != Soundfile::sLoading; });
    player.fileProperty(2).setValue(missing);
    for (int i = 0; i < 10; ++i)
        rig.block();
    EXPECT_FALSE(player.hasStream(2));
    EXPECT_EQ(player.state_.value(), MultiFilePlayerSP::playing);

    // Every file gone: the transport resets.
    player.fileProperty(0).setValue(Soundfile());
    player.fileProperty(2).setValue(Soundfile());
    rig.block();
    EXPECT_EQ(player.openStreamCount(), 0);
    EXPECT_EQ(player.state_.value(), MultiFilePlayerSP::stopped);
    EXPECT_EQ(player.location_.value(), 0.0);

    // One frame, looping without a pause: each pass is one frame, and the
    // transport goes on from pass to pass.
    const std::string tiny = pythonMake("tiny.wav", 48000, 1, 1);
    load(rig, {{1, tiny}}, 1);
    player.loop_.setValue(true);
    player.active_.setValue(true);
    for (int i = 0; i < 8; ++i)
        rig.block();
    EXPECT_NE(player.state_.value(), MultiFilePlayerSP::stopped);
}

// Seeking, a file joining the transport, a file dropped and the end of the
// pass allocate nothing inside the blocks once the disk engine's arena has
// grown (the first round grows it).
TEST_F(MultiFilePlayerTest, SeeksJoinsAndDropsLeaveTheHeapAlone)
{
    const std::string a = pythonMake("heap-a.wav", 48000, 2, 24000);
    const std::string b = pythonMake("heap-b.wav", 48000, 1, 12000);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Rig rig("4FilePlayer", 48000.0);
        load(rig, {{0, a}}, 1);
        MultiFilePlayerSP& player = rig.player();
        player.active_.setValue(true);
        for (int i = 0; i < 10; ++i)
            rig.block();
        player.location_.setValue(250.0);
        ASSERT_TRUE(rig.blocksUntil([&] { return !player.readsPending(); }));
        player.fileProperty(2).setValue(identified(b));
        ASSERT_TRUE(
            rig.blocksUntil([&] { return player.openStreamCount() == 2 && !player.awaitsStreams(); }));
        for (int i = 0; i < 10; ++i)
            rig.block();
        player.fileProperty(2).setValue(Soundfile());
        for (int i = 0; i < 10; ++i)
            rig.block();
        EXPECT_EQ(player.openStreamCount(), 1);
        ASSERT_TRUE(rig.blocksUntil([&] { return player.state_.value() == MultiFilePlayerSP::stopped; }));
        if (round == 1) {
            EXPECT_EQ(rig.heapOperations, 0) << "allocations inside the blocks";
        }
    }
}

// Files no longer than a block end where they end: a read that covers a
// whole file wraps onto the frame it began at, which must still count as the
// end of the pass. Alone, such a file stops the transport (or loops, pass
// after pass); beside a longer master it falls silent until the next pass.
TEST_F(MultiFilePlayerTest, ShortFilesEndWhereTheyEnd)
{
    // Channel 2 of these files never crosses zero exactly.
    const std::string master = pythonMake("short-master.wav", 48000, 2, 300);
    for (int frames : {1, 63, 64, 65}) {
        const std::string name = "short-" + std::to_string(frames) + ".wav";
        const std::string file = pythonMake(name, 48000, 2, frames);
        const auto sounding = [](const std::vector<float>& played, int64_t from) {
            return std::count_if(played.begin() + from, played.end(), [](float v) { return v != 0.0f; });
        };
        for (int variant = 0; variant < 3; ++variant) {
            const char* what[] = {"alone", "alone, looping", "beside a longer master"};
            SCOPED_TRACE(std::to_string(frames) + " frames, " + what[variant]);
            Rig rig("4FilePlayer", 48000.0);
            MultiFilePlayerSP& player = rig.player();
            const int64_t start =
                variant == 2 ? load(rig, {{0, file}, {2, master}}, 2) : load(rig, {{0, file}}, 1);
            player.loop_.setValue(variant == 1);
            player.active_.setValue(true);
            for (int i = 0; i < 12; ++i)
                rig.block();
            if (variant == 1) {
                EXPECT_NE(player.state_.value(), MultiFilePlayerSP::stopped);
                if (frames > 1) {
                    EXPECT_GT(sounding(rig.out(1), start), 4 * frames) << "pass after pass";
                }
            } else {
                EXPECT_EQ(player.state_.value(), MultiFilePlayerSP::stopped);
                EXPECT_LE(sounding(rig.out(1), start), frames) << "one pass, then silence";
            }
            if (variant == 2) {
                EXPECT_GE(sounding(rig.out(3), start), 298) << "the master played its pass";
            }
        }
    }
}

} // namespace
