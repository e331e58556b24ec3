// The effects' editor registrations in a program that links the other
// editors' libraries first: the effect rows still come first, in table
// order, then the loopers', then the rest; at exit they leave quietly, even
// when a name has gone already.

#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using EditorFactory = Factory<VLContraptionEditorContentWidget>;

const char* const kEffectRows[] = {"VERoduvuzire", "Flanger",          "Phaser", "DigiGrunge",
                                   "NastyReverb",  "FrequencyShifter", "SDelay", "RingAM",
                                   "PulseComb",    "SChorus",          "SSpat",  "Shaper"};

TEST(EffectEditorRegistrations, EffectRowsThenLoopersThenTheOthersWhateverTheLinkOrder)
{
    std::vector<std::string> order(std::begin(kEffectRows), std::end(kEffectRows));
    order.push_back("CanonLooper");
    order.push_back("LiveLooper");
    for (std::size_t i = 0; i < order.size(); ++i) {
        EditorBuilderRegistration* entry = EditorFactory::instance().findBuilder(order[i].c_str());
        ASSERT_NE(entry, nullptr) << order[i];
        EXPECT_EQ(entry->index, static_cast<int32_t>(i)) << order[i];
        EXPECT_EQ(EditorFactory::builderAt(entry->index), entry) << order[i];
        EXPECT_STREQ(entry->constructor->shortName(), order[i].c_str());
        int holders = 0;
        for (int32_t k = 0; k < EditorFactory::instance().builderCount(); ++k)
            holders += order[i] == EditorFactory::builderAt(k)->constructor->shortName() ? 1 : 0;
        EXPECT_EQ(holders, 1) << order[i];
    }
    // The libraries linked ahead of the effects' register after them.
    for (const char* later : {"MParaEQ", "FilePlayer", "SoundOut", "SoundIn"}) {
        EditorBuilderRegistration* entry = EditorFactory::instance().findBuilder(later);
        ASSERT_NE(entry, nullptr) << later;
        EXPECT_GE(entry->index, static_cast<int32_t>(order.size())) << later;
    }
}

// An exception escaping the exit path would end the child through abort
// instead of its exit code.
TEST(EffectEditorRegistrationsAtExitDeathTest, LeaveQuietlyEvenWhenANameIsGone)
{
    ASSERT_NE(EditorFactory::instance().findBuilder("SDelay"), nullptr);
    EXPECT_EXIT(
        {
            unregisterEditorBuilderQuietly(EditorFactory::builderNamed("SDelay"));
            std::exit(EditorFactory::instance().findBuilder("SDelay") == nullptr ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace
