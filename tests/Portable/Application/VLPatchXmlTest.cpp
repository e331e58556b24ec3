// The "patch" element: the golden document form, checked against a RelaxNG
// grammar with xmllint and read back; the clipboard form pasted with
// renaming; and the reader's handling of what a damaged or foreign file may
// hold.

#include "PatchTestSupport.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/ContraptionNameMapping.h"
#include "Portable/Application/ContraptionNaming.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/SelectedSignalProcessorPredicate.h"
#include "Portable/Application/VLParseMessage.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/DoubleAutomationController.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#include "Support/TestSourceFiles.h"
#include "Support/XmlTextSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ostream>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace patchtest;
using testsupport::parseXml;
using testsupport::writtenXmlDocument;

std::string goldenPath()
{
    return testsupport::testSourceFile("Portable/Application", "data/patch-golden.xml");
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string writeTemporary(const std::string& name, const std::string& text)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("velmora-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path) << text;
    return path.string();
}

std::string documentText(VLPatch& patch)
{
    return writtenXmlDocument([&](XmlWriter& writer) { patch.writeXml(writer); }, true);
}

// "from.outlet>to.inlet" of every audio, then every MIDI connection.
std::vector<std::string> connections(VLPatch& patch)
{
    std::vector<std::string> result;
    for (const auto* list : {&patch.graph().audioConnections(), &patch.graph().midiConnections()})
        for (const ProcessingConnection* c : *list)
            result.push_back(std::string(list == &patch.graph().midiConnections() ? "m " : "a ") +
                             c->fromContraption()->name() + "." + std::to_string(c->fromOutlet()) + ">" +
                             c->toContraption()->name() + "." + std::to_string(c->toInlet()));
    return result;
}

class Selection : public SelectedSignalProcessorPredicate
{
public:
    Selection(std::initializer_list<const SignalProcessor*> selected) : selected_(selected) {}
    bool isSelected(const SignalProcessor& contraption) const override
    {
        return selected_.count(&contraption) != 0;
    }

private:
    std::set<const SignalProcessor*> selected_;
};

// The patch the golden file holds: a source through a gain to the sound
// output, two effects joined by audio and MIDI, tempo automation on the
// clock contraption, a loop and two time signatures.
void buildGoldenPatch(VLPatch& patch)
{
    patch.transportState().setTempo(100.0);
    patch.transportState().setAutomationLoopRange(96.0, 480.0);
    patch.transportState().setAutomationLoopEnabled(true);
    TimeSignaturePool& pool = patch.timeSignaturePool();
    patch.clock().timeSignatures().insertPoint(TimeSignatureTimepoint{0.0, pool.timeSignature(4, 4)});
    patch.clock().timeSignatures().insertPoint(TimeSignatureTimepoint{384.0, pool.timeSignature(3, 4)});

    auto& tempo = patch.clockPseudoSP().parameterControlSources().propertyTarget(ClockPseudoSP::tempoIndex);
    tempo.enableAutomation();
    {
        auto* controller = dynamic_cast<DoubleAutomationController*>(tempo.automationController());
        std::lock_guard lock(patch.automationDispatcher().automationLock());
        controller->typedTimepoints().insertPoint(DoubleTimepoint{96.0, 140.0});
    }

    auto* source = create<PhaseSourceSP>(patch, "PhaseSourceSP");
    auto* gain = create<GainSP>(patch, "Gain");
    auto* out = create<TestSoundOutSP>(patch, "SoundOut");
    auto* flanger = create<EffectSP>(patch, "Flanger");
    auto* delay = create<EffectSP>(patch, "Delay");
    source->level_.setValue(0.75);
    gain->gain_.setValue(0.5);
    gain->label_.setValue("main <out> & \"mix\"");
    gain->presetBank().storePreset(0);
    gain->presetBank().setPresetName(1, "half");
    delay->amount_.setValue(0.125);
    patch.connectAudio(source, 0, gain, 0);
    patch.connectAudio(gain, 0, out, 0);
    patch.connectAudio(gain, 0, out, 1);
    patch.connectAudio(flanger, 1, delay, 0);
    patch.connectMidi(flanger, 0, delay, 0);
}

TEST(VLPatchXmlTest, TheDocumentFormMatchesTheGoldenFileAndItsGrammar)
{
    VLPatch patch;
    buildGoldenPatch(patch);
    const std::string text = documentText(patch);
    EXPECT_EQ(text, readFile(goldenPath()));

    const std::string grammar = testsupport::testSourceFile("Portable/Application", "data/patch.rng");
    const std::string written = writeTemporary("patch.xml", text);
    EXPECT_EQ(std::system(("xmllint --noout --relaxng '" + grammar + "' '" + written + "' 2>/dev/null").c_str()), 0);
    EXPECT_EQ(std::system(("xmllint --noout --relaxng '" + grammar + "' '" + goldenPath() + "' 2>/dev/null").c_str()), 0);
    std::filesystem::remove(written);
}

TEST(VLPatchXmlTest, TheGrammarRefusesAPatchOutOfOrder)
{
    // The grammar is a check that can fail: connections before contraptions.
    const std::string text = "<patch><audio-connection from=\"A\" from-outlet=\"0\" to=\"B\" to-inlet=\"0\"/>"
                             "<contraption class=\"Gain\" name=\"A\"><properties/><presets/></contraption></patch>";
    const std::string grammar = testsupport::testSourceFile("Portable/Application", "data/patch.rng");
    const std::string written = writeTemporary("disordered.xml", text);
    EXPECT_NE(std::system(("xmllint --noout --relaxng '" + grammar + "' '" + written + "' 2>/dev/null").c_str()), 0);
    std::filesystem::remove(written);
}

TEST(VLPatchXmlTest, ReadingTheGoldenFileIntoAnEmptyPatchReproducesIt)
{
    const testsupport::ParsedXml parsed = parseXml(readFile(goldenPath()));
    VLPatch patch;
    ClockPseudoSP* clockSp = &patch.clockPseudoSP();
    SignalProcessor* metasurface = &patch.metasurfacePseudoSP();
    auto mapping = createContraptionNameMapping();
    VLParseMessageList messages;
    patch.readXml(parsed.root, *mapping, messages);

    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(documentText(patch), readFile(goldenPath()));
    // The pseudo-contraptions kept their identity and took their state.
    EXPECT_EQ(&patch.clockPseudoSP(), clockSp);
    EXPECT_EQ(patch.findPseudoContraption("Metasurface"), metasurface);
    EXPECT_NE(clockSp->parameterControlSources().propertyTarget(ClockPseudoSP::tempoIndex).automationController(),
              nullptr);
    EXPECT_EQ(patch.clock().tempo(), 100.0);
    EXPECT_EQ(clockSp->tempo().value(), 100.0);
    EXPECT_EQ(clockSp->tempo().changeCounter(), clockSp->tempo().seenCounter() + 1);
    EXPECT_TRUE(patch.clock().isLoopEnabled());
    EXPECT_EQ(patch.clock().timeSignatures().pointCount(), 2);
    // Contraptions, their names and state, and every connection.
    EXPECT_EQ(mapping->givenName("Gain_1"), "Gain_1");
    auto* gain = dynamic_cast<GainSP*>(patch.findContraption("Gain_1"));
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->gain_.value(), 0.5);
    EXPECT_EQ(gain->label_.value(), "main <out> & \"mix\"");
    EXPECT_EQ(gain->presetBank().presetName(1), "half");
    EXPECT_EQ(patch.ioPool().soundOut(), patch.findContraption("SoundOut"));
    EXPECT_EQ(connections(patch),
              (std::vector<std::string>{"a PhaseSourceSP_1.0>Gain_1.0", "a Gain_1.0>SoundOut.0",
                                        "a Gain_1.0>SoundOut.1", "a Flanger_1.1>Delay_1.0",
                                        "m Flanger_1.0>Delay_1.0"}));
    // The patch plays: the sound output is in the schedule.
    processPeriod(patch);
    EXPECT_EQ(patch.rtEvaluationSchedule()->outputEndpoints().size(), 1u);
}

