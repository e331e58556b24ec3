/*
 * Checks the assertion macros: a false condition must end the process with its text, file and
 * line, and a true one must evaluate its expression exactly once.
 */
#include "Portable/Foundation/Assert.h"

#include <gtest/gtest.h>

TEST(AssertDeathTest, ReportsConditionFileAndLine)
{
    int value = 3;
    EXPECT_DEATH(VL_ASSERT(value == 4),
                 "Assertion failed: value == 4, file .*AssertTest\\.cpp, line [0-9]+");
}

TEST(AssertDeathTest, CustomTextIsReported)
{
    EXPECT_DEATH(VL_ASSERT_MSG(false, "index >= 0"), "Assertion failed: index >= 0, file ");
}

TEST(Assert, PassingConditionIsSilentAndEvaluatedOnce)
{
    int calls = 0;
    VL_ASSERT(++calls == 1);
    EXPECT_EQ(calls, 1);
}
