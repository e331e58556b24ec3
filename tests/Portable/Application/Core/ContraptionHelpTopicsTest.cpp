#include "Portable/Application/ContraptionHelpTopics.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ContraptionHelpTopics, ProgramFamiliesShareTheirPages)
{
    // Before any plug-in registers: the program's own families alone.
    EXPECT_EQ(helpTopicAliases().size(), 92u);

    const struct
    {
        const char* className;
        const char* page;
    } cases[] = {
        {"AuxOut42", "AuxIn_AuxOut"}, // beyond the table, by its prefix
        {"AuxIn127", "AuxIn_AuxOut"},
        {"AuxIn1", "AuxIn_AuxOut"},
        {"AuxOut7", "AuxIn_AuxOut"},
        {"Flanger", "Flanger"}, // a class of its own
        {"S12Mixer", "S_Mixer"},
        {"M16Mixer", "M_Mixer"},
        {"P2Mixer", "P_Mixer"},
        {"MidiIn1", "MidiIn_MidiOut"},
        {"MidiOut8", "MidiIn_MidiOut"},
        {"MidiIn9", "MidiIn9"}, // resembles the table, is not in it
        {"M12Bus", "M_Bus"},
        {"S2Bus", "S_Bus"},
        {"M5Bus", "M5Bus"},
        {"SParaEQ", "ParaEQ"},
        {"10FilePlayer", "MultiFilePlayer"},
        {"32FileRecorder", "MultiFileRecorder"},
        {"16x16Matrix", "Matrix"},
        {"OGain", "Gain"},
        {"MCompressor", "Compressor"},
        {"SLimiter", "Limiter"},
        {"SNoiseGate", "NoiseGate"},
        {"auxout3", "auxout3"}, // bytes compare with their case
        {"Aux", "Aux"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(helpTopicForContraptionClass(c.className), c.page);
    }
}

TEST(ContraptionHelpTopics, APluginClassHasThePluginPageUntilItIsUnregistered)
{
    const std::size_t ownEntries = helpTopicAliases().size();
    {
        // The registry hands over a text of its own that dies before the
        // entry: the table must not depend on it.
        std::string pluginClass = "My_Synth_2?type=vst";
        registerHelpTopicAlias(pluginClass, "VST_Plugins");
        pluginClass.assign(pluginClass.size(), 'x');
    }
    EXPECT_EQ(helpTopicForContraptionClass("My_Synth_2?type=vst"), "VST_Plugins");
    EXPECT_EQ(helpTopicAliases().size(), ownEntries + 1);

    // A second registration of a class keeps the first page.
    registerHelpTopicAlias("My_Synth_2?type=vst", "Other");
    registerHelpTopicAlias("S12Mixer", "VST_Plugins");
    EXPECT_EQ(helpTopicForContraptionClass("My_Synth_2?type=vst"), "VST_Plugins");
    EXPECT_EQ(helpTopicForContraptionClass("S12Mixer"), "S_Mixer");

    // A rescan unregisters the plug-in: its class falls back to its name.
    unregisterHelpTopicAlias("My_Synth_2?type=vst");
    unregisterHelpTopicAlias("Never_Registered?type=vst");
    EXPECT_EQ(helpTopicForContraptionClass("My_Synth_2?type=vst"), "My_Synth_2?type=vst");
    EXPECT_EQ(helpTopicAliases().size(), ownEntries);
}

TEST(ContraptionHelpTopics, EveryClassTheFactoryBuildsHasAPage)
{
    BuilderRegistry<SignalProcessor>& registry = Factory<SignalProcessor>::instance();
    ASSERT_GT(registry.builderCount(), 100);
    for (int32_t i = 0; i < registry.builderCount(); ++i) {
        const std::string className = registry.builderAt(i)->constructor->shortName();
        SCOPED_TRACE(className);
        const std::string page = helpTopicForContraptionClass(className);
        EXPECT_FALSE(page.empty());
        if (className.rfind("AuxIn", 0) == 0 || className.rfind("AuxOut", 0) == 0) {
            EXPECT_EQ(page, "AuxIn_AuxOut");
        }
        if (className.rfind("MidiIn", 0) == 0 || className.rfind("MidiOut", 0) == 0) {
            EXPECT_EQ(page, "MidiIn_MidiOut");
        }
    }
    // And every entry of the table names a class the factory builds, so
    // that no family member is missed under a misspelt name.
    for (const auto& [className, page] : helpTopicAliases()) {
        SCOPED_TRACE(className);
        EXPECT_TRUE(registry.containsBuilder(className.c_str()));
    }
}

} // namespace
