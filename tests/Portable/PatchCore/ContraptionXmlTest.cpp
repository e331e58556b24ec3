/*
 * Checks the XML form of a contraption and of its MIDI receive settings in both directions. The
 * contraption tests fill an EverythingSP, compare the written text character for character, and
 * parse text back into an instance to see which values, presets and control sources arrive. The
 * surroundings decide part of the result: the patch counts its locks, its dispatchers decide
 * whether saved controllers can be made, and an active contraption is read differently from an
 * inactive one. Because whole strings are compared, spacing, attribute order and number format are
 * pinned too, so a change to the writer shows up here first.
 */
#include "PatchCoreTestSupport.h"

#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ContraptionXml.h"
#include "Portable/PatchCore/VstMidiSettingsXml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using patchtest::EverythingSP;
using patchtest::parseXml;
using patchtest::TestPatch;
using patchtest::writtenXmlDocument;

// The label holds an ampersand and angle brackets so that writing has to escape them and reading
// has to undo it. Level is set although it never reaches the XML: a non-zero value here is what
// lets the tests notice if it were saved. Fire has no value to set.
void setSomeValues(EverythingSP& sp)
{
    sp.enabled_.setValue(false);
    sp.steps_.setValue(12);
    sp.mode_.setValue(3);
    sp.gain_.setValue(0.5);
    sp.window_.setValue(Range{0.25f, 0.75f});
    sp.label_.setValue("pad & <lead>");
    sp.snapshot_.setValue(7);
    sp.level_.setValue(0.9);
}

// Must match setSomeValues: Steps 12 there is the int 12 at index 2 here. Fire keeps its index but
// has no value element, so the properties after it do not move up. Empty sections are still
// written, as an opening and a closing tag.
const char* const everythingXml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                                  "<contraption class=\"EverythingSP\" name=\"Everything_1\">\n"
                                  "\t<properties>\n"
                                  "\t\t<property index=\"0\" name=\"Enabled\">\n"
                                  "\t\t\t<bool>0</bool>\n"
                                  "\t\t</property>\n"
                                  "\t\t<property index=\"1\" name=\"Fire\"></property>\n"
                                  "\t\t<property index=\"2\" name=\"Steps\">\n"
                                  "\t\t\t<int>12</int>\n"
                                  "\t\t</property>\n"
                                  "\t\t<property index=\"3\" name=\"Mode\">\n"
                                  "\t\t\t<enum>3</enum>\n"
                                  "\t\t</property>\n"
                                  "\t\t<property index=\"4\" name=\"Gain\">\n"
                                  "\t\t\t<double>0.5</double>\n"
                                  "\t\t</property>\n"
                                  "\t\t<property index=\"5\" name=\"Window\">\n"
                                  "\t\t\t<range>\n"
                                  "\t\t\t\t<min>0.25</min>\n"
                                  "\t\t\t\t<max>0.75</max>\n"
                                  "\t\t\t</range>\n"
                                  "\t\t</property>\n"
                                  "\t\t<property index=\"6\" name=\"Label\">\n"
                                  "\t\t\t<string>pad &amp; &lt;lead&gt;</string>\n"
                                  "\t\t</property>\n"
                                  "\t\t<property index=\"7\" name=\"Snapshot\">\n"
                                  "\t\t\t<snapshot-number>7</snapshot-number>\n"
                                  "\t\t</property>\n"
                                  "\t</properties>\n"
                                  "\t<presets></presets>\n"
                                  "\t<modulation-sources></modulation-sources>\n"
                                  "</contraption>\n";

TEST(ContraptionXml, WritesTheContraptionElement)
{
    // With a null context there is no patch at all, so writing must manage without one.
    EverythingSP sp("EverythingSP", nullptr);
    sp.setName("Everything_1");
    setSomeValues(sp);
    EXPECT_EQ(writtenXmlDocument([&](XmlWriter& w) { writeContraptionXml(sp, w); }, true), everythingXml);

    // The clipboard's form leaves out the control sources.
    const std::string selection =
        writtenXmlDocument([&](XmlWriter& w) { writeContraptionSelectionXml(sp, w); }, true);
    // Cuts one whole line out of the expected text, from the leading tab to the newline, so the
    // lines around it still join up. The position found in one temporary string is valid in the
    // other because both are built from the same constant.
    const std::string withoutSources =
        std::string(everythingXml)
            .replace(std::string(everythingXml).find("\t<modulation-sources>"),
                     std::string("\t<modulation-sources></modulation-sources>\n").size(), "");
    // The presets section has to remain; only the sources are dropped.
    EXPECT_EQ(selection, withoutSources);
}

