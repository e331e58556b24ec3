// The drum machine rendered with a running clock, playing samples that sox
// made, loaded by the real sample pool: hits on the sixteenths, the fade
// that silences a voice before its next hit (measured by numpy on a
// constant-level sample), the choke of drums 1 and 2, mute and enable
// latched at bar lines, ringing through a stopped transport, and a sample
// replaced while it rings.

#include "SequencerTestSupport.h"

#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/Sample.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "DiskIO/SoxPeer.h"
#include "DiskIO/Win32IoParameters.h"
#include "Portable/Contraptions/SignalGenerators/DrumsSP.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Win32/SettingsFolderFixture.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace sequencertest {
namespace {

class DrumsTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        std::string pattern = ::testing::TempDir() + "velmora-drums-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
        SoundfileEngine::initialise();
        // This thread plays the audio thread too, as the GUI thread does
        // while audio is off.
        SoundfileEngine::audioContext().claim();
    }

    void TearDown() override
    {
        rig_.reset();
        if (SoundfileEngine::isInitialised())
            SoundfileEngine::terminate();
        std::filesystem::remove_all(scratch_);
        SettingsFolderFixture::TearDown();
    }

    // A mono sound file made by sox at rate: `sox -n` through effects.
    std::string sound(const std::string& name, int rate, const std::string& effects)
    {
        const std::string path = scratch_ + "/" + name;
        // The rate given to the null input too, so that sox synthesises at
        // it instead of resampling.
        const std::string r = std::to_string(rate);
        runPeerCommand("sox -D -r " + r + " -n -r " + r + " -c 1 -b 16 " + shellQuoted(path) + " " + effects);
        return path;
    }

    SequencerRig& rig(double rate = 48000.0)
    {
        rig_ = std::make_unique<SequencerRig>("Drums", rate);
        return *rig_;
    }
    DrumsSP& drums() { return rig_->as<DrumsSP>(); }

    // Gives drum d (0 to 7) the sound file and waits for the pool to load it.
    void load(int32_t d, const std::string& path)
    {
        // Found through the table, as a document's reader finds it.
        auto* property = dynamic_cast<SampleProperty*>(
            drums().propertyTable().rep().findProperty("File_" + std::to_string(d + 1)));
        ASSERT_EQ(property, &drums().file_[d]);
        property->setSoundfile(
            SoundfileEngine::soundfilePool().soundfile(PortableFilePath(path, PortableFilePath::NATIVE_PATH)));
        const Sample& sample = property->sample();
        ASSERT_FALSE(sample.isNull());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!sample.isLoadFinished() && std::chrono::steady_clock::now() < end) {
            SoundfileEngine::audioContext().executeAll();
            SoundfileEngine::guiContext().executeAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(sample.buffer().isNull()) << path;
        // Loaded as the descriptor asks: mono floats.
        EXPECT_EQ(sample.buffer().bufferType(), sbtFloat32);
        EXPECT_EQ(sample.buffer().channelCount(), 1);
    }

    // Lane d + 1 of the pattern: hits at the given ticks.
    void setHits(int32_t d, const std::vector<double>& ticks, double duration = 192.0)
    {
        editPattern(drums().pattern_, [&](Pattern& pattern) {
            pattern.setDuration(duration);
            TriggerTimepoints* lane = pattern.triggerTimepoints(d + 1);
            for (double t : ticks)
                lane->insertTimepointUnnotified(TriggerTimepoint{t, Trigger{}});
        });
    }

    std::string scratch_;
    std::unique_ptr<SequencerRig> rig_;
};

TEST_F(DrumsTest, ANewMachineIsSilentWithEmptyLanes)
{
    SequencerRig& r = rig();
    const Pattern* pattern = drums().pattern_.valueCell().get();
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->channelTypes(), "tstrtrtrtrtrtrtrtr");
    EXPECT_EQ(pattern->duration(), 192.0);
    EXPECT_EQ(pattern->matrixResolution(), RhythmicUnit::visibleGrid());
    // Hits without samples, and samples at volume 0, play nothing.
    setHits(0, {0.0, 6.0, 12.0});
    r.start();
    for (float sample : r.render0(20000))
        ASSERT_EQ(sample, 0.0f);
    load(0, sound("click.wav", 48000, "synth 0.01 sine 1000"));
    for (float sample : r.render0(20000))
        ASSERT_EQ(sample, 0.0f);
}

