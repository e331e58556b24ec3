// The registrations of the filter and generator editors: short names, the
// order and indices of the table's rows, the rows that share a form class,
// the equalisers' help page and the quiet removal at exit.

#include "GeneratorEditorTestSupport.h"

#include "Portable/Application/ContraptionHelpTopics.h"

#include <string>
#include <typeinfo>

namespace generatortest {
namespace {

using EditorFactory = Factory<VLContraptionEditorContentWidget>;

// The table's rows whose forms exist, in registration order.
const char* const kRows[] = {"5Combs",      "Rodazovad",  "MParaEQ",      "SParaEQ",    "RissetFilters",
                             "10Harmonics", "TestGen",    "RissetTones",  "LoopPlayer", "BubbleBlower",
                             "FilePlayer",  "FileRecorder", "SoundOut"};

TEST(FilterAndGeneratorRegistrations, ShortNamesAreTheTextAfterTheLastDot)
{
    struct Case
    {
        const char* fullName;
        const char* shortName;
    };
    // The cases fix the edges: of several dots only the last counts, a name without a dot comes
    // back whole, and a trailing dot gives an empty string, which EXPECT_STREQ tells apart from a
    // null pointer.
    for (const Case& c : {Case{"a.b.Flanger", "Flanger"}, Case{"NoDot", "NoDot"}, Case{"x.", ""}}) {
        ConstructorImpl<VLContraptionEditorContentWidget, VLContraptionEditorContentWidget> builder(c.fullName);
        EXPECT_STREQ(builder.shortName(), c.shortName) << c.fullName;
    }
}

TEST(FilterAndGeneratorRegistrations, EachRowOnceInTableOrderAtItsOwnIndex)
{
    // Below any valid index, so the first row passes even at index 0. The indices must rise
    // strictly but may leave gaps for other registrations.
    int32_t previous = -1;
    for (const char* name : kRows) {
        EditorBuilderRegistration* entry = EditorFactory::instance().findBuilder(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_GT(entry->index, previous) << name;
        EXPECT_EQ(EditorFactory::builderAt(entry->index), entry) << name;
        EXPECT_STREQ(entry->constructor->shortName(), name);
        previous = entry->index;
        // A lookup by name yields one entry and would hide a duplicate, so the whole table is
        // walked and the entries with this short name are counted.
        int holders = 0;
        for (int32_t i = 0; i < EditorFactory::instance().builderCount(); ++i)
            holders += std::string(EditorFactory::builderAt(i)->constructor->shortName()) == name ? 1 : 0;
        EXPECT_EQ(holders, 1) << name;
    }
    // The equalisers' rows follow each other, as the table has them.
    EXPECT_EQ(EditorFactory::indexOf("SParaEQ"), EditorFactory::indexOf("MParaEQ") + 1);
}

TEST(FilterAndGeneratorRegistrations, BothEqualisersOpenTheParaEQHelpPage)
{
    for (const char* name : {"MParaEQ", "SParaEQ"}) {
        EXPECT_EQ(helpTopicForContraptionClass(name), "ParaEQ") << name;
        // The alias must stand in the map itself; at() throws for a missing name, which fails the
        // test.
        EXPECT_EQ(helpTopicAliases().at(name), "ParaEQ") << name;
    }
}

class SharedFormRows : public EditorFixture
{
};

TEST_F(SharedFormRows, TwoEntriesBuildOneClassEachForItsOwnContraption)
{
    struct Pair
    {
        const char* a;
        const char* b;
    };
    for (const Pair& p : {Pair{"MParaEQ", "SParaEQ"}, Pair{"FileRecorder", "SoundOut"}}) {
        SCOPED_TRACE(p.a);
        EditorBuilderRegistration* a = EditorFactory::builderNamed(p.a);
        EditorBuilderRegistration* b = EditorFactory::builderNamed(p.b);
        // Sharing a form class must not mean sharing a registration: the entries and their
        // constructors have to be distinct objects.
        EXPECT_NE(a, b);
        EXPECT_NE(a->constructor, b->constructor);
        SignalProcessor* first = make(p.a);
        SignalProcessor* second = make(p.b);
        VLContraptionEditorContentWidget* editorA = open(first, p.a);
        VLContraptionEditorContentWidget* editorB = open(second, p.b);
        // typeid of the dereferenced pointers compares the classes actually built, not the common
        // base they are declared as. The addresses below then show that neither editor was
        // attached to the other's contraption.
        EXPECT_EQ(typeid(*editorA), typeid(*editorB));
        EXPECT_EQ(&editorA->contraption(), first);
        EXPECT_EQ(&editorB->contraption(), second);
    }
}

} // namespace
} // namespace generatortest
