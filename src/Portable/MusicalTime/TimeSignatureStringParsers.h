#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class PulseHierarchy;

// The two texts of a time signature. The numerator text groups the basic
// pulses of a bar: a count (7) or a sum of groups, nested in parentheses
// (3+2+2, (2+2)+3, 2+(1+1)); the pulse hierarchy is built from the grouping.
// The denominator text gives the length of one basic pulse: d for a 1/d
// note, a/b for a b/a note (8/3 is a dotted quarter).
//
// The texts come from documents, the clipboard and the user: every parser
// refuses what it cannot read, changing nothing, and never asserts on text.
// A numerator whose pulses add up to more than
// PulseHierarchy::maxBasicPulseCount is refused, as are numbers that do not
// fit in 32 bits. Any thread but the audio thread (they allocate).

enum class BeatExpressionToken
{
    end = 1,    // the end of the text, or a NUL byte
    number = 2, // decimal digits whose value is not 0 (03 is 3)
    open = 3,   // "("
    close = 4,  // ")"
    plus = 5,   // "+"
    error = 6,  // a zero or too large number, or any other byte
};

// Skips blanks (isspace in the C locale) from position and reads one token,
// leaving position after it; value receives a number's value.
BeatExpressionToken nextBeatExpressionToken(std::string_view text, std::size_t& position, int32_t& value);

// A node of a parsed numerator: a leaf holds a pulse count and no
// subexpressions; a group holds subexpressions and value 0.
struct BeatExpression
{
    int32_t value = 0;
    std::vector<std::unique_ptr<BeatExpression>> subexpressions;

    // The nesting depth (a leaf is 1) and the number of pulses of the node.
    void depthAndPulseCount(int32_t& depth, int32_t& pulseCount) const;
};

// Parses a numerator text. On success root() is the tree, whose top-level
// terms are the root's subexpressions; otherwise it is null.
class BeatExpressionParser
{
public:
    explicit BeatExpressionParser(std::string_view text);

    const BeatExpression* root() const { return root_.get(); }

private:
    bool parse(std::string_view text);

    std::unique_ptr<BeatExpression> root_;
};

// Rebuilds the hierarchy from a numerator text; returns false, leaving it
// unchanged, when the text does not parse. A single number takes the
// default hierarchy for that count; anything else (also "(5)") gets one
// level per nesting depth, the first pulse of every group rising to the
// level of the group that holds it.
bool parseTimeSignatureExpression(std::string_view text, PulseHierarchy& hierarchy);

// The length of a basic pulse as a fraction of a whole note.
struct PulseFraction
{
    int32_t numerator = 1;
    int32_t denominator = 4;
    friend bool operator==(const PulseFraction&, const PulseFraction&) = default;
};

// Reads a denominator text: d gives 1/d, a/b gives b/a; both numbers must
// be above 0 and text after them is ignored (4x reads as 4, 8/3/2 as 8/3),
// unless removing the blanks would change what it reads (4 3, 8/3 2): a
// signature keeps its texts without blanks. Returns false, leaving fraction
// unchanged, otherwise.
bool parseFractionText(std::string_view text, PulseFraction& fraction);
