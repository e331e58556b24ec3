// The binder as one table over the test form: which binding each named
// widget gets, which warning a misfit gives, what an unbound widget keeps;
// then the grammar's details (qualifiers, the '-' spelling, the form's range).

#include "EditorTestSupport.h"

#include "Qt/Widgets/VLAbstractRangeValueWidget.h"
#include "Qt/Widgets/VLKnob.h"
#include "Qt/Widgets/VLNumberEdit.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <string>
#include <typeinfo>

namespace editortest {
namespace {

// The binding class a widget carries, by name; "none" without one.
std::string bindingKind(const QWidget* widget)
{
    ParameterWidgetBinding* binding = bindingOfWidget(widget);
    // A misfit or skipped widget has no binding at all, so null is an expected result here. It has
    // to be caught before the last line, because typeid on a dereferenced null pointer throws
    // std::bad_typeid.
    if (binding == nullptr)
        return "none";
    // dynamic_cast also accepts classes derived from the one asked for, so the first match
    // decides. A new binding class that derives from one of those below has to be tested ahead of
    // its base, or it is reported under the base's name.
    if (dynamic_cast<ControlOnlyParameterWidgetBinding*>(binding))
        return "control-only";
    if (dynamic_cast<IntPropertyWidgetBinding*>(binding))
        return "int";
    if (dynamic_cast<DoublePropertyWidgetBinding*>(binding))
        return "double";
    if (dynamic_cast<RangePropertyWidgetBinding*>(binding))
        return "range";
    if (dynamic_cast<BoolPropertyAbstractButtonBinding*>(binding))
        return "bool";
    if (dynamic_cast<TriggerPropertyAbstractButtonBinding*>(binding))
        return "trigger";
    if (dynamic_cast<EnumPropertyAbstractButtonBinding*>(binding))
        return "enum";
    // A binding class the chain does not list comes back under its implementation-defined type
    // name. That equals no kind in the table, so the row fails and prints the class instead of
    // passing as "none".
    return typeid(*binding).name();
}

// One widget of the form with its expected outcome. A kind of "none" with a warning is a name that
// was read as a binding but could not be satisfied; "none" with a null warning is a name the
// binder passes over silently.
struct BinderRow
{
    const char* objectName;
    // One of the strings bindingKind() returns. It is compared with a std::string, so the
    // characters count and not the pointers.
    const char* kind;
    const char* warning; // the exact text of the box, or null for none
};

// The order of the rows is itself an expectation: the eight warnings are collected from top to
// bottom and must match the boxes in the order they came up. A widget added to the form needs a
// row at the matching place, even if it stays unbound.
const BinderRow kRows[] = {
    {"p_Label", "none",
     "Error while binding to QComboBox: expected int, enum, double or rhythmic-unit property"},
    {"m_RecordMode", "control-only", nullptr},
    {"pm_LoopDelay", "double", nullptr},
    {"ps_Tiny", "double", nullptr},
    {"p_Huge", "double", nullptr},
    {"p_Steps", "int", nullptr},
    {"p_Pitch", "double", nullptr},
    {"p_Enabled", "none", "Error while binding to VLNumberEdit: expected int or double property"},
    {"p_Cutoff", "double", nullptr},
    {"p_Gain_1_2", "double", nullptr},
    {"p_Meter", "double", nullptr},
    {"p_Angle", "double", nullptr},
    {"pe_Mode", "none", "Error while binding to VLAbstractSingleValueWidget: expected double property"},
    {"p_Band", "range", nullptr},
    {"pa_Cutoff", "none", "Error while binding to VLAbstractRangeValueWidget: expected Range property"},
    {"pc_Solo_1", "bool", nullptr},
    {"pi_UseADC", "bool", nullptr},
    {"p_Fire", "trigger", nullptr},
    {"p0_Mode", "enum", nullptr},
    {"p1_Mode", "enum", nullptr},
    {"p_File", "none", "Error while binding Soundfile button: mandatory qualifier missing"},
    {"px_Steps", "none", "Error while binding to QLabel: expected Soundfile or Sample property"},
    {"pq_File", "none", nullptr},
    {"p_Nothing", "none", "could not find property 'Nothing'"},
    {"p_Missing_1_2", "none", "could not find property 'Missing_1_2'"},
    {"pxy_Steps", "none", nullptr},
    {"p_", "none", nullptr},
    {"x_Steps", "none", nullptr},
    {"caption", "none", nullptr},
};

class BinderTest : public EditorFixture
{
};

// Builds the form once and holds the table against three things: the binding on each widget, the
// list of boxes collected meanwhile, and the number of widgets on the form.
TEST_F(BinderTest, EveryRowOfTheForm)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    ASSERT_NE(form, nullptr);

