/*
 * Checks the value, range and scale rules that the single-value and two-value widgets inherit,
 * without any painting, by calling setters on probe leaves and counting the updates they receive.
 * Programmatic setters such as setValue, setRange and setProperty clamp and ask for updates but
 * send no change signal, while the normalised setters used for gestures return whether something
 * changed and signal exactly then. Spies and the updates counter are the two observers, and tests
 * zero the counter after their own setup. A new widget starts with the range 0 to 1, which many of
 * the expected numbers rely on.
 */
#include "Qt/Widgets/VLAbstractRangeValueWidget.h"
#include "Qt/Widgets/VLAbstractSingleValueWidget.h"

#include <QtGui/QEnterEvent>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Leaves that only count how often the model asks them to update.
class SingleProbe : public VLAbstractSingleValueWidget
{
public:
    // Public so that a test can set it back to 0 after its setup and count just the updates that
    // follow.
    int updates = 0;

protected:
    void updateFromValue() override { ++updates; }
};

// One updateFromValues covers both ends, so a call that moves lower and upper together is not
// counted once for each end.
class RangeProbe : public VLAbstractRangeValueWidget
{
public:
    int updates = 0;

protected:
    void updateFromValues() override { ++updates; }
};

// Each row is read in both directions, value to position and position to value, so its two numbers
// must be exact inverses under the given scale and range.
struct ConversionCase
{
    VLAbstractValueWidget::Scale scale;
    double minimum, maximum, value, position;
};

TEST(ValueWidgetModelTest, ValuesAndPositionsConvertBothWays)
{
    // The ratio from 20 up to the mean equals the ratio from the mean up to 20000 (about 31.6),
    // which puts it at 0.5 on both the logarithmic and the octave scale.
    const double geometricMean = std::sqrt(20.0 * 20000.0); // 632.456
    // Linear rows: (2.5 - 0) / 10 = 0.25 and (3 + 1) / 2 = 2.0. Logarithmic: 10 is one of the
    // three decades from 1 to 1000. Octave: 200 is one of the three doublings from 100 to 800, and
    // 50 lies one doubling below the minimum, hence -1/3. The conversions leave positions outside
    // 0 to 1 as they are; clamping belongs to the setters.
    const ConversionCase cases[] = {
        {VLAbstractValueWidget::Linear, 0, 10, 2.5, 0.25},
        {VLAbstractValueWidget::Linear, -1, 1, 0, 0.5},
        {VLAbstractValueWidget::Linear, -1, 1, 3, 2.0}, // not clamped
        {VLAbstractValueWidget::Logarithmic, 20, 20000, geometricMean, 0.5},
        {VLAbstractValueWidget::Logarithmic, 1, 1000, 10, 1.0 / 3},
        {VLAbstractValueWidget::Logarithmic, 20, 20000, 20000, 1.0},
        {VLAbstractValueWidget::Octave, 20, 20000, geometricMean, 0.5},
        {VLAbstractValueWidget::Octave, 100, 800, 200, 1.0 / 3},
        {VLAbstractValueWidget::Octave, 100, 800, 50, -1.0 / 3},
    };
    for (const ConversionCase& c : cases) {
        SingleProbe widget;
        widget.setScale(c.scale);
        widget.setRange(c.minimum, c.maximum);
        EXPECT_NEAR(widget.normalisedFromValue(c.value), c.position, 1e-12)
            << c.scale << " " << c.minimum << ".." << c.maximum << " " << c.value;
        // The tolerance grows with the value, about 2e-5 at 20000, and the added 1e-12 keeps it
        // above zero for the row whose value is 0.
        EXPECT_NEAR(widget.valueFromNormalised(c.position), c.value, 1e-9 * std::fabs(c.value) + 1e-12)
            << c.scale << " " << c.minimum << ".." << c.maximum << " " << c.position;
    }
}

