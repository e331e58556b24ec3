#include "DiskIO/MillisecondClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

TEST(MillisecondClockTest, OrderIsWrapSafe)
{
    const struct
    {
        uint32_t a;
        uint32_t b;
        bool notEarlier;
    } cases[] = {
        {5, 5, true},
        {6, 5, true},
        {5, 6, false},
        {3, 0xFFFFFFF0u, true}, // a is 19 ms after b, across the wrap
        {0xFFFFFFF0u, 3, false},
        {0x7FFFFFFEu, 0, true},  // just under half the range ahead
        {0x7FFFFFFFu, 0, false}, // half the range or more counts as behind
        {0, 0x7FFFFFFFu, true},
        {0, 0x7FFFFFFEu, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(millisecondsNotEarlier(c.a, c.b), c.notEarlier) << c.a << " vs " << c.b;
        EXPECT_EQ(millisecondsEarlier(c.a, c.b), !c.notEarlier) << c.a << " vs " << c.b;
    }
}

TEST(MillisecondClockTest, TheSystemClockCountsMilliseconds)
{
    const MillisecondClock& clock = MillisecondClock::system();
    uint32_t first = clock.now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint32_t elapsed = clock.now() - first;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 5000u);
}

} // namespace
