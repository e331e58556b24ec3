// The parameter bindings on the test form: writes compare first and move the
// counter once, refreshes follow outside writes, the button qualifiers, the
// Set Value offer, and the value tool tip of a hovered knob.

#include "EditorTestSupport.h"

#include "Qt/Widgets/VLKnob.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLRangeSlider.h"
#include "Qt/Widgets/VLToolTipLabel.h"
#include "Support/ManualWidgetClock.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>

namespace editortest {
namespace {

// Drives the bindings from both sides on a form built anew for each test. User edits come in
// through setNormalisedValue(), mouse events or a binding's own write methods, and are judged by
// the property's value and its change counter. Writes from elsewhere go straight to the property
// and reach the widget only when updateUi() runs, so most tests call it once first to bring the
// two in line. The tool tip label is one object shared by the whole program, so each test lends it
// a manual clock and must take it back at the end.
class BindingsTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The label goes on using this very clock: advancing clock_ later is what lets the tip's
        // delay run out.
        VLToolTipLabel::instance()->setClock(clock_);
    }
    void TearDown() override
    {
        VLToolTipLabel::instance()->hide();
        // clock_ dies with the fixture while the label lives on, so the label has to be given the
        // system clock again before that.
        VLToolTipLabel::instance()->setClock(VLWidgetClock::system());
        EditorFixture::TearDown();
    }

    // Lets a test stop one millisecond short of a delay and then complete it, without waiting in
    // real time.
    ManualWidgetClock clock_;
};

TEST_F(BindingsTest, LogScaleKnobMovesOnItsPositionScaleAndFollowsOutsideWrites)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    // The knob counts in positions and the property in frequencies. The test converts with the
    // property's own scale, so it holds whatever the curve is.
    const PropertyScale& scale = *gadget.cutoff_.scale();
    form->updateUi();
    EXPECT_NEAR(form->p_Cutoff->value(), scale.valueToPosition(1000.0), 1e-9);
    EXPECT_GT(std::abs(form->p_Cutoff->value() - 1000.0), 1.0); // the position is not the frequency

    // The user turns the knob: the property stores the mapped frequency.
    const int32_t before = gadget.cutoff_.changeCounter();
    // Half of the knob's travel, not half of the frequency range. setNormalisedValue() counts as
    // an edit by the user and therefore writes to the property, which setValue() does not.
    ASSERT_TRUE(form->p_Cutoff->setNormalisedValue(0.5));
    const double position = form->p_Cutoff->value();
    EXPECT_NEAR(gadget.cutoff_.value(), scale.positionToValue(position), 1e-9);
    EXPECT_EQ(gadget.cutoff_.changeCounter(), before + 1);

    // A write from elsewhere shows at the next refresh, not before.
    gadget.cutoff_.setValue(5000.0);
    EXPECT_DOUBLE_EQ(form->p_Cutoff->value(), position);
    form->updateUi();
    EXPECT_NEAR(form->p_Cutoff->value(), scale.valueToPosition(5000.0), 1e-9);
}

TEST_F(BindingsTest, ValueWidgetsCompareFirstButtonsAlwaysWrite)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    form->updateUi();

    // counterMoves and reportsChange are kept apart because they may differ: a bool button writes
    // and moves the counter even when it reports no change.
    struct Case
    {
        const char* what;
        Property* property;
        std::function<bool()> write;
        bool counterMoves;
        bool reportsChange;
    };
    auto* knob = dynamic_cast<DoublePropertyWidgetBinding*>(bindingOfWidget(form->p_Gain_1_2));
    auto* steps = dynamic_cast<IntPropertyWidgetBinding*>(bindingOfWidget(form->p_Steps));
    auto* band = dynamic_cast<RangePropertyWidgetBinding*>(bindingOfWidget(form->p_Band));
    auto* solo = dynamic_cast<BoolPropertyAbstractButtonBinding*>(bindingOfWidget(form->pc_Solo_1));
    auto* mode = dynamic_cast<EnumPropertyAbstractButtonBinding*>(bindingOfWidget(form->p1_Mode));
    auto* fire = dynamic_cast<TriggerPropertyAbstractButtonBinding*>(bindingOfWidget(form->p_Fire));
    // A binding that is missing or of another class leaves a null pointer here. The test stops
    // before a lambda in the table can call through it.
    ASSERT_TRUE(knob && steps && band && solo && mode && fire);
    // The rows run in order on the same gadget, and each starts from what the one before left.
    // Steps begin at 3, so 3.9 truncates to 3 and writes nothing; -4.7 truncates toward zero to
    // -4, where rounding down would give -5.
    const Case cases[] = {
        {"double unchanged", &gadget.gain_, [&] { return knob->setFromWidget(0.5); }, false, false},
        {"double changed", &gadget.gain_, [&] { return knob->setFromWidget(0.625); }, true, true},
        {"int unchanged", &gadget.steps_, [&] { return steps->setFromWidget(3.0); }, false, false},
        {"int truncated to the same", &gadget.steps_, [&] { return steps->setFromWidget(3.9); }, false,
         false},
        {"int changed", &gadget.steps_, [&] { return steps->setFromWidget(-4.7); }, true, true},
        {"range unchanged", &gadget.band_, [&] { return band->setFromWidget(200.0, 800.0); }, false, false},
        {"range one bound", &gadget.band_, [&] { return band->setFromWidget(200.0, 900.0); }, true, true},
        {"bool same value", &gadget.solo_, [&] { return solo->buttonClicked(true); }, true, false},
        {"enum same value", &gadget.mode_, [&] { return mode->buttonClicked(); }, true, true},
        {"trigger", &gadget.fire_, [&] { return fire->buttonClicked(); }, true, false},
    };
    for (const Case& c : cases) {
        // Read again for each row, since earlier rows have moved the counter of the same property.
        const int32_t before = c.property->changeCounter();
        EXPECT_EQ(c.write(), c.reportsChange) << c.what;
        // One write moves the counter by exactly one, a range's two bounds included.
        EXPECT_EQ(c.property->changeCounter(), before + (c.counterMoves ? 1 : 0)) << c.what;
    }
    EXPECT_EQ(gadget.steps_.value(), -4);
    EXPECT_EQ(gadget.band_.value(), (Range{200.0f, 900.0f}));
    EXPECT_DOUBLE_EQ(gadget.gain_.value(), 0.625);
}