TEST(ValueWidgetModelTest, ProgrammaticSettersClampAndNeverSignal)
{
    SingleProbe widget;
    // Both spies live through the whole test and are read at its end, so every setter and property
    // below is covered by the two zero counts.
    QSignalSpy changed(&widget, &VLAbstractSingleValueWidget::valueChanged);
    QSignalSpy edited(&widget, &VLAbstractSingleValueWidget::valueEdited);

    // 5 is clamped to the maximum 1.0, a change and thus one update. The second 5 ends at the same
    // 1.0 and asks for nothing.
    widget.setValue(5);
    EXPECT_EQ(widget.value(), 1.0);
    EXPECT_EQ(widget.updates, 1);
    widget.setValue(5);
    EXPECT_EQ(widget.updates, 1);
    widget.setValue(-3);
    EXPECT_EQ(widget.value(), 0.0);

    widget.setValue(0.2);
    widget.updates = 0;
    widget.setMinimum(0.5);
    EXPECT_EQ(widget.value(), 0.5);
    EXPECT_EQ(widget.updates, 2); // once for the value, once for the range
    widget.setMinimum(0.5);
    EXPECT_EQ(widget.updates, 2);

    widget.updates = 0;
    widget.setMaximum(0.75); // value unchanged, the display still follows the range
    EXPECT_EQ(widget.updates, 1);
    // The value rises from 0.5 to 0.6, so this call adds two updates to the one before, again one
    // for the value and one for the range. Repeating the same range adds none.
    widget.setRange(0.6, 0.7);
    EXPECT_EQ(widget.value(), 0.6);
    EXPECT_EQ(widget.updates, 3);
    widget.setRange(0.6, 0.7);
    EXPECT_EQ(widget.updates, 3);

    // The Qt properties go through the same setters.
    EXPECT_TRUE(widget.setProperty("maximum", 2.0));
    // Relies on the maximum of 2.0 set just before; under the earlier range 0.6 to 0.7 the value
    // would stop at 0.7. setProperty returns false for a name the class does not declare, so the
    // true results also prove the properties exist.
    EXPECT_TRUE(widget.setProperty("value", 1.5));
    EXPECT_EQ(widget.value(), 1.5);
    EXPECT_TRUE(widget.setProperty("scale", QVariant::fromValue(VLAbstractValueWidget::Logarithmic)));
    EXPECT_EQ(widget.scale(), VLAbstractValueWidget::Logarithmic);
    widget.updates = 0;
    widget.setScale(VLAbstractValueWidget::Logarithmic);
    EXPECT_EQ(widget.updates, 0);
    EXPECT_TRUE(widget.setProperty("centreDetentIsEnabled", true));
    EXPECT_TRUE(widget.centreDetentIsEnabled());

    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(edited.count(), 0);
}

TEST(ValueWidgetModelTest, NormalisedPositionsFromGesturesSignalOnlyChanges)
{
    SingleProbe widget;
    widget.setScale(VLAbstractValueWidget::Logarithmic);
    widget.setRange(20, 20000);
    widget.setValue(1000);
    QSignalSpy changed(&widget, &VLAbstractSingleValueWidget::valueChanged);

    // Position 0 must give exactly 20, without rounding from the logarithm. The following -0.5 is
    // clamped to the same 20, so it returns false and sends nothing.
    EXPECT_TRUE(widget.setNormalisedValue(0));
    EXPECT_EQ(widget.value(), 20.0);
    EXPECT_FALSE(widget.setNormalisedValue(-0.5));
    EXPECT_TRUE(widget.setNormalisedValue(1.01));
    EXPECT_EQ(widget.value(), 20000.0);
    EXPECT_FALSE(widget.setNormalisedValue(1.01));
    EXPECT_TRUE(widget.setNormalisedValue(0.5));
    // An inner position goes through the logarithmic conversion, so a small tolerance is allowed
    // here, unlike at the two ends.
    EXPECT_NEAR(widget.value(), std::sqrt(20.0 * 20000.0), 1e-9);

    // Five calls but three changes. The assertion stops the test here if signals are missing,
    // since the lines below index into the list.
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(0).at(0).toDouble(), 20.0);
    EXPECT_EQ(changed.at(1).at(0).toDouble(), 20000.0);
    EXPECT_EQ(changed.at(2).at(0).toDouble(), widget.value());
}

// The result depends on where the values came from as well as on the new pair, so each row is to
// be read against the starting pair 0.2 and 0.6 set in the loop.
struct OverlapCase
{
    double lower, upper;
    double expectedLower, expectedUpper;
};

