// The breakpoint services on real automation controllers: the lock is the
// dispatcher's automation lock itself, the scales map both ways, and the null
// services' text does not follow the user's locale.

#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"

#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/Property/PropertyT.h"
#include "Support/TestProperties.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace {

using testsupport::TestProperty;

// Whether another thread can take the dispatcher's lock right now.
bool lockIsFree(AutomationControllerDispatcher& dispatcher)
{
    // The probe needs a thread of its own: on the thread that already holds the lock, try_lock is
    // undefined for a plain mutex and succeeds for a recursive one, so it could not tell held from
    // free.
    return std::async(std::launch::async, [&dispatcher] {
               if (!dispatcher.automationLock().try_lock())
                   return false;
               // A successful probe gives the lock back on the thread that took it, before the
               // result is returned, so probing leaves the lock as it was.
               dispatcher.automationLock().unlock();
               return true;
           })
        .get();
}

// Defined before the traits because they keep to its address. Minimum and maximum match those of
// the traits, so the scale covers the property's whole range.
const LogScale frequencyScale(20.0, 20000.0);
const ScalarPropertyTraits frequencyTraits("Frequency", 0, 20.0, 20000.0, &frequencyUnit, &frequencyScale);
const ScalarPropertyTraits gainTraits("Gain", 0, -1.0, 1.0, &noUnit, &linearScale);

TEST(ExtendedBreakpointsServicesTest, NullServicesPrintWithSixDecimalsInAnyLocale)
{
    VLExtendedBreakpointsServices* services = VLExtendedBreakpointsServices::nullServices();
    // Both calls return the same object, so the test borrows it and must not delete it.
    ASSERT_EQ(services, VLExtendedBreakpointsServices::nullServices());
    // A default-constructed QLocale takes the current default, so this copy has to be made before
    // setDefault.
    const QLocale previous;
    // German writes a decimal comma, so a formatter that followed the default locale would give
    // "0,500000" for 0.5.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case
    {
        double value;
        const char* text;
    };
    // 1234.5 would also show a group separator if the locale were used, and 1.0e-7 is below half
    // of the sixth decimal, so it prints as zero.
    const Case cases[] = {{0.5, "0.500000"}, {-1.25, "-1.250000"}, {1234.5, "1234.500000"}, {0.0, "0.000000"},
                          {1.0e-7, "0.000000"}};
    for (const Case& c : cases)
        EXPECT_EQ(services->formatValue(c.value), QString::fromLatin1(c.text)) << c.value;
    // The default locale is shared by the whole process. The checks in the loop are EXPECTs, which
    // carry on after a failure, so the restore is still reached.
    QLocale::setDefault(previous);

    EXPECT_EQ(services->widestValueText(), QStringLiteral("9999.99999999"));
    EXPECT_TRUE(services->scaleIsLinear());
    for (double v : {-3.5, 0.0, 7.25}) {
        EXPECT_EQ(services->valueToPosition(v), v);
        EXPECT_EQ(services->positionToValue(v), v);
    }
}

TEST(ExtendedBreakpointsServicesTest, ScalarServicesHoldTheDispatchersLock)
{
    // Locals are destroyed in reverse order, so the services go first, then the controller they
    // were made from, the property and last the dispatcher.
    AutomationControllerDispatcher dispatcher;
    TestProperty<DoubleProperty> gain(gainTraits);
    std::unique_ptr<PropertyAutomationController> controller =
        createPropertyAutomationController(dispatcher, gain, nullptr);
    ASSERT_NE(controller, nullptr);
    std::unique_ptr<VLExtendedBreakpointsServices> services(
        createScalarPropertyExtendedBreakpointsServices(*controller));
    ASSERT_NE(services, nullptr);

    // Without this starting check, a lock that was held all along would satisfy the next
    // expectation.
    ASSERT_TRUE(lockIsFree(dispatcher));
    services->lock();
    EXPECT_FALSE(lockIsFree(dispatcher));
    services->unlock();
    EXPECT_TRUE(lockIsFree(dispatcher));
    {
        // The locker holds the lock until the end of this block, where its destructor releases it.
        VLExtendedBreakpointsServicesLocker locker(services.get());
        EXPECT_FALSE(lockIsFree(dispatcher));
    }
    EXPECT_TRUE(lockIsFree(dispatcher));

    // A linear property maps values onto themselves and writes its unit's text.
    EXPECT_TRUE(services->scaleIsLinear());
    EXPECT_EQ(services->valueToPosition(-0.25), -0.25);
    EXPECT_EQ(services->positionToValue(0.75), 0.75);
    EXPECT_EQ(services->formatValue(0.25), QString::fromStdString(noUnit.formatValue(0.25)));
    EXPECT_FALSE(services->widestValueText().isEmpty());
}

