// The contraptions that play against the patch clock, rendered through the
// real engine's callback, which cuts each callback into chunks that never
// cross a 64-frame control period: callbacks of 17 to 1024 frames at 44.1,
// 48 and 96 kHz and 97 and 120 BPM. Every step, pulse, hit and grid point
// must happen exactly once, on the sample where the clock reaches it, as a
// plain model over the integer sample clock puts it (exact rational
// arithmetic: a tick lasts 5 R / (2 BPM) samples). At 48 and 96 kHz and
// 120 BPM the steps fall on whole samples, many of them on the edges of
// callbacks and control periods, and cycles end there too.

#include "Portable/Application/EngineTestSupport.h"

#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/Sample.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Contraptions/Effects/PulseCombSP.h"
#include "Portable/Contraptions/Filters/VudevIzavSP.h"
#include "Portable/Contraptions/SignalGenerators/ArpeggiatorSP.h"
#include "Portable/Contraptions/SignalGenerators/BasslineSP.h"
#include "Portable/Contraptions/SignalGenerators/DrumsSP.h"
#include "Portable/Contraptions/SignalGenerators/SequencerSupport.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Portable/dsp/OnePoleLowpass.h"
#include "Portable/dsp/WavetableOscillator.h"
#include "Support/PythonPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace enginetest;
using InputBus = AudioStreamProcessor::InputBus;
using OutputBus = AudioStreamProcessor::OutputBus;

struct Case
{
    int64_t rate;
    int64_t bpm;
    int32_t callback;
};

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const int64_t rate : {44100, 48000, 96000})
        for (const int64_t bpm : {97, 120})
            for (const int32_t callback : {17, 64, 100, 441, 480, 500, 882, 1000, 1024})
                cases.push_back({rate, bpm, callback});
    return cases;
}

std::string describe(const Case& c)
{
    return std::to_string(c.rate) + " Hz, " + std::to_string(c.bpm) + " BPM, callbacks of " +
           std::to_string(c.callback);
}

// Pattern times are counted in eighths of a tick from where the clock
// starts. The sample on which such a time falls: floor(e / 8 x 5 R / (2 BPM)).
int64_t sampleOf(int64_t eighths, const Case& c)
{
    return 5 * c.rate * eighths / (16 * c.bpm);
}

// The patterns: 12-tick cycles (half a beat). At 120 BPM the clock starts on
// a cycle's start, so that at 48 and 96 kHz every step and every cycle end
// falls on a whole sample, many of them on the edges of callbacks and
// control periods (a cycle every 12000 or 24000 samples). At 97 BPM it
// starts 3/8 tick before a cycle ends, so that the first cycle starts
// inside the render and between two samples.
constexpr double cycleTicks = 12.0;

// Where the clock starts, in eighths of a tick.
int64_t startEighths(const Case& c)
{
    return c.bpm == 120 ? 0 : 93;
}

// The eighth-tick times from the clock's start of every multiple of
// stepEighths within each cycle, up to frames.
std::vector<int64_t> cycleMultiples(int64_t stepEighths, int64_t frames, const Case& c)
{
    std::vector<int64_t> times;
    for (int64_t cycle = 0;; ++cycle)
        for (int64_t t = 0; t < 96; t += stepEighths) {
            const int64_t e = cycle * 96 + t - startEighths(c);
            if (e < 0)
                continue;
            if (sampleOf(e, c) >= frames)
                return times;
            times.push_back(e);
        }
}

