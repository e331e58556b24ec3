/*
 * Turns the two texts of a time signature into a pulse hierarchy and a pulse fraction. The
 * numerator text is cut into tokens, the tokens build a tree of nested groups, and the tree is
 * walked twice: once for its depth and pulse count, which size the hierarchy, and once to give the
 * pulses their levels. The denominator text is read directly as one or two integers, then again
 * without its blanks to confirm the result. Nothing is kept between calls, and a parsed hierarchy
 * or fraction reaches the caller's object after the whole check has passed.
 */
#include "Portable/MusicalTime/TimeSignatureStringParsers.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/MusicalTime/PulseHierarchy.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

// isspace of the C locale, whatever the process locale is.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

void skipBlanks(std::string_view text, std::size_t& position)
{
    while (position < text.size() && isBlank(text[position]))
        ++position;
}

// Reads what scanf's " %d" would, refusing numbers beyond 32 bits.
bool readInt(std::string_view text, std::size_t& position, int32_t& value)
{
    skipBlanks(text, position);
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    if (position >= text.size() || !isDigit(text[position]))
        return false;
    int64_t magnitude = 0;
    bool tooLarge = false;
    for (; position < text.size() && isDigit(text[position]); ++position) {
        magnitude = magnitude * 10 + (text[position] - '0');
        // The cap is one above the largest int32_t because -2147483648 is readable. The flag is
        // needed beside it: without it, -9999999999 would be clamped to that same value and
        // accepted.
        if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) {
            tooLarge = true;
            magnitude = int64_t{std::numeric_limits<int32_t>::max()} + 1;
        }
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (tooLarge || signedValue > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(signedValue);
    return true;
}

// Depth first, as in the grammar: every node first goes one level deeper; a
// leaf gives its pulses the level of its depth, and a group, after each of
// its terms, raises that term's first pulse to its own level.
void assignPulseLevels(const BeatExpression& node, int32_t depth, int32_t& index, PulseHierarchy& hierarchy)
{
    // Worked example: (2+2)+3 has four levels and starts here with depth 1. The leaves inside the
    // parentheses reach depth 4 and get level 0, while the leaf 3 sits one step higher and gets
    // level 1. After the group starts are raised and the caller has lifted pulse 0, the seven
    // levels are 3 0 1 0 2 1 1.
    ++depth;
    const int32_t top = hierarchy.levelCount();
    if (node.subexpressions.empty()) {
        for (int32_t i = 0; i < node.value; ++i)
            hierarchy.setLevel(top - depth, index + i);
        index += node.value;
        return;
    }
    for (const auto& term : node.subexpressions) {
        const int32_t first = index;
        assignPulseLevels(*term, depth, index, hierarchy);
        // Has to follow the recursion, which has just written a lower level to this same pulse.
        hierarchy.setLevel(top - depth, first);
    }
}

} // namespace

BeatExpressionToken nextBeatExpressionToken(std::string_view text, std::size_t& position, int32_t& value)
{
    skipBlanks(text, position);
    if (position >= text.size())
        return BeatExpressionToken::end;
    const char c = text[position++];
    switch (c) {
    case '\0':
        return BeatExpressionToken::end;
    case '(':
        return BeatExpressionToken::open;
    case ')':
        return BeatExpressionToken::close;
    case '+':
        return BeatExpressionToken::plus;
    default:
        break;
    }
    if (!isDigit(c))
        return BeatExpressionToken::error;
    // Digits past the cap are still consumed, so that the token ends where
    // the number does.
    int32_t number = c - '0';
    bool tooLarge = false;
    for (; position < text.size() && isDigit(text[position]); ++position) {
        number = number * 10 + (text[position] - '0');
        if (number > PulseHierarchy::maxBasicPulseCount) {
            tooLarge = true;
            // Keeps number from growing with the length of the digit run; a further digit lands
            // above the cap again.
            number = PulseHierarchy::maxBasicPulseCount + 1;
        }
    }
    if (number == 0 || tooLarge)
        return BeatExpressionToken::error;
    value = number;
    return BeatExpressionToken::number;
}

// Callers pass depth 1 and pulseCount 0: a leaf leaves depth as it is, and a group adds its terms
// to pulseCount. For 3+2 the root comes out with depth 2 and 5 pulses.
void BeatExpression::depthAndPulseCount(int32_t& depth, int32_t& pulseCount) const
{
    if (subexpressions.empty()) {
        pulseCount = value;
        return;
    }
    for (const auto& term : subexpressions) {
        int32_t termDepth = 1;
        int32_t termCount = 0;
        term->depthAndPulseCount(termDepth, termCount);
        depth = std::max(depth, termDepth + 1);
        pulseCount += termCount;
    }
}

BeatExpressionParser::BeatExpressionParser(std::string_view text)
{
    // parse fills root_ while it reads, so a refused text leaves a partial tree that must be
    // dropped for root() to be null.
    if (!parse(text))
        root_.reset();
}