TEST(VLPatchXmlTest, APastedSelectionTakesFreeNamesAndKeepsItsOwnConnections)
{
    VLPatch patch;
    auto* delay = create<EffectSP>(patch, "Delay");
    auto* flanger = create<EffectSP>(patch, "Flanger");
    auto* other = create<EffectSP>(patch, "Flanger");
    delay->amount_.setValue(0.75);
    patch.connectAudio(delay, 0, flanger, 1);
    patch.connectMidi(delay, 0, flanger, 0);
    patch.connectAudio(flanger, 0, other, 0);
    const std::string clipboard = writtenXmlDocument(
        [&](XmlWriter& writer) { patch.writeSelectionXml(writer, Selection{delay, flanger}); });
    // No clock, no pseudo-contraptions, no control sources, and only the
    // connections inside the selection.
    EXPECT_EQ(clipboard.find("<clock"), std::string::npos);
    EXPECT_EQ(clipboard.find("Metasurface"), std::string::npos);
    EXPECT_EQ(clipboard.find("modulation-sources"), std::string::npos);
    EXPECT_EQ(clipboard.find("Flanger_2"), std::string::npos);

    const testsupport::ParsedXml parsed = parseXml(clipboard);
    auto mapping = createContraptionNameMapping();
    VLParseMessageList messages;
    patch.readXml(parsed.root, *mapping, messages);

    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(mapping->givenName("Delay_1"), "Delay_2");
    EXPECT_EQ(mapping->givenName("Flanger_1"), "Flanger_3");
    EXPECT_EQ(mapping->mappedName("Delay_2"), "Delay_1");
    EXPECT_EQ(mapping->mappedName("Delay_1"), "");
    auto* pasted = dynamic_cast<EffectSP*>(patch.findContraption("Delay_2"));
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->amount_.value(), 0.75);
    EXPECT_EQ(connections(patch), (std::vector<std::string>{"a Delay_1.0>Flanger_1.1", "a Flanger_1.0>Flanger_2.0",
                                                           "a Delay_2.0>Flanger_3.1", "m Delay_1.0>Flanger_1.0",
                                                           "m Delay_2.0>Flanger_3.0"}));
}

TEST(VLPatchXmlTest, ConnectionsFindTheContraptionTheirSavedNameWasGiven)
{
    // Saved names that collide, with each other or with the patch, are
    // renamed; a connection follows the first contraption saved under its
    // name, never a later one renamed onto it nor one already in the patch.
    const std::string text = R"(<patch>
  <contraption class="Flanger" name="A B"/>
  <contraption class="Flanger" name="A_B"/>
  <contraption class="Flanger" name="A B"/>
  <contraption class="Flanger" name="Delay_1"/>
  <contraption class="Flanger" name="Flanger_1"/>
  <audio-connection from="A B" from-outlet="0" to="A_B" to-inlet="0"/>
  <audio-connection from="A_B" from-outlet="0" to="A B" to-inlet="1"/>
  <audio-connection from="Delay_1" from-outlet="0" to="Flanger_1" to-inlet="0"/>
  <audio-connection from="Flanger_1" from-outlet="0" to="Delay_1" to-inlet="1"/>
  <audio-connection from="Flanger_2" from-outlet="0" to="A B" to-inlet="0"/>
</patch>)";
    VLPatch patch;
    create<EffectSP>(patch, "Delay");
    const testsupport::ParsedXml parsed = parseXml(text);
    auto mapping = createContraptionNameMapping();
    VLParseMessageList messages;
    patch.readXml(parsed.root, *mapping, messages);

    const struct
    {
        const char* saved;
        const char* given;
    } names[] = {{"A B", "A_B"}, {"A_B", "Flanger_1"}, {"Delay_1", "Flanger_3"}, {"Flanger_1", "Flanger_4"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.saved);
        EXPECT_EQ(mapping->givenName(n.saved), n.given);
        EXPECT_NE(patch.findContraption(n.given), nullptr);
    }
    EXPECT_EQ(mapping->mappedName("Flanger_2"), "A B");
    EXPECT_EQ(connections(patch),
              (std::vector<std::string>{"a A_B.0>Flanger_1.0", "a Flanger_1.0>A_B.1",
                                        "a Flanger_3.0>Flanger_4.0", "a Flanger_4.0>Flanger_3.1"}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->kind(), VLParseMessage::droppedConnection);
}