class SequencedThroughTheEngine : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        makeEngine();
        applyMidi(noDevices);
    }

    // A new patch at the case's rate and tempo, linked to the engine, with
    // the device pair 1 in and out through "AuxIn1" and "AuxOut1".
    VLPatch& newPatch(const Case& c)
    {
        engine_->setPatch(nullptr);
        patch_.reset();
        VLPatch& patch = linkPatch();
        patch.setSampleRate(static_cast<double>(c.rate));
        patch.clockPseudoSP().tempo().setValue(static_cast<double>(c.bpm));
        in_ = create(patch, "AuxIn1");
        out_ = create(patch, "AuxOut1");
        return patch;
    }

    // Starts the clock at startEighths and renders frames through the engine
    // in callbacks of the case's length, feeding input (silence past its
    // end) to the device pair 1; what the patch sent to the pair's left
    // channel.
    std::vector<float> render(VLPatch& patch, const Case& c, int64_t frames, const std::vector<float>& input = {})
    {
        patch.clock().setPosition(static_cast<double>(startEighths(c)) / 8.0);
        patch.clockPseudoSP().start().setValue(Trigger{});
        engine_->serviceWhileAudioInactive();
        const auto rate = static_cast<double>(c.rate);
        impl().streamWillStart(rate);
        const auto n = static_cast<std::size_t>(c.callback);
        std::vector<float> left(n);
        std::vector<float> right(n, 0.0f);
        std::vector<float> heard(n);
        std::vector<float> ignored(n);
        const std::vector<InputBus> inputs = {{2, 2, left.data()}, {3, 3, right.data()}};
        const std::vector<OutputBus> outputs = {{2, AudioStreamProcessor::tmCopy, 2, heard.data()},
                                                {3, AudioStreamProcessor::tmCopy, 3, ignored.data()}};
        std::vector<float> out;
        out.reserve(static_cast<std::size_t>(frames) + n);
        double time = 1.0;
        for (int64_t frame = 0; frame < frames; frame += c.callback) {
            for (std::size_t i = 0; i < n; ++i) {
                const auto at = static_cast<std::size_t>(frame) + i;
                left[i] = at < input.size() ? input[at] : 0.0f;
            }
            impl().processAudio(inputs, outputs, c.callback, time, rate, false);
            out.insert(out.end(), heard.begin(), heard.end());
            time += c.callback / rate;
        }
        out.resize(static_cast<std::size_t>(frames));
        return out;
    }

    // A private copy of a pattern property's value, changed by edit and
    // stored back, as an editor does.
    template <class Edit>
    static void editPattern(PatternProperty& property, Edit&& edit)
    {
        PatternRef copy = property.valueCell().get()->clone();
        edit(*copy);
        property.setValue(copy);
    }

    // Runs check over every case; stops at the first few cases that fail.
    void forEachCase(const std::function<void(const Case&)>& check)
    {
        for (const Case& c : allCases()) {
            SCOPED_TRACE(describe(c));
            const int failedBefore = failures();
            check(c);
            if (failures() - failedBefore > 0 && ++failedCases_ >= 6)
                FAIL() << "six cases failed; the rest are left out";
        }
    }

    static int failures()
    {
        const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            failed += result->GetTestPartResult(i).failed() ? 1 : 0;
        return failed;
    }

    SignalProcessor* in_ = nullptr;
    SignalProcessor* out_ = nullptr;
    int failedCases_ = 0;
};

// The runs of samples that are not 0: {first, one past the last}.
std::vector<std::pair<int64_t, int64_t>> soundingRuns(const std::vector<float>& out)
{
    std::vector<std::pair<int64_t, int64_t>> runs;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == 0.0f)
            continue;
        if (runs.empty() || runs.back().second != static_cast<int64_t>(i))
            runs.emplace_back(static_cast<int64_t>(i), static_cast<int64_t>(i) + 1);
        else
            runs.back().second = static_cast<int64_t>(i) + 1;
    }
    return runs;
}

