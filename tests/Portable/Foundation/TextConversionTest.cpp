/*
 * Checks the conversions between text and booleans, integers, doubles, Base64 and 80-bit extended
 * bytes, partly with tables of expected results and partly against Python. The three peer tests
 * build random input with fixed seeds, pass it line by line through runPython and match the
 * answers by index or by the text echoed back. The helpers for hexadecimal output and decimal
 * input use the standard library, so mistakes in the tested code cannot hide there. The token
 * reader is the exception: splitWords uses it to take the peer's answers apart. Doubles are mostly
 * compared by their bits, and failed conversions are checked for what they leave in their outputs.
 */
#include "Portable/Foundation/TextConversion.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Comparing bits tells 0.0 from -0.0, which compare equal with ==, so a lost sign shows up as a
// failure.
uint64_t bitsOf(double value)
{
    return std::bit_cast<uint64_t>(value);
}

// Runs python3 as an independent peer: the script and its input go to
// temporary files, and standard output comes back split into lines.
void runPython(const std::string& script, const std::string& input, std::vector<std::string>& lines)
{
    // The ASSERT macros return from the function, which must therefore be void, so the result goes
    // out through a reference. Clearing it first leaves no old lines behind when a later step
    // fails.
    lines.clear();
    // mkdtemp overwrites the six X characters in place, so the path has to be a writable string;
    // afterwards it holds the name of the folder actually created.
    std::string folder = (std::filesystem::temp_directory_path() / "velmora-pyXXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::filesystem::path scriptPath = std::filesystem::path(folder) / "peer.py";
    const std::filesystem::path inputPath = std::filesystem::path(folder) / "input.txt";
    // Both streams are unnamed temporaries, destroyed at the end of their statements. That flushes
    // and closes the files before python3 opens them; a named stream could still hold unwritten
    // data at that point.
    std::ofstream(scriptPath) << script;
    std::ofstream(inputPath, std::ios::binary) << input;

    const std::string command =
        "/usr/bin/python3 '" + scriptPath.string() + "' '" + inputPath.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    if (pipe != nullptr) {
        char chunk[65536];
        std::size_t n = 0;
        // Reading continues to the end of the output before pclose waits for the process.
        // Otherwise a peer with more output than the pipe holds could not finish writing.
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            output.append(chunk, n);
    }
    // A pipe that could not be opened gets the same -1 that pclose returns on failure, so the
    // check below handles both.
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    // The folder is removed before the status is asserted, because a failing ASSERT returns at
    // once and would leave the files behind.
    std::filesystem::remove_all(folder);

    // popen goes through the shell, which exits with 127 when it cannot find the command. That
    // separates a missing python3 from a script that ran and failed.
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) != 127)
        << "python3 is required for this cross-check and could not be run";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the python3 peer failed with status " << status;

    std::size_t begin = 0;
    // Empty lines are kept, but the final line feed does not start another one: "a\n\nb\n" gives
    // "a", "" and "b". The Base64 test relies on this, since its zero-length buffer is answered by
    // an empty line.
    while (begin < output.size()) {
        std::size_t end = output.find('\n', begin);
        if (end == std::string::npos)
            end = output.size();
        lines.push_back(output.substr(begin, end - begin));
        begin = end + 1;
    }
}

// The loop ends only because each read moves the position forward and also swallows the whitespace
// after the token. If trailing blanks were left unread, a line ending in them would give an extra
// empty word.
std::vector<std::string> splitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t position = 0;
    while (position < line.size())
        words.push_back(readWhitespaceDelimitedToken(line, position));
    return words;
}

std::string hexFloat(double value)
{
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::hex);
    EXPECT_EQ(ec, std::errc());
    return std::string(text, end);
}

// std::from_chars leaves its target alone when the number is out of range, so a text such as 1e310
// yields the initial 0. randomDoubles then drops that value.
double fromDecimalText(const char* text)
{
    double value = 0;
    std::string_view view(text);
    std::from_chars(view.data(), view.data() + view.size(), value);
    return value;
}