TEST_F(BindingsTest, OwnWritesAreNotPushedBack)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    form->updateUi();
    ASSERT_TRUE(form->p_Gain_1_2->setNormalisedValue(0.8));
    // The widget keeps the user's value; a refresh leaves it as the user left it.
    const double shown = form->p_Gain_1_2->value();
    form->p_Gain_1_2->setValue(0.1); // not a user edit: nothing was written
    // The 0.1 serves as a marker. The property has not changed since the knob's own write, so the
    // refresh has nothing to show; if it pushed the value back, the knob would return to the
    // number in shown.
    form->updateUi();
    EXPECT_DOUBLE_EQ(form->p_Gain_1_2->value(), 0.1);
    EXPECT_DOUBLE_EQ(gadget.gain_.value(), shown);
}

// A widget turned to either end hands back a value inside the property's
// range, also when the way back from the widget's position (a scale, a
// display factor) does not land exactly on the end.
TEST_F(BindingsTest, WidgetEndsWriteValuesWithinThePropertyRange)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    form->updateUi();

    // The widget is held by its base class, so knobs and number edits are turned to their ends by
    // the same call.
    struct Case
    {
        const char* what;
        VLAbstractSingleValueWidget* widget;
        DoubleProperty* property;
    };
    const Case cases[] = {
        {"log-scale knob", form->p_Cutoff, &gadget.cutoff_},
        {"linear knob", form->p_Gain_1_2, &gadget.gain_},
        {"number edit in milliseconds", form->pm_LoopDelay, &gadget.loopDelay_},
        {"number edit in thousandths", form->ps_Tiny, &gadget.tiny_},
        {"pitch number edit", form->p_Pitch, &gadget.pitch_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second 0.0 makes sure that the bottom is also reached from the top, and leaves the
        // widget there for the check of the minimum after the loop.
        for (const double end : {0.0, 1.0, 0.0}) {
            SCOPED_TRACE(end);
            c.widget->setNormalisedValue(end);
            const double value = c.property->value();
            // No tolerance on either bound: a conversion that overshoots the end by the last bit
            // of a double must fail here.
            EXPECT_GE(value, c.property->minimum());
            EXPECT_LE(value, c.property->maximum());
        }
        // The bottom end is the property's minimum itself.
        EXPECT_EQ(c.property->value(), c.property->minimum());
    }

    form->p_Band->setNormalisedValues(0.0, 1.0);
    EXPECT_EQ(gadget.band_.value(), (Range{100.0f, 1000.0f}));
}

TEST_F(BindingsTest, UserEditsOfReadOnlyPropertiesWriteNothing)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    form->updateUi();
    const int32_t before = gadget.meter_.changeCounter();
    // The call returns true although nothing is written: the knob did move, and the refusal comes
    // from the binding afterwards.
    ASSERT_TRUE(form->p_Meter->setNormalisedValue(0.9));
    EXPECT_DOUBLE_EQ(gadget.meter_.value(), 0.25);
    EXPECT_EQ(gadget.meter_.changeCounter(), before);
    // The knob shows the property again at once.
    EXPECT_DOUBLE_EQ(form->p_Meter->value(), 0.25);
    // A read-only property is no parameter.
    EXPECT_EQ(bindingOfWidget(form->p_Meter)->parameterIdentity(&gadget).index(),
              ControllableParameterSpec::kUndefinedIndex);
}

