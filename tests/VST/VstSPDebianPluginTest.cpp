// Real VST 2 plug-ins from Debian's dpf-plugins-vst, hosted as contraptions:
// audio (and MIDI for the instrument) rendered through them, their state
// (parameters, or the chunk of plug-ins that keep one) set, saved with the
// patch, reloaded into a new patch and compared with what the first
// instance held, and the reloaded document written again byte for byte.

#include "VstSPTestContraptions.h"
#include "VstSPTestSupport.h"

#include "Portable/Application/ContraptionNameMapping.h"
#include "Portable/Application/VLParseMessage.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Property/PropertyT.h"
#include "Support/XmlTextSupport.h"
#include "VST/GuardedVstPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace vsptest;

// Each block is a complete lock, prepare, evaluate, unlock cycle, with preparation ahead of
// evaluation. A block is 64 frames, so render(patch, 32) yields 2048 frames.
void render(VLPatch& patch, int32_t blocks)
{
    for (int32_t b = 0; b < blocks; ++b) {
        patch.lockPatch();
        patch.prepareBlock(false);
        patch.evaluate(64);
        patch.unlockPatch();
    }
}

// What is compared before saving and after reloading. values is ordered by parameter index; chunk
// stays empty for a plug-in without the chunk flag, so comparing two such states rests on values
// alone.
struct PluginState
{
    std::vector<float> values;
    bool chunked = false;
    std::vector<uint8_t> chunk;
};