// A spread of finite, non-zero doubles: any bit pattern, denormals, the
// extremes of the exponent range, integers, short decimals and powers of ten.
std::vector<double> randomDoubles(std::size_t count)
{
    // The fixed seed repeats the same raw numbers on every run, so a failure can be reproduced.
    std::mt19937_64 random(0x5EED1234u);
    std::vector<double> values;
    while (values.size() < count) {
        const uint64_t bits = random();
        const uint64_t sign = bits & 0x8000000000000000ull;
        const uint64_t mantissa = bits & 0x000FFFFFFFFFFFFFull;
        double value = 0;
        // The kind follows from the number of values accepted so far. A rejected value leaves that
        // number unchanged, so the same kind is tried again and the six kinds stay evenly shared:
        // 3000 values hold 500 of each.
        switch (values.size() % 6) {
        case 0:
            value = std::bit_cast<double>(bits);
            break;
        case 1: // denormal
            // The shift binds tighter than the or, so only the mantissa moves. With the exponent
            // field left at zero, shifts of 0 to 51 spread the results over the whole denormal
            // range.
            value = std::bit_cast<double>(sign | mantissa >> (random() % 52));
            break;
        case 2: { // tiny or huge exponents
            // The exponent field is 1 to 40, or mirrored to the top: 1 becomes 0x7FE and 40
            // becomes 0x7D7. It never reaches 0, which means denormal, or 0x7FF, which means
            // infinity or NaN.
            uint64_t exponent = random() % 40 + 1;
            if (random() % 2)
                exponent = 0x7FE - exponent + 1;
            value = std::bit_cast<double>(sign | exponent << 52 | mantissa);
            break;
        }
        case 3: // integers of every size
            // The shift is arithmetic, so the sign survives while the size drops from 64 bits
            // towards 0 or -1. Integers needing more than 53 bits are rounded by the conversion to
            // double.
            value = static_cast<double>(static_cast<int64_t>(bits) >> (random() % 64));
            break;
        case 4: { // short decimals, as typed into documents
            char text[48];
            std::snprintf(text, sizeof text, "%llde%d",
                          static_cast<long long>(random() % 200000) - 100000,
                          static_cast<int>(random() % 40) - 20);
            value = fromDecimalText(text);
            break;
        }
        default: {
            char text[16];
            // Exponents run from -323 to 316. The low end reaches denormals; from 1e309 on the
            // text exceeds the double range, comes back as 0 and is drawn again.
            std::snprintf(text, sizeof text, "1e%d", static_cast<int>(random() % 640) - 323);
            value = fromDecimalText(text);
            break;
        }
        }
        // Raw bit patterns can be infinite or NaN, and several kinds can produce zero. The callers
        // depend on their absence: the peer's digit layout needs at least one significant digit.
        if (std::isfinite(value) && value != 0.0)
            values.push_back(value);
    }
    return values;
}

} // namespace

// ---------------------------------------------------------------------------
// Token readers

TEST(TextConversion, WhitespaceDelimitedTokensAndPositions)
{
    const std::string text = "  ab\tcd \r\n";
    std::size_t position = 0;
    EXPECT_EQ(readWhitespaceDelimitedToken(text, position), "ab");
    EXPECT_EQ(position, 5u);
    EXPECT_EQ(readWhitespaceDelimitedToken(text, position), "cd");
    EXPECT_EQ(position, text.size());
    // At the end of the text a read gives an empty token and leaves the position alone, so a
    // caller has to stop on the position.
    EXPECT_EQ(readWhitespaceDelimitedToken(text, position), "");
    EXPECT_EQ(position, text.size());

    // Vertical tab and form feed are not whitespace here.
    position = 0;
    EXPECT_EQ(readWhitespaceDelimitedToken("\va\f b", position), "\va\f");
    EXPECT_EQ(position, 4u);
}

// Blanks around a token are dropped and those inside it are kept. The position moves past the
// delimiter and any blanks after it: in "  a b , c,," the first read takes "a b", passes the comma
// at 6 and the blank at 7, and stops at 8.
TEST(TextConversion, DelimitedTokens)
{
    struct Step
    {
        const char* token;
        std::size_t positionAfter;
    };
    struct Case
    {
        const char* text;
        char delimiter;
        std::vector<Step> steps;
    };
    // Two delimiters in a row enclose an empty token. An empty token is also what the end of the
    // text gives, and there the position stays put: the last two steps of the first case both end
    // at 11.
    const std::vector<Case> cases = {
        {"  a b , c,,", ',', {{"a b", 8}, {"c", 10}, {"", 11}, {"", 11}}},
        {" 3/ 4 ", '/', {{"3", 4}, {"4", 6}, {"", 6}}},
        {"\t x \r\n", ';', {{"x", 6}, {"", 6}}},
        {"   ", ',', {{"", 3}}},
        {"", ',', {{"", 0}}},
        {", a", ',', {{"", 2}, {"a", 3}}},
    };
    for (const Case& c : cases) {
        // The position carries over from step to step, so each expected token depends on where the
        // previous read stopped.
        std::size_t position = 0;
        for (const Step& step : c.steps) {
            EXPECT_EQ(readDelimitedToken(c.text, position, c.delimiter), step.token)
                << "in \"" << c.text << "\"";
            EXPECT_EQ(position, step.positionAfter) << "in \"" << c.text << "\"";
        }
    }
}

// ---------------------------------------------------------------------------
// Text to value

