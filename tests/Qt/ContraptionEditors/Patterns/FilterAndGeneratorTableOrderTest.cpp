// The filter and generator editors' table is registered from two libraries
// (the pattern editors have their own). In a program that links the pattern
// editors first, every row still registers at its place in the table, the
// rows one after another, and editors outside the table after them.

#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

namespace {

using EditorFactory = Factory<VLContraptionEditorContentWidget>;

const char* const kTable[] = {"5Combs",      "Rodazovad", "MParaEQ",     "SParaEQ",  "RissetFilters", "VudevIzav",
                              "10Harmonics", "TestGen",   "RissetTones", "Bassline", "LoopPlayer",    "BubbleBlower",
                              "FilePlayer",  "Drums",     "Arpeggiator", "FileRecorder", "SoundOut"};

TEST(FilterAndGeneratorTableOrder, PatternRowsFallAtTheirPlacesWhateverTheLinkOrder)
{
    EditorBuilderRegistration* first = EditorFactory::instance().findBuilder(kTable[0]);
    ASSERT_NE(first, nullptr);
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        EditorBuilderRegistration* entry = EditorFactory::instance().findBuilder(kTable[i]);
        ASSERT_NE(entry, nullptr) << kTable[i];
        EXPECT_EQ(entry->index, first->index + static_cast<int32_t>(i)) << kTable[i];
        EXPECT_EQ(EditorFactory::builderAt(entry->index), entry) << kTable[i];
    }
    EditorBuilderRegistration* later = EditorFactory::instance().findBuilder("SoundIn");
    ASSERT_NE(later, nullptr);
    EXPECT_GT(later->index, first->index + static_cast<int32_t>(std::size(kTable)) - 1);
}

} // namespace
