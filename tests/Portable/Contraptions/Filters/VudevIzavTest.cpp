// The VudevIzav ladder in a rendered schedule: its small-signal response
// against numpy's closed form of the ladder at fixed coefficients, the
// default pattern retriggering the envelopes every sixteenth with the gate
// of half a sixteenth, tied steps lengthening the gate, transients of
// sox-made bursts starting envelopes, pattern steps gated by the detector,
// an unconnected side chain, and clocks and patterns with nothing to step
// by.

#include "Portable/Contraptions/ContraptionRenderSupport.h"
#include "Portable/Contraptions/Dynamics/SoxFixtures.h"

#include "Portable/Contraptions/Filters/VudevIzavSP.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"

#include <cmath>
#include <string>
#include <vector>

namespace contraptiontest {
namespace {

const char* const folder = "Portable/Contraptions/Filters";

// 120 BPM at 44.1 kHz: 918.75 samples per tick, a sixteenth (6 ticks) every
// 5512.5 samples.
constexpr double rate = 44100.0;
constexpr double sixteenthSamples = 5512.5;

class LadderRig : public ContraptionRig
{
public:
    explicit LadderRig(std::vector<bool> connected = {}) : ContraptionRig("VudevIzav", rate, std::move(connected)) {}

    VudevIzavSP& ladder() { return as<VudevIzavSP>(); }

    // Renders count frames in blocks of the given lengths and answers the
    // frames (from the start of the call) after whose block envelope index
    // had been triggered once more.
    std::vector<int64_t> triggerFrames(int32_t index, std::size_t count, const std::vector<int32_t>& lengths)
    {
        std::vector<int64_t> frames;
        const int64_t start = render_.frame();
        int64_t seen = ladder().triggerCount(index);
        for (std::size_t done = 0, block = 0; done < count; ++block) {
            const std::size_t n = std::min<std::size_t>(lengths[block % lengths.size()], count - done);
            render(n, {static_cast<int32_t>(n)});
            done += n;
            if (ladder().triggerCount(index) != seen) {
                seen = ladder().triggerCount(index);
                frames.push_back(render_.frame() - start);
            }
        }
        return frames;
    }

    void setLane(int32_t lane, const std::string& text)
    {
        PatternRef edited = ladder().pattern_.valueCell().get()->clone();
        *edited->matrixText(lane) = text;
        ladder().pattern_.initValue(edited);
    }
};

TEST(VudevIzav, TheInletsAreNamedMainAndSideChain)
{
    LadderRig rig;
    EXPECT_EQ(rig.contraption_->audioInletName(0), "Input 1 (Main Input)");
    EXPECT_EQ(rig.contraption_->audioInletName(1), "Input 2 (Side Chain Input)");
    EXPECT_EQ(rig.contraption_->audioOutletName(0), "Output");
    // The default pattern: 4/4 at 0, 1/16 steps over two bars, every step
    // of the three lanes on.
    const Pattern* pattern = rig.ladder().pattern_.valueCell().get();
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->channelTypes(), "tstttttt");
    EXPECT_EQ(pattern->duration(), 192.0);
    ASSERT_TRUE(pattern->matrixResolution());
    EXPECT_EQ(pattern->matrixResolution()->ticks(), 6.0);
    EXPECT_EQ(pattern->timeSignatures()->pointCount(), 1);
    std::string everyStep;
    for (int k = 0; k < 32; ++k)
        everyStep += "x ";
    for (int32_t lane = 1; lane <= 3; ++lane)
        EXPECT_EQ(*pattern->matrixText(lane), everyStep);
}

TEST(VudevIzav, TheSmallSignalResponseIsTheLadderAtItsCoefficients)
{
    // With the clock stopped nothing moves the cutoff: the output is the
    // input through the DC blocker and the ladder at the base settings. A
    // small impulse keeps the clipper in its linear range.
    const struct
    {
        double cutoff;
        double resonance;
        double gain;
    } cases[] = {{50.0, 0.7, 1.0}, {1000.0, 0.0, 1.0}, {1000.0, 0.5, 1.5}, {5000.0, 0.3, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cutoff);
        LadderRig rig;
        rig.ladder().baseCutoffFrequency_.setValue(c.cutoff);
        rig.ladder().baseResonance_.setValue(c.resonance);
        rig.ladder().baseGain_.setValue(c.gain);
        rig.render(64);
        std::vector<float> impulse(65536, 0.0f);
        impulse[0] = 0.01f;
        rig.play(0, impulse);
        std::vector<float> response = rig.render0(impulse.size(), {64, 29, 3});
        for (float& sample : response)
            sample /= 0.01f;
        const std::vector<double> frequencies = {c.cutoff / 4, c.cutoff / 2, c.cutoff, c.cutoff * 1.5, c.cutoff * 3};
        std::string list;
        for (double f : frequencies)
            list += " " + std::to_string(f);
        const std::vector<double> heard = analyse(folder, "filter_analysis.py", response, "response", "44100" + list);
        const std::vector<double> model = analyse(folder, "filter_analysis.py", {}, "ladder",
                                                  "44100 " + std::to_string(c.cutoff) + " " +
                                                      std::to_string(c.resonance) + list);
        ASSERT_EQ(heard.size(), frequencies.size());
        ASSERT_EQ(model.size(), frequencies.size());
        for (std::size_t i = 0; i < frequencies.size(); ++i)
            EXPECT_NEAR(20.0 * std::log10(heard[i] / (c.gain * model[i])), 0.0, 0.05) << frequencies[i] << " " << heard[i] << " " << model[i];
    }
}

TEST(VudevIzav, FullResonanceRingsWithinTheClippersBounds)
{
    // At "BaseResonance" 1 the loop gain r is exp((1 - p) x 1.386249): the
    // ladder oscillates on its own, and the clipper holds the loop input
    // to ±1, so the ring neither dies nor grows.
    LadderRig rig;
    rig.ladder().baseCutoffFrequency_.setValue(5000.0);
    rig.ladder().baseResonance_.setValue(1.0);
    rig.render(64);
    std::vector<float> impulse(44100, 0.0f);
    impulse[0] = 0.5f;
    rig.play(0, impulse);
    const std::vector<float> out = rig.render0(impulse.size());
    const VudevIzavSP::LadderFilter& ladder = rig.ladder().ladder();
    EXPECT_NEAR(ladder.r, std::exp((1.0 - ladder.p) * 1.3862489461898804), 1e-6);
    float lateLoudest = 0.0f;
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i]));
        ASSERT_LT(std::fabs(out[i]), 2.0f) << i;
        if (i > out.size() - 4410)
            lateLoudest = std::max(lateLoudest, std::fabs(out[i]));
    }
    EXPECT_GT(lateLoudest, 0.05f);
}