TEST(TextConversion, StringToBool)
{
    struct Case
    {
        const char* text;
        bool converts;
        bool value;
    };
    const Case cases[] = {
        {"1", true, true},        {"true", true, true},   {" true ", true, true},
        {"1 ", true, true},       {"\t\r\n0\n", true, false}, {"false", true, false},
        {"TRUE", false, false},   {"yes", false, false},  {"", false, false},
        {"10", false, false},     {"1 1", false, false},  {"\vtrue", false, false},
    };
    for (const Case& c : cases) {
        // Both starting values are tried because a failed conversion must leave the variable
        // alone. With only one of them, a stray write of that same value would go unnoticed.
        for (bool initial : {false, true}) {
            bool value = initial;
            EXPECT_EQ(stringToBool(c.text, value), c.converts) << '"' << c.text << '"';
            EXPECT_EQ(value, c.converts ? c.value : initial) << '"' << c.text << '"';
        }
    }
}

TEST(TextConversion, StringToLongAndUnsignedLong)
{
    struct Case
    {
        const char* text;
        bool signedConverts;
        int32_t signedValue;
        bool unsignedConverts;
        uint32_t unsignedValue;
    };
    // The same text is read as both types, so the rows around the limits split: 2147483648 fails
    // as signed but fits unsigned, while 4294967296 fits neither. Text after the digits is
    // ignored. A minus sign is refused for unsigned rather than wrapped around, except in "-0".
    const Case cases[] = {
        {"  42xyz", true, 42, true, 42},
        {"12abc", true, 12, true, 12},
        {"\t\r\n-17", true, -17, false, 0},
        {"+5", true, 5, true, 5},
        {"-0", true, 0, true, 0},
        {"007", true, 7, true, 7},
        {"2147483647", true, 2147483647, true, 2147483647u},
        {"-2147483648", true, std::numeric_limits<int32_t>::min(), false, 0},
        {"2147483648", false, 0, true, 2147483648u},
        {"-2147483649", false, 0, false, 0},
        {"4294967295", false, 0, true, 4294967295u},
        {"4294967296", false, 0, false, 0},
        {"99999999999999999999999", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"   ", false, 0, false, 0},
        {"abc", false, 0, false, 0},
        {"+-5", false, 0, false, 0},
        {"- 5", false, 0, false, 0},
        {"+", false, 0, false, 0},
        {"\v5", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        // 1234 appears in no row, so finding it afterwards shows that a failed conversion wrote
        // nothing.
        int32_t signedValue = 1234;
        EXPECT_EQ(stringToLong(c.text, signedValue), c.signedConverts) << '"' << c.text << '"';
        EXPECT_EQ(signedValue, c.signedConverts ? c.signedValue : 1234) << '"' << c.text << '"';
        uint32_t unsignedValue = 1234;
        EXPECT_EQ(stringToUnsignedLong(c.text, unsignedValue), c.unsignedConverts)
            << '"' << c.text << '"';
        EXPECT_EQ(unsignedValue, c.unsignedConverts ? c.unsignedValue : 1234u)
            << '"' << c.text << '"';
    }
}

TEST(TextConversion, StringToDouble)
{
    struct Case
    {
        const char* text;
        bool converts;
        double value;
    };
    // Reading stops at the first character that cannot continue the number: "1e" gives 1 because
    // the exponent has no digits, and "0x10" gives 0, stopping at the x. "Infinity" and "NaN" are
    // refused, although doubleToString writes them, so non-finite values do not survive a trip
    // through text.
    const Case cases[] = {
        {"1e5", true, 100000.0},
        {" \t\r\n-0.5abc", true, -0.5},
        {"0.1", true, 0.1},
        {"1e", true, 1.0},
        {"2E+3x", true, 2000.0},
        {".25", true, 0.25},
        {"7.", true, 7.0},
        {"+3", true, 3.0},
        {"    ", false, 0},
        {"", false, 0},
        {"Infinity", false, 0},
        {"-Infinity", false, 0},
        {"NaN", false, 0},
        {"inf", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"e5", false, 0},
        {"0x10", true, 0.0},
        {"\v1", false, 0},
    };
    for (const Case& c : cases) {
        double value = 42.0;
        EXPECT_EQ(stringToDouble(c.text, value), c.converts) << '"' << c.text << '"';
        EXPECT_EQ(value, c.converts ? c.value : 42.0) << '"' << c.text << '"';
    }
    double negativeZero = 1.0;
    ASSERT_TRUE(stringToDouble("-0", negativeZero));
    EXPECT_EQ(bitsOf(negativeZero), bitsOf(-0.0));
}

TEST(TextConversion, DecimalTextConsumptionRoundingAndRange)
{
    const double denormalMin = std::numeric_limits<double>::denorm_min();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* text;
        std::size_t consumed;
        double value;
    };
    // Unlike stringToDouble, this reader skips no leading blanks, so " 1" consumes nothing. An
    // exponent is judged together with the position of the digits: 30 decimal places and e330 give
    // 1e300, although 330 alone is beyond a double. The tie 9007199254740993 is 2^53 + 1, and a
    // one in its 38th digit is enough to round it up.
    const Case cases[] = {
        {"1.5e+3", 6, 1500.0},
        {"1e+", 1, 1.0},
        {"1e-x", 1, 1.0},
        {"12.5.3", 4, 12.5},
        {"3e2e1", 3, 300.0},
        {" 1", 0, 0.0},
        {"Infinity", 0, 0.0},
        {"+.", 0, 0.0},
        // Ties go to the even neighbour; just above a tie goes up.
        {"9007199254740993", 16, 9007199254740992.0},
        {"9007199254740995", 16, 9007199254740996.0},
        {"9007199254740993.0000000000000000000001", 39, 9007199254740994.0},
        // Half the smallest denormal is a tie with zero; anything more reaches it.
        {"2.4703282292062327e-324", 23, 0.0},
        {"2.4703282292062328e-324", 23, denormalMin},
        {"1e-400", 6, 0.0},
        {"0e999999999999999999999", 23, 0.0},
        {"1.7976931348623157e308", 22, std::numeric_limits<double>::max()},
        {"1.7976931348623159e308", 22, infinity},
        {"1e400", 5, infinity},
        {"-1e99999999999999999999", 23, -infinity},
        {"0.000000000000000000000000000001e330", 36, 1e300},
    };
    for (const Case& c : cases) {
        // The start value 99 proves that the count is written even when nothing was read and the
        // answer is 0.
        std::size_t consumed = 99;
        const double value = decimalTextToDouble(c.text, consumed);
        EXPECT_EQ(consumed, c.consumed) << '"' << c.text << '"';
        EXPECT_EQ(bitsOf(value), bitsOf(c.value)) << '"' << c.text << "\" gave " << value;
    }
    std::size_t consumed = 0;
    // A negative number too small for a double becomes -0.0, so the sign has to outlive the
    // underflow; == would not show its loss.
    EXPECT_EQ(bitsOf(decimalTextToDouble("-1e-400", consumed)), bitsOf(-0.0));
}

