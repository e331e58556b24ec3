// The arpeggiator rendered with a running clock: silent when new, the triad
// walked in sixteenths from its lowest note (pitches measured by numpy),
// the walks of every direction, repeats, skips and restarts, ties that
// glide, and mutes that wait for the bar line and fade.

#include "SequencerTestSupport.h"

#include "Portable/Contraptions/SignalGenerators/ArpeggiatorSP.h"

#include "Portable/XML/XmlWriter.h"
#include "Support/XmlTextSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace sequencertest {
namespace {

constexpr int32_t sixteenth = 6000;

class ArpRig : public SequencerRig
{
public:
    ArpRig() : SequencerRig("Arpeggiator") {}

    ArpeggiatorSP& arp() { return as<ArpeggiatorSP>(); }

    // Pure sines without detune: one frequency per note.
    void plainSines()
    {
        arp().volume_.setValue(1.0);
        arp().osc1Waveform_.setValue(0);
        arp().osc2Waveform_.setValue(0);
        arp().detuneAmount_.setValue(0.0);
    }

    // The note of each of count steps from the start, read in the middle of
    // its sixteenth.
    std::vector<int32_t> stepNotes(int32_t count)
    {
        std::vector<int32_t> notes;
        for (int32_t i = 0; i < count; ++i) {
            render(i == 0 ? sixteenth / 2 : sixteenth, {64, 31, 5});
            notes.push_back(arp().lastNote());
        }
        return notes;
    }
};

TEST(Arpeggiator, ANewOneIsSilentAndPlaysNothingWhileStopped)
{
    ArpRig rig;
    rig.start();
    for (float sample : rig.render0(4 * sixteenth))
        ASSERT_EQ(sample, 0.0f);
    ArpRig stopped;
    stopped.plainSines();
    stopped.render0(4 * sixteenth);
    EXPECT_EQ(stopped.arp().lastNote(), -1) << "no step while the transport stands";
}

TEST(Arpeggiator, PlaysTheTriadUpwardsInSixteenthsFromItsLowestNote)
{
    ArpRig rig;
    rig.plainSines();
    rig.start();
    const std::vector<float> out = rig.render0(9 * sixteenth, {64, 17, 3});
    // Each sixteenth holds one pitch from its first sample to its last: the
    // windows leave 200 samples at each end for the glide of the volume.
    const std::vector<double> heard = rig.analyse(out, "pitches", "0 6000 9 200");
    ASSERT_EQ(heard.size(), 9u);
    const int notes[] = {48, 52, 55};
    for (std::size_t i = 0; i < heard.size(); ++i)
        EXPECT_NEAR(heard[i], noteHz(notes[i % 3]), 0.3) << "step " << i;
    // The pitch changes on the sixteenth itself: just before and just after
    // the boundary of steps 1 and 2 (three periods each side).
    const std::vector<double> edge = rig.analyse(out, "pitches", "10500 1500 2 0");
    EXPECT_NEAR(edge[0], noteHz(52), 2.0);
    EXPECT_NEAR(edge[1], noteHz(55), 2.0);
}

TEST(Arpeggiator, WalksEveryDirectionWithRepeatsSkipsAndRestarts)
{
    const struct
    {
        const char* what;
        int32_t direction, range, pitchSet, cycleLength;
        double repeat, skip;
        std::vector<int32_t> notes;
    } cases[] = {
        {"up", 0, 1, 145, 0, 0.0, 0.0, {48, 52, 55, 48, 52, 55}},
        {"down from the top", 1, 1, 145, 0, 0.0, 0.0, {55, 52, 48, 55, 52, 48}},
        {"up over two octaves", 0, 2, 145, 0, 0.0, 0.0, {48, 52, 55, 60, 64, 67, 48}},
        {"down over two octaves", 1, 2, 145, 0, 0.0, 0.0, {67, 64, 60, 55, 52, 48, 67}},
        {"up and down turns on the end notes", 2, 1, 145, 0, 0.0, 0.0, {48, 52, 55, 55, 52, 48, 48, 52}},
        {"up and down of one pitch", 2, 1, 16, 0, 0.0, 0.0, {52, 52, 52}},
        {"repeat always", 0, 1, 145, 0, 1.0, 0.0, {48, 48, 48, 48}},
        {"skip always", 0, 1, 145, 0, 0.0, 1.0, {52, 48, 55, 52, 48, 55}},
        {"restart every three steps", 0, 1, 145 + 2048, 3, 0.0, 0.0, {48, 52, 55, 48, 52, 55, 48}},
        {"no restart", 0, 1, 145 + 2048, 0, 0.0, 0.0, {48, 52, 55, 59, 48, 52, 55}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArpRig rig;
        rig.plainSines();
        rig.arp().direction_.setValue(c.direction);
        rig.arp().range_.setValue(c.range);
        rig.arp().pitchSet_.setValue(c.pitchSet);
        rig.arp().cycleLength_.setValue(c.cycleLength);
        rig.arp().randomRepeat_.setValue(c.repeat);
        rig.arp().randomSkip_.setValue(c.skip);
        rig.start();
        EXPECT_EQ(rig.stepNotes(static_cast<int32_t>(c.notes.size())), c.notes);
    }
}

TEST(Arpeggiator, RandomNotesStayInTheSetAndTheRange)
{
    ArpRig rig;
    rig.plainSines();
    rig.arp().direction_.setValue(ArpeggiatorSP::random);
    rig.arp().range_.setValue(2);
    rig.start();
    const std::vector<int32_t> notes = rig.stepNotes(40);
    for (int32_t note : notes)
        EXPECT_TRUE(note == 48 || note == 52 || note == 55 || note == 60 || note == 64 || note == 67) << note;
    EXPECT_GT(std::count_if(notes.begin(), notes.end(), [](int32_t n) { return n >= 60; }), 0);
    EXPECT_GT(std::count_if(notes.begin(), notes.end(), [](int32_t n) { return n < 60; }), 0);

    // Values from a document outside their ranges are held to them: the top
    // octave folds, nothing is read past the tables.
    ArpRig wild;
    wild.plainSines();
    wild.arp().baseOctave_.setValue(1000);
    wild.arp().range_.setValue(-3);
    wild.arp().cycleTranspose_.setValue(99);
    wild.arp().direction_.setValue(77);
    wild.arp().pitchSet_.setValue(-1);
    wild.start();
    for (int32_t note : wild.stepNotes(5))
        EXPECT_TRUE(note >= 96 && note <= 96 + 31) << note;
    for (float sample : wild.render0(sixteenth))
        ASSERT_TRUE(std::isfinite(sample));
}

TEST(Arpeggiator, ATieGlidesIntoTheNextNoteAndAnUntiedStepJumps)
{
    ArpRig rig;
    rig.plainSines();
    // Step 0 tied into step 1; step 1 not tied into step 2.
    editPattern(rig.arp().pattern_, [](Pattern& pattern) { (*pattern.matrixText(1))[1] = '-'; });
    rig.start();
    const std::vector<float> out = rig.render0(3 * sixteenth);
    // The glide (0.05 s) takes the first part of step 1 from 130.8 Hz
    // towards 164.8 Hz; step 2 starts on 196 Hz at once.
    const std::vector<double> early = rig.analyse(out, "pitches", "6000 1500 1 0");
    const std::vector<double> late = rig.analyse(out, "pitches", "9000 3000 1 0");
    const std::vector<double> jumped = rig.analyse(out, "pitches", "12000 1500 1 0");
    EXPECT_LT(early[0], noteHz(52) - 5.0);
    EXPECT_GT(early[0], noteHz(48) + 5.0);
    EXPECT_NEAR(late[0], noteHz(52), 0.5);
    EXPECT_NEAR(jumped[0], noteHz(55), 2.0);
}

TEST(Arpeggiator, MuteWaitsForTheBarLineAndFadesOverFiveMilliseconds)
{
    // A bar of 4/4 is 96000 samples here; the fade 240.
    ArpRig rig;
    rig.plainSines();
    rig.start();
    rig.render(48000);
    rig.arp().mute_.setValue(true);
    const std::vector<float> out = rig.render0(96000, {64, 9});
    const auto peak = [&](std::size_t from, std::size_t to) {
        float p = 0.0f;
        for (std::size_t i = from; i < to; ++i)
            p = std::max(p, std::fabs(out[i]));
        return p;
    };
    // out[0] is sample 48000: the bar line falls on out[48000].
    EXPECT_GT(peak(47000, 48000), 0.5f) << "still playing until the bar line";
    EXPECT_GT(peak(48000, 48120), 0.1f) << "fading";
    EXPECT_LT(peak(48230, 48240), 0.15f) << "a parabolic fade: low only near its end";
    EXPECT_EQ(peak(48240, out.size()), 0.0f) << "silent after the fade";

    // Unmuted mid-bar: silent until the next pattern start (192 ticks), then
    // back through the fade in.
    rig.arp().mute_.setValue(false);
    const std::vector<float> back = rig.render0(96000);
    // (The clock's position is a sum of block steps: the pattern start may
    // come a sample early.)
    EXPECT_EQ(std::count_if(back.begin(), back.begin() + 47990, [](float s) { return s != 0.0f; }), 0);
    float late = 0.0f;
    for (std::size_t i = 48240; i < 49240; ++i)
        late = std::max(late, std::fabs(back[i]));
    EXPECT_GT(late, 0.5f);
}

// The keyboard sets only the low 24 bits, but a hand-written or converted
// document may hold any of the 32: the upper half must neither read as 0
// nor be written back as a number the reader cannot take.
TEST(Arpeggiator, ThePitchSetKeepsAll32BitsThroughADocument)
{
    const auto document = [](const std::string& value) {
        return "<contraption class=\"Arpeggiator\"><properties><property index=\"16\" name=\"PitchSet\">" +
               value + "</property></properties></contraption>";
    };
    const struct
    {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"145", 145u},
        {"2147483648", 0x80000000u},
        {"2147483649", 0x80000001u},
        {"4278190080", 0xFF000000u},
        {"4294967295", 0xFFFFFFFFu},
        {"4294967296", 0u}, // beyond 32 bits: not a number the set can be
        {"-1", 0u},
        {"abc", 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ArpRig rig;
        auto xml = testsupport::parseXml(document(std::string("<int>") + c.text + "</int>"));
        rig.arp().readXmlContent(xml.root);
        EXPECT_EQ(static_cast<uint32_t>(rig.arp().pitchSet_.value()), c.expected);

        // Written and read again by another arpeggiator, and through a
        // memento as presets keep it.
        const std::string written = testsupport::writtenXml([&](XmlWriter& writer) {
            writer.beginElement("properties");
            writer.beginElement("property");
            rig.arp().pitchSet_.writeXml(writer);
            writer.endElement();
            writer.endElement();
        });
        EXPECT_NE(written.find("<int>" + std::to_string(c.expected) + "</int>"), std::string::npos)
            << written;
        ArpRig copy;
        auto again =
            testsupport::parseXml("<contraption class=\"Arpeggiator\">" + written + "</contraption>");
        copy.arp().readXmlContent(again.root);
        EXPECT_EQ(static_cast<uint32_t>(copy.arp().pitchSet_.value()), c.expected);

        const auto memento = rig.arp().pitchSet_.createMemento();
        const std::string mementoXml =
            testsupport::writtenXml([&](XmlWriter& writer) { memento->writeXml(writer); });
        EXPECT_EQ(mementoXml, "<int>" + std::to_string(c.expected) + "</int>");
        auto restored = copy.arp().pitchSet_.createMemento();
        restored->readXml(testsupport::parseXml("<property>" + mementoXml + "</property>").root);
        copy.arp().pitchSet_.setValue(0);
        copy.arp().pitchSet_.restoreMemento(*restored);
        EXPECT_EQ(static_cast<uint32_t>(copy.arp().pitchSet_.value()), c.expected);
    }

    // Semitone 31 is one of the set's pitches: the walk up reaches it.
    ArpRig rig;
    rig.plainSines();
    auto xml = testsupport::parseXml(document("<int>2147483649</int>"));
    rig.arp().readXmlContent(xml.root);
    rig.start();
    EXPECT_EQ(rig.stepNotes(4), (std::vector<int32_t>{48, 79, 48, 79}));
}

} // namespace
} // namespace sequencertest