bool BeatExpressionParser::parse(std::string_view text)
{
    // Every number is at least 1 and every nested group needs a term before
    // it, so bounding the pulses bounds the nesting, and with it the
    // recursion of the steps that walk the tree.
    constexpr std::size_t maxStackDepth = PulseHierarchy::maxLevelCount - 1;

    root_ = std::make_unique<BeatExpression>();
    root_->subexpressions.push_back(std::make_unique<BeatExpression>());
    // The back of the stack is the term being read, below it are the groups that enclose it, and
    // the root is at the bottom. The raw pointers survive a growing subexpressions vector because
    // the nodes are held by unique_ptr.
    std::vector<BeatExpression*> stack = {root_.get(), root_->subexpressions.back().get()};

    const auto pushNewTerm = [&stack] {
        BeatExpression* parent = stack.back();
        parent->subexpressions.push_back(std::make_unique<BeatExpression>());
        stack.push_back(parent->subexpressions.back().get());
        return stack.size() <= maxStackDepth;
    };

    std::size_t position = 0;
    int32_t pulses = 0;
    bool first = true;
    BeatExpressionToken previous = BeatExpressionToken::end;
    for (;;) {
        int32_t value = 0;
        const BeatExpressionToken token = nextBeatExpressionToken(text, position, value);
        if (token == BeatExpressionToken::end)
            break;
        const bool afterStartOrPlus = first || previous == BeatExpressionToken::plus;
        const bool afterTerm =
            !first && (previous == BeatExpressionToken::number || previous == BeatExpressionToken::close);
        switch (token) {
        case BeatExpressionToken::number:
            // A number may open a group, but another "(" may not: (2+(1+1)) is read and ((1+1)+2)
            // is refused.
            if (!afterStartOrPlus && previous != BeatExpressionToken::open)
                return false;
            pulses += value;
            if (pulses > PulseHierarchy::maxBasicPulseCount)
                return false;
            stack.back()->value = value;
            break;
        case BeatExpressionToken::open:
            // The empty term at the back becomes the group, and its first inner term is pushed on
            // top of it.
            if (!afterStartOrPlus || !pushNewTerm())
                return false;
            break;
        case BeatExpressionToken::close:
            if (!afterTerm)
                return false;
            // Drops the last inner term, so that the group itself is the finished term at the
            // back.
            stack.pop_back();
            if (stack.empty())
                return false;
            break;
        case BeatExpressionToken::plus:
            if (!afterTerm)
                return false;
            // Swaps the finished term for an empty sibling under the same parent. After a surplus
            // ")", as in 4)+3, the root is popped here and the text is refused.
            stack.pop_back();
            if (stack.empty() || !pushNewTerm())
                return false;
            break;
        default:
            return false;
        }
        previous = token;
        first = false;
    }
    // Size 2 means that every parenthesis is matched: (3 ends with three entries and 3) with one.
    // The second test refuses an empty text and a trailing plus, which both leave an empty term.
    return stack.size() == 2 && (stack.back()->value != 0 || !stack.back()->subexpressions.empty());
}

bool parseTimeSignatureExpression(std::string_view text, PulseHierarchy& hierarchy)
{
    const BeatExpressionParser parser(text);
    const BeatExpression* tree = parser.root();
    if (tree == nullptr)
        return false;
    VL_ASSERT_MSG(!tree->subexpressions.empty(), "!beatExpressionTree->subexpressions.empty()");

    const BeatExpression& only = *tree->subexpressions.front();
    // A lone group such as (5) fails the second test and goes through the general path below.
    if (tree->subexpressions.size() == 1 && only.subexpressions.empty()) {
        VL_ASSERT_MSG(only.value != 0, "numeratorInt != 0");
        hierarchy.setDefaultForNumerator(only.value);
        return true;
    }

    int32_t depth = 1;
    int32_t pulseCount = 0;
    tree->depthAndPulseCount(depth, pulseCount);
    // The parser bounded both; a failure here is a programming error.
    VL_ASSERT(pulseCount > 0 && pulseCount <= PulseHierarchy::maxBasicPulseCount);
    VL_ASSERT(depth + 1 <= PulseHierarchy::maxLevelCount);

    // The counts must be set before the levels are assigned, since assignPulseLevels derives each
    // level from levelCount().
    PulseHierarchy built = hierarchy;
    built.setBasicPulseCount(pulseCount);
    built.setLevelCount(depth + 1);
    int32_t index = 0;
    assignPulseLevels(*tree, 1, index, built);
    // The walk reaches at most levelCount() - 2, so the start of the bar gets the top level here.
    // 3+2 ends as 2 0 0 1 0.
    built.setLevel(built.levelCount() - 1, 0);
    hierarchy = std::move(built);
    return true;
}

namespace {

bool readFraction(std::string_view text, PulseFraction& fraction)
{
    std::size_t position = 0;
    int32_t first = 0;
    // A slash anywhere demands the two-number form, so 4x/3 is refused although 4x alone reads as
    // 4.
    if (text.find('/') != std::string_view::npos) {
        int32_t second = 0;
        if (!readInt(text, position, first))
            return false;
        skipBlanks(text, position);
        if (position >= text.size() || text[position] != '/')
            return false;
        ++position;
        if (!readInt(text, position, second) || first <= 0 || second <= 0)
            return false;
        // The numbers trade places: 8/3 is stored as 3 over 8.
        fraction = PulseFraction{second, first};
        return true;
    }
    if (!readInt(text, position, first) || first <= 0)
        return false;
    fraction = PulseFraction{1, first};
    return true;
}

} // namespace

bool parseFractionText(std::string_view text, PulseFraction& fraction)
{
    PulseFraction read;
    if (!readFraction(text, read))
        return false;
    // Signatures keep their texts without blanks; a text whose blanks
    // separate what would otherwise run together ("4 3", "8/3 2") would come
    // back from a saved document as another pulse.
    std::string compact;
    for (char c : text)
        if (!isBlank(c))
            compact += c;
    PulseFraction reread;
    // For "4 3" the first reading is 1/4 and the compact one 1/43, so the text is refused; "8 / 3"
    // gives 3/8 both times.
    if (!readFraction(compact, reread) || reread != read)
        return false;
    fraction = read;
    return true;
}
