// The bassline rendered with a running clock: silent when new, the default
// pattern's sixteen notes of note 36 per bar released at their half steps
// (onsets and pitch by numpy), notes from the hexadecimal digits with
// out-of-range ones held to the MIDI range, slides between tied notes, the
// inlet gated by the pattern, and mutes that wait for the bar line.

#include "SequencerTestSupport.h"

#include "Portable/Contraptions/Dynamics/SoxFixtures.h"
#include "Portable/Contraptions/SignalGenerators/BasslineSP.h"

#include <cmath>

namespace sequencertest {
namespace {

constexpr int32_t sixteenth = 6000;

class BassRig : public SequencerRig
{
public:
    explicit BassRig(std::vector<bool> connected = {false}) : SequencerRig("Bassline", 48000.0, std::move(connected))
    {
    }

    BasslineSP& bass() { return as<BasslineSP>(); }

    void setRecords(const std::string& records)
    {
        editPattern(bass().pattern_, [&](Pattern& pattern) { *pattern.matrixText(1) = records; });
    }
};

std::string repeated(const std::string& record, int32_t count)
{
    std::string text;
    for (int32_t i = 0; i < count; ++i)
        text += record;
    return text;
}

TEST(Bassline, ANewOneIsSilentAndNamesItsInlet)
{
    BassRig rig;
    EXPECT_EQ(rig.contraption_->audioInletName(0), "Filter Input");
    rig.start();
    for (float sample : rig.render0(2 * sixteenth))
        ASSERT_EQ(sample, 0.0f);
}

TEST(Bassline, TheDefaultPatternPlaysSixteenReleasedSixteenthsOfNote36)
{
    BassRig rig;
    rig.bass().volume_.setValue(1.0);
    rig.start();
    const std::vector<float> out = rig.render0(2 * 16 * sixteenth, {64, 23, 41});
    EXPECT_EQ(rig.bass().noteStarts(), 32);
    // Every note starts on its sixteenth (the attack is 30 samples) after a
    // silence: the release at the half step has died away.
    const std::vector<double> onsets = rig.analyse(out, "onsets", "0.001 1000");
    ASSERT_EQ(onsets.size(), 32u);
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        // The clock's position is a sum of block steps: a start may come a
        // sample early.
        EXPECT_GE(onsets[i], static_cast<double>(i * sixteenth) - 1.0) << i;
        EXPECT_LE(onsets[i], static_cast<double>(i * sixteenth + 40)) << i;
    }
    // Released at the half step over 700 samples: silent well before the
    // next step.
    const std::vector<double> sounding = rig.analyse(out, "rms", "0 6000 32 3000");
    const std::vector<double> released = rig.analyse(out, "rms", "3800 6000 32 2150");
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_GT(sounding[i], 0.01) << i;
        EXPECT_EQ(released[i], 0.0) << i;
    }
}

