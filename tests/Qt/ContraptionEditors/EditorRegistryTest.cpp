// The editor builder registry: names, look-ups, shared form classes and
// removal.

#include "EditorTestSupport.h"

#include <cstring>

namespace editortest {
namespace {

using EditorFactory = Factory<VLContraptionEditorContentWidget>;

TEST(EditorRegistryShortNameTest, TextAfterTheLastDot)
{
    struct Case
    {
        const char* fullName;
        const char* shortName;
    };
    for (const Case& c :
         {Case{"Effects.SDelay", "SDelay"}, Case{"a.b.c", "c"}, Case{"x.", ""}, Case{"Plain", "Plain"}}) {
        ConstructorImpl<VLContraptionEditorContentWidget, TestForm> builder(c.fullName);
        EXPECT_STREQ(builder.shortName(), c.shortName) << c.fullName;
    }
}

TEST_F(EditorFixture, TwoNamesOnOneClassGiveIndependentWidgets)
{
    GadgetSP& gadget = make("Gadget");
    GadgetSP& gizmo = make("Gizmo");
    VLContraptionEditorContentWidget* a = buildEditor(gadget, "Gadget");
    VLContraptionEditorContentWidget* b = buildEditor(gizmo, "Gizmo");
    ASSERT_NE(dynamic_cast<TestForm*>(a), nullptr);
    ASSERT_NE(dynamic_cast<TestForm*>(b), nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(&a->contraption(), &gadget);
    EXPECT_EQ(&b->contraption(), &gizmo);
    // Each form binds its own contraption: a knob turned on one leaves the other.
    auto* knobA = a->findChild<VLAbstractSingleValueWidget*>(QStringLiteral("p_Gain_1_2"));
    auto* knobB = b->findChild<VLAbstractSingleValueWidget*>(QStringLiteral("p_Gain_1_2"));
    ASSERT_NE(knobA, nullptr);
    ASSERT_NE(knobB, nullptr);
    EXPECT_NE(bindingOfWidget(knobA), bindingOfWidget(knobB));
    gadget.gain_.setValue(0.75);
    a->updateUi();
    b->updateUi();
    EXPECT_DOUBLE_EQ(knobA->value(), 0.75);
    EXPECT_DOUBLE_EQ(knobB->value(), 0.5);
}

TEST(EditorRegistryTest, RemovalAndTheQuietSecondRemoval)
{
    auto registration = std::make_unique<ContraptionEditorRegistration<TestForm>>("Tests.Transient");
    EditorBuilderRegistration* held = registration->registration();
    EXPECT_GE(held->index, 0);
    EXPECT_EQ(EditorFactory::instance().findBuilder("Transient"), held);
    // The index is the number of registrations held minus one.
    EXPECT_EQ(held->index, EditorFactory::instance().builderCount() - 1);

    unregisterEditorBuilderQuietly(held);
    EXPECT_EQ(held->index, -1);
    EXPECT_EQ(EditorFactory::instance().findBuilder("Transient"), nullptr);
    EXPECT_THROW(EditorFactory::builderNamed("Transient"), EditorFactory::BuilderNotFoundException);
    // The second removal, and the registration's own at its end, do nothing.
    EXPECT_NO_THROW(unregisterEditorBuilderQuietly(held));
    registration.reset();
    EXPECT_EQ(EditorFactory::instance().findBuilder("Transient"), nullptr);
}

TEST(EditorRegistryTest, UnregisteringAnAbsentPairThrowsWithTheName)
{
    ContraptionEditorRegistration<TestForm> registration("Tests.Held");
    ContraptionEditorRegistration<TestForm> other("Tests.Other");
    try {
        // The name is held, but with another registration.
        EditorFactory::unregisterBuilder("Held", other.registration());
        FAIL() << "no exception";
    } catch (const EditorFactory::BuilderNotFoundException& e) {
        EXPECT_STREQ(e.what(), "BuilderNotFoundException");
        EXPECT_STREQ(e.name(), "Held");
    }
    EXPECT_EQ(EditorFactory::instance().findBuilder("Held"), registration.registration());
}

// Every registered editor name builds on a contraption of that type, and the
// form binds it.
TEST_F(EditorFixture, EveryRegisteredNameBuildsOnItsContraption)
{
    const int32_t count = EditorFactory::instance().builderCount();
    ASSERT_GT(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        const char* name = EditorFactory::builderAt(i)->constructor->shortName();
        SignalProcessor& contraption = make<SignalProcessor>(name);
        VLContraptionEditorContentWidget* editor = buildEditor(contraption, name);
        ASSERT_NE(editor, nullptr) << name;
        EXPECT_TRUE(editor->isBound()) << name;
        EXPECT_FALSE(editor->bindings().empty()) << name;
    }
}

} // namespace
} // namespace editortest