TEST(ContraptionXml, ReadsWhatItWroteUnderThePatchLock)
{
    TestPatch patch;
    EverythingSP sp("EverythingSP", &patch);
    sp.setName("Everything_1");
    setSomeValues(sp);
    // Storing counts slots from 0, while naming and recalling count presets from 1: slot 0 filled
    // here is the preset named and recalled as number 1 below.
    sp.presetBank().storePreset(0);
    sp.presetBank().setPresetName(1, "Soft");
    // Changing Gain and Label between the two stores makes the presets differ, so a mix-up of the
    // two on reading would show in the values recalled at the end.
    sp.gain_.setValue(2.0);
    sp.label_.setValue("");
    sp.presetBank().storePreset(2);
    sp.steps_.setValue(2); // the current preset is now dirty
    const std::string written = writtenXmlDocument([&](XmlWriter& w) { writeContraptionXml(sp, w); }, true);

    EverythingSP copy("EverythingSP", &patch);
    copy.setName("Everything_1");
    const patchtest::ParsedXml parsed = parseXml(written);
    readContraptionXml(copy, parsed.root);
    // Both contraptions share this patch, so a count of 1 covers the whole test so far: reading
    // takes the lock once for all sections, and neither storing presets nor writing takes it.
    EXPECT_EQ(patch.lockCount_, 1);
    EXPECT_FALSE(patch.locked_);
    EXPECT_EQ(copy.values(), sp.values());
    EXPECT_EQ(copy.level_.value(), 0.0); // read-only values are not persistent
    // Writing the copy again also compares what the checks above do not look at one by one, such
    // as the contents of the presets.
    EXPECT_EQ(writtenXmlDocument([&](XmlWriter& w) { writeContraptionXml(copy, w); }, true), written);

    // The last store went to slot 2, which is preset number 3. Steps was changed from 12 to 2
    // after that, so the dirty mark has to come back along with the number.
    EXPECT_EQ(copy.presetBank().currentPreset(), 3);
    EXPECT_TRUE(copy.presetBank().currentPresetIsDirty());
    EXPECT_EQ(copy.presetBank().presetName(1), "Soft");
    copy.presetBank().recallPreset(1); // no engine: at once
    // These are the values of the first store: Steps 12 instead of 2, Gain 0.5 instead of 2.0, and
    // the label that was later emptied.
    EXPECT_EQ(copy.values(), "off/12/3/0.500000/0.250000..0.750000/pad & <lead>/7");
}

// The nested properties section gives Gain 3 and the direct child gives 1.5. A search limited to
// direct children, or one that let the last section win, would end at 1.5.
TEST(ContraptionXml, FindsTheSectionsAnywhereBelowTheElementAndKeepsMissingOnes)
{
    TestPatch patch;
    EverythingSP sp("EverythingSP", &patch);
    sp.presetBank().storePreset(1);
    const patchtest::ParsedXml parsed = parseXml(
        "<contraption class=\"EverythingSP\" name=\"E\"><legacy><properties>"
        "<property name=\"Gain\"><double>3</double></property></properties></legacy>"
        "<properties><property name=\"Gain\"><double>1.5</double></property></properties></contraption>");
    readContraptionXml(sp, parsed.root);
    EXPECT_EQ(sp.gain_.value(), 3.0);               // the first one, depth first
    EXPECT_TRUE(sp.presetBank().indexHasPreset(2)); // no "presets": the bank is kept
    EXPECT_EQ(patch.lockCount_, 1);
}

// Both texts include the contraption's name, so their equality also shows that the name "Other" in
// the element is not taken over.
TEST(ContraptionXml, ElementWithoutChildrenChangesNothingAndTakesNoLock)
{
    TestPatch patch;
    EverythingSP sp("EverythingSP", &patch);
    setSomeValues(sp);
    sp.presetBank().storePreset(0);
    const std::string before = writtenXmlDocument([&](XmlWriter& w) { writeContraptionXml(sp, w); });
    const patchtest::ParsedXml parsed = parseXml("<contraption class=\"EverythingSP\" name=\"Other\"/>");
    readContraptionXml(sp, parsed.root);
    EXPECT_EQ(patch.lockCount_, 0);
    EXPECT_EQ(writtenXmlDocument([&](XmlWriter& w) { writeContraptionXml(sp, w); }), before);
}

