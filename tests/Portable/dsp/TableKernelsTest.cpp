#include "Portable/dsp/TableFunction.h"
#include "Portable/dsp/Wavetable.h"
#include "Portable/dsp/WavetableOscillator.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace {

// Fills a table of n points from the given values (n + 2 of them, guards
// included).
template <std::size_t N>
void fill(Wavetable& table, const std::array<float, N>& values)
{
    ASSERT_EQ(table.size() + 2, N);
    for (std::size_t i = 0; i < N; ++i)
        table.samples()[i] = values[i];
}

TEST(WavetableTest, NewTableIsZeroIncludingTheGuards)
{
    Wavetable table(5);
    EXPECT_EQ(table.size(), 5u);
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(table.samples()[i], 0.0f) << i;
}

TEST(TableFunctionTest, InterpolatesAndClampsToTheEnds)
{
    // Four intervals over [-1, 1]: scale 2, point n = 50, guard = point n.
    Wavetable table(4);
    fill(table, std::array<float, 6>{10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 50.0f});
    const TableFunction f(table, -1.0, 1.0);
    EXPECT_EQ(f.scale_, 2.0);

    struct Case
    {
        double x;
        float y;
    };
    const std::array<Case, 9> cases{{
        {-5.0, 10.0f},
        {-1.0000001, 10.0f},
        {-1.0, 10.0f},
        {-0.75, 15.0f},
        {0.0, 30.0f},
        {0.25, 35.0f},
        {1.0 - 1e-12, 50.0f}, // rounds up to point n as a float; the guard covers it
        {1.0, 50.0f},
        {7.0, 50.0f},
    }};
    for (const Case& c : cases)
        EXPECT_EQ(f.evaluate(c.x), c.y) << c.x;
}

TEST(TableFunctionTest, NotANumberReadsTheFirstPoint)
{
    // A NaN audio sample reaching a shaper must not turn into an index.
    Wavetable table(4);
    fill(table, std::array<float, 6>{10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 50.0f});
    const TableFunction f(table, -1.0, 1.0);
    EXPECT_EQ(f.evaluate(std::numeric_limits<double>::quiet_NaN()), 10.0f);
}

TEST(WavetableOscillatorTest, ReadsTheGuardAndWrapsThePhase)
{
    Wavetable table(4);
    fill(table, std::array<float, 6>{0.0f, 10.0f, 20.0f, 30.0f, 0.0f, 0.0f});
    WavetableOscillator oscillator(table);
    oscillator.increment_ = 1.0;

    // Between point 3 and the guard, then 4.9 wraps to 0.9.
    oscillator.phase_ = 3.9;
    EXPECT_NEAR(oscillator.next(), 3.0f, 1e-5);
    EXPECT_NEAR(oscillator.phase_, 0.9, 1e-12);
    EXPECT_NEAR(oscillator.next(), 9.0f, 1e-5);
    EXPECT_NEAR(oscillator.phase_, 1.9, 1e-12);

    // A phase of exactly n stays and reads the guard.
    oscillator.phase_ = 3.0;
    EXPECT_EQ(oscillator.next(), 30.0f);
    EXPECT_EQ(oscillator.phase_, 4.0);
    EXPECT_EQ(oscillator.next(), 0.0f);
    EXPECT_EQ(oscillator.phase_, 1.0);

    // Larger steps wrap as often as needed.
    oscillator.increment_ = 9.5;
    oscillator.phase_ = 0.5;
    EXPECT_EQ(oscillator.next(), 5.0f);
    EXPECT_EQ(oscillator.phase_, 2.0);
}

TEST(WavetableOscillatorTest, SetPhaseInPeriods)
{
    Wavetable table(4);
    WavetableOscillator oscillator(table);
    oscillator.setPhase(2.25);
    EXPECT_EQ(oscillator.phase_, 1.0);
    oscillator.setPhase(1.0);
    EXPECT_EQ(oscillator.phase_, 4.0);
    oscillator.setPhase(0.5);
    EXPECT_EQ(oscillator.phase_, 2.0);
}

} // namespace
