// The bubble blower and the loop player as the rest of the system meets
// them: registered under their palette names with their property tables,
// holding document values to the property ranges, and playing a loaded
// sample on a thread that plays the audio thread without touching the heap.

#include "Portable/Contraptions/RegistrationChecks.h"
#include "SamplePlayerTestSupport.h"
#include "Support/AllocationCounter.h"
#include "Support/XmlTextSupport.h"

#include "Portable/Contraptions/SignalGenerators/BubbleBlowerSP.h"
#include "Portable/Contraptions/SignalGenerators/LoopPlayerSP.h"
#include "Portable/Property/PropertyTableRep.h"

#include <cmath>
#include <limits>
#include <thread>

namespace sampletest {
namespace {

using SamplePlayers = SamplePlayerTest;

// One row of a player's expected property table. The bounds are compared only when the built
// property turns out to be a ScalarProperty, so for the other types the 0, 0 in a row is a filler
// that is never looked at.
struct PropertyExpectation
{
    const char* name;
    int32_t typeCode;
    double minimum; // scalars only
    double maximum;
};

// Builds both players through the registry and compares their tables row by row, then constructs
// each directly to read the values it holds before any document or caller has set one.
TEST_F(SamplePlayers, AreRegisteredWithTheirPortsAndProperties)
{
    const struct
    {
        const char* shortName;
        const char* fullName;
        int32_t scratch;
        // In table order: row i is compared with property i, so a property inserted in the middle
        // shifts every later row. Documents address properties by the same index, as the XML in
        // the next test does.
        std::vector<PropertyExpectation> properties;
    } players[] = {
        {"BubbleBlower",
         "Signal Generators.BubbleBlower",
         2,
         {{"File", samplePropertyType, 0, 0},
          {"Amplitude", rangePropertyType, 0.0, 1.0},
          {"Panning", rangePropertyType, 0.0, 1.0},
          {"Inskip", rangePropertyType, 0.0, 15000.0},
          {"PitchScaler", rangePropertyType, 0.25, 4.0},
          {"Density", doublePropertyType, 0.1, 2000.0},
          {"QuantizeAmount", doublePropertyType, 0.0, 1.0},
          {"QuantizePeriodMultiplier", doublePropertyType, 0.0, 1024.0},
          {"QuantizePeriodUnit", rhythmicUnitPropertyType, 0, 0},
          {"GrainDuration", rangePropertyType, 5.0, 500.0},
          {"AttDecRatio", rangePropertyType, 0.0, 0.9},
          {"GrainSkew", rangePropertyType, 0.05, 0.95},
          {"MaxGrains", intPropertyType, 1.0, 200.0},
          {"Decorrelation", doublePropertyType, 0.0, 1.0}}},
        {"LoopPlayer",
         "Signal Generators.LoopPlayer",
         0,
         {{"File", samplePropertyType, 0, 0},
          {"BarCount", doublePropertyType, 0.0625, 1024.0},
          {"TimeSignature", timeSignaturePropertyType, 0, 0},
          {"Stretch", boolPropertyType, 0, 0},
          {"Phase", doublePropertyType, -16384.0, 16384.0},
          {"PhaseUnit", rhythmicUnitPropertyType, 0, 0},
          {"Mute", boolPropertyType, 0, 0}}},
    };
    for (const auto& expected : players) {
        SCOPED_TRACE(expected.shortName);
        std::unique_ptr<SignalProcessor> built;
        // A fatal failure inside a helper returns only from the helper. The wrapper ends the test
        // as well, so that built is not dereferenced below when nothing was built. The parentheses
        // around the pin counts keep the macro from splitting its arguments at the commas in the
        // braces.
        ASSERT_NO_FATAL_FAILURE(contraptiontest::expectRegisteredAndBuilt(
            expected.shortName, expected.fullName, (ContraptionPinCounts{0, 2, 0, 0}), &patch_, built));
        EXPECT_EQ(built->scratchVectorCount(), expected.scratch);
        PropertyTableRep& table = built->propertyTable().rep();
        // Fatal because the loop runs to the table's count and indexes the expected rows with it:
        // a longer table would read past their end.
        ASSERT_EQ(table.propertyCount(), static_cast<int32_t>(expected.properties.size()));
        for (int32_t i = 0; i < table.propertyCount(); ++i) {
            const PropertyExpectation& p = expected.properties[static_cast<std::size_t>(i)];
            SCOPED_TRACE(p.name);
            Property* property = table.property(i);
            EXPECT_STREQ(property->name(), p.name);
            EXPECT_EQ(property->typeCode(), p.typeCode);
            // Decides by the object's real type whether there are bounds to compare, so no list of
            // type codes has to be kept here.
            if (auto* scalar = dynamic_cast<ScalarProperty*>(property)) {
                EXPECT_DOUBLE_EQ(scalar->minimum(), p.minimum);
                EXPECT_DOUBLE_EQ(scalar->maximum(), p.maximum);
                ASSERT_NO_FATAL_FAILURE(contraptiontest::expectScaleRoundTrip(*scalar, p.minimum, p.maximum));
            }
        }
    }

    BubbleBlowerSP blower("BubbleBlower", &patch_);
    EXPECT_TRUE(blower.file_.sample().isNull());
    EXPECT_EQ(blower.amplitude_.value(), (Range{1.0f, 1.0f}));
    EXPECT_EQ(blower.panning_.value(), (Range{0.0f, 1.0f}));
    EXPECT_EQ(blower.inskip_.value(), (Range{0.0f, 0.0f}));
    EXPECT_EQ(blower.pitchScaler_.value(), (Range{1.0f, 1.0f}));
    EXPECT_EQ(blower.density_.value(), 10.0);
    EXPECT_EQ(blower.quantizeAmount_.value(), 0.0);
    EXPECT_EQ(blower.quantizePeriodMultiplier_.value(), 1.0);
    // Six ticks are a sixteenth note: a 4/4 bar has 96 ticks, and 96 / 16 = 6.
    EXPECT_EQ(blower.quantizePeriodUnit_.value()->ticks(), 6.0);
    EXPECT_EQ(blower.grainDuration_.value(), (Range{30.0f, 40.0f}));
    EXPECT_EQ(blower.attDecRatio_.value(), (Range{0.5f, 0.5f}));
    EXPECT_EQ(blower.grainSkew_.value(), (Range{0.5f, 0.5f}));
    EXPECT_EQ(blower.maxGrains_.value(), 20);
    EXPECT_EQ(blower.decorrelation_.value(), 1.0);
    LoopPlayerSP player("LoopPlayer", &patch_);
    EXPECT_TRUE(player.file_.sample().isNull());
    EXPECT_EQ(player.barCount_.value(), 1.0);
    EXPECT_EQ(player.timeSignature_.value()->barTicks(), 96.0);
    EXPECT_EQ(player.timeSignature_.value()->numeratorText(), "4");
    EXPECT_TRUE(player.stretch_.value());
    EXPECT_EQ(player.phase_.value(), 0.0);
    EXPECT_EQ(player.phaseUnit_.value()->ticks(), 6.0);
    EXPECT_FALSE(player.mute_.value());
}

// Builds one property element as a document stores it. The value goes in unescaped, because it is
// itself markup such as a double or a range element.
std::string property(int index, const char* name, const std::string& value)
{
    return "<property index=\"" + std::to_string(index) + "\" name=\"" + name + "\">" + value + "</property>";
}

// Reads values beyond both ends of the ranges from XML and expects the nearest limit in their
// place, not a rejected value or the default.
TEST_F(SamplePlayers, DocumentValuesAreHeldToThePropertyRanges)
{
    BubbleBlowerSP blower("BubbleBlower", &patch_);
    // The indices are the zero-based rows of the table in the test above: PitchScaler is 4,
    // Density 5, MaxGrains 12 and Decorrelation 13. Properties left out of the document are not
    // checked here.
    auto xml = testsupport::parseXml(
        "<contraption class=\"BubbleBlower\"><properties>" +
        property(4, "PitchScaler", "<range><min>0.001</min><max>99</max></range>") +
        property(5, "Density", "<double>1e9</double>") + property(12, "MaxGrains", "<int>100000</int>") +
        property(13, "Decorrelation", "<double>-4</double>") + "</properties></contraption>");
    blower.readXmlContent(xml.root);
    // Both ends of a range are held separately: 0.001 rises to 0.25 and 99 drops to 4.
    EXPECT_EQ(blower.pitchScaler_.value(), (Range{0.25f, 4.0f}));
    EXPECT_EQ(blower.density_.value(), 2000.0);
    EXPECT_EQ(blower.maxGrains_.value(), 200);
    EXPECT_EQ(blower.decorrelation_.value(), 0.0);

    LoopPlayerSP player("LoopPlayer", &patch_);
    xml = testsupport::parseXml(
        "<contraption class=\"LoopPlayer\"><properties>" + property(1, "BarCount", "<double>0</double>") +
        property(4, "Phase", "<double>1e12</double>") + "</properties></contraption>");
    player.readXmlContent(xml.root);
    EXPECT_EQ(player.barCount_.value(), 0.0625);
    EXPECT_EQ(player.phase_.value(), 16384.0);
}

// Unlike the document test, this one sets the values directly on the properties and judges only
// the rendered samples, whatever the properties then hold.
TEST_F(SamplePlayers, ValuesOutsideTheRangesNeverReachTheSound)
{
    // Written past the ranges (as automation or a mapping might), or not
    // numbers at all: the sound stays finite and within bounds.
    const std::string tone = makeSound("tone.wav", 44100, 2, "synth 1 sine 300 sine 500");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    // Not-a-number has a pass of its own because every ordered comparison with it is false, so a
    // limit written as a plain comparison can let it through where it would stop a huge number.
    for (double bad : {nan, 1e300, -1e300}) {
        SCOPED_TRACE(bad);
        auto& blower = build<BubbleBlowerSP>("BubbleBlower");
        load(blower.file_, tone);
        blower.density_.setValue(bad);
        blower.quantizeAmount_.setValue(bad);
        blower.quantizePeriodMultiplier_.setValue(bad);
        blower.decorrelation_.setValue(bad);
        // An integer cannot hold these values, so it gets extremes of its own: 1 << 30 for the
        // huge positive pass, and -5 for the other two, since nan > 0 is false.
        blower.maxGrains_.setValue(bad > 0 ? 1 << 30 : -5);
        for (RangeProperty* range :
             {&blower.amplitude_, &blower.panning_, &blower.inskip_, &blower.pitchScaler_,
              &blower.grainDuration_, &blower.attDecRatio_, &blower.grainSkew_})
            range->setValue(Range{nanf, static_cast<float>(bad)});
        for (float sample : render(static_cast<int64_t>(rate / 2), 0))
            ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) <= 2.0f);