// The arpeggiator, a 1/64 step pattern of eight sounding steps walking up
// the octaves C, C', C'' on a sine: its output against a model that plays
// the arpeggio's notes from each step's sample on through the same
// oscillator and smoothers. A step a sample early or late shifts the phase
// of everything after it; one played twice or lost shifts the notes.
TEST_F(SequencedThroughTheEngine, ArpeggiatorStepsEachOnceOnTheirSamples)
{
    forEachCase([&](const Case& c) {
        VLPatch& patch = newPatch(c);
        auto* arpeggiator = create<ArpeggiatorSP>(patch, "Arpeggiator");
        patch.connectAudio(arpeggiator, 0, out_, 0);
        arpeggiator->volume_.setValue(1.0);
        arpeggiator->osc1Waveform_.setValue(0);
        arpeggiator->oscBalance_.setValue(0.0);
        arpeggiator->pitchSet_.setValue((1 << 0) | (1 << 12) | (1 << 24));
        arpeggiator->pattern_.setValue(
            newSequencerPattern("tstt", cycleTicks, sequencerRhythmicUnit(&patch, 1, 64), "x ", 8));
        const int64_t frames = c.rate * 7 / 10;
        const std::vector<float> out = render(patch, c, frames);

        // Steps every 1.5 ticks; notes 48, 60, 72 and around.
        const std::vector<int64_t> steps = cycleMultiples(12, frames, c);
        ASSERT_GE(steps.size(), 10u);
        const auto rate = static_cast<double>(c.rate);
        OnePoleLowpass glide;
        glide.initialise(0.2 * 0.25 + 0.0001, rate, 440.0);
        OnePoleLowpass volume;
        volume.initialise(0.05, rate, 0.0);
        volume.target_ = 1.0;
        WavetableOscillator oscillator(sineWavetable());
        const double points = sineWavetable().size() / rate;
        std::size_t next = 0;
        int64_t mismatches = 0;
        int64_t first = -1;
        for (int64_t i = 0; i < frames; ++i) {
            if (next < steps.size() && sampleOf(steps[next], c) == i) {
                const int32_t note = 48 + 12 * static_cast<int32_t>(next % 3);
                glide.target_ = glide.value_ = noteFrequencyTable()[note];
                ++next;
            }
            glide.value_ = glide.gain_ * glide.target_ + glide.coefficient_ * glide.value_;
            oscillator.increment_ = static_cast<float>(glide.value_) * points;
            const float sine = oscillator.next();
            volume.value_ = volume.gain_ * volume.target_ + volume.coefficient_ * volume.value_;
            const auto expected = static_cast<float>(volume.value_ * sine);
            if (std::fabs(out[static_cast<std::size_t>(i)] - expected) > 1e-4f && mismatches++ == 0)
                first = i;
        }
        EXPECT_EQ(mismatches, 0) << "from sample " << first;
    });
}

// The bassline, a 1/32 step pattern of four notes: each note starts (from
// silence) on its step's sample and, released on the half step, has faded
// to exactly 0 700 samples later. A step played twice starts its note a
// sample early; a half step played twice ends it a sample early.
TEST_F(SequencedThroughTheEngine, BasslineNotesStartAndEndOnTheirSamples)
{
    forEachCase([&](const Case& c) {
        VLPatch& patch = newPatch(c);
        auto* bassline = create<BasslineSP>(patch, "Bassline");
        patch.connectAudio(bassline, 0, out_, 0);
        bassline->volume_.setValue(1.0);
        bassline->pattern_.setValue(
            newSequencerPattern("tsbm", cycleTicks, sequencerRhythmicUnit(&patch, 1, 32), "x  24", 4));
        const int64_t frames = c.rate * 7 / 10;
        const std::vector<float> out = render(patch, c, frames);

        std::vector<std::pair<int64_t, int64_t>> expected;
        for (const int64_t step : cycleMultiples(24, frames, c))
            expected.emplace_back(sampleOf(step, c), std::min(sampleOf(step + 12, c) + 699, frames));
        ASSERT_GE(expected.size(), 5u);
        // A voice that has never sounded gives 0 on its first sample: a
        // note that starts with the render is heard from sample 1.
        if (expected.front().first == 0)
            expected.front().first = 1;
        EXPECT_EQ(soundingRuns(out), expected);
    });
}

