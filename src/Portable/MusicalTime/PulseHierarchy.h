#pragma once

#include <cstdint>
#include <vector>

// How strong each basic pulse of a bar is: one level per pulse, level 0 the
// weakest and levelCount() - 1 the strongest, which the first pulse always
// has. The timeline draws its grid from it and sequencers accent steps by it.
//
// A plain value, copied as a whole. Index and level arguments out of range
// are programming errors (assertions); text from outside reaches a
// hierarchy only through the time-signature parsers, which bound it first.
class PulseHierarchy
{
public:
    // The most basic pulses a bar may have. Time-signature texts from
    // documents and the clipboard that add up to more are refused.
    static constexpr int32_t maxBasicPulseCount = 256;
    // The most levels a hierarchy may have: a bar of maxBasicPulseCount
    // pulses nested as deeply as the numerator grammar allows stays below it.
    static constexpr int32_t maxLevelCount = maxBasicPulseCount + 2;

    // Two levels, four pulses: 1, 0, 0, 0.
    PulseHierarchy();

    int32_t levelCount() const { return levelCount_; }
    int32_t basicPulseCount() const { return basicPulseCount_; }
    // Each change normalises: levels above the new top are lowered to it,
    // new pulses get level 0 and the first pulse the top level.
    void setLevelCount(int32_t levelCount);           // 1 .. maxLevelCount
    void setBasicPulseCount(int32_t basicPulseCount); // 1 .. maxBasicPulseCount

    int32_t level(int32_t basicPulseIndex) const;
    void setLevel(int32_t level, int32_t basicPulseIndex);
    const std::vector<int32_t>& levels() const { return levels_; }

    // The smallest distance, in basic pulses, between pulses of at least the
    // given level, counting the distance from the last such pulse to the end
    // of the bar but not over the bar line; 1 when no pulse qualifies.
    int32_t minPulseSpacing(int32_t level) const;

    // The default hierarchy of a bar of numerator pulses (1 ..
    // maxBasicPulseCount): multiples of 3 other than 3 itself are grouped in
    // threes under a stronger first pulse (6 gives 2,0,0,1,0,0); anything
    // else is a strong first pulse and weak others (5 gives 1,0,0,0,0).
    void setDefaultForNumerator(int32_t numerator);

    // Clamps the levels after the first to the top level, sizes the level
    // list to the pulse count (new pulses 0) and gives the first pulse the
    // top level.
    void normalise();

    friend bool operator==(const PulseHierarchy&, const PulseHierarchy&) = default;

private:
    int32_t levelCount_ = 2;
    int32_t basicPulseCount_ = 4;
    std::vector<int32_t> levels_;
};
