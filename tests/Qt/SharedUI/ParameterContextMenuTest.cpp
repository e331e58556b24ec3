// The shared parameter menu on the program's document with a contraption
// that has a parameter of every kind; the dialogs answer through the seam.

#include "Qt/SharedUI/VLParameterContextMenuFactory.h"
#include "Qt/SharedUI/VLDialogSeam.h"

#include "Portable/Application/ParameterDialogs/AutomationParameterControlDialogFacade.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/Application/ParameterDialogs/ParameterDialogsTestSupport.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace dialogtest;

// Checks the shared parameter menu: which actions it shows or greys for a target, what its
// commands reach, and how a contraption and an index become a parameter type. The factory is a
// single instance whose actions serve the menus made here, so setTarget comes first and changes
// menus that already exist. A triggered command then passes the stored target to a callback
// installed through the dialog seam. Target and callbacks outlive a test unless they are cleared,
// which the fixture does.
constexpr int32_t kWhole = ControllableParameterSpec::kContraptionIndex;
constexpr int32_t kPreset = ControllableParameterSpec::kPresetNumberIndex;

class ParameterContextMenuTest : public DocumentFixture
{
protected:
    // The factory and the seam live longer than a test, while the target widget, the contraption
    // and the variables captured by the callbacks do not. All of them are let go here, before the
    // base class takes down its part.
    void TearDown() override
    {
        factory.resetTarget();
        setSetValueDialog({});
        setQuickMapMidiDialog({});
        setParameterControlWindow({});
        DocumentFixture::TearDown();
    }

    VLParameterContextMenuFactory& factory = VLParameterContextMenuFactory::instance();
    QWidget widget;
};

// The menu's actions as "text" or "---" for a separator, hidden ones left
// out, a disabled one in brackets.
std::vector<std::string> shown(const QMenu& menu)
{
    // The tests change the target of a menu that already exists, which hides actions rather than
    // removing them. Skipping the hidden ones gives what a user would see.
    std::vector<std::string> texts;
    for (const QAction* action : menu.actions()) {
        if (!action->isVisible())
            continue;
        const std::string text = action->isSeparator() ? "---" : action->text().toStdString();
        texts.push_back(action->isEnabled() ? text : "(" + text + ")");
    }
    return texts;
}

TEST_F(ParameterContextMenuTest, VisibilityByIndexAndFlags)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "Kinds 1");
    // One menu serves all the cases; setTarget changes the actions it already holds, so it need
    // not be built again.
    QMenu* menu = factory.createMenu(&widget);
    EXPECT_EQ(menu->parent(), &widget);
    EXPECT_EQ(menu->defaultAction(), factory.setValueAction());

    const struct
    {
        const char* name;
        int32_t index;
        // This flag hides its item together with the separator below it, while the other two
        // merely grey theirs.
        bool canSetValue;
        bool canShow;
        bool canQuickMap;
        std::vector<std::string> expected;
    } cases[] = {
        {"all allowed", kCutoff, true, true, true,
         {"Set Value...", "---", "Parameter Control", "---", "Quick-Map MIDI Control...", "Automate"}},
        {"cannot set value", kCutoff, false, true, true,
         {"Parameter Control", "---", "Quick-Map MIDI Control...", "Automate"}},
        {"cannot show", kCutoff, true, false, true,
         {"Set Value...", "---", "(Parameter Control)", "---", "Quick-Map MIDI Control...", "Automate"}},
        {"cannot quick-map", kCutoff, true, true, false,
         {"Set Value...", "---", "Parameter Control", "---", "(Quick-Map MIDI Control...)", "Automate"}},
        {"not automatable", kFixed, true, true, true,
         {"Set Value...", "---", "Parameter Control", "---", "Quick-Map MIDI Control...", "(Automate)"}},
        {"enum never automated", kMode, true, true, true,
         {"Set Value...", "---", "Parameter Control", "---", "Quick-Map MIDI Control...", "(Automate)"}},
        {"preset number", kPreset, true, true, true,
         {"Set Value...", "---", "Parameter Control", "---", "Quick-Map MIDI Control...", "Automate"}},
        // The flags are ignored for the whole contraption; Parameter Control
        // keeps the enabled state of the case before.
        {"whole contraption", kWhole, true, false, true, {"Parameter Control"}},
    };
    // The order of the rows matters. The row before the last allows showing, so the last one
    // expects an enabled Parameter Control although its own canShow is false.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        factory.setTarget(&widget, ControllableParameterSpec(&kinds, c.index), c.canSetValue, c.canShow,
                          c.canQuickMap);
        EXPECT_EQ(shown(*menu), c.expected);
    }

    // The same rule from the other side: the first call greys Parameter Control, and the second,
    // for the whole contraption, leaves it grey although its canShow is true.
    factory.setTarget(&widget, ControllableParameterSpec(&kinds, kCutoff), true, false, true);
    factory.setTarget(&widget, ControllableParameterSpec(&kinds, kWhole), true, true, true);
    EXPECT_EQ(shown(*menu), (std::vector<std::string>{"(Parameter Control)"}));

    QMenu* subMenu = factory.createSubMenu(&widget);
    ASSERT_EQ(subMenu->actions().size(), 1);
    // The submenu holds the very same action object as the full menu, so text, enabled state and
    // trigger are shared between them.
    EXPECT_EQ(subMenu->actions().front(), factory.parameterControlAction());
}

