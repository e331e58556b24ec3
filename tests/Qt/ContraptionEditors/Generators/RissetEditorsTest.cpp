// The Risset filter bank's and Risset tones' editors on the real
// contraptions: the count of filters or oscillators their range and spacing
// call for, from either editor, whatever moved the two properties.

#include "GeneratorEditorTestSupport.h"

#include "Qt/ContraptionEditors/Generators/RissetForms.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLRangeSlider.h"

#include <QtWidgets/QLabel>

namespace generatortest {
namespace {

struct CountCase
{
    float low;
    float high;
    double spacing;
    const char* text;
};

// The cases the users meet: the defaults, a degenerate range, the widest
// range, and exact power ratios, which count their own steps.
const CountCase kCounts[] = {
    {80.0f, 4000.0f, 1.5, "(10 required)"}, {440.0f, 440.0f, 1.5, "(0 required)"},
    {20.0f, 18000.0f, 4.0, "(5 required)"}, {20.0f, 80.0f, 2.0, "(2 required)"},
    {100.0f, 800.0f, 2.0, "(3 required)"},  {100.0f, 801.0f, 2.0, "(4 required)"},
};

struct Editor
{
    const char* type;
    const char* countLabel;
    const char* maxCount;
};
const Editor kEditors[] = {{"RissetFilters", "requiredFiltersLabel", "MaxFilters"},
                           {"RissetTones", "requiredOscillatorsLabel", "MaxOscillators"}};

TEST(RissetRequiredCount, TheTextForRangeAndSpacing)
{
    for (const CountCase& c : kCounts)
        EXPECT_EQ(rissetRequiredCountText(Range{c.low, c.high}, c.spacing), QString::fromLatin1(c.text))
            << c.low << " " << c.high << " " << c.spacing;
    // Bounds the wrong way round need nothing, not a negative count.
    EXPECT_EQ(rissetRequiredCount(800.0, 100.0, 2.0), 0);
}

class RissetEditors : public EditorFixture
{
};

TEST_F(RissetEditors, BothShowTheCountOfTheirRangeAndSpacing)
{
    for (const Editor& e : kEditors) {
        SCOPED_TRACE(e.type);
        SignalProcessor* contraption = make(e.type);
        VLContraptionEditorContentWidget* editor = open(contraption, e.type);
        auto* label = childOf<QLabel>(editor, e.countLabel);
        // The contraption's defaults at the first refresh.
        EXPECT_EQ(label->text(), QStringLiteral("(10 required)"));
        for (const CountCase& c : kCounts) {
            SCOPED_TRACE(c.text);
            dynamic_cast<RangeProperty&>(property(contraption, "Range")).setValue(Range{c.low, c.high});
            dynamic_cast<DoubleProperty&>(property(contraption, "Spacing")).setValue(c.spacing);
            editor->updateUi();
            EXPECT_EQ(label->text(), QString::fromLatin1(c.text));
        }
        EXPECT_TRUE(boxes_.empty());
        frames_.clear();
    }
}

TEST_F(RissetEditors, TheLabelStandsUntilTheFirstRefresh)
{
    for (const Editor& e : kEditors) {
        SCOPED_TRACE(e.type);
        SignalProcessor* contraption = make(e.type);
        frames_.push_back(std::make_unique<QWidget>());
        VLContraptionEditorContentWidget* editor =
            Factory<VLContraptionEditorContentWidget>::builderNamed(e.type)->constructor->create(
                frames_.back().get(), document_->contraptionViews().viewOf(contraption));
        auto* label = childOf<QLabel>(editor, e.countLabel);
        EXPECT_EQ(label->text(), QStringLiteral("(X required)"));
        editor->updateUi();
        EXPECT_EQ(label->text(), QStringLiteral("(10 required)"));
        frames_.clear();
    }
}

TEST_F(RissetEditors, TheMaximumLeavesTheLabelAndTheRangeSliderMovesIt)
{
    for (const Editor& e : kEditors) {
        SCOPED_TRACE(e.type);
        SignalProcessor* contraption = make(e.type);
        VLContraptionEditorContentWidget* editor = open(contraption, e.type);
        auto* label = childOf<QLabel>(editor, e.countLabel);
        // A stray text shows whether anything set the label again.
        label->setText(QStringLiteral("stray"));
        auto& maximum = dynamic_cast<IntProperty&>(property(contraption, e.maxCount));
        maximum.setValue(3);
        editor->updateUi();
        EXPECT_EQ(childOf<VLNumberEdit>(editor, (std::string("p_") + e.maxCount).c_str())->value(), 3.0);
        EXPECT_EQ(label->text(), QStringLiteral("stray"));

        // The user drags the range's top down to 800 Hz (spacing 1.5: 80 to
        // 800 is 5.68 steps); the next refresh shows it.
        auto* slider = childOf<VLRangeSlider>(editor, "p_Range");
        auto& range = dynamic_cast<RangeProperty&>(property(contraption, "Range"));
        const int32_t before = range.changeCounter();
        const double lower = (std::log(80.0) - std::log(20.0)) / (std::log(18000.0) - std::log(20.0));
        const double upper = (std::log(800.0) - std::log(20.0)) / (std::log(18000.0) - std::log(20.0));
        ASSERT_TRUE(slider->setNormalisedValues(lower, upper));
        EXPECT_GT(range.changeCounter(), before);
        EXPECT_NEAR(range.value().high, 800.0f, 1.0f);
        editor->updateUi();
        EXPECT_EQ(label->text(), QStringLiteral("(6 required)"));
        frames_.clear();
    }
}

} // namespace
} // namespace generatortest