// ---------------------------------------------------------------------------
// Value to text

TEST(TextConversion, IntegerAndBoolText)
{
    EXPECT_EQ(boolToString(true), "1");
    EXPECT_EQ(boolToString(false), "0");
    EXPECT_EQ(longToString(0), "0");
    EXPECT_EQ(longToString(-42), "-42");
    // The magnitude 2147483648 does not fit in int32_t, so this value cannot be written by
    // negating it within its own type.
    EXPECT_EQ(longToString(std::numeric_limits<int32_t>::min()), "-2147483648");
    EXPECT_EQ(longToString(std::numeric_limits<int32_t>::max()), "2147483647");
    EXPECT_EQ(unsignedLongToString(std::numeric_limits<uint32_t>::max()), "4294967295");
}

TEST(TextConversion, ShortestDoubleText)
{
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case
    {
        double value;
        const char* text;
        const char* textWithPointZero;
    };
    // Plain notation holds while the point position is at least -3 and at most the digit count
    // plus 5. 100000 has one digit and its point at 6, so it stays plain; 1000000 has the point at
    // 7 and becomes 1e+06, while 2500000, with two digits, may still have it at 7. At the small
    // end 0.0001 sits at -3 and 0.00001 at -4.
    const Case cases[] = {
        {1.0, "1", "1.0"},
        {0.5, "0.5", "0.5"},
        {100000.0, "100000", "100000.0"},
        {2500000.0, "2500000", "2500000.0"},
        {1000000.0, "1e+06", "1e+06"},
        {1.5e10, "1.5e+10", "1.5e+10"},
        {0.0001, "0.0001", "0.0001"},
        {0.00001, "1e-05", "1e-05"},
        {0.00012, "0.00012", "0.00012"},
        {1e100, "1e+100", "1e+100"},
        {-2.5, "-2.5", "-2.5"},
        {0.0, "0", "0.0"},
        {-0.0, "0", "0.0"},
        {0.1, "0.1", "0.1"},
        {1500.0, "1500", "1500.0"},
        {123456.0, "123456", "123456.0"},
        {1.5e7, "1.5e+07", "1.5e+07"},
        {1e23, "1e+23", "1e+23"},
        {-1.25e-7, "-1.25e-07", "-1.25e-07"},
        {123.456, "123.456", "123.456"},
        {5e-324, "5e-324", "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308",
         "1.7976931348623157e+308"},
        {9007199254740993.0, "9007199254740992", "9007199254740992.0"},
        {infinity, "Infinity", "Infinity"},
        {-infinity, "-Infinity", "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doubleToString(c.value), c.text);
        EXPECT_EQ(doubleToShortestText(0, 0, false, c.value), c.text);
        // The flag adds ".0" only to plain text without a point. Exponent forms, "Infinity" and
        // "NaN" stay as they are.
        EXPECT_EQ(doubleToShortestText(0, 0, true, c.value), c.textWithPointZero);
    }

    // What is written reads back as the same double.
    double back = 0;
    ASSERT_TRUE(stringToDouble(doubleToString(0.1), back));
    EXPECT_EQ(bitsOf(back), bitsOf(0.1));
}

TEST(TextConversion, DecimalDigitsOfSpecialValues)
{
    // The digits keep the sign of negative zero in their own field, although the text made from
    // -0.0 is a plain "0".
    const DecimalDigits zero = doubleToDecimalDigits(-0.0, 0, 0);
    EXPECT_EQ(zero.digits, "0");
    EXPECT_EQ(zero.decimalPoint, 1);
    EXPECT_TRUE(zero.negative);

    // The sign is reported apart from the word, and the request for two decimals has no effect on
    // a non-finite value.
    const DecimalDigits infinity =
        doubleToDecimalDigits(-std::numeric_limits<double>::infinity(), 3, 2);
    EXPECT_EQ(infinity.digits, "Infinity");
    EXPECT_EQ(infinity.decimalPoint, kNonFiniteDecimalPoint);
    EXPECT_TRUE(infinity.negative);

    const DecimalDigits nan = doubleToDecimalDigits(std::numeric_limits<double>::quiet_NaN(), 0, 0);
    EXPECT_EQ(nan.digits, "NaN");
    EXPECT_EQ(nan.decimalPoint, kNonFiniteDecimalPoint);
}

TEST(TextConversion, FixedDecimalsText)
{
    struct Case
    {
        double value;
        int decimals;
        bool pointZero;
        const char* digits;
        int32_t decimalPoint;
        const char* text;
    };
    // The value equals 0.digits times ten to the point position, so "25" at -2 is 0.0025. Trailing
    // zeros are dropped from the digits: 1.005 lies just below its tie, rounds to 1.00 and leaves
    // "1", which the text shows as "1.0". A negative value rounded away keeps its sign, as in
    // "-0.00".
    const Case cases[] = {
        {123.456, 2, true, "12346", 3, "123.46"},
        {0.125, 2, false, "12", 0, "0.12"},  // an exact tie goes to even
        {2.675, 2, false, "267", 1, "2.67"}, // the double lies below the tie
        {0.05, 1, false, "1", 0, "0.1"},
        {1.005, 2, true, "1", 1, "1.0"},
        {2.5, 0, false, "2", 1, "2"},
        {3.5, 0, false, "4", 1, "4"},
        {0.0025, 4, false, "25", -2, "0.0025"},
        {1e22, 2, true, "1", 23, "1e+22"},
        {-1234.5678, 3, false, "1234568", 4, "-1234.568"},
        {0.1, 40, false, "1000000000000000055511151231257827021182", 0,
         "0.1000000000000000055511151231257827021182"},
        // Rounded away entirely: no digits, the point at minus the decimals.
        {0.0001, 3, false, "", -3, "0.000"},
        {0.000001, 5, false, "", -5, "0.00000"},
        {-0.001, 2, false, "", -2, "-0.00"},
        {0.3, 0, false, "", 0, "0"},
    };
    for (const Case& c : cases) {
        const DecimalDigits d = doubleToDecimalDigits(c.value, 3, c.decimals);
        EXPECT_EQ(d.digits, c.digits) << c.value << " to " << c.decimals;
        EXPECT_EQ(d.decimalPoint, c.decimalPoint) << c.value << " to " << c.decimals;
        EXPECT_EQ(doubleToShortestText(3, c.decimals, c.pointZero, c.value), c.text);
    }
}

TEST(TextConversion, LastFractionZeroPosition)
{
    // The expected number is the one-based place of the last zero after the point: 2 for 0.101, 3
    // for 2.0002 and 0 for 0.5, which has none. Whole numbers count as if written 1.0 and give 1,
    // while 1e-05 gives 0.
    const std::pair<double, int32_t> cases[] = {
        {0.01, 1}, {0.001, 2}, {0.05, 1},    {1.0, 1},    {0.1, 0},     {0.5, 0},
        {0.25, 0}, {10.5, 0},  {0.101, 2},   {2.0002, 3}, {100.0, 1},   {1e-05, 0},
    };
    for (const auto& [value, position] : cases)
        EXPECT_EQ(lastFractionZeroPosition(value), position) << value;
}

TEST(TextConversion, DoublesAgreeWithPythonPeer)
{
    // The peer gives the shortest digits and the point position from repr,
    // the fixed-decimals digits from format(), and lays out the shortest
    // digits by the documented rules, independently of the code under test.
    const std::string script = R"(
import sys

def split(text):
    mantissa, _, exponent = text.partition('e')
    whole, _, fraction = mantissa.partition('.')
    digits = whole + fraction
    point = len(whole) + int(exponent or 0)
    stripped = digits.lstrip('0')
    point -= len(digits) - len(stripped)
    return stripped.rstrip('0'), point

def layout(negative, digits, point):
    text = '-' if negative else ''
    if point < -3 or point > len(digits) + 5:
        exponent = point - 1
        text += digits[0] + ('.' + digits[1:] if len(digits) > 1 else '')
        return text + 'e' + ('-' if exponent < 0 else '+') + '%02d' % abs(exponent)
    if point >= 1:
        if len(digits) > point:
            return text + digits[:point] + '.' + digits[point:]
        return text + digits + '0' * (point - len(digits))
    return text + '0.' + '0' * -point + digits

for line in open(sys.argv[1]):
    hexText, decimals = line.split()
    x = float.fromhex(hexText)
    digits, point = split(repr(abs(x)))
    fixedDigits, fixedPoint = split(format(abs(x), '.%sf' % decimals))
    print(digits, point, layout(x < 0, digits, point), repr(x), fixedDigits or '-', fixedPoint)
)";
    const std::vector<double> values = randomDoubles(3000);
    std::mt19937 random(77);
    std::vector<int> decimals;
    std::string input;
    for (double value : values) {
        // The count of decimals, 0 to 40, is stored at the same index as its value, because the
        // checks below need it again beside the peer's line.
        decimals.push_back(static_cast<int>(random() % 41));
        input += hexFloat(value) + ' ' + std::to_string(decimals.back()) + '\n';
    }
    std::vector<std::string> lines;
    ASSERT_NO_FATAL_FAILURE(runPython(script, input, lines));
    // Equal counts are needed before the loop, which pairs lines, values and decimals by index
    // alone.
    ASSERT_EQ(lines.size(), values.size());

    // The loop ends after the first value that fails, so one mistake does not print thousands of
    // messages.
    for (std::size_t i = 0; i < values.size() && !HasFailure(); ++i) {
        const double value = values[i];
        const std::vector<std::string> words = splitWords(lines[i]);
        // The words are the shortest digits, their point, the laid-out text, Python's repr, the
        // fixed digits and their point.
        ASSERT_EQ(words.size(), 6u) << lines[i];
        SCOPED_TRACE("value " + words[3] + ", " + std::to_string(decimals[i]) + " decimals");

        const DecimalDigits shortest = doubleToDecimalDigits(value, 0, 0);
        EXPECT_EQ(shortest.digits, words[0]);
        EXPECT_EQ(longToString(shortest.decimalPoint), words[1]);
        EXPECT_EQ(shortest.negative, std::signbit(value));
        EXPECT_EQ(doubleToString(value), words[2]);

        double back = 0;
        // The reader gets both the text in Python's own notation and the text in the layout used
        // here. Both must return the original bits, so the check does not rest on this code's
        // writer.
        ASSERT_TRUE(stringToDouble(words[3], back));
        EXPECT_EQ(bitsOf(back), bitsOf(value));
        ASSERT_TRUE(stringToDouble(words[2], back));
        EXPECT_EQ(bitsOf(back), bitsOf(value));

        const DecimalDigits fixed = doubleToDecimalDigits(value, 3, decimals[i]);
        // The peer prints a dash when rounding leaves no digits, because an empty word would
        // vanish between blanks and leave five words. The point is then expected at minus the
        // decimals: 0.001 to two decimals gives no digits and -2.
        if (words[4] == "-") {
            EXPECT_EQ(fixed.digits, "");
            EXPECT_EQ(fixed.decimalPoint, -decimals[i]);
        } else {
            EXPECT_EQ(fixed.digits, words[4]);
            EXPECT_EQ(longToString(fixed.decimalPoint), words[5]);
        }
    }
}

