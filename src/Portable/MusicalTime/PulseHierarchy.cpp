/*
 * Keeps a bar's pulse strengths as a list whose length and top level must agree with two separate
 * counts. Changing either count stores the new number first and then has normalise bring the list
 * into line. The default pattern for a numerator is built directly and already meets those rules.
 */
#include "Portable/MusicalTime/PulseHierarchy.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>

PulseHierarchy::PulseHierarchy()
{
    normalise();
}

void PulseHierarchy::setLevelCount(int32_t levelCount)
{
    VL_ASSERT_MSG(levelCount > 0 && levelCount <= maxLevelCount, "levelCount_ > 0");
    levelCount_ = levelCount;
    normalise();
}

void PulseHierarchy::setBasicPulseCount(int32_t basicPulseCount)
{
    VL_ASSERT(basicPulseCount > 0 && basicPulseCount <= maxBasicPulseCount);
    basicPulseCount_ = basicPulseCount;
    normalise();
}

int32_t PulseHierarchy::level(int32_t basicPulseIndex) const
{
    VL_ASSERT_MSG(basicPulseIndex >= 0 && basicPulseIndex < basicPulseCount_,
                  "basicPulseIndex >= 0 && basicPulseIndex < basicPulseCount_");
    return levels_[static_cast<std::size_t>(basicPulseIndex)];
}

void PulseHierarchy::setLevel(int32_t level, int32_t basicPulseIndex)
{
    VL_ASSERT_MSG(basicPulseIndex >= 0 && basicPulseIndex < basicPulseCount_,
                  "basicPulseIndex >= 0 && basicPulseIndex < basicPulseCount_");
    VL_ASSERT_MSG(level >= 0 && level < levelCount_, "level >= 0 && level < levelCount_");
    levels_[static_cast<std::size_t>(basicPulseIndex)] = level;
}

int32_t PulseHierarchy::minPulseSpacing(int32_t level) const
{
    int32_t i = 0;
    while (i < basicPulseCount_ && levels_[static_cast<std::size_t>(i)] < level)
        ++i;
    if (i == basicPulseCount_)
        return 1;
    // The search runs from one qualifying pulse to the next, then takes in the tail of the bar.
    // Levels 1,0,0,1,0 asked for level 1 give a gap of 3 and a tail of 5 - 3 = 2, so the result is
    // 2.
    int32_t best = basicPulseCount_;
    for (int32_t j = i + 1; j < basicPulseCount_; ++j) {
        if (levels_[static_cast<std::size_t>(j)] >= level) {
            best = std::min(best, j - i);
            i = j;
        }
    }
    return std::min(best, basicPulseCount_ - i);
}

void PulseHierarchy::setDefaultForNumerator(int32_t numerator)
{
    VL_ASSERT(numerator > 0 && numerator <= maxBasicPulseCount);
    // A numerator of 9 gives three levels, 2,0,0,1,0,0,1,0,0, while 3 stays at two levels, 1,0,0.
    const bool groupsOfThree = numerator % 3 == 0 && numerator != 3;
    basicPulseCount_ = numerator;
    levelCount_ = groupsOfThree ? 3 : 2;
    levels_.assign(static_cast<std::size_t>(numerator), 0);
    if (groupsOfThree) {
        for (int32_t i = 0; i < numerator; i += 3)
            levels_[static_cast<std::size_t>(i)] = 1;
    }
    levels_[0] = levelCount_ - 1;
}

void PulseHierarchy::normalise()
{
    const int32_t top = levelCount_ - 1;
    // Runs over the list's own size, because basicPulseCount_ may already hold a new count that
    // the list has not been resized to.
    for (std::size_t i = 1; i < levels_.size(); ++i)
        levels_[i] = std::min(levels_[i], top);
    levels_.resize(static_cast<std::size_t>(basicPulseCount_), 0);
    if (!levels_.empty())
        levels_[0] = top;
}
