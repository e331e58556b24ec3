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
    // A sine into the effect (both inlets of a two-inlet effect), the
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
        for (int32_t i = 0; i < effect_->audioInletCount(); ++i)
            patch.connectAudio(tone_, 0, effect_, i);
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
        const auto n = std::min<std::size_t>(heard_[0].size(),
                                             static_cast<std::size_t>(seconds * effect_->context()->sampleRate()));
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
            const int span = (slider->orientation() == Qt::Horizontal ? slider->width() : slider->height()) / 3;
            const QPoint from = slider->rect().center();
            const QPoint delta = slider->orientation() == Qt::Horizontal ? QPoint(high ? -span : span, 0)
                                                                         : QPoint(0, high ? span : -span);
            drag(slider, from, delta);
        } else if (auto* range = qobject_cast<VLRangeSlider*>(widget)) {
            const QPoint thumb = range->thumbRectAt(range->upperThumbPixel()).center();
            const bool vertical = range->orientation() == Qt::Vertical;
            const int length = vertical ? range->height() : range->width();
            const bool high = (vertical ? length - thumb.y() : thumb.x()) > length / 2;
            const int span = length / 3;
            const QPoint delta = vertical ? QPoint(0, high ? span : -span) : QPoint(high ? -span : span, 0);
            drag(range, thumb, delta);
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
    add({"SDelay", "p1_FeedbackMode", [](EffectRender& r) { setDouble(r, "Feedback", 0.8); }});
    add({"SDelay", "p2_FeedbackMode", [](EffectRender& r) { setDouble(r, "Feedback", 0.8); }});
    add({"SDelay", "p3_FeedbackMode", [](EffectRender& r) { setDouble(r, "Feedback", 0.8); }});
    add({"SDelay", "p0_FeedbackMode",
         [](EffectRender& r) {
             setDouble(r, "Feedback", 0.8);
             setEnum(r, "FeedbackMode", 1);
         }});
    add({"SSpat", "p1_RateMode", {}, {}, nullptr});
    add({"SSpat", "p0_RateMode", [](EffectRender& r) { setEnum(r, "RateMode", 1); }});
    add({"RingAM", "pi_AM", [](EffectRender& r) {
             EffectFixture::typed<BoolProperty>(r.effect_, "AM").setValue(true);
         }});
    return rows;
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
        if (row.setUp) {
            row.setUp(run);
            run.editor_->updateUi();
        }
        ParameterWidgetBinding* binding = bindingOfWidget(childOf<QWidget>(run.editor_, row.widget));
        ASSERT_NE(binding, nullptr);
        Property& property = *run.effect_->propertyTable().rep().property(
            binding->parameterIdentity(run.effect_).index());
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
    EXPECT_GT(rmsOfDifference(heard[0], heard[1]), 1e-3) << "the gesture changed nothing heard";
}

INSTANTIATE_TEST_SUITE_P(Rows, EffectEditorGestures, ::testing::Range(0, static_cast<int>(rows().size())));

} // namespace
} // namespace effecttest
