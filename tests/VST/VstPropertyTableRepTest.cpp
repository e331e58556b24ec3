// The parameters of a hosted plug-in as a property table: values exchanged
// with the plug-in in both directions, the preset mementos of plug-ins with
// and without chunks, and their XML forms in presets and documents, written
// and read back byte for byte. The plug-in is the state test plug-in, loaded
// and opened for real through its contraption builder.

#include "VstSPTestSupport.h"

#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/TextConversion.h"
#include "Portable/PatchCore/ContraptionXml.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/XML/XmlReading.h"
#include "Support/XmlTextSupport.h"
#include "VST/GuardedVstPlugin.h"
#include "VST/VstPropertyTableRep.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using vsptest::TestPluginBuilder;
using vsptest::vendorCall;

// The state plug-in's vendor commands.
constexpr int32_t editParameter = 1;
constexpr int32_t updateDisplay = 2;
constexpr int32_t switchProgram = 3;
constexpr int32_t setBlobLength = 4;
constexpr int32_t setParameterCallCount = 5;
constexpr int32_t lastSetChunkLength = 6;
constexpr int32_t changeParameterSilently = 7;
constexpr int32_t faultInProgramQuery = 8;

float pluginValue(VstSP& sp, int32_t index)
{
    float value = -1.0f;
    sp.plugin().getParameter(value, index);
    return value;
}

class VstPropertyTableRepTest : public ::testing::Test
{
protected:
    VstSP& make(TestPluginBuilder& builder)
    {
        auto* sp = dynamic_cast<VstSP*>(patch_.createContraption(builder.index()));
        if (sp == nullptr)
            throw std::runtime_error("no contraption");
        return *sp;
    }

    static PropertyTableRep& table(VstSP& sp) { return sp.propertyTable().rep(); }

    VLPatch patch_;
    TestPluginBuilder values_{"Plugins.StateValues", VELMORA_TEST_STATE_PLUGIN};
    TestPluginBuilder chunks_{"Plugins.StateChunks", VELMORA_TEST_STATE_CHUNK_PLUGIN};
};

TEST_F(VstPropertyTableRepTest, PropertiesAreThePluginsParametersWithTheirValuesAtLoadTime)
{
    VstSP& sp = make(values_);
    PropertyTableRep& rep = table(sp);
    ASSERT_EQ(rep.propertyCount(), 4);
    const std::vector<std::string> names = {"Gain", "Tone", "Mix", "Width"};
    const std::vector<double> values = {1.0, 0.5, 0.25, 0.0};
    for (int32_t i = 0; i < 4; ++i) {
        auto* p = dynamic_cast<DoubleProperty*>(rep.property(i));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p->name()), names[static_cast<std::size_t>(i)]);
        EXPECT_EQ(p->value(), values[static_cast<std::size_t>(i)]);
        EXPECT_EQ(p->minimum(), 0.0);
        EXPECT_EQ(p->maximum(), 1.0);
        // Read from the plug-in, so already exchanged: nothing to send.
        EXPECT_EQ(p->changeCounter(), p->seenCounter());
    }
    EXPECT_EQ(rep.findProperty("Mix"), rep.property(2));
    EXPECT_EQ(rep.findProperty("Volume"), &nullProperty());
    // A plug-in with chunks keeps its parameters out of presets.
    EXPECT_TRUE(rep.property(0)->isPresettable());
    EXPECT_FALSE(table(make(chunks_)).property(0)->isPresettable());
}