TEST(TextConversion, DecimalTextAgreesWithPythonPeer)
{
    // Random decimal texts of many shapes, and the exact midpoints between
    // neighbouring doubles (the hardest case for rounding); the peer answers
    // with the bits of the double it reads.
    const std::string script = R"(
import sys, struct, math
from decimal import Decimal, getcontext
getcontext().prec = 2000

for line in open(sys.argv[1]):
    kind, text = line.split()
    if kind == 'mid':
        x = float.fromhex(text)
        text = str(Decimal(x) + (Decimal(math.nextafter(x, math.inf)) - Decimal(x)) / 2)
    print(text, struct.unpack('<Q', struct.pack('<d', float(text)))[0])
)";
    std::mt19937_64 random(4242);
    std::string input;
    const char* signs[] = {"", "-", "+"};
    for (int i = 0; i < 2000; ++i) {
        std::string text = signs[random() % 3];
        const int digitCount = static_cast<int>(random() % 40) + 1;
        // The range is -1 to digitCount, and the loop below stops before digitCount, so that value
        // also leaves the text without a point. 0 puts the point ahead of the first digit.
        const int pointAt = static_cast<int>(random() % (digitCount + 2)) - 1; // -1: no point
        for (int d = 0; d < digitCount; ++d) {
            if (d == pointAt)
                text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        // Two texts in three get an exponent of up to 399 in either direction, which goes past
        // both ends of the double range and so covers overflow and underflow too.
        if (random() % 3 != 0) {
            text += random() % 2 ? 'e' : 'E';
            text += signs[random() % 3];
            text += std::to_string(random() % 400);
        }
        input += "text " + text + '\n';
    }
    for (double value : randomDoubles(600)) {
        // The largest double has no finite neighbour above it, so the peer could not form a
        // midpoint there.
        if (value < std::numeric_limits<double>::max())
            input += "mid " + hexFloat(value) + '\n';
    }

    std::vector<std::string> lines;
    ASSERT_NO_FATAL_FAILURE(runPython(script, input, lines));
    // The number of midpoint lines depends on the filter above, so the check asks only for more
    // than the 2000 random texts.
    ASSERT_GT(lines.size(), 2000u);
    for (const std::string& line : lines) {
        const std::vector<std::string> words = splitWords(line);
        ASSERT_EQ(words.size(), 2u) << line;
        uint64_t expected = 0;
        // The peer sends the bits as an unsigned decimal integer, which reaches the full 64-bit
        // range once the sign bit is set.
        ASSERT_EQ(std::from_chars(words[1].data(), words[1].data() + words[1].size(), expected).ec,
                  std::errc());
        std::size_t consumed = 0;
        const double value = decimalTextToDouble(words[0], consumed);
        // The peer echoes the text it read, midpoints included, so the whole word is a number and
        // nothing may be left over.
        EXPECT_EQ(consumed, words[0].size()) << words[0];
        EXPECT_EQ(bitsOf(value), expected) << words[0];
        if (HasFailure())
            break;
    }
}