// The saved sources name property index 2, which is Steps. Its value is still read as 9, but the
// sources section must leave no target behind while the contraption is active, so activate has to
// come before the read.
TEST(ContraptionXml, ActiveContraptionKeepsItsLiveControlSources)
{
    EverythingSP sp("EverythingSP", nullptr);
    sp.activate();
    const patchtest::ParsedXml parsed = parseXml(
        "<contraption><properties><property name=\"Steps\"><int>9</int></property></properties>"
        "<modulation-sources><property-sources property-index=\"2\"/></modulation-sources></contraption>");
    readContraptionXml(sp, parsed.root);
    EXPECT_EQ(sp.steps_.value(), 9);
    EXPECT_FALSE(sp.parameterControlSources().hasPropertyTargets());
    sp.deactivate();
}

// A patch that drives controllers: the contraption's saved automation and MIDI
// mappings come back with it and are written out again unchanged.
class DrivingPatch : public TestPatch
{
public:
    // Offering both dispatchers is what allows saved controllers to be made; with a plain
    // TestPatch the same XML yields none.
    AutomationControllerDispatcher* automationControllerDispatcher() override { return &automation_; }
    MidiControllerDispatcher* midiControllerDispatcher() override { return &midi_; }

    AutomationControllerDispatcher automation_;
    MidiControllerDispatcher midi_;
};

TEST(ContraptionXml, ControllersRoundTripWhenThePatchHasDispatchers)
{
    // This text is both input and expected output, so it has to be exactly what the writer
    // produces: no indentation, automation before MIDI, and each time point as time, tab, value,
    // newline. Name and index must agree as well; Gain is index 4.
    const std::string sources =
        "<modulation-sources>"
        "<property-sources property-name=\"Gain\" property-index=\"4\">"
        "<automation-controller mute=\"0\" record=\"0\"><double-timepoints>0\t0.5\n96\t1.25\n"
        "</double-timepoints></automation-controller>"
        "<midi-controller smoothing=\"0.5\" map-minimum=\"0.5\" map-maximum=\"2\">"
        "<midi-message-spec type=\"7-bit-control-change\" port=\"2\" channel=\"0\" number=\"7\"/>"
        "<midi-mapping-curve><mapping-point in=\"0\" out=\"0\"/><mapping-point in=\"8192\" out=\"0.25\"/>"
        "<mapping-point in=\"16383\" out=\"1\"/></midi-mapping-curve></midi-controller>"
        "</property-sources>"
        "</modulation-sources>";
    const std::string text = "<contraption class=\"EverythingSP\" name=\"E\">" + sources + "</contraption>";

    // Declared before the contraption so that the patch and the dispatchers it owns are destroyed
    // after it.
    DrivingPatch patch;
    EverythingSP sp("EverythingSP", &patch);
    readContraptionXml(sp, parseXml(text).root);
    ParameterControlSources& read = sp.parameterControlSources();
    ASSERT_TRUE(read.hasPropertyTargets());
    EXPECT_NE(read.propertyTarget(4).automationController(), nullptr);
    EXPECT_NE(read.propertyTarget(4).midiController(), nullptr);

    const std::string written = writtenXmlDocument([&](XmlWriter& w) { writeContraptionXml(sp, w); });
    // 21 is the length of the closing tag. The end position points at that tag's start, so adding
    // 21 and subtracting the start of the opening tag gives the length of the whole section, both
    // tags included.
    const std::string writtenSources =
        written.substr(written.find("<modulation-sources>"),
                       written.find("</modulation-sources>") + 21 - written.find("<modulation-sources>"));
    EXPECT_EQ(writtenSources, sources);

    // Without dispatchers no controller can be made: saved ones are passed over.
    TestPatch plain;
    EverythingSP other("EverythingSP", &plain);
    readContraptionXml(other, parseXml(text).root);
    // Either outcome is accepted: no targets at all, or a target without an automation controller.
    // The order matters, since target 4 is only asked for once targets are known to exist.
    EXPECT_TRUE(!other.parameterControlSources().hasPropertyTargets() ||
                other.parameterControlSources().propertyTarget(4).automationController() == nullptr);
}