// The drum machine, a hit on every 1/64 of lane 1 playing a 200-frame ramp
// that Python wrote at the render's rate: the output is exactly the ramp
// from each hit's sample on. A hit played twice restarts the ramp.
TEST_F(SequencedThroughTheEngine, DrumHitsEachOnceOnTheirSamples)
{
    SoundfileEngine::initialise();
    SoundfileEngine::audioContext().claim();
    std::string folder = ::testing::TempDir() + "velmora-sequenced-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    constexpr int32_t rampFrames = 200;
    std::vector<float> ramp(rampFrames);
    for (int32_t k = 0; k < rampFrames; ++k)
        ramp[static_cast<std::size_t>(k)] = static_cast<float>((k + 1) * 100 / 32768.0) * 0.75f;

    forEachCase([&](const Case& c) {
        const std::string path = folder + "/ramp" + std::to_string(c.rate) + ".wav";
        if (!std::filesystem::exists(path))
            testsupport::runPythonPeer(
                "-c 'import sys, struct, wave\n"
                "w = wave.open(sys.argv[1], \"wb\")\n"
                "w.setnchannels(1); w.setsampwidth(2); w.setframerate(int(sys.argv[2]))\n"
                "w.writeframes(b\"\".join(struct.pack(\"<h\", (k + 1) * 100) for k in range(200)))\n"
                "w.close()' '" +
                path + "' " + std::to_string(c.rate));
        VLPatch& patch = newPatch(c);
        auto* drums = create<DrumsSP>(patch, "Drums");
        patch.connectAudio(drums, 0, out_, 0);
        drums->volume_.setValue(1.0);
        drums->drumVolume_[0].setValue(1.0);
        drums->file_[0].setSoundfile(
            SoundfileEngine::soundfilePool().soundfile(PortableFilePath(path, PortableFilePath::NATIVE_PATH)));
        const Sample& sample = drums->file_[0].sample();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!sample.isLoadFinished() && std::chrono::steady_clock::now() < end) {
            SoundfileEngine::audioContext().executeAll();
            SoundfileEngine::guiContext().executeAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(sample.buffer().isNull()) << path;
        editPattern(drums->pattern_, [](Pattern& pattern) {
            pattern.setDuration(cycleTicks);
            TriggerTimepoints* lane = pattern.triggerTimepoints(1);
            for (int k = 0; k < 8; ++k)
                lane->insertTimepointUnnotified(TriggerTimepoint{1.5 * k, Trigger{}});
        });
        const int64_t frames = c.rate * 7 / 10;
        const std::vector<float> out = render(patch, c, frames);

        std::vector<float> expected(static_cast<std::size_t>(frames), 0.0f);
        const std::vector<int64_t> hits = cycleMultiples(12, frames, c);
        ASSERT_GE(hits.size(), 10u);
        for (const int64_t hit : hits)
            for (int64_t k = 0; k < rampFrames && sampleOf(hit, c) + k < frames; ++k)
                expected[static_cast<std::size_t>(sampleOf(hit, c) + k)] = ramp[static_cast<std::size_t>(k)];
        int64_t mismatches = 0;
        int64_t first = -1;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (std::fabs(out[i] - expected[i]) > 1e-6f && mismatches++ == 0)
                first = static_cast<int64_t>(i);
        EXPECT_EQ(mismatches, 0) << "from sample " << first;
    });
    engine_->setPatch(nullptr);
    patch_.reset();
    SoundfileEngine::terminate();
    std::filesystem::remove_all(folder);
}

// The ladder filter's pattern, lane 1 sounding every 1/64, drives the gain
// from 0 with a short envelope: each step makes one burst of sound from its
// own sample on, all of one length. A step lost at a cycle's end makes no
// burst; one played twice starts its burst a sample early.
TEST_F(SequencedThroughTheEngine, LadderFilterPatternStepsEachOnceOnTheirSamples)
{
    forEachCase([&](const Case& c) {
        VLPatch& patch = newPatch(c);
        auto* ladder = create<VudevIzavSP>(patch, "VudevIzav");
        patch.connectAudio(in_, 0, ladder, 0);
        patch.connectAudio(ladder, 0, out_, 0);
        ladder->baseGain_.setValue(0.0);
        ladder->envelopeGainAmount_[0].setValue(1.0);
        ladder->envelopeAttackTime_[0].setValue(0.5);
        ladder->envelopeDecayTime_[0].setValue(0.5);
        ladder->envelopeReleaseTime_[0].setValue(0.5);
        ladder->envelopeGateDuration_[0].setValue(0.05);
        PatternRef pattern = newSequencerPattern("tstttttt", cycleTicks, sequencerRhythmicUnit(&patch, 1, 64));
        *pattern->matrixText(1) = "x x x x x x x x ";
        *pattern->matrixText(2) = std::string(16, ' ');
        *pattern->matrixText(3) = std::string(16, ' ');
        ladder->pattern_.setValue(pattern);
        const int64_t frames = c.rate * 7 / 10;
        std::vector<float> input(static_cast<std::size_t>(frames));
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / c.rate));
        const std::vector<float> out = render(patch, c, frames, input);

        const std::vector<std::pair<int64_t, int64_t>> runs = soundingRuns(out);
        const std::vector<int64_t> steps = cycleMultiples(12, frames, c);
        ASSERT_GE(steps.size(), 10u);
        ASSERT_FALSE(runs.empty());
        const int64_t length = runs.front().second - runs.front().first;
        EXPECT_GT(length, 100);
        std::vector<std::pair<int64_t, int64_t>> expected;
        for (const int64_t step : steps)
            expected.emplace_back(sampleOf(step, c), std::min(sampleOf(step, c) + length, frames));
        EXPECT_EQ(runs, expected);
    });
}

