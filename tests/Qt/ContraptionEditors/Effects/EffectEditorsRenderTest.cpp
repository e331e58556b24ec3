// The twelve effect editors on the real effects the factory builds, each
// fed a fixed tone and rendered offline on the test's thread in blocks of 64
// frames, as an export renders. After the first polish the binder has
// nothing to report and every bound name of the form description carries
// its binding; then each bound control, driven by the mouse or keyboard,
// must move its property and change what the effect renders. The controls
// that cannot change the sound offline say why.

#include "EffectEditorTestSupport.h"

#include "Portable/XML/OStreamXmlWriter.h"
#include "Qt/ContraptionEditors/OfflineRenderSupport.h"
#include "Qt/Widgets/VLKnob.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLRangeSlider.h"
#include "Qt/Widgets/VLSlider.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>

namespace effecttest {
namespace {

constexpr int32_t kBlock = 64;

class EffectRender : public EffectFixture
{
public:
    // A sine into the effect's first inlet (a second one is a modulator or
    // follows the first), the
    // effect's first two outlets to the sound output.
    void build(const std::string& type)
    {
        VLPatch& patch = document_->patch();
        tone_ = make("TestGen");
        typed<EnumProperty>(tone_, "Waveform").setValue(1);
        typed<DoubleProperty>(tone_, "Amplitude").setValue(0.5);
        typed<DoubleProperty>(tone_, "Frequency").setValue(330.0);
        effect_ = make(type.c_str());
        SignalProcessor* out = make("SoundOut");
        patch.connectAudio(tone_, 0, effect_, 0);
        patch.connectAudio(effect_, 0, out, 0);
        patch.connectAudio(effect_, effect_->audioOutletCount() > 1 ? 1 : 0, out, 1);
        editor_ = open(effect_, type.c_str());
    }

    void render(double seconds)
    {
        const auto frames = static_cast<int64_t>(seconds * effect_->context()->sampleRate());
        for (int64_t done = 0; done < frames; done += kBlock) {
            editortest::renderBlock(document_->patch(), kBlock, heard_);
            if (++blocks_ % 15 == 0)
                editor_->updateUi();
        }
        editor_->updateUi();
        QApplication::processEvents();
    }

    // The last seconds heard, both channels after each other.
    std::vector<float> recent(double seconds) const
    {
        const auto n = std::min<std::size_t>(
            heard_[0].size(), static_cast<std::size_t>(seconds * effect_->context()->sampleRate()));
        std::vector<float> tail(heard_[0].end() - static_cast<std::ptrdiff_t>(n), heard_[0].end());
        tail.insert(tail.end(), heard_[1].end() - static_cast<std::ptrdiff_t>(n), heard_[1].end());
        return tail;
    }

    // The generic gesture for the widget's class: a drag of a slider or
    // knob a third of its travel away from where it stands, a typed value,
    // the next item of a combo box, a click on a button.
    void gesture(const std::string& name)
    {
        QWidget* widget = childOf<QWidget>(editor_, name);
        ASSERT_NE(widget, nullptr);
        if (auto* slider = qobject_cast<VLSlider*>(widget)) {
            const bool high = slider->normalisedFromValue(slider->value()) > 0.5;
            const int span =
                (slider->orientation() == Qt::Horizontal ? slider->width() : slider->height()) / 3;
            const QPoint from = slider->rect().center();
            const QPoint delta = slider->orientation() == Qt::Horizontal ? QPoint(high ? -span : span, 0)
                                                                         : QPoint(0, high ? span : -span);
            drag(slider, from, delta);
        } else if (auto* range = qobject_cast<VLRangeSlider*>(widget)) {
            // The upper thumb a third of the travel away from its end; when
            // it cannot go there (the thumbs share a place), the lower one.
            const bool vertical = range->orientation() == Qt::Vertical;
            const int length = vertical ? range->height() : range->width();
            const int travel = length - 17;
            for (bool upperThumb : {true, false}) {
                const double lower = range->lowerValue();
                const double upper = range->upperValue();
                // Where the slider takes a press for the thumb, counted along
                // its travel from the minimum end.
                const double n = range->normalisedFromValue(upperThumb ? upper : lower);
                const int along = static_cast<int>(n * travel) + (upperThumb ? 13 : 5);
                const QPoint thumb = vertical ? QPoint(range->width() / 2, length - along)
                                              : QPoint(along, range->height() / 2);
                // Each thumb away from the other one where there is room.
                const bool high = upperThumb ? n > 0.9 : n >= 0.1;
                const int span = length / 3;
                drag(range, thumb,
                     vertical ? QPoint(0, high ? span : -span) : QPoint(high ? -span : span, 0));
                if (range->lowerValue() != lower || range->upperValue() != upper)
                    break;
            }
        } else if (auto* knob = qobject_cast<VLKnob*>(widget)) {
            const bool high = knob->normalisedFromValue(knob->value()) > 0.5;
            drag(knob, knob->rect().center(), QPoint(0, high ? 35 : -35));
        } else if (auto* edit = qobject_cast<VLNumberEdit*>(widget)) {
            const double target = edit->value() > (edit->minimum() + edit->maximum()) / 2
                                      ? edit->minimum() + (edit->value() - edit->minimum()) / 4
                                      : edit->value() + (std::min(edit->maximum(), 1e6) - edit->value()) / 3;
            type(edit, QString::number(target, 'g', 6));
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            combo->setFocus();
            QTest::keyClick(combo, combo->currentIndex() + 2 < combo->count() ? Qt::Key_Down : Qt::Key_Up);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
        } else {
            ADD_FAILURE() << name << " has no gesture";
        }
    }

