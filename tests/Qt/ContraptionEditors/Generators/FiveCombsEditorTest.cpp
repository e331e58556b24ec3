// The five-comb filter's editor on the real contraption: its note-name
// labels follow the comb frequencies from any source, a note picked on a
// label tunes its comb at once, and a frequency slider's value tip shows at
// the comb's label. The pop-up answers through its replaceable function.

#include "GeneratorEditorTestSupport.h"

#include "Portable/Property/PropertyScale.h"
#include "Qt/ContraptionEditors/Generators/_5CombsForm.h"
#include "Qt/VLQtPointerProperty.h"
#include "Qt/Widgets/PitchSelectionForm.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLPitchLabel.h"
#include "Qt/Widgets/VLSlider.h"
#include "Qt/Widgets/VLToolTipLabel.h"

#include <QtTest/QSignalSpy>

#include <cmath>
#include <optional>

namespace generatortest {
namespace {

// What the pop-up was asked to offer, and the note it answers (-1: closed
// without a pick).
struct PopupAnswer
{
    int note = -1;
    int calls = 0;
    int leftmostKey = -1;
    int selectedKey = -1;
    int keyRange = -1;
};

class FiveCombsEditor : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        setPitchSelectionPopupFunction([this](int leftmostKey, int selectedKey, const QPoint&, int keyRange) {
            ++answer_.calls;
            answer_.leftmostKey = leftmostKey;
            answer_.selectedKey = selectedKey;
            answer_.keyRange = keyRange;
            return answer_.note;
        });
        combs_ = make("5Combs");
        form_ = dynamic_cast<_5CombsForm*>(open(combs_, "5Combs"));
        ASSERT_NE(form_, nullptr);
    }
    void TearDown() override
    {
        setPitchSelectionPopupFunction({});
        EditorFixture::TearDown();
    }

    DoubleProperty& frequency(int comb)
    {
        return dynamic_cast<DoubleProperty&>(property(combs_, ("Frequency_" + std::to_string(comb)).c_str()));
    }
    VLPitchLabel* label(int comb)
    {
        return childOf<VLPitchLabel>(form_, ("frequencyLabel" + std::to_string(comb)).c_str());
    }
    void pick(int comb, int note)
    {
        answer_.note = note;
        QTest::mouseClick(label(comb), Qt::LeftButton);
    }

    PopupAnswer answer_;
    SignalProcessor* combs_ = nullptr;
    _5CombsForm* form_ = nullptr;
};

TEST_F(FiveCombsEditor, OpeningShowsEveryCombsFrequency)
{
    frames_.clear();
    const double tunings[5] = {55.0, 261.6256, 440.0, 1234.5, 9000.0};
    for (int comb = 1; comb <= 5; ++comb)
        frequency(comb).setValue(tunings[comb - 1]);
    form_ = dynamic_cast<_5CombsForm*>(open(combs_, "5Combs"));
    for (int comb = 1; comb <= 5; ++comb) {
        SCOPED_TRACE(comb);
        EXPECT_DOUBLE_EQ(label(comb)->frequency(), tunings[comb - 1]);
        EXPECT_EQ(form_->pitchLabel(comb - 1), label(comb));
        EXPECT_EQ(label(comb)->property("vlIndex").toInt(), comb - 1);
    }
    EXPECT_EQ(label(2)->midiNote(), 60);
    EXPECT_EQ(label(3)->midiNote(), 69);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FiveCombsEditor, AnOutsideChangeOfOneFrequencyReachesOnlyItsLabel)
{
    // A stray text on label 1 shows whether the refresh touched it.
    label(1)->setFrequency(100.0);
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int comb = 1; comb <= 5; ++comb)
        spies.push_back(std::make_unique<QSignalSpy>(label(comb), &VLPitchLabel::valueChanged));
    // As automation writes it: straight into the property.
    frequency(3).setValue(987.0);
    form_->updateUi();
    EXPECT_DOUBLE_EQ(label(3)->frequency(), 987.0);
    EXPECT_DOUBLE_EQ(label(1)->frequency(), 100.0);
    for (int comb = 1; comb <= 5; ++comb)
        EXPECT_EQ(spies[std::size_t(comb - 1)]->count(), comb == 3 ? 1 : 0) << comb;
}