TEST(ValueWidgetModelTest, RangeValuesNeverCross)
{
    // The end that moved gives way. From 0.2 and 0.6, the pair 0.5 and 0.3 moves both ends
    // inwards, so they meet at (0.5 + 0.3) / 2 = 0.4. With 0.9 and 0.8 both rise and the lower is
    // cut to 0.8; with 0.1 and 0.05 both fall and the upper is lifted to 0.1.
    const OverlapCase cases[] = {
        {0.2, 0.1, 0.2, 0.2},  // the upper stops at the lower
        {0.7, 0.6, 0.6, 0.6},  // the lower stops at the upper
        {0.5, 0.3, 0.4, 0.4},  // pushed into each other: they meet in the middle
        {0.9, 0.8, 0.8, 0.8},  // both increased: the lower stops at the leading upper
        {0.1, 0.05, 0.1, 0.1}, // both decreased: the upper stops at the leading lower
        {0.1, 0.9, 0.1, 0.9},  // no crossing
        {-1, 2, 0, 1},         // clamped
    };
    for (const OverlapCase& c : cases) {
        RangeProbe widget;
        widget.setValues(0.2, 0.6);
        QSignalSpy changed(&widget, &VLAbstractRangeValueWidget::valuesChanged);
        widget.setValues(c.lower, c.upper);
        EXPECT_DOUBLE_EQ(widget.lowerValue(), c.expectedLower) << c.lower << " " << c.upper;
        EXPECT_DOUBLE_EQ(widget.upperValue(), c.expectedUpper) << c.lower << " " << c.upper;
        EXPECT_EQ(changed.count(), 0);
    }

    // Lower decreased and upper increased past each other: the middle.
    RangeProbe swapped;
    swapped.setValues(0.5, 0.5);
    swapped.setValues(0.3, 0.9);
    EXPECT_DOUBLE_EQ(swapped.lowerValue(), 0.3);
    swapped.setValues(0.3, 0.3);
    swapped.setValues(0.2, 0.1); // lower decreased, upper decreased: the upper stops at the lower
    EXPECT_DOUBLE_EQ(swapped.upperValue(), 0.2);
}

TEST(ValueWidgetModelTest, RangeWidgetGesturesAndRanges)
{
    RangeProbe widget;
    widget.setValues(0.2, 0.6);
    QSignalSpy changed(&widget, &VLAbstractRangeValueWidget::valuesChanged);

    // The range is still 0 to 1, so positions and values are the same numbers. The upper stays at
    // 0.6 and stops the lower there, which makes the repeated 0.6 and 0.6 no change.
    EXPECT_TRUE(widget.setNormalisedValues(0.7, 0.6)); // the lower moved past the upper
    EXPECT_DOUBLE_EQ(widget.lowerValue(), 0.6);
    EXPECT_FALSE(widget.setNormalisedValues(0.6, 0.6));
    EXPECT_TRUE(widget.setNormalisedValues(-1, 1.5));
    EXPECT_EQ(widget.lowerValue(), 0.0);
    EXPECT_EQ(widget.upperValue(), 1.0);
    ASSERT_EQ(changed.count(), 2);
    // One signal carries both ends, the lower as its first argument and the upper as its second.
    EXPECT_EQ(changed.at(1).at(0).toDouble(), 0.0);
    EXPECT_EQ(changed.at(1).at(1).toDouble(), 1.0);

    // The values stay put inside the new range, yet the display follows it.
    widget.setValues(0.3, 0.4);
    widget.updates = 0;
    widget.setRange(0, 2);
    EXPECT_EQ(widget.updates, 1);
    // The new minimum lifts the lower value from 0.3 to 0.35, which adds one update for the values
    // and one for the range.
    widget.setRange(0.35, 2);
    EXPECT_DOUBLE_EQ(widget.lowerValue(), 0.35);
    EXPECT_EQ(widget.updates, 3);
    EXPECT_EQ(changed.count(), 2);
}

TEST(ValueWidgetModelTest, PressedStateAndPointerSignals)
{
    SingleProbe widget;
    QSignalSpy pressed(&widget, &VLAbstractMousePressWidget::widgetPressed);
    QSignalSpy released(&widget, &VLAbstractMousePressWidget::widgetReleased);
    // Signals mark the transitions, not the calls: a second true, or a second false, is silent.
    widget.setBeingPressed(true);
    widget.setBeingPressed(true);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_TRUE(widget.property("beingPressed").toBool());
    widget.setBeingPressed(false);
    widget.setBeingPressed(false);
    EXPECT_EQ(released.count(), 1);

    QSignalSpy entered(&widget, &VLAbstractMousePressWidget::widgetEntered);
    QSignalSpy left(&widget, &VLAbstractMousePressWidget::widgetLeft);
    // The three points are the local, window and global positions. sendEvent delivers at once, so
    // the counts can be read without running the event loop.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&widget, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(left.count(), 1);
}

} // namespace
