/*
 * Checks the cycle of a value dialog: the facade starts with the current value in display units,
 * takes edits through setValue() and setUpper(), and commit() converts, orders, limits and stores
 * them. The destination is the contraption's property, or a caller's variable when the facade
 * comes from forDouble, forRange or forInt. Change counters tell whether a property was written.
 * Kinds without such a dialog must fail an assertion.
 */
#include "ParameterDialogsTestSupport.h"

#include "Portable/Application/ParameterDialogs/SetValueDialogFacade.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dialogtest {
namespace {

class SetValueFacadeTest : public DocumentFixture
{
protected:
    // The base must run first, since make() creates the contraption in the patch of the document
    // it sets up.
    void SetUp() override
    {
        DocumentFixture::SetUp();
        kinds_ = &make<KindsSP>("Kinds", "Kinds 1");
    }
    KindsSP* kinds_ = nullptr;
};

TEST_F(SetValueFacadeTest, TakesTheValueInDisplayUnitsAndWritesItBack)
{
    kinds_->level_.setValue(0.5);
    SetValueDialogFacade level(kinds_, kLevel);
    EXPECT_NEAR(level.value(), 20.0 * std::log10(0.5), 1e-12);
    // Read after the 0.5 has been stored, so the counter below must have moved by commit() alone,
    // and by exactly one: a commit is a single write.
    const int32_t counter = kinds_->level_.changeCounter();
    level.setValue(-20.0);
    level.commit();
    EXPECT_NEAR(kinds_->level_.value(), 0.1, 1e-12);
    EXPECT_EQ(kinds_->level_.changeCounter(), counter + 1);

    SetValueDialogFacade band(kinds_, kBand);
    // These are the initial values from the KindsSP constructor. The range's lower end is value(),
    // its other end upper().
    EXPECT_EQ(band.value(), 200.0);
    EXPECT_EQ(band.upper(), 400.0);
    SetValueDialogFacade steps(kinds_, kSteps);
    EXPECT_EQ(steps.value(), 3.0);
}

TEST_F(SetValueFacadeTest, CommitOrdersClampsAndTruncates)
{
    // For a range, both ends are limited and put in order: 5000 and 50 become 100 and 1000. An int
    // loses its fraction towards zero, so -2.9 gives -2, not -3. A value that is not a number is
    // expected to end as the minimum, 20.
    const struct
    {
        int32_t index;
        const char* what;
        double value;
        double upper;
        double expectedLow;
        // Only the range rows use this; the others leave it at 0.
        double expectedHigh;
    } cases[] = {
        {kBand, "range edited backwards", 800.0, 200.0, 200.0, 800.0},
        {kBand, "range beyond both bounds", 5000.0, 50.0, 100.0, 1000.0},
        {kSteps, "int 2.9", 2.9, 0.0, 2.0, 0.0},
        {kSteps, "int -2.9", -2.9, 0.0, -2.0, 0.0},
        {kSteps, "int above the maximum", 12.7, 0.0, 10.0, 0.0},
        {kSteps, "int below the minimum", -40.0, 0.0, -10.0, 0.0},
        {kCutoff, "double above the maximum", 50000.0, 0.0, 20000.0, 0.0},
        {kCutoff, "double below the minimum", 1.0, 0.0, 20.0, 0.0},
        {kCutoff, "double not a number", std::nan(""), 0.0, 20.0, 0.0},
        {kCutoff, "double inside", 440.0, 0.0, 440.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetValueDialogFacade facade(kinds_, c.index);
        facade.setValue(c.value);
        // Called for the single-valued kinds too, where the upper value must have no bearing on
        // the result.
        facade.setUpper(c.upper);
        facade.commit();
        if (c.index == kBand) {
            EXPECT_EQ(kinds_->band_.value(), (Range{float(c.expectedLow), float(c.expectedHigh)}));
        } else if (c.index == kSteps) {
            EXPECT_EQ(kinds_->steps_.value(), int32_t(c.expectedLow));
        } else {
            EXPECT_EQ(kinds_->cutoff_.value(), c.expectedLow);
        }
    }
}

TEST_F(SetValueFacadeTest, AnOutsideVariableIsWrittenAndThePropertyLeftAlone)
{
    const int32_t levelCounter = kinds_->level_.changeCounter();
    const int32_t bandCounter = kinds_->band_.changeCounter();
    const int32_t stepsCounter = kinds_->steps_.changeCounter();

    double level = 0.5;
    // Starts from the variable's 0.5, not the property's 1.0. The variable is written at commit,
    // so it has to outlive the facade.
    SetValueDialogFacade levelFacade = SetValueDialogFacade::forDouble(kinds_, kLevel, level);
    EXPECT_NEAR(levelFacade.value(), 20.0 * std::log10(0.5), 1e-12);
    levelFacade.setValue(-20.0);
    levelFacade.commit();
    EXPECT_NEAR(level, 0.1, 1e-12);

    Range band{300.0f, 600.0f};
    SetValueDialogFacade bandFacade = SetValueDialogFacade::forRange(kinds_, kBand, band);
    EXPECT_EQ(bandFacade.value(), 300.0);
    EXPECT_EQ(bandFacade.upper(), 600.0);
    bandFacade.setValue(900.0);
    bandFacade.setUpper(2000.0);
    bandFacade.commit();
    // 900 is inside the bounds and stays; 2000 is cut to the property's maximum of 1000, so the
    // property still supplies the limits for an outside variable.
    EXPECT_EQ(band, (Range{900.0f, 1000.0f}));

    int32_t steps = 4;
    SetValueDialogFacade stepsFacade = SetValueDialogFacade::forInt(kinds_, kSteps, steps);
    EXPECT_EQ(stepsFacade.value(), 4.0);
    stepsFacade.setValue(-7.5);
    stepsFacade.commit();
    EXPECT_EQ(steps, -7);

    // Equal counters show that the property was not written at all, not even with the value it
    // already had.
    EXPECT_EQ(kinds_->level_.changeCounter(), levelCounter);
    EXPECT_EQ(kinds_->level_.value(), 1.0);
    EXPECT_EQ(kinds_->band_.changeCounter(), bandCounter);
    EXPECT_EQ(kinds_->steps_.changeCounter(), stepsCounter);
}

TEST_F(SetValueFacadeTest, OtherKindsAreProgrammingErrors)
{
    // An enum answers true to isIntegerParameter() but is still refused here, and forInt below
    // insists on the narrower isIntParameter().
    EXPECT_DEATH(SetValueDialogFacade(kinds_, kMode), "false");
    EXPECT_DEATH(SetValueDialogFacade(kinds_, ParameterDialogFacade::kPresetNumberIndex), "false");
    double value = 0.0;
    EXPECT_DEATH(SetValueDialogFacade::forDouble(kinds_, kBand, value), "isDoubleParameter\\(\\)");
    int32_t count = 0;
    EXPECT_DEATH(SetValueDialogFacade::forInt(kinds_, kMode, count), "isIntParameter\\(\\)");
}

} // namespace
} // namespace dialogtest
