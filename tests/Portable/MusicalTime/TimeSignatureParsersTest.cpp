/*
 * Checks how the pulses of a bar get their stress levels and how two kinds of text are parsed into
 * them: a beat grouping into a PulseHierarchy, and a pulse length into a PulseFraction. In a
 * Levels vector the index is the pulse and the value its strength, 0 being weakest, with the
 * downbeat at levelCount() - 1. Both parsers return a bool and write through a reference, which
 * must keep its old content when the text is refused. The tests share no state, so their order
 * does not matter.
 */
#include "Portable/MusicalTime/PulseHierarchy.h"
#include "Portable/MusicalTime/TimeSignatureStringParsers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Levels = std::vector<int32_t>;

// setDefaultForNumerator also sets the pulse count: 6 turns the fresh four-pulse hierarchy into
// six pulses with levels 2 0 0 1 0 0.
PulseHierarchy defaultFor(int32_t numerator)
{
    PulseHierarchy h;
    h.setDefaultForNumerator(numerator);
    return h;
}

TEST(PulseHierarchy, DefaultAndNormalising)
{
    PulseHierarchy h;
    EXPECT_EQ(h.levelCount(), 2);
    EXPECT_EQ(h.levels(), (Levels{1, 0, 0, 0}));

    h.setBasicPulseCount(6);
    EXPECT_EQ(h.levels(), (Levels{1, 0, 0, 0, 0, 0}));
    h.setLevelCount(1);
    EXPECT_EQ(h.levels(), (Levels{0, 0, 0, 0, 0, 0}));

    // Raising the top lifts the first pulse only; lowering it clamps the rest.
    h.setLevelCount(4);
    // The level comes first and the pulse index second: pulse 3 gets level 2, which the drop to
    // two levels below then clamps to 1.
    h.setLevel(2, 3);
    EXPECT_EQ(h.levels(), (Levels{3, 0, 0, 2, 0, 0}));
    h.setLevelCount(2);
    EXPECT_EQ(h.levels(), (Levels{1, 0, 0, 1, 0, 0}));
    h.setBasicPulseCount(2);
    EXPECT_EQ(h.levels(), (Levels{1, 0}));
}

