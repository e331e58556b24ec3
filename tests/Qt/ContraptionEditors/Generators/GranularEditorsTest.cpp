// The Rodazovad's and the bubble blower's editors on the real contraptions:
// the unity tick of the transposition slider, the form's own initial values
// until the first refresh, and a sound file dropped onto the bubble
// blower's sample row.

#include "GeneratorEditorTestSupport.h"

#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/SampleProperty.h"
#include "Qt/ContraptionEditors/Generators/GranularForms.h"
#include "Qt/SharedUI/VLChoosers.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLRangeSlider.h"

#include <QtGui/QDropEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>


namespace generatortest {
namespace {

const char* const kGranular[] = {"Rodazovad", "BubbleBlower"};

class GranularEditors : public FileEditorFixture
{
protected:
    // The editor built, bound, but not yet shown or refreshed.
    VLContraptionEditorContentWidget* build(SignalProcessor* contraption, const char* type)
    {
        frames_.push_back(std::make_unique<QWidget>());
        VLContraptionEditorContentWidget* editor =
            Factory<VLContraptionEditorContentWidget>::builderNamed(type)->constructor->create(
                frames_.back().get(), document_->contraptionViews().viewOf(contraption));
        editor->ensurePolished();
        return editor;
    }
};

TEST_F(GranularEditors, TheTranspositionSliderAloneMarksItsUnityPoint)
{
    for (const char* type : kGranular) {
        SCOPED_TRACE(type);
        SignalProcessor* contraption = make(type);
        VLContraptionEditorContentWidget* editor = open(contraption, type);
        auto* pitch = childOf<VLRangeSlider>(editor, "p_PitchScaler");
        auto* skew = childOf<VLRangeSlider>(editor, "p_GrainSkew");
        EXPECT_EQ(pitch->tickStyle(), VLWidgetTickSpec::Manual);
        EXPECT_EQ(skew->tickStyle(), VLWidgetTickSpec::Manual);
        // From the property's scale: the middle of 0.25 to 4 on a log scale.
        EXPECT_NEAR(unityTranspositionPosition(*editor), 2.125, 1e-12);
        const auto& scalar = dynamic_cast<const ScalarProperty&>(property(contraption, "PitchScaler"));
        EXPECT_DOUBLE_EQ(unityTranspositionPosition(*editor), scalar.scale()->valueToPosition(1.0));
        ASSERT_EQ(pitch->manualTicks().size(), 1);
        EXPECT_NEAR(pitch->manualTicks().front(), 2.125, 1e-12);
        EXPECT_TRUE(skew->manualTicks().isEmpty());
        frames_.clear();
    }
}

TEST_F(GranularEditors, TheFormsInitialValuesStandUntilTheFirstRefresh)
{
    for (const char* type : kGranular) {
        SCOPED_TRACE(type);
        SignalProcessor* contraption = make(type);
        // Values of the contraption that differ from the form's own.
        dynamic_cast<DoubleProperty&>(property(contraption, "QuantizePeriodMultiplier")).setValue(3.0);
        dynamic_cast<IntProperty&>(property(contraption, "MaxGrains")).setValue(17);
        auto& unitProperty = dynamic_cast<RhythmicUnitProperty&>(property(contraption, "QuantizePeriodUnit"));
        unitProperty.setValue(document_->patch().rhythmicUnitPool()->rhythmicUnit(1, 8, 1, 1, true));

        frames_.push_back(std::make_unique<QWidget>());
        VLContraptionEditorContentWidget* editor =
            Factory<VLContraptionEditorContentWidget>::builderNamed(type)->constructor->create(
                frames_.back().get(), document_->contraptionViews().viewOf(contraption));
        auto* multiplier = childOf<VLNumberEdit>(editor, "p_QuantizePeriodMultiplier");
        auto* unit = childOf<QComboBox>(editor, "p_QuantizePeriodUnit");
        auto* grains = childOf<VLNumberEdit>(editor, "p_MaxGrains");
        // The form as built, before it is bound and refreshed.
        EXPECT_DOUBLE_EQ(multiplier->value(), 0.0625);
        EXPECT_FALSE(multiplier->autoIncrement());
        ASSERT_EQ(unit->count(), 1);
        EXPECT_EQ(unit->itemText(0), QStringLiteral("1/32 [3:2]"));
        if (std::string(type) == "BubbleBlower") {
            EXPECT_DOUBLE_EQ(grains->value(), 200.0);
            EXPECT_TRUE(grains->integersOnly());
        }

        editor->ensurePolished();
        frames_.back()->show();
        editor->updateUi();
        EXPECT_DOUBLE_EQ(multiplier->value(), 3.0);
        EXPECT_DOUBLE_EQ(grains->value(), 17.0);
        // The placeholder gave way to the pool's units (it names one of
        // them), the contraption's selected.
        EXPECT_GT(unit->count(), 1);
        EXPECT_EQ(currentRhythmicUnitComboBoxItem(unit), unitProperty.value())
            << unit->currentText().toStdString();
        frames_.clear();
    }
    EXPECT_TRUE(boxes_.empty());
}

// A contraption fresh from the palette holds its default unit, which the
// unit box must find among the patch's units to show it.
TEST_F(GranularEditors, ANewContraptionsQuantiseUnitShowsInItsBox)
{
    for (const char* type : kGranular) {
        SCOPED_TRACE(type);
        SignalProcessor* contraption = make(type);
        const auto& unitProperty =
            dynamic_cast<const RhythmicUnitProperty&>(property(contraption, "QuantizePeriodUnit"));
        ASSERT_TRUE(unitProperty.value());
        EXPECT_EQ(unitProperty.value(), document_->patch().rhythmicUnitPool()->rhythmicUnit(1, 16, 1, 1));

        VLContraptionEditorContentWidget* editor = open(contraption, type);
        auto* unit = childOf<QComboBox>(editor, "p_QuantizePeriodUnit");
        EXPECT_EQ(currentRhythmicUnitComboBoxItem(unit), unitProperty.value())
            << unit->currentText().toStdString();
        EXPECT_EQ(unit->currentText(), QStringLiteral("1/16")) << unit->currentText().toStdString();
        frames_.clear();
    }
}

TEST_F(GranularEditors, ASoxMadeFileDroppedOnTheSampleRowOpensIntoFile)
{
    const std::string path = sox("drop.wav", "-r 44100 -c 1 -b 16", "synth 0.5 sine 330");
    SignalProcessor* bubble = make("BubbleBlower");
    VLContraptionEditorContentWidget* editor = open(bubble, "BubbleBlower");
    auto* row = childOf<QFrame>(editor, "pr_File");
    EXPECT_TRUE(row->acceptDrops());
    auto* name = childOf<QLabel>(editor, "pn_File");
    auto* status = childOf<QLabel>(editor, "ps_File");
    ASSERT_TRUE(name->text().isEmpty());
    const QPixmap before = status->pixmap();

    std::unique_ptr<QMimeData> data = urls(path);
    const QPoint at(row->width() - 3, row->height() / 2); // on the frame, past the labels
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &drop);
    EXPECT_TRUE(drop.isAccepted());