    static void drag(QWidget* widget, QPoint from, QPoint delta)
    {
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(widget, from + delta * step / 4);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, from + delta);
    }
    static void type(VLNumberEdit* edit, const QString& text)
    {
        QLineEdit* field = edit->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    SignalProcessor* tone_ = nullptr;
    SignalProcessor* effect_ = nullptr;
    VLContraptionEditorContentWidget* editor_ = nullptr;
    std::vector<float> heard_[2];
    int64_t blocks_ = 0;
};

// The property's value as a document stores it.
std::string valueText(const Property& property)
{
    std::ostringstream text;
    {
        OStreamXmlWriter writer(text, false);
        property.writeXml(writer);
    }
    return text.str();
}

double rmsOfDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    return a.empty() ? 0.0 : std::sqrt(sum / double(a.size()));
}

// One bound control of one editor.
struct Row
{
    std::string type;
    std::string widget;
    // Settings made before either run, so the control is heard.
    std::function<void(EffectRender&)> setUp = {};
    // Replaces the generic gesture.
    std::function<void(EffectRender&)> gesture = {};
    // Set when nothing the control does is heard offline.
    const char* silentBecause = nullptr;
};

void setDouble(EffectRender& r, const char* name, double value)
{
    EffectFixture::typed<DoubleProperty>(r.effect_, name).setValue(value);
}
void setEnum(EffectRender& r, const char* name, int32_t value)
{
    EffectFixture::typed<EnumProperty>(r.effect_, name).setValue(value);
}

// The set-ups and reasons of the controls the generic gesture alone does
// not make heard.
std::map<std::string, Row> specialRows()
{
    std::map<std::string, Row> rows;
    auto add = [&](Row row) { rows[row.type + "/" + row.widget] = std::move(row); };
    // The modes differ only where the two sides' echoes differ.
    auto feedback = [](int32_t mode) {
        return [mode](EffectRender& r) {
            setDouble(r, "Feedback", 0.8);
            setDouble(r, "LeftDelay", 40.0);
            setDouble(r, "RightDelay", 110.0);
            setEnum(r, "FeedbackMode", mode);
        };
    };
    add({"SDelay", "p0_FeedbackMode", feedback(1)});
    for (const char* name : {"p1_FeedbackMode", "p2_FeedbackMode", "p3_FeedbackMode"})
        add({"SDelay", name, feedback(0)});
    add({"SDelay", "p_ClockSyncedDelayUnit", [](EffectRender& r) {
             setEnum(r, "DelayUnits", 1);
             setDouble(r, "LeftDelay", 1.0);
             setDouble(r, "RightDelay", 1.0);
         }});
    add({"SSpat", "p0_RateMode", [](EffectRender& r) { setEnum(r, "RateMode", 1); }});
    add({"RingAM", "pi_AM",
         [](EffectRender& r) { EffectFixture::typed<BoolProperty>(r.effect_, "AM").setValue(true); }});
    // Quantising snaps to the beat of the running transport, which stands
    // still offline; so does the spatialiser's synchronous motion.
    for (const char* side : {"Frequency", "Hold"}) {
        const std::string prefix = std::string("p_") + side + "Quantize";
        for (const char* part : {"Multiplier", "Unit", "Amount"})
            add({"PulseComb",
                 prefix + part,
                 {},
                 {},
                 "quantising snaps to the running transport's beat, which stands still offline"});
    }
    for (const char* name : {"p_SynchronousPeriod", "p_SynchronousUnit", "p_SynchronousPhase"})
        add({"SSpat",
             name,
             [](EffectRender& r) { setEnum(r, "RateMode", 1); },
             {},
             "the synchronous path follows the running transport, which stands still offline"});
    // At 24 bits the grunge is below hearing; at 3 every change is heard.
    for (const char* name : {"p_InputGain", "p_BitDepth"})
        add({"DigiGrunge", name, [](EffectRender& r) { setDouble(r, "BitDepth", 3.0); }});
    add({"SSpat",
         "p_ReverbScaling",
         {},
         {},
         "it scales the reverb send on the third outlet, which feeds no reverb in this patch"});
    return rows;
}

// What every row of a type needs to be heard at all.
void typeSetUp(EffectRender& r, const std::string& type)
{
    if (type == "Shaper") {
        // Both gains start at 0, which silences everything.
        setDouble(r, "InputGain", 0.5);
        setDouble(r, "OutputGain", 0.5);
        setDouble(r, "Weight_3", 0.4);
    }
}

std::vector<Row> rows()
{
    const std::map<std::string, Row> special = specialRows();
    std::vector<Row> table;
    for (const std::string& type : effectTypes())
        for (const std::string& name : boundNamesOf(type)) {
            const auto found = special.find(type + "/" + name);
            table.push_back(found != special.end() ? found->second : Row{type, name});
        }
    return table;
}

class EffectEditorBinding : public ::testing::TestWithParam<std::string>
{
};

TEST_P(EffectEditorBinding, BindsEveryNamedWidgetWithoutAWord)
{
    EffectRender run;
    run.SetUp();
    run.build(GetParam());
    EXPECT_TRUE(run.boxes_.empty()) << run.boxes_.front().text.toStdString();
    const std::vector<std::string> names = boundNamesOf(GetParam());
    EXPECT_FALSE(names.empty());
    for (const std::string& name : names) {
        QWidget* widget = childOf<QWidget>(run.editor_, name);
        EXPECT_NE(widget != nullptr ? bindingOfWidget(widget) : nullptr, nullptr) << name;
    }
    run.TearDown();
}

INSTANTIATE_TEST_SUITE_P(Editors, EffectEditorBinding, ::testing::ValuesIn(effectTypes()));

class EffectEditorGestures : public ::testing::TestWithParam<int>
{
};

TEST_P(EffectEditorGestures, EachControlMovesItsPropertyAndChangesTheSound)
{
    static const std::vector<Row> table = rows();
    const Row& row = table[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(testing::Message() << row.type << " " << row.widget);
    std::vector<float> heard[2];
    int32_t moved[2] = {0, 0};
    std::string value[2];
    for (int with = 0; with < 2; ++with) {
        EffectRender run;
        run.SetUp();
        run.build(row.type);
        typeSetUp(run, row.type);
        if (row.setUp)
            row.setUp(run);
        run.editor_->updateUi();
        ParameterWidgetBinding* binding = bindingOfWidget(childOf<QWidget>(run.editor_, row.widget));
        ASSERT_NE(binding, nullptr);
        Property& property =
            *run.effect_->propertyTable().rep().property(binding->parameterIdentity(run.effect_).index());
        run.render(0.2);
        const int32_t before = property.changeCounter();
        if (with == 1) {
            if (row.gesture)
                row.gesture(run);
            else
                run.gesture(row.widget);
        }
        moved[with] = property.changeCounter() - before;
        value[with] = valueText(property);
        run.render(0.3);
        heard[with] = run.recent(0.2);
        run.TearDown();
    }
    EXPECT_EQ(moved[0], 0);
    EXPECT_GT(moved[1], 0) << "the gesture did not write its property";
    EXPECT_NE(value[0], value[1]) << "the gesture left the value as it was";
    if (row.silentBecause != nullptr) {
        RecordProperty("why", row.silentBecause);
        return;
    }
    ASSERT_EQ(heard[0].size(), heard[1].size());
    EXPECT_GT(rmsOfDifference(heard[0], std::vector<float>(heard[0].size(), 0.0f)), 1e-3) << "nothing heard";
    EXPECT_GT(rmsOfDifference(heard[0], heard[1]), 1e-3) << "the gesture changed nothing heard";
}

INSTANTIATE_TEST_SUITE_P(Rows, EffectEditorGestures, ::testing::Range(0, static_cast<int>(rows().size())));

} // namespace
} // namespace effecttest
