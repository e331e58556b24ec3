// A contraption that lacks one of the properties a generic effect form
// names still opens that form: the binder says once which property it could
// not find and leaves that one widget unbound.

#include "EffectEditorTestSupport.h"

#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include "ui_FlangerForm.h"

namespace effecttest {
namespace {

// A flanger's properties without "WetDryMix".
class HalfFlangerSP : public SignalProcessor
{
public:
    HalfFlangerSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 1, 1, 0, 0)
    {
        // Each starting value lies inside the range its traits declare below: 200 to 2000 within
        // 20 to 20000, 0.5 within 0.01 to 10, and 0.3 within 0 to 1.
        range_.initValue(Range{200.0f, 2000.0f});
        rate_.initValue(0.5);
        feedback_.initValue(0.3);
    }

    void initPropertyTable() override
    {
        // The traits and the table are function statics, so they outlive each instance and are
        // shared by all of them. That also lets the binding lambda name the traits without
        // capturing anything.
        static ScalarPropertyTraits range("FrequencyRange", 0, 20.0, 20000.0, &noUnit, &linearScale);
        static ScalarPropertyTraits rate("Rate", 0, 0.01, 10.0, &noUnit, &linearScale);
        static ScalarPropertyTraits feedback("Feedback", 0, 0.0, 1.0, &fractionUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&HalfFlangerSP::range_>(range);
            t.bindMember<&HalfFlangerSP::rate_>(rate);
            t.bindMember<&HalfFlangerSP::feedback_>(feedback);
        });
        // The table describes the class, while rep_ ties that shared description to this one
        // instance's members, so the install runs for each object and not just once.
        rep_.install(*this, table);
    }

    // Nothing here renders audio, so an empty body is enough to make the class concrete.
    void process(const ProcessIo&) override {}

    RangeProperty range_;
    DoubleProperty rate_;
    DoubleProperty feedback_;
    StaticPropertyTableRep rep_;
};

// The channel counts repeat those the constructor hands to SignalProcessor. The test asks for the
// type as "HalfFlanger", without the part before the dot, and the editor below must be registered
// under the same full name.
ContraptionRegistration<HalfFlangerSP> halfFlanger("EffectTest.HalfFlanger", {1, 1, 0, 0});
ContraptionEditorRegistration<VLContraptionUiContentWidgetT<Ui_FlangerForm>>
    halfFlangerEditor("EffectTest.HalfFlanger");

class LackingProperty : public EffectFixture
{
};

TEST_F(LackingProperty, FormOpensWithOneWarningAndThatWidgetUnbound)
{
    SignalProcessor* contraption = make("HalfFlanger");
    VLContraptionEditorContentWidget* editor = open(contraption, "HalfFlanger");
    ASSERT_NE(editor, nullptr);
    // The fixture's answerer records each box and replies OK, so the warning cannot block the
    // test. The assertion comes before front(), which must not be called on an empty vector.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_.front().title,
              QString::fromLatin1(VLContraptionEditorContentWidget::kBindingFailureTitle));
    EXPECT_EQ(boxes_.front().text, QStringLiteral("could not find property 'WetDryMix'"));
    EXPECT_EQ(bindingOfWidget(childOf<QWidget>(editor, "p_WetDryMix")), nullptr);
    for (const char* bound : {"p_FrequencyRange", "p_Rate", "p_Feedback"})
        EXPECT_NE(bindingOfWidget(childOf<QWidget>(editor, bound)), nullptr) << bound;
    // Refreshing again asks nothing more.
    editor->updateUi();
    EXPECT_EQ(boxes_.size(), 1u);
}

} // namespace
} // namespace effecttest