TEST(Bassline, PlaysTheNotesOfTheDigitsAndHoldsOthersToTheMidiRange)
{
    const struct
    {
        const char* record;
        bool plays;
        int note;
    } cases[] = {
        {"x -24", true, 36}, {"x -30", true, 48}, {"x -34", true, 52}, {"x -37", true, 55},
        {"x -FF", true, 127}, {"x -80", true, 127}, {"x -00", false, 0}, {"x -zz", false, 0},
        {"  -30", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        BassRig rig;
        rig.bass().volume_.setValue(1.0);
        rig.bass().cutoffFreq_.setValue(1.0);
        // No resonance peak to outweigh the fundamental.
        rig.bass().resonance_.setValue(0.0);
        // Every step tied: one held note.
        rig.setRecords(repeated(c.record, 16));
        rig.start();
        const std::vector<float> out = rig.render0(96000);
        EXPECT_EQ(rig.bass().noteStarts(), c.plays ? 1 : 0);
        for (float sample : out)
            ASSERT_TRUE(std::isfinite(sample));
        if (!c.plays)
            continue;
        EXPECT_NEAR(rig.bass().frequency(), noteHz(c.note), noteHz(c.note) * 1e-6);
        if (c.note <= 55) {
            EXPECT_NEAR(rig.analyse(out, "pitches", "24000 48000 1 0").at(0), noteHz(c.note), 0.2);
        }
    }
}

TEST(Bassline, ATiedStepSlidesIntoTheNextNoteWithoutANewAttack)
{
    BassRig rig;
    rig.bass().volume_.setValue(1.0);
    // Note 36 tied into note 48, then a rest.
    rig.setRecords("x -24x  30.  24" + repeated(".  24", 13));
    rig.start();
    rig.render(sixteenth + 64);
    EXPECT_EQ(rig.bass().noteStarts(), 1);
    EXPECT_TRUE(rig.bass().sounding());
    EXPECT_EQ(rig.bass().targetFrequency(), static_cast<float>(noteHz(48)));
    // The slide is under way, not done: 0.997 per 64 samples at 44.1 kHz.
    EXPECT_GT(rig.bass().frequency(), noteHz(36) + 1.0);
    EXPECT_LT(rig.bass().frequency(), noteHz(48) - 1.0);
    rig.render(sixteenth);
    EXPECT_NEAR(rig.bass().frequency(), noteHz(48), 3.0);
    EXPECT_FALSE(rig.bass().sounding()) << "released at the second step's half";

    // Without the tie the second step is a note of its own.
    BassRig untied;
    untied.bass().volume_.setValue(1.0);
    untied.setRecords("x  24x  30" + repeated(".  24", 14));
    untied.start();
    untied.render(sixteenth + 64);
    EXPECT_EQ(untied.bass().noteStarts(), 2);
    EXPECT_NEAR(untied.bass().frequency(), noteHz(48), 1e-3);
}

TEST(Bassline, TheConnectedInletIsFilteredAndGatedByThePattern)
{
    BassRig rig({true});
    rig.bass().volume_.setValue(1.0);
    rig.play(0, contraptiontest::soxTone(150.0, 0.5, 2.5, 48000.0));
    rig.start();
    const std::vector<float> out = rig.render0(16 * sixteenth);
    const std::vector<double> sounding = rig.analyse(out, "rms", "0 6000 16 3000");
    const std::vector<double> released = rig.analyse(out, "rms", "3800 6000 16 2150");
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_GT(sounding[i], 0.02) << "the first half of step " << i << " passes";
        EXPECT_EQ(released[i], 0.0) << "the end of step " << i << " is shut";
    }
    EXPECT_NEAR(rig.analyse(out, "pitches", "500 2400 1 0").at(0), 150.0, 2.0) << "the inlet's tone, not note 36";
}

TEST(Bassline, MuteWaitsForTheNextBarLine)
{
    BassRig rig;
    rig.bass().volume_.setValue(1.0);
    rig.start();
    // One-bar pattern: its start is the bar line, every 96000 samples.
    rig.render(8 * sixteenth + 100);
    rig.bass().mute_.setValue(true);
    rig.render(8 * sixteenth - 200);
    EXPECT_EQ(rig.bass().noteStarts(), 16) << "the rest of the bar still plays";
    rig.render(8 * sixteenth + 200);
    EXPECT_EQ(rig.bass().noteStarts(), 16) << "nothing from the bar line on";
    rig.bass().mute_.setValue(false);
    rig.render(8 * sixteenth - 200);
    EXPECT_EQ(rig.bass().noteStarts(), 16) << "still muted up to the next bar line";
    rig.render(16 * sixteenth);
    EXPECT_EQ(rig.bass().noteStarts(), 32);
}

TEST(Bassline, StoppingTheTransportReleasesTheNote)
{
    BassRig rig;
    rig.bass().volume_.setValue(1.0);
    rig.setRecords(repeated("x -24", 16));
    rig.start();
    rig.render(2000);
    ASSERT_TRUE(rig.bass().sounding());
    rig.stop();
    const std::vector<float> out = rig.render0(4000);
    EXPECT_FALSE(rig.bass().sounding());
    for (std::size_t i = 1500; i < out.size(); ++i)
        ASSERT_LT(std::fabs(out[i]), 1e-3f) << i;
}

} // namespace
} // namespace sequencertest