// ---------------------------------------------------------------------------
// Base64

TEST(TextConversion, Base64Layout)
{
    EXPECT_EQ(binaryToBase64(nullptr, 0), "\n");
    EXPECT_EQ(binaryToBase64("abc", 3), "\nYWJj\n");
    EXPECT_EQ(binaryToBase64("a", 1), "\nYQ==\n");
    EXPECT_EQ(binaryToBase64("ab", 2), "\nYWI=\n");

    // A line holds 57 bytes, which make 76 characters, so the 58th byte starts a second line with
    // padding of its own. The total is one line feed, 76 characters, a line feed, 4 characters and
    // a last line feed.
    const std::string bytes58(58, 'x');
    const std::string text = binaryToBase64(bytes58.data(), bytes58.size());
    ASSERT_EQ(text.size(), 1 + 76 + 1 + 4 + 1);
    EXPECT_EQ(text[0], '\n');
    EXPECT_EQ(text[77], '\n');
    EXPECT_EQ(text.substr(78), "eA==\n");
}

TEST(TextConversion, Base64Decoding)
{
    struct Case
    {
        std::string text;
        bool decodes;
        std::string bytes;
    };
    // Characters outside the alphabet are skipped between digits, but not between the two padding
    // signs, so "YQ= =" fails. Once the padding is complete the rest is ignored. Text that yields
    // no bytes counts as a failure. The last row needs its explicit length 4, or the string would
    // end at the zero byte in the middle.
    const Case cases[] = {
        {"YQ==", true, "a"},
        {"\nYWJj\n", true, "abc"},
        {"YWI=", true, "ab"},
        {"Y W\r\nJ j", true, "abc"},
        {"YW\xC3\xA9Jj", true, "abc"}, // bytes above 127 are skipped
        {"YQ==garbage", true, "a"},
        {"YQ=", false, ""},
        {"YQ= =", false, ""},
        {"YWJ", false, ""},
        {"YQ", false, ""},
        {"Y", false, ""},
        {"YWJjY", false, ""},
        {"", false, ""},
        {"\n", false, ""},
        {"====", false, ""},
        {"!!", false, ""},
        {std::string("AA\0A", 4) + "A", true, std::string(3, '\0')},
    };
    for (const Case& c : cases) {
        // The buffer and the length start out occupied, so the failing rows prove that both are
        // reset.
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[1]);
        std::size_t length = 99;
        EXPECT_EQ(base64ToBinary(c.text, buffer, length), c.decodes) << '"' << c.text << '"';
        if (c.decodes) {
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.get()), length), c.bytes)
                << '"' << c.text << '"';
        } else {
            EXPECT_EQ(buffer, nullptr) << '"' << c.text << '"';
            EXPECT_EQ(length, 0u) << '"' << c.text << '"';
        }
    }
}