// The pulse comb on a 1/16 grid, pulled all the way to it: rectangular
// pulses of a held 1.0, no feedback. A pulse start is heard for one sample,
// then waits in silence for trunc(samples to the grid point) samples (none
// when it starts on one), and its pulse goes on after. The model walks the
// same float pulse phase over the integer sample clock with exact grid
// distances; from the third pulse on (the first two play the empty and the
// first capture) the output is 1 where the pulse sounds and 0 where it waits.
TEST_F(SequencedThroughTheEngine, PulseCombStartsWaitForTheirGridPointsToTheSample)
{
    for (const double hz : {8.0, 20.0}) {
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        forEachCase([&](const Case& c) {
            VLPatch& patch = newPatch(c);
            auto* comb = create<PulseCombSP>(patch, "PulseComb");
            patch.connectAudio(in_, 0, comb, 0);
            patch.connectAudio(comb, 0, out_, 0);
            comb->frequency_.setValue(hz);
            comb->dutyCycle_.setValue(1.0);
            comb->smoothing_.setValue(0.0);
            comb->decayTime_.setValue(0.0);
            comb->frequencyQuantizeAmount_.setValue(1.0);
            const int64_t frames = c.rate * 8 / 10;
            const std::vector<float> out =
                render(patch, c, frames, std::vector<float>(static_cast<std::size_t>(frames), 1.0f));

            // The pulse period in whole samples, as the comb makes it even.
            const auto increment = static_cast<float>(hz / static_cast<double>(c.rate));
            const int64_t half = std::max<int64_t>(static_cast<int64_t>(1.0 / increment) / 2, 1);
            const auto step = static_cast<float>(1.0 / (2.0 * static_cast<double>(half)));
            // The grid: every 6 ticks from tick 0, that is every 48 eighths,
            // the clock starting at startEighths(c).
            const auto toGrid = [&](int64_t s) {
                // Samples from s to the next grid point at or after it,
                // truncated: with x the grid point's exact sample
                // 5 R e / (16 BPM), trunc(x - s).
                const int64_t denominator = 16 * c.bpm;
                for (int64_t g = 0;; g += 48) {
                    const int64_t numerator = 5 * c.rate * (g - startEighths(c)) - s * denominator;
                    if (numerator >= 0)
                        return numerator / denominator;
                }
            };
            float phase = 1.0f;
            int64_t quiet = 0;
            int32_t pulses = 0;
            int64_t thirdPulse = -1;
            std::vector<float> expected(static_cast<std::size_t>(frames), 0.0f);
            for (int64_t s = 0; s < frames; ++s) {
                if (quiet >= 1) {
                    --quiet;
                    continue;
                }
                if (phase >= 1.0f) {
                    quiet = toGrid(s);
                    phase -= 1.0f;
                    if (++pulses == 3)
                        thirdPulse = s;
                }
                expected[static_cast<std::size_t>(s)] = pulses >= 3 ? 1.0f : 0.0f;
                phase += step;
            }
            ASSERT_GE(pulses, 4);
            int64_t mismatches = 0;
            int64_t first = -1;
            for (auto i = static_cast<std::size_t>(thirdPulse); i < expected.size(); ++i)
                if (out[i] != expected[i] && mismatches++ == 0)
                    first = static_cast<int64_t>(i);
            EXPECT_EQ(mismatches, 0) << "from sample " << first << " of " << frames << ", " << pulses << " pulses";
        });
    }
}

} // namespace