TEST_F(FiveCombsEditor, APickedNoteTunesTheCombAndItsControlsAtOnce)
{
    auto* slider = childOf<VLSlider>(form_, "p1_Frequency_2");
    auto* field = childOf<VLNumberEdit>(form_, "p2_Frequency_2");
    const int32_t before = frequency(2).changeCounter();
    pick(2, 69);
    // No refresh from the frame has run since the pick.
    EXPECT_EQ(answer_.calls, 1);
    EXPECT_DOUBLE_EQ(frequency(2).value(), 440.0);
    EXPECT_EQ(frequency(2).changeCounter(), before + 1);
    // The slider moves on the property's logarithmic scale.
    EXPECT_DOUBLE_EQ(slider->value(), frequency(2).scale()->valueToPosition(440.0));
    EXPECT_DOUBLE_EQ(field->value(), 440.0);
    EXPECT_EQ(label(2)->midiNote(), 69);
    EXPECT_EQ(label(2)->cents(), 0);
    // The other combs keep their tuning.
    EXPECT_NE(frequency(1).value(), 440.0);
}

TEST_F(FiveCombsEditor, ThePopupOffersTheNotesInsideThePropertysRange)
{
    pick(4, -1);
    ASSERT_EQ(answer_.calls, 1);
    EXPECT_EQ(answer_.leftmostKey, 12);
    EXPECT_EQ(answer_.leftmostKey + answer_.keyRange, 126);
    EXPECT_EQ(answer_.selectedKey, label(4)->midiNote());
    // The extremes tune within 16 to 12000 Hz.
    pick(4, 12);
    EXPECT_NEAR(frequency(4).value(), 440.0 * std::pow(2.0, (12 - 69) / 12.0), 1e-9);
    EXPECT_GE(frequency(4).value(), 16.0);
    pick(4, 126);
    EXPECT_NEAR(frequency(4).value(), 440.0 * std::pow(2.0, (126 - 69) / 12.0), 1e-9);
    EXPECT_LE(frequency(4).value(), 12000.0);
}

TEST_F(FiveCombsEditor, NoPickOrTheExactNoteShownChangesNothing)
{
    struct Case
    {
        const char* what;
        double frequency;
        int note;
        bool changes;
        double after;
    };
    const Case cases[] = {
        {"closed without a pick", 300.0, -1, false, 300.0},
        {"the note shown, exactly on it", 440.0, 69, false, 440.0},
        {"the note shown, a little sharp", 445.0, 69, true, 440.0},
        {"the note shown, a little flat", 435.0, 69, true, 440.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frequency(5).setValue(c.frequency);
        form_->updateUi();
        const int32_t before = frequency(5).changeCounter();
        pick(5, c.note);
        EXPECT_EQ(frequency(5).changeCounter() != before, c.changes);
        EXPECT_DOUBLE_EQ(frequency(5).value(), c.after);
        EXPECT_DOUBLE_EQ(label(5)->frequency(), c.after);
    }
}

TEST_F(FiveCombsEditor, AFrequencySlidersValueTipShowsAtItsLabel)
{
    VLToolTipLabel::instance()->hide();
    QWidget* frame = form_->window();
    QApplication::setActiveWindow(frame);
    auto* slider = childOf<VLSlider>(form_, "p1_Frequency_4");
    ParameterWidgetBinding* binding = bindingOfWidget(slider);
    ASSERT_NE(binding, nullptr);
    VLPitchLabel* pitch = label(4);
    EXPECT_EQ(pointerProperty("VLToolTipProxy", slider), static_cast<void*>(static_cast<QObject*>(pitch)));
    const QRect labelRect(pitch->mapToGlobal(QPoint(0, 0)), pitch->frameGeometry().size());
    EXPECT_EQ(binding->globalRect(), labelRect.adjusted(-1, 0, 1, 0));

    QTest::mouseMove(slider, slider->rect().center());
    VLToolTipLabel* tip = VLToolTipLabel::instance();
    ASSERT_TRUE(tip->isVisible());
    // Right of the label, level with it, not beside the slider.
    EXPECT_EQ(tip->frameGeometry().topLeft(), QPoint(labelRect.right() + 2, labelRect.top()));
    tip->hide();
}

} // namespace
} // namespace generatortest
