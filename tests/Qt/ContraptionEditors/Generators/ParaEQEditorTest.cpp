// The parametric equalisers' editor on a real mono and a real stereo
// equaliser: one form for both, every knob bound to its own contraption's
// parameter, with the captions and detents of the design.

#include "GeneratorEditorTestSupport.h"

#include "Portable/Contraptions/Filters/MParaEQSP.h"
#include "Portable/Contraptions/Filters/SParaEQSP.h"
#include "Qt/Widgets/VLKnob.h"

#include <QtWidgets/QLabel>

#include <typeinfo>

namespace generatortest {
namespace {

// Checks both equalisers from a single table, in which a row ties a knob to its property, its
// caption label and its detent setting. The first test walks the table over the mono and the
// stereo form to check bindings, texts and minimum sizes. The second follows values both ways: a
// turned knob changes its property at once, while a property set directly shows on its knob after
// updateUi.
struct Knob
{
    // Object name of the knob within the form; the property it drives is looked up on the
    // contraption by the next field.
    const char* widget;
    const char* property;
    const char* caption;
    const char* captionText;
    bool detent;
};

// The four gains have a centre detent and the six frequencies and bandwidths have none. Both tests
// loop over the whole table, so a new row is checked for bindings and for independence at once.
const Knob kKnobs[] = {
    {"p_LSGain", "LSGain", "label_14", "Gain", true},
    {"p_BP2Gain", "BP2Gain", "label_13", "Gain", true},
    {"p_BP1Gain", "BP1Gain", "label_12", "Gain", true},
    {"p_HSGain", "HSGain", "label_11", "Gain", true},
    {"p_LSCutoffFrequency", "LSCutoffFrequency", "label_10", "Cf", false},
    {"p_BP2Bandwidth", "BP2Bandwidth", "label_9", "Bw", false},
    {"p_BP1Bandwidth", "BP1Bandwidth", "label_8", "Bw", false},
    {"p_BP2CenterFrequency", "BP2CenterFrequency", "label_4", "Cf", false},
    {"p_BP1CenterFrequency", "BP1CenterFrequency", "label", "Cf", false},
    {"p_HSCutoffFrequency", "HSCutoffFrequency", "label_3", "Cf", false},
};

class ParaEQEditor : public EditorFixture
{
};

TEST_F(ParaEQEditor, OneFormForBothEqualisersWithEveryKnobBound)
{
    SignalProcessor* mono = make("MParaEQ");
    SignalProcessor* stereo = make("SParaEQ");
    ASSERT_NE(dynamic_cast<MParaEQSP*>(mono), nullptr);
    ASSERT_NE(dynamic_cast<SParaEQSP*>(stereo), nullptr);
    VLContraptionEditorContentWidget* editors[2] = {open(mono, "MParaEQ"), open(stereo, "SParaEQ")};
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
    // Dereferencing the pointers makes typeid compare the concrete form classes, not the shared
    // base class.
    EXPECT_EQ(typeid(*editors[0]), typeid(*editors[1]));
    for (VLContraptionEditorContentWidget* editor : editors) {
        EXPECT_EQ(editor->objectName(), QStringLiteral("ParaEQForm"));
        EXPECT_EQ(editor->windowTitle(), QStringLiteral("Form"));
        for (const Knob& k : kKnobs) {
            SCOPED_TRACE(k.widget);
            auto* knob = childOf<VLKnob>(editor, k.widget);
            ASSERT_NE(knob, nullptr);
            EXPECT_NE(dynamic_cast<DoublePropertyWidgetBinding*>(bindingOfWidget(knob)), nullptr);
            EXPECT_EQ(knob->centreDetentIsEnabled(), k.detent);
            EXPECT_GE(knob->minimumWidth(), 35);
            EXPECT_GE(knob->minimumHeight(), 35);
            EXPECT_EQ(childOf<QLabel>(editor, k.caption)->text(), QString::fromLatin1(k.captionText));
        }
        EXPECT_EQ(childOf<QLabel>(editor, "label_6")->text(), QStringLiteral("Hi:"));
        EXPECT_EQ(childOf<QLabel>(editor, "label_2")->text(), QStringLiteral("Mid1:"));
        EXPECT_EQ(childOf<QLabel>(editor, "label_5")->text(), QStringLiteral("Mid2:"));
        EXPECT_EQ(childOf<QLabel>(editor, "label_7")->text(), QStringLiteral("Low:"));
    }
}

// Each knob turned on one editor moves its own equaliser's parameter and
// leaves the other's; a change made elsewhere reaches the knob.
TEST_F(ParaEQEditor, EachKnobMovesOnlyItsOwnContraption)
{
    SignalProcessor* mono = make("MParaEQ");
    SignalProcessor* stereo = make("SParaEQ");
    VLContraptionEditorContentWidget* monoEditor = open(mono, "MParaEQ");
    VLContraptionEditorContentWidget* stereoEditor = open(stereo, "SParaEQ");
    for (const Knob& k : kKnobs) {
        SCOPED_TRACE(k.widget);
        auto& monoProperty = dynamic_cast<DoubleProperty&>(property(mono, k.property));
        auto& stereoProperty = dynamic_cast<DoubleProperty&>(property(stereo, k.property));
        const double stereoBefore = stereoProperty.value();
        auto* knob = childOf<VLKnob>(monoEditor, k.widget);
        const double monoBefore = monoProperty.value();
        // The position must differ from the default of every listed property, or the check for a
        // changed value below would fail on a working knob.
        ASSERT_TRUE(knob->setNormalisedValue(0.9));
        EXPECT_NE(monoProperty.value(), monoBefore);
        // Exact equality is right here, since nothing may have written to the stereo property.
        EXPECT_EQ(stereoProperty.value(), stereoBefore);

        // From elsewhere (automation, a preset), the stereo knob follows to
        // the same place.
        stereoProperty.setValue(monoProperty.value());
        stereoEditor->updateUi();
        // The two knobs are compared with each other, so the test needs no knowledge of the scale
        // between a property's value and the knob's.
        EXPECT_NEAR(childOf<VLKnob>(stereoEditor, k.widget)->value(), knob->value(), 1e-6);
    }
}

} // namespace
} // namespace generatortest