TEST(VLPatchXmlTest, WhatAFileMayHoldIsReadSafely)
{
    const std::string text = R"(<patch>
  <contraption class="Delay" name="My Delay!"><properties/><presets/></contraption>
  <contraption class="Nope" name="Lost"/>
  <contraption class="Flanger" name=""/>
  <contraption name="NoClass"/>
  <contraption class="Flanger" name="F"/>
  <contraption class="SoundOut" name="SoundOut"/>
  <contraption class="SoundOut" name="Second"/>
  <contraption class="Synth" name="S"/>
  <audio-connection from="My Delay!" from-outlet="0" to="F" to-inlet="1"/>
  <audio-connection from="My Delay!" from-outlet="0" to="F" to-inlet="1"/>
  <audio-connection from="F" from-outlet="0" to="Lost" to-inlet="0"/>
  <audio-connection from="F" from-outlet="2" to="My Delay!" to-inlet="0"/>
  <audio-connection from="F" from-outlet="1" to="My Delay!" to-inlet="-1"/>
  <audio-connection from="F" to="My Delay!" to-inlet="0"/>
  <audio-connection from="F" from-outlet="x" to="My Delay!" to-inlet="0"/>
  <audio-connection from="F" from-outlet="99999999999999999999" to="My Delay!" to-inlet="0"/>
  <audio-connection from="Second" from-outlet="0" to="F" to-inlet="0"/>
  <midi-connection from="F" from-outlet="0" to="My Delay!" to-inlet="0"/>
  <midi-connection from="F" from-outlet="1" to="My Delay!" to-inlet="0"/>
  <audio-connection from="F" from-outlet="1" to="SoundOut" to-inlet="1"/>
  <clock tempo="80" loop-start="1" loop-end="2" loop-enabled="1"/>
  <clock tempo="90"/>
  <something-else/>
</patch>)";
    VLPatch patch;
    const testsupport::ParsedXml parsed = parseXml(text);
    auto mapping = createContraptionNameMapping();
    VLParseMessageList messages;
    patch.readXml(parsed.root, *mapping, messages);

    // Names are made identifiers; an unknown class, and an endpoint the
    // patch already holds, become messages, and the rest is read. Every
    // connection that cannot be made is a message naming both its ends; a
    // repeat of one already made is not lost and says nothing.
    std::vector<std::string> texts;
    for (const auto& message : messages)
        texts.push_back(message->text());
    const std::string dropped = "The audio connection from ";
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "'Nope' is not a valid contraption type.",
                         "'SoundOut' is not a valid contraption type.",
                         dropped + "'F' outlet 0 to 'Lost' inlet 0 was dropped: there is no contraption 'Lost'.",
                         dropped + "'F' outlet 2 to 'My Delay!' inlet 0 was dropped: 'F' has no audio outlet 2.",
                         dropped + "'F' outlet 1 to 'My Delay!' inlet -1 was dropped: 'My Delay!' has no audio "
                                   "inlet -1.",
                         dropped + "'F' outlet ? to 'My Delay!' inlet 0 was dropped: 'F' has no audio outlet ?.",
                         dropped + "'F' outlet x to 'My Delay!' inlet 0 was dropped: 'F' has no audio outlet x.",
                         dropped + "'F' outlet 99999999999999999999 to 'My Delay!' inlet 0 was dropped: 'F' has "
                                   "no audio outlet 99999999999999999999.",
                         dropped + "'Second' outlet 0 to 'F' inlet 0 was dropped: there is no contraption "
                                   "'Second'.",
                         "The MIDI connection from 'F' outlet 1 to 'My Delay!' inlet 0 was dropped: 'F' has no "
                         "MIDI outlet 1.",
                     }));
    ASSERT_EQ(messages.size(), 10u);
    EXPECT_EQ(messages[0]->kind(), VLParseMessage::unknownContraptionType);
    EXPECT_EQ(messages[2]->kind(), VLParseMessage::droppedConnection);
    EXPECT_NE(patch.findContraption("My_Delay_"), nullptr);
    EXPECT_EQ(mapping->givenName("My Delay!"), "My_Delay_");
    EXPECT_NE(patch.findContraption("F"), nullptr);
    // A plug-in saved by its base name finds its builder.
    EXPECT_EQ(patch.findContraption("S")->typeName(), "Synth?type=vst");
    EXPECT_EQ(patch.graph().nodes().size(), 4u);
    // Repeats, unknown names and ports out of range are dropped.
    EXPECT_EQ(connections(patch), (std::vector<std::string>{"a My_Delay_.0>F.1", "a F.1>SoundOut.1",
                                                           "m F.0>My_Delay_.0"}));
    // Only the first clock counts.
    EXPECT_EQ(patch.clock().tempo(), 80.0);
    EXPECT_TRUE(patch.clock().isLoopEnabled());
}