TEST_F(DrumsTest, HitsSoundOnTheirSixteenthsAtTheirVolumes)
{
    SequencerRig& r = rig();
    load(2, sound("click.wav", 48000, "synth 0.02 square 1000"));
    drums().volume_.setValue(1.0);
    drums().drumVolume_[2].setValue(0.8);
    std::vector<double> sixteenths;
    for (int k = 0; k < 32; ++k)
        sixteenths.push_back(6.0 * k);
    setHits(2, sixteenths);
    r.start();
    // Two cycles, less the next one's first hit (which the clock's sum of
    // block steps may bring a sample early).
    const std::vector<float> out = r.render0(2 * 192000 - 1000, {64, 7, 33});
    const std::vector<double> onsets = r.analyse(out, "onsets", "0.01 1000");
    ASSERT_EQ(onsets.size(), 64u) << ::testing::PrintToString(onsets);
    for (std::size_t i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR(onsets[i], 6000.0 * static_cast<double>(i), 1.0) << i;
    float peak = 0.0f;
    for (float sample : out)
        peak = std::max(peak, std::fabs(sample));
    // A full-scale square at 0.8 x 1 x 0.75 (sox leaves a little headroom).
    EXPECT_NEAR(peak, 0.6f, 0.01f);
}

TEST_F(DrumsTest, AVoiceFadesOutOverTheSamplesBeforeItsNextHit)
{
    // 44.1 kHz: the fade is 220 samples. A constant 0.5 makes the fade a
    // straight ramp numpy can measure.
    const struct
    {
        const char* what;
        double gapSamples;
        int fade;
    } cases[] = {{"a sixteenth on: the full fade", 5512.5, 220}, {"100 samples on: all there is", 100.0, 100},
                 {"30 samples on, one block", 30.0, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SequencerRig& r = rig(44100.0);
        load(0, sound("level.wav", 44100, "synth 0.5 sine 0 dcshift 0.5"));
        drums().volume_.setValue(1.0);
        drums().drumVolume_[0].setValue(1.0);
        // 918.75 samples to a tick at 120 BPM.
        const double first = 48.0;
        const double second = first + c.gapSamples / 918.75;
        setHits(0, {first, second});
        r.start();
        const std::vector<float> out = r.render0(60000);
        // The first hit at 44100 (or one sample early: the clock is a sum
        // of block steps), at 0.5 x 0.75.
        const double hit = std::floor(first * 918.75);
        EXPECT_EQ(out[static_cast<std::size_t>(hit) - 2], 0.0f);
        EXPECT_NEAR(std::max(out[static_cast<std::size_t>(hit) - 1], out[static_cast<std::size_t>(hit)]), 0.375f,
                    1e-4f);
        const std::vector<double> ramps =
            r.analyse(out, "ramps",
                      std::to_string(static_cast<int>(hit) - 5) + " " +
                          std::to_string(static_cast<int>(hit + c.gapSamples + 5)));
        ASSERT_EQ(ramps.size(), 2u);
        // The ramp's samples fall one after the other; the next hit brings
        // the level back at once.
        const double fadeStart = ramps[0];
        const double fadeLength = ramps[1] + 1.0;
        const double secondHit = fadeStart + fadeLength;
        EXPECT_NEAR(secondHit, hit + c.gapSamples, 1.0);
        EXPECT_NEAR(fadeLength, c.fade, 1.0);
        EXPECT_NEAR(out[static_cast<std::size_t>(secondHit)], 0.375f, 1e-4f);
        EXPECT_LT(out[static_cast<std::size_t>(secondHit) - 1], 0.375f * 2.0f / c.fade + 1e-4f);
    }
}

TEST_F(DrumsTest, Gate1And2ChokesTheOtherOfThePair)
{
    SequencerRig& r = rig();
    load(0, sound("one.wav", 48000, "synth 1 sine 0 dcshift 0.5"));
    load(1, sound("two.wav", 48000, "synth 1 sine 0 dcshift 0.25"));
    drums().volume_.setValue(1.0);
    drums().drumVolume_[0].setValue(1.0);
    drums().drumVolume_[1].setValue(1.0);
    drums().gate1And2_.setValue(true);
    // Both at 0: drum 1 only. Drum 2 alone at 24 (sample 24000): drum 1
    // fades over 5 ms (240 samples) under it.
    setHits(0, {0.0});
    setHits(1, {0.0, 24.0});
    r.start();
    const std::vector<float> out = r.render0(30000);
    EXPECT_NEAR(out[100], 0.375f, 1e-4f) << "drum 1 alone";
    EXPECT_NEAR(out[23990], 0.375f, 1e-4f);
    const std::vector<double> ramps = r.analyse(out, "ramps", "23990 24400");
    ASSERT_EQ(ramps.size(), 2u);
    EXPECT_NEAR(ramps[0], 24000.0, 1.0);
    EXPECT_NEAR(ramps[1] + 1.0, 240.0, 1.0);
    EXPECT_NEAR(out[24500], 0.1875f, 1e-4f) << "drum 2 alone after the fade";

    // Without the gate both sound together.
    drums().gate1And2_.setValue(false);
    r.render(192000 - 30000);
    const std::vector<float> both = r.render0(1000);
    EXPECT_NEAR(both[100], 0.5625f, 1e-4f);
}

TEST_F(DrumsTest, MuteAndEnablesWaitForTheBarLineAndNeverCutARingingVoice)
{
    SequencerRig& r = rig();
    load(0, sound("tone.wav", 48000, "synth 0.1 sine 0 dcshift 0.5"));
    load(1, sound("tone2.wav", 48000, "synth 0.1 sine 0 dcshift 0.5"));
    drums().volume_.setValue(1.0);
    drums().drumVolume_[0].setValue(1.0);
    drums().drumVolume_[1].setValue(1.0);
    std::vector<double> sixteenths;
    for (int k = 0; k < 32; ++k)
        sixteenths.push_back(6.0 * k);
    setHits(0, sixteenths);
    setHits(1, sixteenths);
    r.start();
    r.render(45000);
    drums().mute_.setValue(true);
    drums().enable_[1].setValue(false);
    // The bar line is at 96000: hits go on until it; the hit at 90000 rings
    // its full 4800 samples past it.
    const std::vector<float> out = r.render0(100000);
    // (out[0] is the tail of the hit at 42000.)
    const std::vector<double> onsets = r.analyse(out, "onsets", "0.01 500");
    ASSERT_EQ(onsets.size(), 9u) << ::testing::PrintToString(onsets);
    EXPECT_EQ(onsets.front(), 0.0);
    EXPECT_NEAR(onsets.back(), 90000.0 - 45000.0, 1.0);
    EXPECT_NEAR(out[90000 - 45000 + 4790], 0.75f, 1e-4f) << "both drums, still ringing past the bar line";
    for (std::size_t i = 90000 - 45000 + 4800 + 2; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;

    // Unmuted mid-bar: drum 1 returns at the pattern start (192000), drum 2
    // stays disabled.
    drums().mute_.setValue(false);
    const std::vector<float> back = r.render0(60000);
    EXPECT_NEAR(back[192000 - 145000 + 100], 0.375f, 1e-4f);
    for (std::size_t i = 0; i < 192000 - 145000; ++i)
        ASSERT_EQ(back[i], 0.0f) << i;
}

TEST_F(DrumsTest, AStoppedTransportLetsVoicesRingAndStartsNothing)
{
    SequencerRig& r = rig();
    load(0, sound("tone.wav", 48000, "synth 0.1 sine 0 dcshift 0.5"));
    drums().volume_.setValue(1.0);
    drums().drumVolume_[0].setValue(1.0);
    setHits(0, {0.0, 6.0, 12.0});
    r.start();
    r.render(1000);
    r.stop();
    const std::vector<float> out = r.render0(20000);
    for (std::size_t i = 0; i < 3790; ++i)
        ASSERT_NEAR(out[i], 0.375f, 1e-4f) << "rings to its end at 4800: " << i;
    for (std::size_t i = 3810; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "no hit at 6000 or 12000: " << i;
}

TEST_F(DrumsTest, ReplacingARingingDrumsSampleStopsItsVoice)
{
    SequencerRig& r = rig();
    load(2, sound("long.wav", 48000, "synth 1 sine 0 dcshift 0.5"));
    drums().volume_.setValue(1.0);
    drums().drumVolume_[2].setValue(1.0);
    setHits(2, {0.0});
    r.start();
    const std::vector<float> before = r.render0(640);
    EXPECT_NEAR(before[600], 0.375f, 1e-4f);
    load(2, sound("other.wav", 48000, "synth 1 sine 0 dcshift 0.25"));
    for (float sample : r.render0(20000))
        ASSERT_EQ(sample, 0.0f);
    EXPECT_FALSE(drums().voice(2).playing());
    // The new sample plays from the next hit on.
    r.render(192000 - 20640 - 640);
    const std::vector<float> next = r.render0(1280);
    EXPECT_NEAR(next[1000], 0.1875f, 1e-4f);
}

// An export makes samples wait for the disk: a drum sample still loading
// when the render reaches the drum's first hit holds the render up until it
// has loaded, so that the hit is in the file rather than left silent.
TEST_F(DrumsTest, WhereSamplesWaitForTheDiskAHitWaitsForItsSampleToLoad)
{
    SequencerRig& r = rig();
    drums().volume_.setValue(1.0);
    drums().drumVolume_[0].setValue(1.0);
    setHits(0, {0.0});
    const std::string tone = sound("tone.wav", 48000, "synth 0.1 sine 0 dcshift 0.5");
    SoundfileEngine::parameters().setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
    // The render starts at once, while the pool is still loading the file.
    drums().file_[0].setSoundfile(
        SoundfileEngine::soundfilePool().soundfile(PortableFilePath(tone, PortableFilePath::NATIVE_PATH)));
    r.start();
    const std::vector<float> out = r.render0(1000);
    SoundfileEngine::parameters().setBlockingMode(Win32IoParameters::BLOCKING_MODE_SETTINGS);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], 0.375f, 1e-4f) << "the hit at 0 plays from its first sample: " << i;
}

} // namespace
} // namespace sequencertest