// Asks the live instance itself, not the contraption's property table, so the comparison covers
// what really arrived in the plug-in.
PluginState stateOf(VstSP& sp)
{
    PluginState state;
    for (int32_t i = 0; i < sp.effect()->numParams; ++i) {
        // Starts outside the 0 to 1 range of VST parameters, so a value that was not filled in
        // stands out in the comparison.
        float value = -1.0f;
        EXPECT_TRUE(sp.plugin().getParameter(value, i));
        state.values.push_back(value);
    }
    state.chunked = (sp.effect()->flags & effFlagsProgramChunks) != 0;
    if (state.chunked) {
        void* data = nullptr;
        intptr_t size = 0;
        // In VST 2 the plug-in returns the chunk's size and writes the address of its own buffer
        // into data. Index 0 asks for the whole bank rather than the current program. The bytes
        // are copied at once, because the buffer remains the plug-in's.
        EXPECT_TRUE(sp.plugin().dispatcher(size, effGetChunk, 0, 0, &data, 0.0f));
        if (size > 0 && data != nullptr)
            state.chunk.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    return state;
}

class VstSPDebianPluginTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(VstSPDebianPluginTest, ProcessesAndItsStateSurvivesASavedAndReloadedDocument)
{
    // The file name serves twice: "MVerb-vst.so" gives the path to load and, without its
    // extension, the type name "Plugins.MVerb-vst".
    const std::string path = std::string("/usr/lib/vst/") + GetParam();
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " comes with dpf-plugins-vst (scripts/setup.sh)";
    const std::string typeName = std::filesystem::path(path).stem().string();
    TestPluginBuilder builder("Plugins." + typeName, path);

    std::string saved;
    std::string instanceName;
    PluginState original;
    {
        // The first patch lives only in this inner scope. Its plug-in instance is gone before the
        // second patch is made, so the saved text is the only way for the state to get across.
        VLPatch patch;
        auto* sp = dynamic_cast<VstSP*>(patch.createContraption(builder.index()));
        ASSERT_NE(sp, nullptr) << path;
        ASSERT_TRUE(sp->isHealthy());
        auto* capture = dynamic_cast<CaptureSP*>(patch.createContraption(Factory<SignalProcessor>::indexOf("Capture")));
        ASSERT_GE(sp->audioOutletCount(), 1);
        // A plug-in with a single outlet connects only the first capture channel.
        for (int32_t c = 0; c < std::min(2, sp->audioOutletCount()); ++c)
            patch.connectAudio(sp, c, capture, c);
        if (sp->audioInletCount() > 0) {
            auto* source =
                dynamic_cast<SampleSourceSP*>(patch.createContraption(Factory<SignalProcessor>::indexOf("SampleSource")));
            // Both source channels are filled even if the plug-in has one inlet. Each holds 32 *
            // 64 = 2048 samples, one for every frame rendered below, and the second sine has twice
            // the frequency of the first, so the channels differ.
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < 32 * 64; ++i)
                    source->samples_[static_cast<std::size_t>(c)].push_back(
                        0.5f * static_cast<float>(std::sin(0.01 * i * (c + 1))));
                if (c < sp->audioInletCount())
                    patch.connectAudio(source, c, sp, c);
            }
        }
        if (sp->midiInletCount() > 0) {
            auto* midi = dynamic_cast<MidiSourceSP*>(patch.createContraption(Factory<SignalProcessor>::indexOf("MidiSource")));
            // The fields are block, frame, status and two data bytes. Both notes start in block 1
            // and end in blocks 20 and 24, so their release also falls within the 32 rendered
            // blocks.
            midi->events_ = {{1, 5, 0x90, 60, 100}, {1, 9, 0x90, 67, 90}, {20, 0, 0x80, 60, 0}, {24, 3, 0x80, 67, 0}};
            patch.connectMidi(midi, 0, sp, 0);
        }

        // Every parameter moved away from its default, through the table.
        PropertyTableRep& rep = sp->propertyTable().rep();
        ASSERT_EQ(rep.propertyCount(), sp->effect()->numParams);
        // The values run 0.37, 0.50, 0.63, 0.76, 0.89 and then wrap: index 5 gives 1.02, hence
        // 0.02. They stay below 1, and neighbours differ, so parameters swapped on reload would be
        // noticed.
        for (int32_t i = 0; i < rep.propertyCount(); ++i)
            dynamic_cast<DoubleProperty*>(rep.property(i))->setValue(std::fmod(0.37 + 0.13 * i, 1.0));
        render(patch, 32);
        ASSERT_TRUE(sp->isHealthy());
        EXPECT_EQ(capture->captured_[0].size(), 32u * 64u);
        double energy = 0.0;
        for (int32_t c = 0; c < 2; ++c)
            for (const float x : capture->captured_[static_cast<std::size_t>(c)]) {
                // Checked per sample because an infinite one would still satisfy the energy test
                // below.
                ASSERT_TRUE(std::isfinite(x));
                energy += static_cast<double>(x) * x;
            }
        EXPECT_GT(energy, 0.0) << "no sound came out of " << path;

        // Taken after rendering and directly before writing, with no block in between, so the
        // state and the document describe the same moment.
        original = stateOf(*sp);
        instanceName = sp->name();
        saved = testsupport::writtenXmlDocument([&](XmlWriter& writer) { patch.writeXml(writer); });
    }
    if (original.chunked) {
        EXPECT_NE(saved.find("<chunk>"), std::string::npos);
    }

    VLPatch reloaded;
    const testsupport::ParsedXml parsed = testsupport::parseXml(saved);
    // The reader may give a contraption another name than the document has. The mapping filled by
    // readXml leads from the old name to the new one, so it has to be asked after reading.
    auto mapping = createContraptionNameMapping();
    VLParseMessageList messages;
    reloaded.readXml(parsed.root, *mapping, messages);
    EXPECT_TRUE(messages.empty());
    auto* sp = dynamic_cast<VstSP*>(reloaded.findContraption(mapping->givenName(instanceName)));
    ASSERT_NE(sp, nullptr) << instanceName;
    // The parameters read from a document reach the plug-in before the
    // first block.
    render(reloaded, 1);
    const PluginState restored = stateOf(*sp);
    // Compared without a tolerance: the text form has to bring back each float exactly.
    EXPECT_EQ(restored.values, original.values);
    EXPECT_EQ(restored.chunk, original.chunk);
    // Written again, it is the same document, but for the instance name,
    // which the reader made an identifier of.
    std::string expected = saved;
    // The quotes are part of the search, so a longer name that merely contains this one is left
    // alone.
    const std::string from = "\"" + instanceName + "\"";
    const std::string to = "\"" + sp->name() + "\"";
    // The search resumes behind the inserted text. If the name did not change, from equals to, and
    // starting again at the same place would never end.
    for (std::size_t at = expected.find(from); at != std::string::npos; at = expected.find(from, at + to.size()))
        expected.replace(at, from.size(), to);
    // The patch made here had no time signature; read back, it starts in
    // 4/4, as every document does.
    const std::string noSignature = "<time-signature-timepoints></time-signature-timepoints>";
    const std::size_t signatures = expected.find(noSignature);
    // Must hold before the replacement, since std::string::replace throws when given npos as its
    // position.
    ASSERT_NE(signatures, std::string::npos);
    expected.replace(signatures, noSignature.size(),
                     "<time-signature-timepoints>0\t4\t|\t4\n</time-signature-timepoints>");
    EXPECT_EQ(testsupport::writtenXmlDocument([&](XmlWriter& writer) { reloaded.writeXml(writer); }), expected);
}

INSTANTIATE_TEST_SUITE_P(DpfPlugins, VstSPDebianPluginTest,
                         ::testing::Values("3BandEQ-vst.so", "MVerb-vst.so", "PingPongPan-vst.so", "Kars-vst.so",
                                           "MaFreeverb-vst.so"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             // GoogleTest does not accept '-' or '.' in a parameter name, so
                             // "3BandEQ-vst.so" becomes "3BandEQ".
                             return name.substr(0, name.find('-'));
                         });

} // namespace