TEST(TextConversion, Base64AgreesWithPythonPeerAndRoundTrips)
{
    // Python's line-wrapped encoding is ours without the leading line feed.
    const std::string script = R"(
import sys, base64
for line in open(sys.argv[1]):
    print(base64.encodebytes(bytes.fromhex(line.strip())).decode().replace('\n', '.'))
)";
    std::vector<std::size_t> lengths;
    // These lengths cover each remainder of three and cross the line breaks at 57, 114 and 171
    // bytes. The later ones include 228, exactly four full lines, with a neighbour on either side.
    for (std::size_t n = 0; n <= 200; ++n)
        lengths.push_back(n);
    for (std::size_t n : {227u, 228u, 229u, 1000u, 4097u})
        lengths.push_back(n);

    std::mt19937 random(9);
    std::vector<std::string> buffers;
    std::string input;
    for (std::size_t n : lengths) {
        std::string bytes;
        std::string hex;
        for (std::size_t i = 0; i < n; ++i) {
            const auto byte = static_cast<unsigned char>(random());
            bytes += static_cast<char>(byte);
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", byte);
            hex += pair;
        }
        buffers.push_back(bytes);
        input += hex + '\n';
    }
    std::vector<std::string> lines;
    ASSERT_NO_FATAL_FAILURE(runPython(script, input, lines));
    ASSERT_EQ(lines.size(), buffers.size());

    for (std::size_t i = 0; i < buffers.size() && !HasFailure(); ++i) {
        const std::string& bytes = buffers[i];
        SCOPED_TRACE("length " + std::to_string(bytes.size()));
        // The peer replaces its line feeds with dots, which are not in the Base64 alphabet, so
        // that a wrapped encoding fits on one line of output. They are turned back here, after the
        // leading line feed has been added.
        std::string expected = "\n" + lines[i];
        for (char& c : expected) {
            if (c == '.')
                c = '\n';
        }
        const std::string text = binaryToBase64(bytes.data(), bytes.size());
        EXPECT_EQ(text, expected);

        // Decoding skips line breaks of any layout.
        std::string crlf;
        // Each line feed becomes a carriage return, a line feed and a blank, giving a second
        // layout of the same digits.
        for (char c : text)
            crlf += c == '\n' ? std::string("\r\n ") : std::string(1, c);
        for (const std::string& encoded : {text, crlf}) {
            std::unique_ptr<uint8_t[]> buffer;
            std::size_t length = 0;
            // No bytes encode to a lone line feed, which the decoder refuses, so failure is
            // expected for the empty buffer alone.
            EXPECT_EQ(base64ToBinary(encoded, buffer, length), !bytes.empty());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.get()), length), bytes);
        }
    }
}

