// The loop player against the running patch clock: sox-made sound files
// played once per bar, stretched or at their own rate, following tempo
// changes and position jumps, muted at bar lines; measured against the files
// as numpy and sox read them.

#include "SamplePlayerTestSupport.h"

#include "Portable/Contraptions/SignalGenerators/LoopPlayerSP.h"

#include <algorithm>
#include <cmath>

namespace sampletest {
namespace {

class LoopPlayer : public SamplePlayerTest
{
protected:
    // A 4-second click track at 48 kHz: a 10 ms click every half second,
    // each of its own pitch, so that only the right alignment matches.
    std::string makeClickTrack(const std::string& name, const std::vector<int>& pitches)
    {
        std::vector<std::string> clicks;
        for (std::size_t k = 0; k < pitches.size(); ++k)
            clicks.push_back(makeSound(name + "-" + std::to_string(k) + ".wav", 48000, 1,
                                       "synth 0.01 sine " + std::to_string(pitches[k]) + " pad 0 0.49"));
        return joinSounds(name + ".wav", clicks);
    }
    std::string makeClickTrack()
    {
        return makeClickTrack("clicks", {3000, 500, 700, 900, 1100, 1300, 1500, 1700});
    }

    // The numpy peer's view of rendered against path played as a loop with
    // step and offset (see sample_player_analysis.py): lag, correlation,
    // largest difference at lag 0.
    std::vector<double> loopMatch(const std::vector<float>& rendered, const std::string& path, double step,
                                  double offset, int64_t start, int64_t count, int maxLag = 200)
    {
        return analyse("loop", rendered,
                       "'" + path + "' " + std::to_string(step) + " " + std::to_string(offset) + " " +
                           std::to_string(start) + " " + std::to_string(count) + " " +
                           std::to_string(maxLag));
    }
};

TEST_F(LoopPlayer, PlaysAStretchedClickTrackOncePerBar)
{
    // One bar of 4/4 at 120 BPM lasts 2 s: the 4-second track plays whole
    // in every bar at double speed (step 2).
    const std::string clicks = makeClickTrack();
    auto& player = build<LoopPlayerSP>("LoopPlayer");
    load(player.file_, clicks);
    const std::vector<float> left = render(3 * bar, 0);
    const std::vector<float> right = heard(1);
    ASSERT_EQ(right.size(), left.size());
    EXPECT_EQ(left, right) << "a mono file plays alike on both outlets";

    // From a quarter of a second in (the smoothed rate has settled).
    const std::vector<double> match = loopMatch(left, clicks, 2.0, 0.0, 12000, 3 * bar - 12000);
    ASSERT_EQ(match.size(), 3u);
    EXPECT_EQ(match[0], 0.0) << "lag";
    EXPECT_GT(match[1], 0.999) << "correlation";
    EXPECT_LT(match[2], 1e-3) << "largest difference";
    EXPECT_NEAR(player.rate(), 2.0, 1e-9);
}

TEST_F(LoopPlayer, FollowsTempoChangesAndPositionJumps)
{
    const std::string clicks = makeClickTrack();
    auto& player = build<LoopPlayerSP>("LoopPlayer");
    load(player.file_, clicks);
    render(bar);

    // 126 BPM from the second bar on: a bar is 96 ticks of 48000 / 50.4
    // samples, and the track plays 2.1 times as fast.
    patch_.clock_.setTempo(126.0);
    const double tick = 48000.0 / (126.0 * 0.4);
    const auto newBar = static_cast<int64_t>(96.0 * tick);
    std::vector<float> after = render(2 * newBar);
    std::vector<double> match = loopMatch(after, clicks, 2.1, 0.0, 12000, 2 * newBar - 12000 - 200);
    ASSERT_EQ(match.size(), 3u);
    // Ticks of a fractional number of samples: each tick's first sample is
    // the one at or after the tick, up to a sample early.
    EXPECT_GE(match[0], -1.0) << "lag after the tempo change";
    EXPECT_LE(match[0], 0.0) << "lag after the tempo change";
    EXPECT_GT(match[1], 0.95);
    EXPECT_NEAR(player.rate(), 2.1, 1e-6);

    // The transport jumps to the middle of a bar: the loop jumps with it at
    // once, without a glide.
    patch_.clock_.setPosition(48.0);
    after = render(newBar / 2);
    match = loopMatch(after, clicks, 2.1, 48.0 * tick, 0, newBar / 2 - 200, 100);
    ASSERT_EQ(match.size(), 3u);
    EXPECT_GE(match[0], -1.0) << "lag after the jump";
    EXPECT_LE(match[0], 0.0) << "lag after the jump";
    EXPECT_GT(match[1], 0.95);
}

TEST_F(LoopPlayer, PhaseShiftsTheLoopByWholeUnits)
{
    const std::string clicks = makeClickTrack();
    const struct
    {
        double phase;
        double offset; // output samples
    } cases[] = {
        {4.0, 24000.0},   // four sixteenths: a quarter note ahead
        {-4.0, -24000.0}, // and behind
        {16.0, 0.0},      // a whole bar: the loop again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        auto& player = build<LoopPlayerSP>("LoopPlayer");
        player.phase_.setValue(c.phase);
        load(player.file_, clicks);
        const std::vector<float> left = render(2 * bar);
        const std::vector<double> match = loopMatch(left, clicks, 2.0, c.offset, 12000, 2 * bar - 12000);
        ASSERT_EQ(match.size(), 3u);
        EXPECT_EQ(match[0], 0.0);
        EXPECT_GT(match[1], 0.999);
        EXPECT_LT(match[2], 1e-3);
        patch_.clock_.setPosition(0.0);
    }
}

TEST_F(LoopPlayer, UnstretchedSamplesPlayAtTheirOwnRateAndFadeAtTheLoopEnd)
{
    // Stretch off, a one-bar loop of 2 s: a shorter sample leaves the rest
    // of the bar silent, a longer one is cut with a 10 ms (480-sample)
    // linear fade before the bar line; a 96 kHz file plays at its own
    // pitch, two frames a sample.
    const struct
    {
        int fileRate;
        double seconds;
    } cases[] = {{48000, 1.0}, {48000, 3.0}, {96000, 1.5}, {96000, 3.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fileRate) + " Hz, " + std::to_string(c.seconds) + " s");
        const std::string file =
            makeSound("tone.wav", c.fileRate, 1,
                      "synth " + std::to_string(c.seconds) + " sine 440 vol 0.3 dcshift 0.5");
        const std::vector<double> x = soxDecode(file);
        const int64_t step = c.fileRate / 48000;
        auto& player = build<LoopPlayerSP>("LoopPlayer");
        player.stretch_.setValue(false);
        load(player.file_, file);
        render(3 * bar);
        const std::vector<float>& left = heard(0);
        // Bars 2 and 3: the smoothed rate has long settled.
        double largest = 0.0;
        int64_t silent = 0;
        for (int64_t i = bar; i < 3 * bar; ++i) {
            const int64_t inBar = i % bar;
            const auto frame = static_cast<std::size_t>(inBar * step);
            const double fade = std::min(1.0, static_cast<double>(bar - inBar) / 480.0);
            const double expected = frame < x.size() ? x[frame] * fade : 0.0;
            largest = std::max(largest, std::fabs(left[static_cast<std::size_t>(i)] - expected));
            silent += left[static_cast<std::size_t>(i)] == 0.0f ? 1 : 0;
        }
        EXPECT_LT(largest, 1e-4);
        const auto sounding = static_cast<int64_t>(c.seconds * 48000.0);
        EXPECT_EQ(silent, 2 * std::max<int64_t>(0, bar - sounding))
            << "exactly the rest of each bar is silent";
        patch_.clock_.setPosition(0.0);
    }
}

// While the rate settles after a new file it can lag far behind the read
// position, which once made the fade to the loop end a gain of -200: the
// fade now stays within 0 to 1.
TEST_F(LoopPlayer, TheLoopEndFadeNeverAmplifies)
{
    // 2.5 s at 96 kHz in a 2 s loop: two frames a sample while the rate
    // starts at 1; the loop starts a hair before its end.
    const std::string file = makeSound("long.wav", 96000, 1, "synth 2.5 sine 440 vol 0.2 dcshift 0.3");
    double loudest = 0.0;
    for (double x : soxDecode(file))
        loudest = std::max(loudest, std::fabs(x));
    auto& player = build<LoopPlayerSP>("LoopPlayer");
    player.stretch_.setValue(false);
    player.phase_.setValue(15.99);
    load(player.file_, file);
    const std::vector<float> left = render(bar / 4);
    float peak = 0.0f;
    for (float sample : left)
        peak = std::max(peak, std::fabs(sample));
    EXPECT_GT(peak, 0.1f);
    EXPECT_LE(peak, loudest + 1e-6) << "never louder than the file";
}

TEST_F(LoopPlayer, MuteWaitsForTheNextBarLine)
{
    const std::string file = makeSound("tone.wav", 48000, 1, "synth 1 sine 440 vol 0.3 dcshift 0.5");
    auto& player = build<LoopPlayerSP>("LoopPlayer");
    load(player.file_, file);
    auto countZeros = [&](int64_t from, int64_t to) {
        const std::vector<float>& left = heard(0);
        return std::count(left.begin() + from, left.begin() + to, 0.0f);
    };

    render(bar / 2);
    player.mute_.setValue(true);
    render(bar);
    EXPECT_EQ(countZeros(bar / 2, bar), 0) << "still playing up to the bar line";
    EXPECT_EQ(countZeros(bar, 3 * bar / 2), bar / 2) << "silent from the bar line";
    EXPECT_TRUE(player.mutedNow());
    player.mute_.setValue(false);
    render(bar);
    EXPECT_EQ(countZeros(3 * bar / 2, 2 * bar), bar / 2) << "muted up to the next bar line";
    EXPECT_EQ(countZeros(2 * bar, 5 * bar / 2), 0) << "playing again from it";

    // A stopped transport is silent; started again, the loop plays where the
    // transport stands.
    patch_.clock_.setRunning(false);
    render(bar / 4);
    EXPECT_EQ(countZeros(5 * bar / 2, 11 * bar / 4), bar / 4);
    patch_.clock_.setRunning(true);
    render(bar / 4);
    EXPECT_EQ(countZeros(11 * bar / 4, 3 * bar), 0);
}

TEST_F(LoopPlayer, ReplacingTheFileStartsOverWithTheNewOne)
{
    const std::string first = makeClickTrack("first", {3000, 500, 700, 900, 1100, 1300, 1500, 1700});
    const std::string second = makeClickTrack("second", {1700, 1500, 1300, 1100, 900, 700, 500, 3000});
    auto& player = build<LoopPlayerSP>("LoopPlayer");
    load(player.file_, first);
    render(bar + bar / 4);
    load(player.file_, second);
    const std::vector<float> after = render(bar);
    EXPECT_GT(player.readPosition(), 0.0);
    // A quarter bar in: 48000 frames into the track.
    const std::vector<double> match = loopMatch(after, second, 2.0, bar / 4, 12000, bar - 12000);
    ASSERT_EQ(match.size(), 3u);
    EXPECT_EQ(match[0], 0.0);
    EXPECT_GT(match[1], 0.999);
    const std::vector<double> old = loopMatch(after, first, 2.0, bar / 4, 12000, bar - 12000, 0);
    ASSERT_EQ(old.size(), 3u);
    EXPECT_LT(old[1], 0.5) << "nothing of the first file is left";
}

TEST_F(LoopPlayer, SilentWithoutASoundingSample)
{
    const std::string file = makeSound("tone.wav", 48000, 1, "synth 1 sine 440 vol 0.3 dcshift 0.5");
    const struct
    {
        const char* what;
        std::string path;
    } cases[] = {{"no file", ""}, {"a missing file", scratch_ + "/missing.wav"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& player = build<LoopPlayerSP>("LoopPlayer");
        if (!c.path.empty()) {
            player.file_.setSoundfile(SoundfileEngine::soundfilePool().soundfile(
                PortableFilePath(c.path, PortableFilePath::NATIVE_PATH)));
            serviceFor(std::chrono::milliseconds(100));
        }
        const std::vector<float> left = render(bar / 4);
        EXPECT_EQ(std::count(left.begin(), left.end(), 0.0f), bar / 4);
    }
}

} // namespace
} // namespace sampletest