TEST(PulseHierarchy, DefaultsForNumerators)
{
    // In these cases 6, 9 and 12 split into threes and gain a third level, while 3 itself stays
    // one group with two levels.
    const struct
    {
        int32_t numerator;
        int32_t levelCount;
        Levels levels;
    } cases[] = {
        {1, 2, {1}},
        {3, 2, {1, 0, 0}},
        {4, 2, {1, 0, 0, 0}},
        {5, 2, {1, 0, 0, 0, 0}},
        {6, 3, {2, 0, 0, 1, 0, 0}},
        {7, 2, {1, 0, 0, 0, 0, 0, 0}},
        {9, 3, {2, 0, 0, 1, 0, 0, 1, 0, 0}},
        {12, 3, {2, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.numerator);
        const PulseHierarchy h = defaultFor(c.numerator);
        EXPECT_EQ(h.levelCount(), c.levelCount);
        EXPECT_EQ(h.basicPulseCount(), c.numerator);
        EXPECT_EQ(h.levels(), c.levels);
    }
}

TEST(PulseHierarchy, MinimumPulseSpacing)
{
    PulseHierarchy twoThree; // 2+3
    ASSERT_TRUE(parseTimeSignatureExpression("2+3", twoThree));
    ASSERT_EQ(twoThree.levels(), (Levels{2, 0, 1, 0, 0}));
    EXPECT_EQ(twoThree.minPulseSpacing(2), 5); // only the downbeat: the whole bar
    // Pulses 0 and 2 reach level 1, so the gaps are 2 and, up to the bar line, 3; the smaller one
    // counts.
    EXPECT_EQ(twoThree.minPulseSpacing(1), 2);
    EXPECT_EQ(twoThree.minPulseSpacing(0), 1);
    EXPECT_EQ(twoThree.minPulseSpacing(3), 1); // no pulse that strong

    // The distance to the bar line counts, the one over it does not.
    PulseHierarchy threeTwo;
    ASSERT_TRUE(parseTimeSignatureExpression("3+2", threeTwo));
    // Pulses 0 and 3 give gaps of 3 and 2, so here the minimum comes from the stretch before the
    // bar line.
    EXPECT_EQ(threeTwo.minPulseSpacing(1), 2);
    EXPECT_EQ(defaultFor(12).minPulseSpacing(1), 3);
}

TEST(PulseHierarchy, BadIndicesAndLevelsAreProgrammingErrors)
{
    PulseHierarchy h;
    // Index 4 is one past the last of the four default pulses. The expected text is matched
    // anywhere in the message, so naming the start of the condition is enough.
    EXPECT_DEATH(h.level(4), "basicPulseIndex >= 0");
    EXPECT_DEATH(h.setLevel(0, -1), "basicPulseIndex >= 0");
    EXPECT_DEATH(h.setLevel(2, 1), "level >= 0 && level < levelCount_");
    EXPECT_DEATH(h.setLevelCount(0), "levelCount_ > 0");
}

TEST(NumeratorParser, BuildsHierarchiesFromGroupings)
{
    // A sum has three levels: downbeat, group start, other pulses. Parentheses add a fourth, even
    // around a lone number, so "(5)" has four levels where "5" has the default two. Beside a
    // parenthesised group, a bare number's inner pulses rank one higher: in "(2+2)+3" the 3 reads
    // 2 1 1, level with the start of the inner second 2.
    const struct
    {
        const char* text;
        int32_t levelCount;
        Levels levels;
    } cases[] = {
        {"3+2+2", 3, {2, 0, 0, 1, 0, 1, 0}},
        {" 3 + 2 + 2 ", 3, {2, 0, 0, 1, 0, 1, 0}},
        {"3\t+\n2+2", 3, {2, 0, 0, 1, 0, 1, 0}},
        {"2+3", 3, {2, 0, 1, 0, 0}},
        {"03+2", 3, {2, 0, 0, 1, 0}},
        {"(2+2)+3", 4, {3, 0, 1, 0, 2, 1, 1}},
        {"2+(1+1)", 4, {3, 1, 2, 1}},
        {"(3)+2", 4, {3, 0, 0, 2, 1}},
        {"2+(3)", 4, {3, 1, 2, 0, 0}},
        {"(5)", 4, {3, 0, 0, 0, 0}},
        {"5", 2, {1, 0, 0, 0, 0}},
        {"3", 2, {1, 0, 0}},
        {"6", 3, {2, 0, 0, 1, 0, 0}},
        {"12", 3, {2, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}},
        {"3+3", 3, {2, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PulseHierarchy h;
        ASSERT_TRUE(parseTimeSignatureExpression(c.text, h));
        EXPECT_EQ(h.levelCount(), c.levelCount);
        EXPECT_EQ(h.levels(), c.levels);
    }
}

TEST(NumeratorParser, RefusesMalformedTextsAndLeavesTheHierarchy)
{
    // The last four test the cap of 256, on a single number and on a sum. 4294967297 is 2^32 + 1,
    // which would pass as 1 if it wrapped to 32 bits, and the last does not fit 64 bits either.
    const char* const rejected[] = {
        "",           "   ",
        "0",          "0+3",
        "3+0",        "3+",
        "+3",         "3++2",
        "3 2",        "3(2)",
        "((2))",      "()",
        "(3",         "3)",
        "3)+2",       "(2+2",
        "x",          "3+x",
        "-3",         "3*2",
        "3,2",        "(2+2)(3)",
        "257",        "200+57",
        "4294967297", "99999999999999999999",
    };
    // Six pulses on three levels differ from a fresh hierarchy, so a parser that reset its output
    // before failing would be noticed.
    const PulseHierarchy untouched = defaultFor(6);
    for (const char* text : rejected) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        PulseHierarchy h = untouched;
        EXPECT_FALSE(parseTimeSignatureExpression(text, h));
        EXPECT_EQ(h, untouched);
    }
}

TEST(NumeratorParser, TheCapIsInclusiveAndNestingStaysBounded)
{
    PulseHierarchy h;
    ASSERT_TRUE(parseTimeSignatureExpression("256", h));
    EXPECT_EQ(h.basicPulseCount(), PulseHierarchy::maxBasicPulseCount);
    ASSERT_TRUE(parseTimeSignatureExpression("200+56", h));
    EXPECT_EQ(h.basicPulseCount(), 256);

    // The deepest nesting the cap allows: 1+(1+(1+...(1+1)...)) of 256 ones.
    std::string deepest = "1";
    // Starting from one "1", 255 rounds add one each, which makes exactly 256 pulses.
    for (int i = 1; i < 256; ++i)
        deepest = "1+(" + deepest + ")";
    ASSERT_TRUE(parseTimeSignatureExpression(deepest, h));
    EXPECT_EQ(h.basicPulseCount(), 256);
    EXPECT_LE(h.levelCount(), PulseHierarchy::maxLevelCount);
    EXPECT_EQ(h.level(0), h.levelCount() - 1);
    // One pulse more is refused, however it is nested.
    EXPECT_FALSE(parseTimeSignatureExpression("1+(" + deepest + ")", h));

    // A document holding a very deep expression is refused without walking it.
    std::string runaway;
    // These 300000 characters never close a parenthesis, so the text is malformed as well as far
    // too deep.
    for (int i = 0; i < 100000; ++i)
        runaway += "1+(";
    EXPECT_FALSE(parseTimeSignatureExpression(runaway, h));
}

TEST(NumeratorParser, Tokens)
{
    // Each call moves position past what it read, errors included, so scanning goes on to 007
    // after the refused 0 and x.
    const std::string text = " 12(+) 0 x 007";
    std::size_t position = 0;
    int32_t value = 0;
    EXPECT_EQ(nextBeatExpressionToken(text, position, value), BeatExpressionToken::number);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(nextBeatExpressionToken(text, position, value), BeatExpressionToken::open);
    EXPECT_EQ(nextBeatExpressionToken(text, position, value), BeatExpressionToken::plus);
    EXPECT_EQ(nextBeatExpressionToken(text, position, value), BeatExpressionToken::close);
    EXPECT_EQ(nextBeatExpressionToken(text, position, value), BeatExpressionToken::error); // 0
    EXPECT_EQ(nextBeatExpressionToken(text, position, value), BeatExpressionToken::error); // x
    EXPECT_EQ(nextBeatExpressionToken(text, position, value), BeatExpressionToken::number);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(nextBeatExpressionToken(text, position, value), BeatExpressionToken::end);
    // A NUL ends the text as it ended the C string it once was.
    const std::string withNul("3\0+2", 4);
    position = 0;
    EXPECT_EQ(nextBeatExpressionToken(withNul, position, value), BeatExpressionToken::number);
    EXPECT_EQ(nextBeatExpressionToken(withNul, position, value), BeatExpressionToken::end);
}

TEST(FractionParser, ReadsPulseLengths)
{
    // The text names the denominator first, so "8/3" gives {3, 8} and a missing second number
    // counts as 1. Some trailing text is ignored, as in "4x" and "8/3/2".
    const struct
    {
        const char* text;
        PulseFraction fraction;
    } accepted[] = {
        {"8", {1, 8}},       {" 8 ", {1, 8}},
        {"+8", {1, 8}},      {"8/3", {3, 8}},
        {" 8 / 3 ", {3, 8}}, {"8/3/2", {3, 8}},
        {"4x", {1, 4}},      {"5", {1, 5}},
        {"8/3 /2", {3, 8}},  {"2147483647", {1, 2147483647}},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.text);
        // No accepted text yields {7, 7}, so a success must overwrite both fields and a failure
        // below must leave both alone.
        PulseFraction f{7, 7};
        ASSERT_TRUE(parseFractionText(c.text, f));
        EXPECT_EQ(f, c.fraction);
    }

    // 2147483648 is one above the largest int32_t, which is accepted above. "8/3 2" is refused
    // because it would become "8/32" once its blanks are removed.
    const char* const rejected[] = {
        "0",
        "-4",
        "8/0",
        "0/3",
        "x",
        "/",
        "",
        "  ",
        "8/",
        "/3",
        "8 x/3",
        "- 4",
        "2147483648",
        "99999999999/3",
        "3/99999999999",
        // Signatures keep their texts without blanks, and these would read
        // differently without them.
        "4 3",
        "8/3 2",
    };
    for (const char* text : rejected) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        PulseFraction f{7, 7};
        EXPECT_FALSE(parseFractionText(text, f));
        EXPECT_EQ(f, (PulseFraction{7, 7}));
    }
}

} // namespace