TEST(VudevIzav, WithTheClockRunningEveryStepRetriggersWithHalfASixteenthGate)
{
    LadderRig rig;
    rig.patch_.clock_.setSampleRate(rate);
    rig.patch_.clock_.setTempo(120.0);
    rig.patch_.clock_.setRunning(true);
    rig.ladder().envelopeCutoffFrequencyAmount_[0].setValue(0.5);
    const VudevIzavSP::LadderFilter rest = rig.ladder().ladder();
    for (const std::vector<int32_t>& lengths : {std::vector<int32_t>{64}, std::vector<int32_t>{1, 17, 46}}) {
        SCOPED_TRACE(lengths.size());
        const int64_t before = rig.ladder().triggerCount(0);
        const int64_t origin = static_cast<int64_t>(rig.position());
        const std::vector<int64_t> frames = rig.triggerFrames(0, 44000, lengths);
        // Steps at k x 5512.5 samples from the clock's start; the trigger is
        // seen after the block that held the step.
        ASSERT_EQ(frames.size(), 8u);
        for (std::size_t k = 0; k < frames.size(); ++k) {
            const double step = std::ceil((static_cast<double>(origin) / sixteenthSamples)) * sixteenthSamples +
                                sixteenthSamples * static_cast<double>(k) - static_cast<double>(origin);
            EXPECT_GE(frames[k], static_cast<int64_t>(step)) << k;
            EXPECT_LE(frames[k], static_cast<int64_t>(step) + 64 + 1) << k;
        }
        EXPECT_EQ(rig.ladder().triggerCount(0) - before, 8);
        EXPECT_EQ(rig.ladder().triggerCount(1) - before, 8);
        EXPECT_EQ(rig.ladder().triggerCount(2) - before, 8);
    }
    // trunc(44100 x 0.0625 + 1).
    EXPECT_EQ(rig.ladder().envelope(0).gateLength, 2757u);
    EXPECT_EQ(VudevIzavSP::gateLength(6.0, 918.75, 0.5, 0, rate), 2757u);
    // The envelope opened the filter: the cutoff moved towards 50 + 0.5 x
    // 17980 Hz, so the stages' coefficient p grew.
    EXPECT_GT(rig.ladder().envelope(0).value, 0.0f);
    EXPECT_GT(rig.ladder().ladder().p, rest.p);
}