TEST_F(BindingsTest, SoloAndInvertedButtons)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    showFrameOf(form);
    // Solo starts checked, so the first Ctrl+click would turn it off if it acted as a plain
    // toggle.
    ASSERT_TRUE(form->pc_Solo_1->isChecked());

    // Ctrl+click only ever turns solo on.
    QTest::mouseClick(form->pc_Solo_1, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(form->pc_Solo_1->isChecked());
    EXPECT_TRUE(gadget.solo_.value());
    // A plain click turns it off.
    QTest::mouseClick(form->pc_Solo_1, Qt::LeftButton);
    EXPECT_FALSE(form->pc_Solo_1->isChecked());
    EXPECT_FALSE(gadget.solo_.value());
    // Ctrl+click on an unchecked solo turns it on too.
    QTest::mouseClick(form->pc_Solo_1, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(form->pc_Solo_1->isChecked());
    EXPECT_TRUE(gadget.solo_.value());

    // Inverted: checked while the value is false.
    EXPECT_TRUE(form->pi_UseADC->isChecked());
    // An inverted button stores the opposite of its check mark: the click unchecks it and thereby
    // writes true.
    QTest::mouseClick(form->pi_UseADC, Qt::LeftButton);
    EXPECT_FALSE(form->pi_UseADC->isChecked());
    EXPECT_TRUE(gadget.useAdc_.value());
    gadget.useAdc_.setValue(false);
    form->updateUi();
    EXPECT_TRUE(form->pi_UseADC->isChecked());
}

TEST_F(BindingsTest, TriggerFiresAndReportsNoChange)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    showFrameOf(form);
    const int32_t before = gadget.fire_.changeCounter();
    QTest::mouseClick(form->p_Fire, Qt::LeftButton);
    EXPECT_EQ(gadget.fire_.changeCounter(), before + 1);
    // The counter alone shows a write; this shows that the trigger is still pending for whoever
    // takes it.
    EXPECT_TRUE(gadget.fire_.takeChange());
}

TEST_F(BindingsTest, SetValueOffer)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    // Declared before the binding that points to it. Locals are destroyed in reverse order, so the
    // knob outlives its binding.
    VLKnob knob;
    // The form shows Steps in a number edit only. Binding the same property to a knob by hand
    // shows that the offer depends on the widget as well as on the property.
    IntPropertyWidgetBinding intOnKnob(gadget.steps_, &knob);
    struct Case
    {
        const char* what;
        const ParameterWidgetBinding* binding;
        bool offers;
    };
    // The two double number edits differ on purpose: the pitchable one offers the dialog, the one
    // in milliseconds does not, so being a number edit does not settle it for doubles.
    const Case cases[] = {
        {"int number edit", bindingOfWidget(form->p_Steps), false},
        {"int knob", &intOnKnob, true},
        {"double number edit, pitchable", bindingOfWidget(form->p_Pitch), true},
        {"double number edit, milliseconds", bindingOfWidget(form->pm_LoopDelay), false},
        {"double knob", bindingOfWidget(form->p_Cutoff), true},
        {"range", bindingOfWidget(form->p_Band), true},
        {"bool", bindingOfWidget(form->pc_Solo_1), false},
        {"enum", bindingOfWidget(form->p0_Mode), false},
        {"trigger", bindingOfWidget(form->p_Fire), false},
        {"control-only", bindingOfWidget(form->m_RecordMode), false},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.binding, nullptr) << c.what;
        EXPECT_EQ(c.binding->offersSetValueDialog(), c.offers) << c.what;
    }
}

TEST_F(BindingsTest, ToolTipTexts)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    auto* cutoff = dynamic_cast<DoublePropertyWidgetBinding*>(bindingOfWidget(form->p_Cutoff));
    auto* angle = dynamic_cast<DoublePropertyWidgetBinding*>(bindingOfWidget(form->p_Angle));
    auto* band = dynamic_cast<RangePropertyWidgetBinding*>(bindingOfWidget(form->p_Band));
    ASSERT_TRUE(cutoff && angle && band);

    // 466.16 Hz is the A sharp above concert A, chosen because its text contains a sharp. The next
    // check makes sure of that, as the replacement of '#' would otherwise be tested on nothing.
    const std::string unitText = pitchableFrequencyUnit.formatValue(466.16);
    ASSERT_NE(unitText.find('#'), std::string::npos) << unitText; // the unit spells the sharp out
    QString expected = QStringLiteral("Cutoff\n") + QString::fromStdString(unitText);
    expected.replace(QLatin1Char('#'), QChar(0x266F));
    EXPECT_EQ(cutoff->valueToolTipText(466.16), expected);
    EXPECT_FALSE(cutoff->valueToolTipText(466.16).contains(QLatin1Char('#')));

    EXPECT_EQ(angle->valueToolTipText(90.0), QStringLiteral("Angle\n90.00 ") + QChar(0x00B0));
    // The upper bound stands on the first line under the name and the lower one below it, so 800
    // comes before 200.
    EXPECT_EQ(band->valueToolTipText(Range{200.0f, 800.0f}),
              QStringLiteral("Band\n") + QString::fromStdString(noUnit.formatValue(800.0)) +
                  QLatin1Char('\n') + QString::fromStdString(noUnit.formatValue(200.0)));
}

