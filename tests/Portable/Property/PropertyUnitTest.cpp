/*
 * Checks how the property units turn raw values into text and into display numbers and back. A
 * table of known answers drives one parameterized test for formatValue, with the label of each row
 * becoming part of the test name. Two plain tests then cover symbols, range texts and widest
 * texts, and the conversions in both directions. The texts are compared exactly, including signs,
 * padding and number of decimals.
 */
#include "Portable/Property/PropertyUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// One row of the table. The label may hold only letters, digits and spaces and must be unique,
// since the test name is made from it.
struct FormatCase
{
    const char* label;
    const PropertyUnit* unit;
    double value;
    const char* text;
};

class UnitFormat : public testing::TestWithParam<FormatCase>
{
};

TEST_P(UnitFormat, GivesTheKnownText)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(c.unit->formatValue(c.value), c.text) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    KnownAnswers, UnitFormat,
    testing::Values(FormatCase{"gain unity", &gainUnit, 1.0, "+0.0000 dB"},
                    FormatCase{"gain half", &gainUnit, 0.5, "-6.0206 dB"},
                    FormatCase{"gain double", &gainUnit, 2.0, "+6.0206 dB"},
                    FormatCase{"gain zero", &gainUnit, 0.0, "-oo dB"},
                    FormatCase{"gain below tiny", &gainUnit, 1e-39, "-oo dB"},
                    FormatCase{"decibel negative", &decibelUnit, -3.5, "-3.5000 dB"},
                    FormatCase{"decibel zero", &decibelUnit, 0.0, "+0.0000 dB"},
                    FormatCase{"pan left", &panningUnit, 0.0, "< 100%"},
                    FormatCase{"pan centre", &panningUnit, 0.5, "  ><  "},
                    FormatCase{"pan half right", &panningUnit, 0.75, " 50% >"},
                    FormatCase{"pan right", &panningUnit, 1.0, "100% >"},
                    FormatCase{"pan just left of centre", &panningUnit, 0.4999, "<   1%"},
                    FormatCase{"transpose none", &transpositionUnit, 1.0, "0.0 cents"},
                    FormatCase{"transpose octave", &transpositionUnit, 2.0, "1200.0 cents"},
                    FormatCase{"transpose fifth", &transpositionUnit, 1.5, "702.0 cents"},
                    FormatCase{"transpose octave down", &transpositionUnit, 0.5, "-1200.0 cents"},
                    FormatCase{"transpose zero", &transpositionUnit, 0.0, "???"},
                    FormatCase{"transpose negative", &transpositionUnit, -2.0, "???"},
                    FormatCase{"transpose not a number", &transpositionUnit, NAN, "???"},
                    FormatCase{"fraction", &fractionUnit, 0.257, "25.70%"},
                    FormatCase{"int truncates up", &intNoUnit, 2.9, "2"},
                    FormatCase{"int truncates down", &intNoUnit, -2.9, "-2"},
                    FormatCase{"int beyond 32 bits", &intNoUnit, 1e12, "2147483647"},
                    FormatCase{"no unit", &noUnit, 1234.56789, "1234.5679"},
                    FormatCase{"no unit huge", &noUnit, 1e20, "100000000000000000000.0000"},
                    FormatCase{"volume", &volumeUnit, 0.5, "0.5000"},
                    FormatCase{"frequency", &frequencyUnit, 440.0, "440.0000 Hz"},
                    FormatCase{"pitch with offset", &pitchableFrequencyUnit, 445.0, "445.0000 Hz (A5 +19)"},
                    FormatCase{"pitch exact", &pitchableFrequencyUnit, 440.0, "440.0000 Hz (A5)"},
                    FormatCase{"pitch of no note", &pitchableFrequencyUnit, 0.0, "0.0000 Hz"},
                    FormatCase{"ratio", &ratioUnit, 4.0, "4.0000 : 1"},
                    FormatCase{"milliseconds", &timeMillisecondsUnit, 12.5, "12.50 ms"},
                    FormatCase{"seconds", &timeSecondsUnit, 1.5, "1.500 secs"},
                    FormatCase{"degrees", &angleDegreesUnit, 90.0, "90.00 (deg)"}),
    [](const testing::TestParamInfo<FormatCase>& info) {
        // GoogleTest accepts no spaces in a test name, so "gain unity" becomes gain_unity.
        std::string name = info.param.label;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

TEST(PropertyUnitTexts, SymbolsRangeAndWidestTexts)
{
    EXPECT_EQ(gainUnit.symbol(), "dB");
    EXPECT_EQ(pitchableFrequencyUnit.symbol(), "Hz");
    EXPECT_EQ(fractionUnit.symbol(), "%");
    EXPECT_EQ(ratioUnit.symbol(), ": 1");
    // The symbol need not equal the suffix in formatted values, which is "secs" for this unit.
    EXPECT_EQ(timeSecondsUnit.symbol(), "sec(s)");
    EXPECT_EQ(transpositionUnit.symbol(), "cents");
    EXPECT_EQ(noUnit.symbol(), "");

    EXPECT_EQ(noUnit.rangeText(0.0, 10.0), "0.0000 to 10.0000");
    EXPECT_EQ(gainUnit.rangeText(0.0, 1.0), "-oo dB to +0.0000 dB");
    // The frequency units name Hz once at the end, while gain repeats its unit at both ends.
    EXPECT_EQ(frequencyUnit.rangeText(20.0, 20000.0), "20.0000 - 20000.0000 Hz");
    EXPECT_EQ(pitchableFrequencyUnit.rangeText(20.0, 20000.0), "20.0000 - 20000.0000 Hz");
    EXPECT_EQ(panningUnit.rangeText(0.0, 1.0), "-100% (left) to 100% (right)");

    // The longer of the two formatted limits wins: "-100.0000" has nine characters against six for
    // "1.0000".
    EXPECT_EQ(noUnit.widestText(0.0, 10.0), "10.0000");
    EXPECT_EQ(noUnit.widestText(-100.0, 1.0), "-100.0000");
    EXPECT_EQ(noUnit.widestText(-1.0, 10.0), "10.0000"); // equally long: the maximum's
    // Fraction and panning answer with a fixed text: a limit of 0.5 would format as the shorter
    // "50.00%".
    EXPECT_EQ(fractionUnit.widestText(0.0, 0.5), "100.00%");
    EXPECT_EQ(panningUnit.widestText(0.0, 1.0), "< 000%");
}

TEST(PropertyUnitTexts, DisplayConversions)
{
    // Silence has no finite decibel value, so the display number stops at -192 where the formatted
    // text says "-oo".
    EXPECT_EQ(gainUnit.toDisplay(0.0), -192.0);
    EXPECT_NEAR(gainUnit.toDisplay(0.5), -6.0206, 1e-4);
    EXPECT_NEAR(gainUnit.fromDisplay(-6.0206), 0.5, 1e-5);
    EXPECT_DOUBLE_EQ(fractionUnit.toDisplay(0.25), 25.0);
    EXPECT_DOUBLE_EQ(fractionUnit.fromDisplay(25.0), 0.25);
    EXPECT_DOUBLE_EQ(panningUnit.toDisplay(0.0), -100.0);
    EXPECT_DOUBLE_EQ(panningUnit.toDisplay(1.0), 100.0);
    EXPECT_DOUBLE_EQ(panningUnit.fromDisplay(0.0), 0.5);
    EXPECT_EQ(transpositionUnit.toDisplay(2.0), 1200.0);
    EXPECT_EQ(transpositionUnit.toDisplay(1.0), 0.0);
    // A ratio of zero displays as 0 cents, the same as a ratio of 1, so converting back cannot
    // recover it.
    EXPECT_EQ(transpositionUnit.toDisplay(0.0), 0.0);
    EXPECT_NEAR(transpositionUnit.fromDisplay(1200.0), 2.0, 1e-8);
    EXPECT_DOUBLE_EQ(noUnit.toDisplay(3.25), 3.25);
    EXPECT_DOUBLE_EQ(noUnit.fromDisplay(3.25), 3.25);
}

} // namespace