TEST(VudevIzav, TiedStepsLengthenTheGate)
{
    const struct
    {
        const char* what;
        std::string lane;
        // Gate in sixteenths.
        double gate;
        // Clock position in ticks: on step 0, or on the last step.
        double start = 0.0;
    } cases[] = {
        {"x- then  -", "x- -" + std::string(60, ' '), 2.5},
        {"x- then a step not tied", "x-x " + std::string(60, ' '), 1.5},
        {"tied across the cycle end", " -" + std::string(60, ' ') + "x-", 2.5, 186.0},
        {"every step tied", [] {
             std::string all;
             for (int k = 0; k < 32; ++k)
                 all += "x-";
             return all;
         }(), 32.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LadderRig rig;
        rig.setLane(1, c.lane);
        rig.patch_.clock_.setPosition(c.start);
        rig.patch_.clock_.setRunning(true);
        rig.render(64);
        ASSERT_EQ(rig.ladder().triggerCount(0), 1);
        // (0.5 + ties) sixteenths at 5512.5 samples each, plus one.
        EXPECT_EQ(rig.ladder().envelope(0).gateLength, static_cast<uint32_t>(std::trunc(c.gate * sixteenthSamples + 1.0)));
    }
}

// Bursts of a 200 Hz sine, 50 ms long and 250 ms apart, made by sox: loud
// ones at 0.8 and, between them, quiet ones at 0.3.
std::vector<float> bursts(int count)
{
    std::vector<float> all;
    const std::vector<float> loud = soxTone(200.0, 0.8, 0.05, rate);
    const std::vector<float> quiet = soxTone(200.0, 0.3, 0.05, rate);
    const std::vector<float> gap = soxLevel(0.0, 0.075, rate);
    for (int i = 0; i < count; ++i)
        all = concatenated({all, loud, gap, quiet, gap});
    return all;
}

TEST(VudevIzav, TransientsAboveTheThresholdStartTheEnvelope)
{
    const std::vector<float> input = bursts(4);
    const std::size_t period = input.size() / 4;
    for (int32_t inlet : {0, 1}) {
        SCOPED_TRACE(inlet);
        LadderRig rig;
        rig.ladder().envelopeTriggerSource_[0].setValue(inlet == 0 ? 1 : 2);
        // Armed again only after the loud burst, in the silence before the
        // quiet one.
        rig.ladder().triggerRetriggerDelay_[inlet].setValue(100.0);
        rig.play(inlet, input);
        const std::vector<int64_t> frames = rig.triggerFrames(0, input.size(), {64});
        // The first sample above 0.5 of each loud burst, and at most 32
        // samples later (rounded up to the block) the envelope starts.
        ASSERT_EQ(frames.size(), 4u);
        for (std::size_t b = 0; b < frames.size(); ++b) {
            std::size_t onset = b * period;
            while (!(input[onset] > 0.5f))
                ++onset;
            EXPECT_GE(frames[b], static_cast<int64_t>(onset)) << b;
            EXPECT_LE(frames[b], static_cast<int64_t>(onset) + 32 + 64) << b;
        }
        // A detector trigger carries no ties: half a sixteenth at 120 BPM.
        EXPECT_EQ(rig.ladder().envelope(0).gateLength, 2757u);
        EXPECT_EQ(rig.ladder().triggerCount(1), 0);
    }
}

TEST(VudevIzav, PatternStepsGatedByTheDetectorFireOnlyUntilItReArms)
{
    // Envelope 1 on lane 1 only while the main detector is not armed; a
    // retrigger delay of a second after one loud burst keeps it disarmed for
    // about a second, eight sixteenths.
    for (bool hit : {false, true}) {
        SCOPED_TRACE(hit);
        LadderRig rig;
        rig.ladder().envelopeTriggerSource_[0].setValue(3);
        rig.ladder().triggerRetriggerDelay_[0].setValue(1000.0);
        if (hit)
            rig.play(0, soxTone(200.0, 0.8, 0.01, rate));
        rig.patch_.clock_.setRunning(true);
        rig.render(88000);
        EXPECT_EQ(rig.ladder().triggerCount(1), 16);
        if (hit) {
            EXPECT_GE(rig.ladder().triggerCount(0), 8);
            EXPECT_LE(rig.ladder().triggerCount(0), 9);
        } else {
            EXPECT_EQ(rig.ladder().triggerCount(0), 0);
        }
    }
}

TEST(VudevIzav, AnUnconnectedSideChainNeverFires)
{
    LadderRig rig({true, false});
    rig.ladder().envelopeTriggerSource_[0].setValue(2);
    rig.ladder().triggerThreshold_[1].setValue(0.001);
    rig.play(0, soxTone(200.0, 0.8, 1.0, rate));
    rig.render(44100);
    EXPECT_EQ(rig.ladder().triggerCount(0), 0);
    EXPECT_LT(rig.ladder().follower(1).output, 1e-7f);
    EXPECT_GT(rig.ladder().follower(0).output, 0.5f);
}

TEST(VudevIzav, ClocksAndPatternsWithNothingToStepByStillEndTheBlock)
{
    const struct
    {
        const char* what;
        double tempo;
        double duration;
        bool specialUnit;
    } cases[] = {
        {"tempo 0", 0.0, 192.0, false},
        {"duration 0", 120.0, 0.0, false},
        {"negative duration", 120.0, -96.0, false},
        {"a unit of no length", 120.0, 192.0, true},
        {"a cycle shorter than a sample", 500.0, 1e-6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LadderRig rig;
        PatternRef edited = rig.ladder().pattern_.valueCell().get()->clone();
        edited->setDuration(c.duration);
        if (c.specialUnit)
            edited->setMatrixResolution(RhythmicUnit::visibleGrid());
        rig.ladder().pattern_.initValue(edited);
        rig.patch_.clock_.setTempo(c.tempo);
        rig.patch_.clock_.setRunning(true);
        rig.play(0, soxTone(200.0, 0.5, 0.2, rate));
        for (float sample : rig.render0(8820, {64, 7}))
            ASSERT_TRUE(std::isfinite(sample));
    }
}

} // namespace
} // namespace contraptiontest