TEST_F(ParameterContextMenuTest, AutomateIsDisabledOnceTheParameterIsAutomated)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "Kinds 1");
    const ControllableParameterSpec cutoff(&kinds, kCutoff);
    factory.setTarget(&widget, cutoff, true, true, true);
    ASSERT_TRUE(factory.automateAction()->isEnabled());

    factory.automateAction()->trigger();
    // A temporary facade looks up the parameter anew, so the controller it finds comes from the
    // document and not from the menu.
    EXPECT_NE(AutomationParameterControlDialogFacade(&kinds, kCutoff).target().automationController(), nullptr);
    EXPECT_EQ(document_->undoHistory().undoVerbName(), "Automate");

    // The target is set again before each look at the action, so that its state is worked out from
    // the document as it is now: grey once automated, enabled again after the undo.
    factory.setTarget(&widget, cutoff, true, true, true);
    EXPECT_FALSE(factory.automateAction()->isEnabled());
    ASSERT_TRUE(document_->undoHistory().undo());
    factory.setTarget(&widget, cutoff, true, true, true);
    EXPECT_TRUE(factory.automateAction()->isEnabled());
}

TEST_F(ParameterContextMenuTest, EachCommandReachesItsDialogWithTheTarget)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "Kinds 1");
    const ControllableParameterSpec steps(&kinds, kSteps);
    std::vector<std::string> calls;
    std::vector<QWidget*> parents;
    std::vector<ControllableParameterSpec> specs;
    // Builds a callback that notes its name, parent and spec. The name is captured by value
    // because it is a parameter of the outer lambda and is gone when the callback runs; the three
    // lists outlast the calls and are captured by reference.
    const auto record = [&](const char* name) {
        return [&, name](QWidget* parent, const ControllableParameterSpec& spec) {
            calls.push_back(name);
            parents.push_back(parent);
            specs.push_back(spec);
            return true;
        };
    };
    setSetValueDialog(record("set value"));
    setQuickMapMidiDialog(record("quick map"));

    factory.setTarget(&widget, steps, true, true, true);
    // The window does not exist yet: nothing happens.
    factory.parameterControlAction()->trigger();
    EXPECT_TRUE(calls.empty());

    // This callback is given no parent widget. A null pointer is noted in its place so that the
    // three lists stay in step, entry by entry.
    setParameterControlWindow([&](const ControllableParameterSpec& spec) {
        calls.push_back("parameter control");
        parents.push_back(nullptr);
        specs.push_back(spec);
    });
    factory.setValueAction()->trigger();
    factory.parameterControlAction()->trigger();
    factory.quickMapAction()->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"set value", "parameter control", "quick map"}));
    EXPECT_EQ(parents, (std::vector<QWidget*>{&widget, nullptr, &widget}));
    EXPECT_EQ(specs, (std::vector<ControllableParameterSpec>{steps, steps, steps}));

    factory.resetTarget();
    EXPECT_EQ(factory.targetWidget(), nullptr);
    EXPECT_EQ(factory.targetParameterSpec().type(), ControllableParameterSpec::UNDEFINED);
    EXPECT_EQ(factory.targetParameterSpec().index(), ControllableParameterSpec::kUndefinedIndex);
}

TEST_F(ParameterContextMenuTest, CommandsWithoutATargetAreAProgrammingError)
{
    factory.resetTarget();
    // The statement runs in a child process that has to die with a message matching the pattern.
    // The pattern is a regular expression, hence the escaped parentheses. The slot is called
    // directly, without going through the action.
    EXPECT_DEATH(factory.setValueActionTriggered(),
                 "targetParameterSpec_.type\\(\\) != ControllableParameterSpec::UNDEFINED");
}

TEST(ControllableParameterSpecTest, TypeByContraptionAndIndex)
{
    // A made-up address that must never be dereferenced. It works because the type has to follow
    // from the index and from whether the pointer is null.
    auto* someContraption = reinterpret_cast<SignalProcessor*>(uintptr_t{0x10});
    // Indices from 0 up are properties, -1 is the whole contraption and -2 its preset number;
    // other negative ones such as -3 are undefined. Without a contraption even a valid index like
    // 3 gives UNDEFINED.
    const struct
    {
        SignalProcessor* contraption;
        int32_t index;
        ControllableParameterSpec::Type type;
    } cases[] = {
        {someContraption, 0, ControllableParameterSpec::PROPERTY},
        {someContraption, 7, ControllableParameterSpec::PROPERTY},
        {someContraption, -1, ControllableParameterSpec::CONTRAPTION},
        {someContraption, -2, ControllableParameterSpec::PRESET_NUMBER},
        {someContraption, -999, ControllableParameterSpec::UNDEFINED},
        {someContraption, -3, ControllableParameterSpec::UNDEFINED},
        {nullptr, 3, ControllableParameterSpec::UNDEFINED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(ControllableParameterSpec(c.contraption, c.index).type(), c.type);
    }
    EXPECT_EQ(ControllableParameterSpec().type(), ControllableParameterSpec::UNDEFINED);
}

} // namespace