        // Building the player discards the previous rendering and the blower with it, so the
        // blower reference must not be used from here on.
        auto& player = build<LoopPlayerSP>("LoopPlayer");
        load(player.file_, tone);
        player.barCount_.setValue(bad);
        player.phase_.setValue(bad);
        // The same player carries on from one setting to the next, so the second pass also covers
        // switching stretch off in mid-play. Each render returns only its own 12000 frames.
        for (bool stretch : {true, false}) {
            player.stretch_.setValue(stretch);
            for (float sample : render(static_cast<int64_t>(rate / 4), 1))
                ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) <= 1.0f);
        }
    }
}

// As the schedule runs a contraption at its first use: it joins the patch,
// is reset, then updated and processed block after block, here with a loaded
// sample and the transport running, on a thread that plays the audio thread
// and must not allocate or free.
TEST_F(SamplePlayers, PlayOnTheAudioThreadWithoutTheHeap)
{
    const std::string tone = makeSound("tone.wav", 22050, 2, "synth 1 sine 300 sine 500");
    for (const char* shortName : {"BubbleBlower", "LoopPlayer"}) {
        SCOPED_TRACE(shortName);
        // Activation, rendering and deactivation are shared by both players through the base
        // class; only the settings and the load need the concrete type.
        SignalProcessor* contraption = nullptr;
        if (std::string(shortName) == "BubbleBlower") {
            auto& blower = build<BubbleBlowerSP>(shortName);
            blower.density_.setValue(500.0);
            blower.maxGrains_.setValue(200);
            blower.quantizeAmount_.setValue(0.5);
            load(blower.file_, tone);
            contraption = &blower;
        } else {
            auto& player = build<LoopPlayerSP>(shortName);
            player.barCount_.setValue(0.25);
            load(player.file_, tone);
            contraption = &player;
        }
        contraption->activate();
        constexpr int64_t frames = 200 * 64;
        // Rendered samples are appended to these vectors. Reserving all 12800 frames beforehand
        // keeps their growth from being counted against the contraption; the block size lists are
        // built outside the thread for the same reason.
        for (auto& output : render_->outputs_)
            output.reserve(frames);
        // Starting at -1 means that counts never written by the thread cannot pass for the
        // expected zero.
        int64_t allocations = -1;
        int64_t frees = -1;
        const std::vector<int32_t> uneven{64, 32, 17};
        const std::vector<int32_t> whole{64};
        // The scope opens inside the thread's function, after the thread has been set up, and the
        // counts are copied out while it still exists. The join below must come before they are
        // read.
        std::thread audio([&] {
            AllocationCountingScope audioThread;
            render_->render(frames / 2, uneven);
            // The tempo changes between the halves, so that following a new tempo is also covered
            // by the count.
            patch_.clock_.setTempo(97.0);
            render_->render(frames / 2, whole);
            allocations = audioThread.allocations();
            frees = audioThread.frees();
        });
        audio.join();
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(frees, 0);
        // A contraption that stayed silent would pass the heap checks too, so the peak shows that
        // the sample was really being played.
        float peak = 0.0f;
        for (float sample : heard(0))
            peak = std::max(peak, std::fabs(sample));
        EXPECT_GT(peak, 0.01f) << "it played";
        // Pairs with the activation above and must come before the next pass, whose build destroys
        // this contraption.
        contraption->deactivate();
    }
}

} // namespace
} // namespace sampletest