    std::vector<QString> expectedBoxes;
    for (const BinderRow& row : kRows) {
        auto* widget = form->findChild<QWidget*>(QString::fromLatin1(row.objectName));
        ASSERT_NE(widget, nullptr) << row.objectName;
        EXPECT_EQ(bindingKind(widget), row.kind) << row.objectName;
        // Rows of kind "none" have nothing to check here. For the others the link must hold both
        // ways: the binding found through the widget names that same widget.
        if (ParameterWidgetBinding* binding = bindingOfWidget(widget)) {
            EXPECT_EQ(binding->widget(), widget) << row.objectName;
        }
        if (row.warning != nullptr)
            expectedBoxes.push_back(QString::fromLatin1(row.warning));
    }
    // One box per misfit, in the order of the form, each with the title.
    // (Control-only names are bound in a pass before the others: none of
    // them misfits here.)
    std::vector<QString> texts;
    for (const AskedBox& box : boxes_) {
        EXPECT_EQ(box.title, QStringLiteral("contraption editor binding failure"));
        texts.push_back(box.text);
    }
    // Comparing whole vectors catches a missing box, an extra one and a changed order alike, which
    // a check for each row would not.
    EXPECT_EQ(texts, expectedBoxes);
    // Every widget of the form that the table names has been looked at.
    size_t formWidgets = 0;
    // Direct children only, because composite widgets bring inner widgets of their own, such as
    // the line edit of a number edit. A menu parented to the form is a direct child too, but
    // nothing that could be bound, so it is left out.
    for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        formWidgets += qobject_cast<QMenu*>(child) == nullptr ? 1 : 0;
    EXPECT_EQ(formWidgets, std::size(kRows));
}

// The refresh comes before the checks on purpose: a binding attached by mistake would overwrite
// the form's value then. p_Enabled shows that a misfit is left as untouched as a name that is no
// binding at all.
TEST_F(BinderTest, UnboundWidgetsKeepTheFormsValues)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    form->updateUi();
    EXPECT_DOUBLE_EQ(form->p_Enabled->value(), 3.0);
    EXPECT_DOUBLE_EQ(form->p_Missing_1_2->value(), 4.0);
    EXPECT_DOUBLE_EQ(form->pxy_Steps->value(), 7.0);
    EXPECT_DOUBLE_EQ(form->x_Steps->value(), 2.0);
    EXPECT_DOUBLE_EQ(form->p_->value(), 0.5);
    EXPECT_EQ(form->pq_File->text(), QStringLiteral("file"));
}

TEST_F(BinderTest, DashedNamesAreWrittenWithUnderscores)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    ParameterWidgetBinding* binding = bindingOfWidget(form->p_Gain_1_2);
    ASSERT_NE(binding, nullptr);
    // The widget's name has only underscores, yet the binding must lead to the property whose name
    // has a dash: "Gain_1_2" finds "Gain_1-2". Comparing the indices proves that it is this very
    // parameter.
    EXPECT_EQ(binding->parameterIdentity(&gadget).index(), gadget.gain_.index());
    EXPECT_STREQ(gadget.gain_.name(), "Gain_1-2");
    // The name as written wins over the dashed one.
    auto [found, qualifier] = form->findPropertyForWidget(form->pc_Solo_1);
    EXPECT_EQ(found, &gadget.solo_);
    EXPECT_EQ(qualifier, 'c');
}

TEST_F(BinderTest, DisplayFactorsOfNumberEdits)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    form->updateUi();
    // Milliseconds shown as seconds, and the reverse.
    EXPECT_DOUBLE_EQ(form->pm_LoopDelay->value(), 2.5);
    EXPECT_DOUBLE_EQ(form->ps_Tiny->value(), 4.0);

    // A number typed into an edit and what the property must then hold, which is the number times
    // the qualifier's factor: 1.25 * 1000 = 1250 for 'm', 7 * 0.001 = 0.007 for 's'.
    struct Typed
    {
        VLNumberEdit* edit;
        const char* text;
        DoubleProperty* property;
        double stored;
    };
    for (const Typed& t : {Typed{form->pm_LoopDelay, "1.25", &gadget.loopDelay_, 1250.0},
                           Typed{form->ps_Tiny, "7", &gadget.tiny_, 0.007}}) {
        // With everything selected, the first key replaces the old text. Without this the digits
        // would be inserted into the number already shown.
        t.edit->lineEdit()->selectAll();
        QTest::keyClicks(t.edit->lineEdit(), QString::fromLatin1(t.text));
        EXPECT_NEAR(t.property->value(), t.stored, 1e-12) << t.text;
        // The edit writes as the user types; committing the same value
        // writes nothing more.
        const int32_t typed = t.property->changeCounter();
        QTest::keyClick(t.edit->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(t.property->changeCounter(), typed) << t.text;
        // The way back divides by the same factor, so 1250 / 1000 shows 1.25 and 0.007 / 0.001
        // shows 7. The tolerance allows for the rounding of that division.
        EXPECT_NEAR(t.edit->value(), t.stored / (t.edit == form->pm_LoopDelay ? 1000.0 : 0.001), 1e-9);
    }
}