TEST(VLPatchXmlTest, ClassNamesResolveToBuilders)
{
    const struct
    {
        const char* className;
        const char* builder; // null: none
    } cases[] = {
        {"Gain", "Gain"},
        {"Synth", "Synth?type=vst"},
        {"Pad", "Pad?type=au"},
        {"Synth?type=vst", "Synth?type=vst"},
        {"Missing?type=vst", nullptr},
        {"Missing?type=au", nullptr},
        {"Anything?type=xyz", "Oddity?type=xyz"},
        {"?type=xyz", "Oddity?type=xyz"},
        {"Missing", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        const int32_t index = findContraptionBuilderIndex(c.className);
        if (c.builder == nullptr)
            EXPECT_EQ(index, -1);
        else
            EXPECT_EQ(index, builderOf(c.builder));
    }
}

// Documents a user may open by mistake or that were damaged: each gives its
// messages, word for word, and what could be read of it.
struct HostileDocument
{
    const char* what;
    const char* text;
    std::vector<std::string> messages;
    // Contraptions in the graph after the read, and the connections made.
    std::size_t contraptions;
    std::vector<std::string> connections;
};

void PrintTo(const HostileDocument& d, std::ostream* os)
{
    *os << d.what;
}

class VLPatchXmlHostile : public testing::TestWithParam<HostileDocument>
{
};

TEST_P(VLPatchXmlHostile, GivesItsMessagesAndReadsWhatItCan)
{
    const HostileDocument& d = GetParam();
    VLPatch patch;
    const testsupport::ParsedXml parsed = parseXml(d.text);
    auto mapping = createContraptionNameMapping();
    VLParseMessageList messages;
    patch.readXml(parsed.root, *mapping, messages);

    std::vector<std::string> texts;
    for (const auto& message : messages)
        texts.push_back(message->text());
    EXPECT_EQ(texts, d.messages);
    EXPECT_EQ(patch.graph().nodes().size(), d.contraptions);
    EXPECT_EQ(connections(patch), d.connections);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, VLPatchXmlHostile,
    testing::Values(
        HostileDocument{"a foreign root element",
                        R"(<document><contraption class="Gain" name="G"/><clock tempo="80"/></document>)",
                        {"'document' is not a patch element; nothing was read."},
                        0,
                        {}},
        HostileDocument{"a patch inside a foreign root",
                        R"(<velmora-document><patch><contraption class="Gain" name="G"/></patch></velmora-document>)",
                        {"'velmora-document' is not a patch element; nothing was read."},
                        0,
                        {}},
        HostileDocument{"a connection to a missing contraption",
                        R"(<patch><contraption class="Gain" name="G"/>)"
                        R"(<audio-connection from="G" from-outlet="0" to="Gone" to-inlet="0"/></patch>)",
                        {"The audio connection from 'G' outlet 0 to 'Gone' inlet 0 was dropped: there is no "
                         "contraption 'Gone'."},
                        1,
                        {}},
        HostileDocument{"a connection from a missing contraption",
                        R"(<patch><contraption class="Gain" name="G"/>)"
                        R"(<midi-connection from="Gone" from-outlet="0" to="G" to-inlet="0"/></patch>)",
                        {"The MIDI connection from 'Gone' outlet 0 to 'G' inlet 0 was dropped: there is no "
                         "contraption 'Gone'."},
                        1,
                        {}},
        HostileDocument{"a connection between two missing contraptions",
                        R"(<patch><audio-connection from="A" from-outlet="0" to="B" to-inlet="1"/></patch>)",
                        {"The audio connection from 'A' outlet 0 to 'B' inlet 1 was dropped: there are no "
                         "contraptions 'A' and 'B'."},
                        0,
                        {}},
        HostileDocument{"a connection to a contraption of an unknown class",
                        R"(<patch><contraption class="Gain" name="G"/><contraption class="Nope" name="N"/>)"
                        R"(<audio-connection from="G" from-outlet="0" to="N" to-inlet="0"/></patch>)",
                        {"'Nope' is not a valid contraption type.",
                         "The audio connection from 'G' outlet 0 to 'N' inlet 0 was dropped: there is no "
                         "contraption 'N'."},
                        1,
                        {}},
        HostileDocument{"an outlet out of range",
                        R"(<patch><contraption class="Gain" name="G"/><contraption class="Delay" name="D"/>)"
                        R"(<audio-connection from="G" from-outlet="1" to="D" to-inlet="0"/>)"
                        R"(<audio-connection from="G" from-outlet="0" to="D" to-inlet="1"/></patch>)",
                        {"The audio connection from 'G' outlet 1 to 'D' inlet 0 was dropped: 'G' has no audio "
                         "outlet 1."},
                        2,
                        {"a G.0>D.1"}},
        HostileDocument{"an inlet out of range",
                        R"(<patch><contraption class="Gain" name="G"/><contraption class="Delay" name="D"/>)"
                        R"(<audio-connection from="D" from-outlet="1" to="G" to-inlet="1"/></patch>)",
                        {"The audio connection from 'D' outlet 1 to 'G' inlet 1 was dropped: 'G' has no audio "
                         "inlet 1."},
                        2,
                        {}},
        HostileDocument{"MIDI ports out of range and missing",
                        R"(<patch><contraption class="Delay" name="D"/><contraption class="Flanger" name="F"/>)"
                        R"(<midi-connection from="D" from-outlet="0" to="F" to-inlet="-3"/>)"
                        R"(<midi-connection from="D" to="F" to-inlet="0"/>)"
                        R"(<midi-connection from="D" from-outlet="0" to="F" to-inlet="0"/></patch>)",
                        {"The MIDI connection from 'D' outlet 0 to 'F' inlet -3 was dropped: 'F' has no MIDI "
                         "inlet -3.",
                         "The MIDI connection from 'D' outlet ? to 'F' inlet 0 was dropped: 'D' has no MIDI "
                         "outlet ?."},
                        2,
                        {"m D.0>F.0"}}),
    [](const testing::TestParamInfo<HostileDocument>& info) {
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

// A clock list that reads no point, written by hand or by another tool,
// leaves the piece in 4/4 from the start, as a new document is; what does
// read is kept as it stands.
TEST(VLPatchXmlTest, AClockListThatReadsNoPointStartsInFourFour)
{
    const struct
    {
        const char* what;
        const char* list;
        std::vector<std::string> points; // "time numerator | denominator"
    } cases[] = {
        {"no clock at all", nullptr, {"0 4 | 4"}},
        {"empty element", "<time-signature-timepoints/>", {"0 4 | 4"}},
        {"only blanks", "<time-signature-timepoints>\n\t \n</time-signature-timepoints>", {"0 4 | 4"}},
        {"a bad first line",
         "<time-signature-timepoints>0\tx\t|\t4\n384\t3\t|\t4\n</time-signature-timepoints>",
         {"0 4 | 4"}},
        {"a zero denominator",
         "<time-signature-timepoints>0\t7\t|\t0\n</time-signature-timepoints>",
         {"0 4 | 4"}},
        {"no time", "<time-signature-timepoints>\t3\t|\t4\n</time-signature-timepoints>", {"0 4 | 4"}},
        {"a later change only",
         "<time-signature-timepoints>384\t3+2+2\t|\t8\n</time-signature-timepoints>",
         {"384 3+2+2 | 8"}},
        {"two changes",
         "<time-signature-timepoints>0\t5\t|\t8/3\n96\t2\t|\t2\n</time-signature-timepoints>",
         {"0 5 | 8/3", "96 2 | 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VLPatch patch;
        auto mapping = createContraptionNameMapping();
        VLParseMessageList messages;
        const testsupport::ParsedXml parsed = parseXml(
            c.list == nullptr ? std::string("<patch></patch>")
                              : std::string("<patch><clock tempo=\"90\">") + c.list + "</clock></patch>");
        patch.readXml(parsed.root, *mapping, messages);
        std::vector<std::string> points;
        for (const TimeSignatureTimepoint& point : patch.clock().timeSignatures().points())
            points.push_back(std::to_string(static_cast<int>(point.time)) + " " +
                             timeSignatureValueText(point.value));
        EXPECT_EQ(points, c.points);
    }
}

TEST(VLPatchXmlTest, NoElementAtAllIsAMessage)
{
    VLPatch patch;
    auto mapping = createContraptionNameMapping();
    VLParseMessageList messages;
    patch.readXml(nullptr, *mapping, messages);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->kind(), VLParseMessage::notAPatch);
    EXPECT_EQ(messages[0]->text(), "There is no patch element; nothing was read.");
}

} // namespace