TEST_F(VstPropertyTableRepTest, ValuesTravelToThePluginOnceAndChangesFromItAreNotSentBack)
{
    VstSP& sp = make(values_);
    PropertyTableRep& rep = table(sp);
    auto& mix = *dynamic_cast<DoubleProperty*>(rep.property(2));
    auto& gain = *dynamic_cast<DoubleProperty*>(rep.property(0));
    const intptr_t callsAtStart = vendorCall(sp, setParameterCallCount);

    // The plug-in's own editor moves its third parameter.
    const int32_t counters[4] = {rep.property(0)->changeCounter(), rep.property(1)->changeCounter(),
                                 rep.property(2)->changeCounter(), rep.property(3)->changeCounter()};
    vendorCall(sp, editParameter, 2, 0.75f);
    EXPECT_EQ(mix.value(), 0.75);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(rep.property(i)->changeCounter(), counters[i] + (i == 2 ? 1 : 0)) << i;
    sp.updateParameters();
    EXPECT_EQ(vendorCall(sp, setParameterCallCount), callsAtStart);

    // The GUI writes a value: sent before the next block, once.
    gain.setValue(0.25);
    sp.updateParameters();
    EXPECT_EQ(pluginValue(sp, 0), 0.25f);
    EXPECT_EQ(vendorCall(sp, setParameterCallCount), callsAtStart + 1);
    sp.updateParameters();
    EXPECT_EQ(vendorCall(sp, setParameterCallCount), callsAtStart + 1);

    // An automation report out of range or not a number changes nothing
    // harmful: ignored, or clamped into 0..1.
    sp.setParameterValueFromPlugin(9, 0.5f);
    sp.setParameterValueFromPlugin(-1, 0.5f);
    sp.setParameterValueFromPlugin(1, 3.0f);
    EXPECT_EQ(rep.property(1)->changeCounter(), counters[1] + 1);
    EXPECT_EQ(dynamic_cast<DoubleProperty*>(rep.property(1))->value(), 1.0);
}

TEST_F(VstPropertyTableRepTest, ThePollTakesOverDisplayUpdatesAndProgramChangesOnce)
{
    VstSP& sp = make(values_);
    PropertyTableRep& rep = table(sp);
    auto& width = *dynamic_cast<DoubleProperty*>(rep.property(3));

    // A change the plug-in keeps to itself is not seen by the poll...
    vendorCall(sp, changeParameterSilently, 3, 0.5f);
    EXPECT_TRUE(sp.idleAndRefresh());
    EXPECT_EQ(width.value(), 0.0);
    // ...until it asks for a display update, which the next poll honours once.
    vendorCall(sp, updateDisplay);
    EXPECT_TRUE(sp.idleAndRefresh());
    EXPECT_EQ(width.value(), 0.5);
    vendorCall(sp, changeParameterSilently, 3, 0.125f);
    EXPECT_TRUE(sp.idleAndRefresh());
    EXPECT_EQ(width.value(), 0.5);

    // A program switched inside the plug-in: the poll re-reads everything.
    vendorCall(sp, switchProgram, 8);
    EXPECT_TRUE(sp.idleAndRefresh());
    EXPECT_EQ(sp.propertyTableRep().currentProgram(), 8);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(dynamic_cast<DoubleProperty*>(rep.property(i))->value(), 8.0 / 16.0 + i / 64.0) << i;
}

TEST_F(VstPropertyTableRepTest, ValuePresetsAreWrittenAndReadBackExactlyAndRestoreThePlugin)
{
    VstSP& sp = make(values_);
    PropertyTableRep& rep = table(sp);
    vendorCall(sp, changeParameterSilently, 1, 0.1f);
    auto [memento, sum] = rep.createMemento();
    ASSERT_NE(dynamic_cast<VstDoubleArrayMemento*>(memento.get()), nullptr);
    // The memento read the plug-in's current values first.
    EXPECT_EQ(dynamic_cast<DoubleProperty*>(rep.property(1))->value(), static_cast<double>(0.1f));
    EXPECT_EQ(sum, rep.presettableRevisionSum());

    const auto preset = [&](const PropertyTable::Memento& m) {
        return testsupport::writtenXml([&](XmlWriter& writer) {
            writer.beginElement("preset");
            m.writeXml(writer);
            writer.endElement();
        });
    };
    const std::string text = preset(*memento);
    EXPECT_EQ(text, "<preset><property index=\"0\" name=\"Gain\"><double>1</double></property>"
                    "<property index=\"1\" name=\"Tone\"><double>" +
                        doubleToString(static_cast<double>(0.1f)) +
                        "</double></property>"
                        "<property index=\"2\" name=\"Mix\"><double>0.25</double></property>"
                        "<property index=\"3\" name=\"Width\"><double>0</double></property></preset>");
    const testsupport::ParsedXml parsed = testsupport::parseXml(text);
    const std::unique_ptr<PropertyTable::Memento> reread = rep.createMementoFromXml(parsed.root);
    EXPECT_EQ(preset(*reread), text);
    EXPECT_EQ(preset(*reread->clone()), text);

    // Restoring sends every value to the plug-in and reports the new sum.
    sp.plugin().setParameter(0, 0.0f);
    sp.plugin().setParameter(2, 0.0f);
    const int32_t restoredSum = rep.restoreMemento(*reread);
    EXPECT_EQ(pluginValue(sp, 0), 1.0f);
    EXPECT_EQ(pluginValue(sp, 2), 0.25f);
    EXPECT_EQ(restoredSum, rep.presettableRevisionSum());
}