TEST_F(BindingsTest, KnobToolTipOverTheCentredSquareOnly)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    showFrameOf(form);
    VLKnob* knob = form->p_Cutoff; // 90 x 40: the square is x 25..64
    // The coordinates below hold for this size only, so a changed form stops the test here.
    ASSERT_EQ(knob->size(), QSize(90, 40));
    ParameterWidgetBinding* binding = bindingOfWidget(knob);
    VLToolTipLabel* label = VLToolTipLabel::instance();
    // Without mouse tracking Qt sends move events only while a button is held, and hovering would
    // go unnoticed.
    EXPECT_TRUE(knob->hasMouseTracking());
    // The side is the smaller extent, 40, and the square is centred: (90 - 40) / 2 = 25, which
    // covers x 25 to 64.
    EXPECT_EQ(binding->activeRect(), QRect(25, 0, 40, 40));
    // The global rectangle is one pixel wider on the left and on the right, so it starts at 24 and
    // is 42 wide; its height stays the same.
    EXPECT_EQ(binding->globalRect(), QRect(knob->mapToGlobal(QPoint(24, 0)), QSize(42, 40)));

    // Inside the widget but left of x 25, so no hover may begin.
    QTest::mouseMove(knob, QPoint(5, 20));
    EXPECT_EQ(ParameterWidgetBinding::hoveredBinding(), nullptr);
    EXPECT_FALSE(label->isVisible());

    gadget.cutoff_.setValue(466.16);
    form->updateUi();
    QTest::mouseMove(knob, QPoint(45, 20));
    EXPECT_EQ(ParameterWidgetBinding::hoveredBinding(), binding);
    ASSERT_TRUE(label->isVisible());
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Cutoff\n")));
    EXPECT_TRUE(label->text().contains(QChar(0x266F)));
    // The width is reserved for the name and for the widest text between 20 and 20000, not for the
    // value shown now. This keeps the tip from changing size while the value moves.
    const int width = label->minimumTextWidth();
    EXPECT_GE(width, VLToolTipLabel::textWidth(QStringLiteral("Cutoff")));
    EXPECT_GE(width, VLToolTipLabel::textWidth(
                         QString::fromStdString(pitchableFrequencyUnit.widestText(20.0, 20000.0))));

    // An outside write while hovered, and the user's turn, update the text,
    // not the width.
    const int shownWidth = label->width();
    gadget.cutoff_.setValue(20.0);
    form->updateUi();
    EXPECT_EQ(label->text(), dynamic_cast<DoublePropertyWidgetBinding*>(binding)->valueToolTipText(20.0));
    EXPECT_EQ(label->minimumTextWidth(), width);
    EXPECT_EQ(label->width(), shownWidth);
    ASSERT_TRUE(knob->setNormalisedValue(1.0)); // the widest text the unit names
    EXPECT_EQ(label->text(),
              dynamic_cast<DoublePropertyWidgetBinding*>(binding)->valueToolTipText(gadget.cutoff_.value()));
    EXPECT_EQ(label->width(), shownWidth);
    EXPECT_TRUE(label->isVisible());

    // Into a corner of the wide widget: the hover ends, the tip goes 300 ms later.
    QTest::mouseMove(knob, QPoint(85, 2));
    EXPECT_EQ(ParameterWidgetBinding::hoveredBinding(), nullptr);
    EXPECT_TRUE(label->isVisible());
    clock_.advance(299);
    EXPECT_TRUE(label->isVisible());
    clock_.advance(1);
    EXPECT_FALSE(label->isVisible());
}

TEST_F(BindingsTest, DestroyedHoveredBindingIsForgotten)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    showFrameOf(form);
    QTest::mouseMove(form->p_Gain_1_2, QPoint(20, 20));
    ASSERT_EQ(ParameterWidgetBinding::hoveredBinding(), bindingOfWidget(form->p_Gain_1_2));
    // Destroys the editor while the mouse is still over the knob. form dangles from here on; the
    // pointer to the hovered binding is shared by all bindings and must have been reset when this
    // one was destroyed.
    frames_.clear();
    EXPECT_EQ(ParameterWidgetBinding::hoveredBinding(), nullptr);
}

} // namespace
} // namespace editortest