TEST(ContraptionXmlDeathTest, ElementOfAnotherNameIsAProgrammingError)
{
    // The threadsafe style starts the test program afresh for the child process instead of
    // continuing from a fork, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EverythingSP sp("EverythingSP", nullptr);
    const patchtest::ParsedXml parsed = parseXml("<contraptions><x/></contraptions>");
    // The expected message is a regular expression, hence the escaped parentheses; it has to
    // follow the wording of the assertion.
    EXPECT_DEATH(readContraptionXml(sp, parsed.root),
                 "Assertion failed: element->getNodeName\\(\\).compare\\( \"contraption\" \\) == 0");
}

TEST(VstMidiSettingsXml, ReadsReceiveSettings)
{
    // Modes are given as numbers: 0 none, 1 omni, 2 single channel. Port 7 and channel 15 are
    // accepted, while port 9, port -1 and channel 16 become 0. Omni leaves the channel alone. An
    // unknown mode becomes 0 but its port is still read, whereas an empty mode or a missing
    // element resets only the mode.
    const struct
    {
        const char* what;
        const char* element;
        int32_t mode;
        int32_t port;
        int32_t channel;
    } cases[] = {
        {"omni", "<vst-midi-settings receive-mode=\"omni\" receive-port=\"5\"/>", 1, 5, 9},
        {"omni, port out of range", "<vst-midi-settings receive-mode=\"omni\" receive-port=\"9\"/>", 1, 0, 9},
        {"single channel",
         "<vst-midi-settings receive-mode=\"single-channel\" receive-port=\"7\" receive-channel=\"15\"/>", 2,
         7, 15},
        {"channel out of range",
         "<vst-midi-settings receive-mode=\"single-channel\" receive-port=\"-1\" receive-channel=\"16\"/>", 2,
         0, 0},
        {"empty mode: the port is not read", "<vst-midi-settings receive-mode=\"\" receive-port=\"1\"/>", 0,
         3, 9},
        {"unknown mode", "<vst-midi-settings receive-mode=\"poly\" receive-port=\"1\"/>", 0, 1, 9},
        {"no element", "<other/>", 0, 3, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Port 3 and channel 9 differ from the fallback 0 and from the values in the elements, so
        // a field left untouched can be told from one that was reset or read.
        VstMidiReceiveSettings settings{VstMidiReceiveSettings::omni, 3, 9};
        // The settings element is placed after another child, so the reader has to look past the
        // first one.
        const patchtest::ParsedXml parsed =
            parseXml(std::string("<contraption><properties/>") + c.element + "</contraption>");
        readVstMidiSettingsXml(settings, parsed.root);
        EXPECT_EQ(settings.mode_, c.mode);
        EXPECT_EQ(settings.port_, c.port);
        EXPECT_EQ(settings.channel_, c.channel);
    }
}

TEST(VstMidiSettingsXml, WritesReceiveSettings)
{
    // The writer emits only its own element, so the enclosing one is opened and closed here.
    const auto written = [](const VstMidiReceiveSettings& settings) {
        return writtenXmlDocument([&](XmlWriter& w) {
            w.beginElement("contraption");
            writeVstMidiSettingsXml(settings, w);
            w.endElement();
        });
    };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    // Mode none writes no element, so port 4 and channel 4 are not saved; reading such text back
    // resets the mode and keeps whatever port and channel the settings already hold.
    EXPECT_EQ(written({VstMidiReceiveSettings::none, 4, 4}), declaration + "<contraption></contraption>");
    EXPECT_EQ(written({VstMidiReceiveSettings::omni, 4, 4}),
              declaration +
                  "<contraption><vst-midi-settings receive-mode=\"omni\" receive-port=\"4\"/></contraption>");
    // Only this mode writes the channel; omni above leaves out its channel 4.
    EXPECT_EQ(written({VstMidiReceiveSettings::singleChannel, 2, 11}),
              declaration +
                  "<contraption><vst-midi-settings receive-mode=\"single-channel\" receive-port=\"2\" "
                  "receive-channel=\"11\"/></contraption>");
}

} // namespace