TEST_F(BinderTest, RangesOfBoundEdits)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    // A property without an upper bound leaves the form's range.
    EXPECT_DOUBLE_EQ(form->p_Huge->minimum(), -5.0);
    EXPECT_DOUBLE_EQ(form->p_Huge->maximum(), 50.0);
    EXPECT_FALSE(form->p_Huge->integersOnly());
    // Others take the property's.
    // In the units the edit shows.
    EXPECT_DOUBLE_EQ(form->pm_LoopDelay->minimum(), 0.0);
    EXPECT_DOUBLE_EQ(form->pm_LoopDelay->maximum(), 10.0);
    // The limit is converted like the value: 10 on this edit stands for 10 * 0.001 = 0.01 in the
    // property.
    EXPECT_DOUBLE_EQ(form->ps_Tiny->maximum(), 10.0);
    EXPECT_DOUBLE_EQ(form->p_Steps->minimum(), -10.0);
    EXPECT_DOUBLE_EQ(form->p_Steps->maximum(), 10.0);
    EXPECT_TRUE(form->p_Steps->integersOnly());
    EXPECT_DOUBLE_EQ(form->p_Cutoff->minimum(), 20.0);
    EXPECT_DOUBLE_EQ(form->p_Cutoff->maximum(), 20000.0);
    EXPECT_DOUBLE_EQ(form->p_Band->minimum(), 100.0);
    EXPECT_DOUBLE_EQ(form->p_Band->maximum(), 1000.0);
}

// The digit in each name is the enum value its button stands for, so p1_Mode being checked at the
// start means that the mode is 1.
TEST_F(BinderTest, TwoButtonsOnOneEnumActAsARadioGroup)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    showFrameOf(form);
    EXPECT_FALSE(form->p0_Mode->isChecked());
    EXPECT_TRUE(form->p1_Mode->isChecked());

    QTest::mouseClick(form->p0_Mode, Qt::LeftButton);
    // No updateUi() runs between the click and these checks: the click alone has to write the
    // value and uncheck the other button.
    EXPECT_EQ(gadget.mode_.value(), 0);
    EXPECT_TRUE(form->p0_Mode->isChecked());
    EXPECT_FALSE(form->p1_Mode->isChecked());

    // A value neither button selects checks neither at the next refresh.
    gadget.mode_.setValue(3);
    form->updateUi();
    EXPECT_FALSE(form->p0_Mode->isChecked());
    EXPECT_FALSE(form->p1_Mode->isChecked());
    gadget.mode_.setValue(1);
    form->updateUi();
    EXPECT_FALSE(form->p0_Mode->isChecked());
    EXPECT_TRUE(form->p1_Mode->isChecked());
}

TEST_F(BinderTest, ASecondPolishBindsNothingAgain)
{
    GadgetSP& gadget = make("Gadget");
    TestForm* form = buildTestForm(gadget);
    const size_t bindings = form->bindings().size();
    const size_t boxes = boxes_.size();
    ParameterWidgetBinding* knob = bindingOfWidget(form->p_Cutoff);

    // Sent directly, the event reaches the form although it is polished already, a case in which
    // ensurePolished() does nothing. The style sheet then makes Qt style the form anew, the way
    // this happens in a running program.
    QEvent polish(QEvent::Polish);
    QApplication::sendEvent(form, &polish);
    form->setStyleSheet(QStringLiteral("QWidget { margin: 1px; }"));
    form->ensurePolished();

    EXPECT_EQ(form->bindings().size(), bindings);
    EXPECT_EQ(boxes_.size(), boxes);
    // The same pointer, not just an equal count: a binding deleted and made again would pass the
    // size check.
    EXPECT_EQ(bindingOfWidget(form->p_Cutoff), knob);
}

TEST(BindingGrammarTest, AnchoredPatterns)
{
    // The expected answer of both patterns for one name. No name may match both, since the two
    // kinds are bound in separate passes.
    struct Case
    {
        const char* name;
        bool property;
        bool controlOnly;
    };
    // The pairs mark the edges of the grammar: at most one qualifier character before the
    // underscore (pm_ but not pxy_), at least one character after it, a lower-case p, and nothing
    // in front of it, as xp_Steps shows.
    const Case cases[] = {
        {"p_WetDryMix", true, false},  {"pm_LoopDelay", true, false},
        {"m_RecordMode", false, true}, {"mx_RecordMode", false, true},
        {"p_", false, false},          {"pxy_Steps", false, false},
        {"xp_Steps", false, false},    {"P_Steps", false, false},
        {"plain", false, false},       {"", false, false},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(VLContraptionEditorContentWidget::propertyBindingPattern().match(name).hasMatch(),
                  c.property)
            << c.name;
        EXPECT_EQ(VLContraptionEditorContentWidget::controlOnlyBindingPattern().match(name).hasMatch(),
                  c.controlOnly)
            << c.name;
    }
}

} // namespace
} // namespace editortest