TEST_F(VstPropertyTableRepTest, ValuePresetsFromOutsideAreBoundedAndClamped)
{
    VstSP& sp = make(values_);
    PropertyTableRep& rep = table(sp);
    struct Case
    {
        const char* property;
        double expected[4];
    };
    const std::vector<Case> cases = {
        // An index beyond the parameters is ignored; a missing value is 0.
        {"<property index=\"7\" name=\"Gain\"><double>0.5</double></property>"
         "<property index=\"1\" name=\"Tone\"/>",
         {0, 0, 0, 0}},
        // Out of range and not-a-number values land inside 0..1.
        {"<property index=\"0\"><double>7.5</double></property><property index=\"1\"><double>-2</double></property>"
         "<property index=\"2\"><double>nan</double></property><property index=\"3\"><double>0.5</double></property>",
         {1, 0, 0, 0.5}},
        // Missing or unreadable indices count as -1.
        {"<property name=\"Mix\"><double>0.5</double></property><property index=\"x\"><double>0.5</double></property>",
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const testsupport::ParsedXml parsed = testsupport::parseXml(std::string("<preset>") + c.property + "</preset>");
        const std::unique_ptr<PropertyTable::Memento> memento = rep.createMementoFromXml(parsed.root);
        const auto& values = dynamic_cast<const VstDoubleArrayMemento&>(*memento);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(values.value(i), c.expected[i]) << c.property << " #" << i;
    }
}

TEST_F(VstPropertyTableRepTest, DocumentPropertiesRoundTripByteExactlyAndOnlyWhatWasReadIsSent)
{
    std::string written;
    {
        VstSP& sp = make(values_);
        dynamic_cast<DoubleProperty*>(table(sp).property(2))->setValue(0.625);
        sp.updateParameters();
        vendorCall(sp, changeParameterSilently, 3, 0.375f);
        written = testsupport::writtenXml([&](XmlWriter& writer) { table(sp).writeXml(writer); });
        patch_.destroyContraption(&sp);
    }
    // The writer asked the plug-in first: the silent change is in.
    EXPECT_EQ(written, "<properties><property index=\"0\" name=\"Gain\"><double>1</double></property>"
                       "<property index=\"1\" name=\"Tone\"><double>0.5</double></property>"
                       "<property index=\"2\" name=\"Mix\"><double>0.625</double></property>"
                       "<property index=\"3\" name=\"Width\"><double>0.375</double></property></properties>");

    VstSP& reloaded = make(values_);
    const intptr_t calls = vendorCall(reloaded, setParameterCallCount);
    // Only two of the four values are in this document.
    const testsupport::ParsedXml partial = testsupport::parseXml(
        "<properties><property index=\"2\" name=\"Mix\"><double>0.625</double></property>"
        "<property index=\"3\" name=\"Width\"><double>0.375</double></property>"
        "<property index=\"12\" name=\"Far\"><double>0.5</double></property></properties>");
    table(reloaded).readXml(partial.root);
    reloaded.updateParameters();
    EXPECT_EQ(vendorCall(reloaded, setParameterCallCount), calls + 2);
    EXPECT_EQ(pluginValue(reloaded, 2), 0.625f);
    EXPECT_EQ(pluginValue(reloaded, 3), 0.375f);

    const testsupport::ParsedXml whole = testsupport::parseXml(written);
    table(reloaded).readXml(whole.root);
    reloaded.updateParameters();
    EXPECT_EQ(testsupport::writtenXml([&](XmlWriter& writer) { table(reloaded).writeXml(writer); }), written);
}

// A plug-in that faults in the program query that starts reading its
// parameters from a document (a paste of another contraption's settings, a
// document read): the crash is reported and the plug-in stays crashed, but
// the reading goes on, and the document's values are kept for the next save.
TEST_F(VstPropertyTableRepTest, AFaultWhileADocumentIsReadKeepsTheDocumentsValues)
{
    VstSP& sp = make(values_);
    vendorCall(sp, faultInProgramQuery);
    const std::string properties =
        "<properties><property index=\"0\" name=\"Gain\"><double>0.125</double></property>"
        "<property index=\"1\" name=\"Tone\"><double>0.75</double></property>"
        "<property index=\"2\" name=\"Mix\"><double>0.625</double></property>"
        "<property index=\"3\" name=\"Width\"><double>0.375</double></property></properties>";
    const testsupport::ParsedXml parsed = testsupport::parseXml(
        "<contraption class=\"StateValues\" name=\"Pasted\">" + properties + "</contraption>");
    EXPECT_NO_THROW(readContraptionXml(sp, parsed.root));
    EXPECT_FALSE(sp.isHealthy());
    EXPECT_EQ(sp.plugin().crashRecord().opcode, effGetProgram);
    const double expected[4] = {0.125, 0.75, 0.625, 0.375};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(dynamic_cast<DoubleProperty*>(table(sp).property(i))->value(), expected[i]) << i;
    EXPECT_EQ(testsupport::writtenXml([&](XmlWriter& writer) { table(sp).writeXml(writer); }), properties);
}

TEST_F(VstPropertyTableRepTest, ChunkDocumentsRoundTripByteExactlyInBase64Lines)
{
    std::string written;
    {
        VstSP& sp = make(chunks_);
        // A blob long enough for several base64 lines.
        vendorCall(sp, setBlobLength, 200);
        vendorCall(sp, changeParameterSilently, 0, 0.5f);
        written = testsupport::writtenXml([&](XmlWriter& writer) { table(sp).writeXml(writer); });
        EXPECT_EQ(sp.propertyTableRep().tempChunkCapacity(), 8u + 16u + 200u);
        patch_.destroyContraption(&sp);
    }
    // The chunk's 224 bytes: magic, blob length, four floats, the blob.
    std::vector<uint8_t> expected = {'H', 'C', 'T', 'S', 200, 0, 0, 0};
    const float values[4] = {0.5f, 0.5f, 0.25f, 0.0f};
    const auto* valueBytes = reinterpret_cast<const uint8_t*>(values);
    expected.insert(expected.end(), valueBytes, valueBytes + sizeof values);
    for (int32_t i = 0; i < 200; ++i)
        expected.push_back(static_cast<uint8_t>(i * 7 + 3));
    EXPECT_EQ(written, "<properties><chunk>" + binaryToBase64(expected.data(), expected.size()) +
                           "</chunk></properties>");
    // 224 bytes are 300 characters: lines of 76, 76, 76 and 72.
    const std::string base64 = binaryToBase64(expected.data(), expected.size());
    EXPECT_EQ(base64.substr(0, 1), "\n");
    EXPECT_EQ(base64.find('\n', 1), 77u);

    VstSP& reloaded = make(chunks_);
    const testsupport::ParsedXml parsed = testsupport::parseXml(written);
    table(reloaded).readXml(parsed.root);
    EXPECT_EQ(vendorCall(reloaded, lastSetChunkLength), 224);
    EXPECT_EQ(pluginValue(reloaded, 0), 0.5f);
    EXPECT_EQ(dynamic_cast<DoubleProperty*>(table(reloaded).property(0))->value(), 0.5);
    EXPECT_EQ(testsupport::writtenXml([&](XmlWriter& writer) { table(reloaded).writeXml(writer); }), written);
}

TEST_F(VstPropertyTableRepTest, ChunksFromOutsideThatDoNotDecodeReachNoPlugin)
{
    VstSP& sp = make(chunks_);
    for (const char* text : {"<properties><chunk>@@@@</chunk></properties>", "<properties><chunk/></properties>",
                             "<properties><property index=\"0\"><double>0.5</double></property></properties>"}) {
        const testsupport::ParsedXml parsed = testsupport::parseXml(text);
        table(sp).readXml(parsed.root);
        EXPECT_EQ(vendorCall(sp, lastSetChunkLength), -1) << text;
    }
    const testsupport::ParsedXml preset = testsupport::parseXml("<preset><chunk>@@</chunk></preset>");
    const auto memento = table(sp).createMementoFromXml(preset.root);
    EXPECT_EQ(dynamic_cast<const VstChunkMemento&>(*memento).length(), 0u);
}

TEST_F(VstPropertyTableRepTest, ChunkMementosStoreRestoreAndGrowTheBufferTheyAreHandedIn)
{
    VstSP& sp = make(chunks_);
    PropertyTableRep& rep = table(sp);
    const auto preset = [&](const PropertyTable::Memento& m) {
        return testsupport::writtenXml([&](XmlWriter& writer) {
            writer.beginElement("preset");
            m.writeXml(writer);
            writer.endElement();
        });
    };

    // A plug-in that answers an empty chunk: an empty memento, written as an
    // empty preset; restoring it sends nothing but re-reads the values.
    vendorCall(sp, setBlobLength, -1);
    auto [empty, emptySum] = rep.createMemento();
    EXPECT_EQ(dynamic_cast<VstChunkMemento&>(*empty).length(), 0u);
    EXPECT_EQ(preset(*empty), "<preset></preset>");
    vendorCall(sp, changeParameterSilently, 2, 0.875f);
    rep.restoreMemento(*empty);
    EXPECT_EQ(vendorCall(sp, lastSetChunkLength), -1);
    EXPECT_EQ(dynamic_cast<DoubleProperty*>(rep.property(2))->value(), 0.875);

    vendorCall(sp, setBlobLength, 40);
    auto [small, smallSum] = rep.createMemento();
    EXPECT_EQ(sp.propertyTableRep().tempChunkCapacity(), 64u);

    // A memento larger than any chunk this instance has seen (made by
    // another instance of the plug-in): restoring it grows the buffer to
    // exactly its length.
    VstSP& other = make(chunks_);
    vendorCall(other, setBlobLength, 1000);
    auto [large, largeSum] = table(other).createMemento();
    const std::string largeText = preset(*large);
    EXPECT_EQ(preset(*large->clone()), largeText);
    EXPECT_EQ(sp.propertyTableRep().tempChunkCapacity(), 64u);
    rep.restoreMemento(*large);
    EXPECT_EQ(vendorCall(sp, lastSetChunkLength), 1024);
    EXPECT_EQ(sp.propertyTableRep().tempChunkCapacity(), 1024u);
    rep.restoreMemento(*small);
    EXPECT_EQ(vendorCall(sp, lastSetChunkLength), 64);
    EXPECT_EQ(sp.propertyTableRep().tempChunkCapacity(), 1024u);

    // Read back from its preset text, it is the same chunk.
    const testsupport::ParsedXml parsed = testsupport::parseXml(largeText);
    const auto reread = rep.createMementoFromXml(parsed.root);
    EXPECT_EQ(preset(*reread), largeText);
}

} // namespace