    auto& file = dynamic_cast<SampleProperty&>(property(bubble, "File"));
    ASSERT_FALSE(file.soundfile().isNull());
    EXPECT_EQ(file.soundfile().path().toNativePath(), path);
    Soundfile dropped = file.soundfile();
    EXPECT_TRUE(waitForSoundfileIdentification(dropped));
    editor->updateUi();
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("drop.wav"))) << name->text().toStdString();
    EXPECT_FALSE(status->pixmap().isNull());
    EXPECT_TRUE(before.isNull() || status->pixmap().toImage() != before.toImage());
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
}

// A file name is text, never markup: the label shows its tags as they are.
TEST_F(GranularEditors, AFileNamedLikeMarkupShowsItsNameAsWritten)
{
    const std::string name = "<b>ß名前<i>x.wav";
    const std::string path = sox(name, "-r 44100 -c 1 -b 16", "synth 0.2 sine 440");
    SignalProcessor* bubble = make("BubbleBlower");
    hold(bubble, "File", identified(path));
    VLContraptionEditorContentWidget* editor = open(bubble, "BubbleBlower");
    auto* label = childOf<QLabel>(editor, "pn_File");
    editor->updateUi();
    EXPECT_TRUE(label->text().endsWith(QString::fromStdString(name))) << label->text().toStdString();
    // What the label draws: its text as it is, or that text read as markup.
    const bool drawnAsMarkup = label->textFormat() == Qt::RichText ||
                               (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    EXPECT_FALSE(drawnAsMarkup) << label->text().toStdString();
    EXPECT_TRUE(boxes_.empty());
}

} // namespace
} // namespace generatortest