TEST(ExtendedBreakpointsServicesTest, LogarithmicPropertyMapsThroughItsScale)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<DoubleProperty> frequency(frequencyTraits);
    std::unique_ptr<PropertyAutomationController> controller =
        createPropertyAutomationController(dispatcher, frequency, nullptr);
    std::unique_ptr<VLExtendedBreakpointsServices> services(
        createScalarPropertyExtendedBreakpointsServices(*controller));
    // The factory chooses the class from the property's scale. The cast also gives null for a null
    // pointer, so the test stops here before using the services.
    ASSERT_NE(dynamic_cast<NonLinearScaleScalarPropertyExtendedBreakpointsServices*>(services.get()), nullptr);
    EXPECT_FALSE(services->scaleIsLinear());

    // Positions lie on [minimum, maximum]; a decade is a third of it.
    EXPECT_NEAR(services->valueToPosition(20.0), 20.0, 1e-9);
    EXPECT_NEAR(services->valueToPosition(20000.0), 20000.0, 1e-6);
    // log(200/20) / log(20000/20) is 1/3, so 200 Hz sits at 20 + 6660 = 6680.
    EXPECT_NEAR(services->valueToPosition(200.0), 20.0 + 19980.0 / 3.0, 1e-6);
    // The tolerance grows with the value, since rounding error in a logarithmic round trip is
    // relative.
    for (double v : {20.0, 55.0, 440.0, 1000.0, 12345.6, 20000.0})
        EXPECT_NEAR(services->positionToValue(services->valueToPosition(v)), v, v * 1e-12) << v;

    EXPECT_EQ(services->formatValue(440.0), QStringLiteral("440.0000 Hz"));
    EXPECT_EQ(services->widestValueText(), QStringLiteral("20000.0000 Hz"));

    services->lock();
    EXPECT_FALSE(lockIsFree(dispatcher));
    services->unlock();
}

TEST(ExtendedBreakpointsServicesTest, ControllerServicesLockButHaveNoValues)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<BoolProperty> toggle(testsupport::switchTraits());
    std::unique_ptr<PropertyAutomationController> controller =
        createPropertyAutomationController(dispatcher, toggle, nullptr);
    ASSERT_NE(controller, nullptr);
    // Built directly rather than through the factory, which dies for a bool property, as the death
    // test below shows.
    AutomationControllerExtendedBreakpointsServices services(*controller);
    for (double v : {-1.0, 0.0, 0.5, 1.0e6}) {
        EXPECT_EQ(services.valueToPosition(v), 0.0);
        EXPECT_EQ(services.positionToValue(v), 0.0);
        EXPECT_TRUE(services.formatValue(v).isEmpty());
    }
    EXPECT_TRUE(services.widestValueText().isEmpty());
    EXPECT_TRUE(services.scaleIsLinear());
    services.lock();
    EXPECT_FALSE(lockIsFree(dispatcher));
    services.unlock();
    EXPECT_TRUE(lockIsFree(dispatcher));
}

TEST(ExtendedBreakpointsServicesDeathTest, ServicesNeedAScalarPropertyOfTheirScale)
{
    // This style runs the test binary afresh for the child instead of continuing from a bare fork,
    // which matters in a process where other tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The whole setup stands inside the statement, so it is built and dies in the child process.
    // The pattern is matched against what the child writes to stderr.
    EXPECT_DEATH(
        {
            AutomationControllerDispatcher dispatcher;
            TestProperty<BoolProperty> toggle(testsupport::switchTraits());
            auto controller = createPropertyAutomationController(dispatcher, toggle, nullptr);
            delete createScalarPropertyExtendedBreakpointsServices(*controller);
        },
        "prop_ != 0");
    // The constructor is called directly because the factory would choose by scale; gain is
    // linear, which this class refuses.
    EXPECT_DEATH(
        {
            AutomationControllerDispatcher dispatcher;
            TestProperty<DoubleProperty> gain(gainTraits);
            auto controller = createPropertyAutomationController(dispatcher, gain, nullptr);
            NonLinearScaleScalarPropertyExtendedBreakpointsServices services(*controller, &gain);
        },
        "!property\\(\\).scale\\(\\).isLinear\\(\\)");
}

} // namespace