// ---------------------------------------------------------------------------
// 80-bit extended

TEST(TextConversion, Extended80Bytes)
{
    using Bytes = std::array<uint8_t, kExtended80Size>;
    const double infinity = std::numeric_limits<double>::infinity();
    // Two bytes of sign and biased exponent come first, then eight of mantissa, high byte first.
    // 44100 lies between 2^15 and 2^16, so its exponent is 15 + 16383 = 0x400E, and the mantissa
    // starts with 44100 itself, 0xAC44. NaN is written with the same bytes as positive infinity.
    const std::pair<double, Bytes> cases[] = {
        {44100.0, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {1.0, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {-2.0, {0xC0, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1.0 + 0x1p-52, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0x08, 0}},
        {infinity, {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-infinity, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {std::numeric_limits<double>::quiet_NaN(), {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& [value, expected] : cases) {
        Bytes bytes{};
        // The filler differs from what a zero byte would be, so a byte that the function leaves
        // unwritten shows up.
        bytes.fill(0xEE);
        doubleToExtended80(value, bytes.data());
        EXPECT_EQ(bytes, expected) << value;
    }
}

TEST(TextConversion, Extended80RoundTripAndReading)
{
    const double values[] = {
        0.0,
        -0.0,
        44100.0,
        48000.0,
        8000.0,
        -96000.0,
        22050.5,
        44100.0 / 3.0,
        0.1,
        1e-310, // denormal double
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(),
        1e300,
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::infinity(),
    };
    // NaN is not among the values because its bytes read back as infinity.
    for (double value : values) {
        uint8_t bytes[kExtended80Size];
        doubleToExtended80(value, bytes);
        EXPECT_EQ(bitsOf(extended80ToDouble(bytes)), bitsOf(value)) << value;
    }

    // Extended values outside the double range, and a NaN pattern.
    const uint8_t huge[kExtended80Size] = {0x7F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(extended80ToDouble(huge), std::numeric_limits<double>::infinity());
    const uint8_t tiny[kExtended80Size] = {0x80, 0x01, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bitsOf(extended80ToDouble(tiny)), bitsOf(-0.0));
    const uint8_t nanPattern[kExtended80Size] = {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(extended80ToDouble(nanPattern), std::numeric_limits<double>::infinity());
    // A mantissa without its integer bit still reads by its value.
    const uint8_t unnormal[kExtended80Size] = {0x40, 0x0F, 0x56, 0x22, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(extended80ToDouble(unnormal), 44100.0);
    // Bits of the low word below double precision are rounded, not cut.
    const uint8_t lowBits[kExtended80Size] = {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0x0C, 0};
    // The byte 0x0C adds 2^-52 and 2^-53 to 1, which is exactly halfway between two doubles. The
    // tie goes to the even neighbour, 1 + 2^-51; cutting the low bit would give 1 + 2^-52.
    EXPECT_EQ(extended80ToDouble(lowBits), 1.0 + 0x1p-51);
}
