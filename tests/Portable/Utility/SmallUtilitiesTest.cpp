/*
 * Checks small helpers mostly through tables of inputs and expected results: a random generator
 * with one shared seed, colours as hex text, time and note labels, the escaping of hash signs, and
 * integers as text. The tables put limits, malformed text and non-finite numbers beside ordinary
 * values. Tests that set the shared seed do so through SeedScope, so that they leave no trace for
 * later ones.
 */
#include "Portable/Utility/Colour.h"
#include "Portable/Utility/FormatValues.h"
#include "Portable/Utility/HashEscaping.h"
#include "Portable/Utility/IntToString.h"
#include "Portable/Utility/MinimalStandardRandom.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <thread>

namespace {

// Sets the shared seed for one test and puts the old one back afterwards.
class SeedScope
{
public:
    // The old seed is saved in the initialiser, before the body overwrites it.
    explicit SeedScope(int32_t seed) : saved_(minimalStandardRandomSeed().load())
    {
        minimalStandardRandomSeed().store(seed);
    }
    ~SeedScope() { minimalStandardRandomSeed().store(saved_); }

private:
    int32_t saved_;
};

TEST(MinimalStandardRandom, KnownSequenceFromSeedOne)
{
    SeedScope scope(1);
    // Each result is the previous one times 16807, modulo 2147483647: 1 gives 16807, whose square
    // is 282475249, still below the modulus. The third product is the first to be reduced.
    EXPECT_EQ(minimalStandardRandom(), 16807);
    EXPECT_EQ(minimalStandardRandom(), 282475249);
    EXPECT_EQ(minimalStandardRandom(), 1622650073);
    for (int i = 4; i < 10000; ++i)
        minimalStandardRandom();
    // Three calls above and 9996 in the loop make this the 10000th. The value returned is also the
    // new seed.
    EXPECT_EQ(minimalStandardRandom(), 1043618065);
    EXPECT_EQ(minimalStandardRandomSeed().load(), 1043618065);
}

TEST(MinimalStandardRandom, MatchesTheProductModuloForSeedsAtTheFoldBoundaries)
{
    // 127773 is the largest seed whose product (2147480811) stays below the modulus, and
    // 2147483646 is the largest seed below the modulus itself.
    const int32_t seeds[] = {1, 2, 0xFFFF, 0x10000, 0x7FFF0000, 127773, 1043618065, 2147483645, 2147483646};
    for (int32_t seed : seeds) {
        SeedScope scope(seed);
        // The product can reach about 3.6e13, so it needs 64 bits before the modulo.
        auto const expected = static_cast<int32_t>(static_cast<uint64_t>(seed) * 16807u % 2147483647u);
        EXPECT_EQ(minimalStandardRandom(), expected) << "seed " << seed;
    }
}

// The calendar time as this program started (its statics are set up then).
const int64_t programStart = std::time(nullptr);

TEST(MinimalStandardRandomDeathTest, TheSeedIsSetFromTheCalendarTimeAtStartUp)
{
    // A fresh process, in which the seed is read here for the first time:
    // some seconds after start-up, it must still hold the start-up time. A
    // seed first set when it is used would be set on the audio thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child process. The threadsafe style starts the program anew there, so its
    // statics are set up afresh and programStart is the child's own start time.
    auto check = [] {
        // Waiting three seconds separates the two cases: a seed taken on first use would lie at
        // least 3 above programStart, outside the accepted range of one second either way.
        while (std::time(nullptr) < programStart + 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int64_t const seed = minimalStandardRandomSeed().load();
        // Compares in the seed's own range, the low 31 bits of the time.
        auto const masked = [](int64_t t) {
            return static_cast<int64_t>(static_cast<uint32_t>(t) & 2147483647u);
        };
        // The exit code carries the verdict to the parent, 0 for success. Zero is refused as a
        // seed because multiplying it would give zero for ever.
        std::exit(seed >= masked(programStart - 1) && seed <= masked(programStart + 1) && seed >= 1 ? 0 : 1);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

TEST(Colour, HexTextOfColours)
{
    struct Case
    {
        Colour colour;
        const char* text;
    };
    // Channels are scaled by 255 and cut off, not rounded: 0.5 gives 127.5 and so 7F, 0.999 gives
    // 254.7 and so FE. Values outside 0 to 1 are clamped, and NaN counts as 0.
    const Case cases[] = {
        {{0.0f, 0.5f, 1.0f}, "#007FFF"},
        {{1.0f, 1.0f, 1.0f}, "#FFFFFF"},
        {{0.2f, 0.4f, 0.6f}, "#336699"},
        {{10.0f / 255.0f, 171.0f / 255.0f, 0.999f}, "#0AABFE"},
        {{1.5f, -0.5f, std::numeric_limits<float>::quiet_NaN()}, "#FF0000"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(colourToHexText(c.colour), c.text);
}

TEST(Colour, ColoursOfHexText)
{
    struct Case
    {
        const char* text;
        Colour colour;
    };
    // Lower and upper case digits may be mixed, and an invalid digit counts as 0, so 0G reads as
    // 00. Text without the leading hash sign or of the wrong length gives a default Colour.
    const Case cases[] = {
        {"#007fff", {0.0f, 127.0f / 255.0f, 1.0f}},
        {"#0AabFE", {10.0f / 255.0f, 171.0f / 255.0f, 254.0f / 255.0f}},
        {"#0G7FFF", {0.0f, 127.0f / 255.0f, 1.0f}},
        {"007FFF", {}},
        {"#007FF", {}},
        {"#007FFFF", {}},
        {"", {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from other values shows that malformed text resets the colour instead of
        // leaving it as it was.
        Colour colour{0.25f, 0.5f, 0.75f};
        hexTextToColour(c.text, colour);
        EXPECT_FLOAT_EQ(colour.red, c.colour.red);
        EXPECT_FLOAT_EQ(colour.green, c.colour.green);
        EXPECT_FLOAT_EQ(colour.blue, c.colour.blue);
    }
}

TEST(Colour, EveryByteSurvivesTheRoundTrip)
{
    // Red, green and blue each run through all 256 bytes, blue because 7 and 256 share no factor;
    // value 1 gives #01FE07. As writing cuts off fractions, a channel read back slightly too small
    // would print one lower.
    for (int value = 0; value < 256; ++value) {
        char text[8];
        std::snprintf(text, sizeof(text), "#%02X%02X%02X", value, 255 - value, (value * 7) % 256);
        Colour colour;
        hexTextToColour(text, colour);
        EXPECT_EQ(colourToHexText(colour), text);
    }
}

TEST(Colour, HexDigitValues)
{
    const std::string digits = "0123456789ABCDEF";
    for (int32_t value = 0; value < 16; ++value) {
        EXPECT_EQ(hexDigitValue(digits[static_cast<std::size_t>(value)]), value);
        EXPECT_EQ(hexDigitValue(static_cast<char>(std::tolower(digits[static_cast<std::size_t>(value)]))),
                  value);
    }
    // These include the direct neighbours of the three digit ranges, such as '/' and ':' around 0
    // to 9, and '\xFF', which is negative where char is signed.
    for (char c : {'G', 'g', '/', ':', '@', '`', ' ', '\0', '\xFF'})
        EXPECT_EQ(hexDigitValue(c), 0) << static_cast<int>(c);
}

TEST(FormatValues, Seconds)
{
    struct Case
    {
        double seconds;
        bool forceHours;
        const char* text;
    };
    // Hours appear from 3600 seconds on or when forced, and grow past two digits when needed.
    // Negative values and NaN show as zero. Huge values stop at 4294967295 seconds, which is
    // 1193046 hours, 28 minutes and 15 seconds.
    const Case cases[] = {
        {83.5, false, "01:23.500"},
        {3723.25, false, "01:02:03.250"},
        {83.5, true, "00:01:23.500"},
        {59.5, false, "00:59.500"},
        {3600.0, false, "01:00:00.000"},
        {0.0, false, "00:00.000"},
        {0.0, true, "00:00:00.000"},
        {35999.125, false, "09:59:59.125"},
        {360000.0, false, "100:00:00.000"},
        {-5.0, false, "00:00.000"},
        {std::numeric_limits<double>::quiet_NaN(), false, "00:00.000"},
        {1e12, false, "1193046:28:15.000"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(formatSeconds(c.seconds, c.forceHours), c.text) << c.seconds;
}

TEST(FormatValues, ElapsedAndTotalTime)
{
    EXPECT_EQ(formatElapsedAndTotalTime(5.0, 200.0), "00:05.000 / 03:20.000");
    // The total decides the format of both times: at 3600 seconds the elapsed 61 seconds get an
    // hour field too. A total of zero or less gives empty text.
    EXPECT_EQ(formatElapsedAndTotalTime(61.0, 3600.0), "00:01:01.000 / 01:00:00.000");
    EXPECT_EQ(formatElapsedAndTotalTime(5.0, 3599.5), "00:05.000 / 59:59.500");
    EXPECT_EQ(formatElapsedAndTotalTime(5.0, 0.0), "");
    EXPECT_EQ(formatElapsedAndTotalTime(5.0, -1.0), "");
}

TEST(FormatValues, NoteNames)
{
    struct Case
    {
        int note;
        int offset;
        const char* name;
        const char* nameWithOffset;
    };
    // The octave is the note divided by 12, so 69 = 5 * 12 + 9 is A5 and 60 is C5. A zero offset
    // is left out, a positive one gets a plus sign, and notes outside 0 to 127 give empty text
    // whatever the offset.
    const Case cases[] = {
        {60, 0, "C5", "C5"},   {69, 12, "A5", "A5 +12"}, {69, -7, "A5", "A5 -7"},     {69, 1, "A5", "A5 +1"},
        {0, 3, "C0", "C0 +3"}, {127, 0, "G10", "G10"},   {61, -50, "C#5", "C#5 -50"}, {11, 0, "B0", "B0"},
        {128, 0, "", ""},      {-1, 5, "", ""},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(midiNoteName(c.note), c.name) << c.note;
        EXPECT_EQ(midiNoteNameWithOffset(c.note, c.offset), c.nameWithOffset) << c.note << " " << c.offset;
    }
}

TEST(FormatValues, FrequencyToNoteAndCents)
{
    struct Case
    {
        double frequency;
        int note;
        int cents;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Cents are cut off towards zero: 445 Hz lies 19.56 cents above A and gives 19, 435 Hz lies
    // 19.79 below and gives -19. Zero, negative and non-finite frequencies give the sentinel.
    const Case cases[] = {
        {440.0, 69, 0},        {261.6256, 60, 0},        {445.0, 69, 19},       {435.0, 69, -19},
        {430.0, 69, -39},      {880.0, 81, 0},           {27.5, 21, 0},         {12543.85, 127, 0},
        {0.0, kNoMidiNote, 0}, {-440.0, kNoMidiNote, 0}, {nan, kNoMidiNote, 0}, {infinity, kNoMidiNote, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.frequency);
        EXPECT_EQ(frequencyToMidiNote(c.frequency), c.note);
        // The odd starting value proves that cents is written in the sentinel cases too.
        int cents = 1234;
        EXPECT_EQ(frequencyToMidiNoteAndCents(c.frequency, cents), c.note);
        EXPECT_EQ(cents, c.cents);
    }
    // The sentinel has to lie far below zero because negative notes are real results: the smallest
    // positive double comes out near -12924.
    EXPECT_EQ(kNoMidiNote, std::numeric_limits<int>::min());

    // The frequency label's pitch.
    int cents = 0;
    int const note = frequencyToMidiNoteAndCents(445.0, cents);
    EXPECT_EQ(midiNoteNameWithOffset(note, cents), "A5 +19");

    // The smallest frequencies still give a note, not the sentinel.
    EXPECT_LT(frequencyToMidiNoteAndCents(std::numeric_limits<double>::denorm_min(), cents), -12000);
}

TEST(HashEscaping, EscapeAppendsWithHashesDoubled)
{
    std::string text = "x";
    // The result is added to the text already there, which is why the x stays in front.
    escapeHashes("a#b", text);
    EXPECT_EQ(text, "xa##b");
    text.clear();
    escapeHashes("##!", text);
    EXPECT_EQ(text, "####!");
}

TEST(HashEscaping, UnescapeStopsAfterTheSeparator)
{
    const std::string source = "a##b#!c";
    std::string part;
    std::size_t position = 0;
    unescapeHashesUntilSeparator(source, part, position);
    EXPECT_EQ(part, "a#b");
    // The position is just behind the separator, ready for the next call: "a##b#!" is six
    // characters long.
    EXPECT_EQ(position, 6u);

    // Reading appends as well, so the part must be emptied between calls. The two later calls
    // start at or past the end and change neither part nor position.
    part.clear();
    unescapeHashesUntilSeparator(source, part, position);
    EXPECT_EQ(part, "c");
    EXPECT_EQ(position, 7u);

    unescapeHashesUntilSeparator(source, part, position);
    EXPECT_EQ(part, "c");
    EXPECT_EQ(position, 7u);

    position = 42;
    unescapeHashesUntilSeparator(source, part, position);
    EXPECT_EQ(part, "c");
    EXPECT_EQ(position, 42u);
}

TEST(HashEscaping, LoneHashesStayAndPartsRoundTrip)
{
    struct Case
    {
        const char* source;
        const char* text;
        std::size_t position;
    };
    // Pairs are taken from the left. In "a###!b" the first two hashes make one and the third forms
    // the separator; in "a####!b" two pairs use up all four, so the exclamation mark is plain
    // text. A hash followed by neither stays as it is.
    const Case cases[] = {
        {"#x#", "#x#", 3}, {"#!rest", "", 2}, {"a###!b", "a#", 5}, {"a####!b", "a##!b", 7}, {"", "", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.source);
        std::string text;
        std::size_t position = 0;
        unescapeHashesUntilSeparator(c.source, text, position);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(position, c.position);
    }

    // The first part itself contains the separator's characters. Escaped it ends in "##!", which
    // reads back as text, so only the "#!" added between the parts divides them.
    const std::string first = "Port #1 #!", second = "##id#";
    std::string joined;
    escapeHashes(first, joined);
    joined += "#!";
    escapeHashes(second, joined);
    std::string readFirst, readSecond;
    std::size_t position = 0;
    unescapeHashesUntilSeparator(joined, readFirst, position);
    unescapeHashesUntilSeparator(joined, readSecond, position);
    EXPECT_EQ(readFirst, first);
    EXPECT_EQ(readSecond, second);
    EXPECT_EQ(position, joined.size());
}

TEST(IntToString, DecimalText)
{
    EXPECT_STREQ(IntToString(0).c_str(), "0");
    EXPECT_STREQ(IntToString(-7).c_str(), "-7");
    EXPECT_STREQ(IntToString(1234567).c_str(), "1234567");
    EXPECT_STREQ(IntToString(std::numeric_limits<int32_t>::max()).c_str(), "2147483647");
    // The minimum has no positive counterpart in int32_t, so simply negating it before conversion
    // would overflow.
    EXPECT_STREQ(IntToString(std::numeric_limits<int32_t>::min()).c_str(), "-2147483648");
}

} // namespace
