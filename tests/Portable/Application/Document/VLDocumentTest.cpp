// The document: the exact text of a new document, the section order checked
// by xmllint and Python's xml.etree, a document with every section saved,
// loaded and saved again to the same bytes (also from CR LF, and after
// xmllint, Python or an editor rewrote it), the load failures with their
// texts and the state they leave, the reset, the
// modified flag, and the clipboard fragment pasted twice; with real gains
// and MIDI endpoints.

#include "DocumentTestSupport.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/AutomationSelection.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/DocumentSet.h"
#include "Portable/Application/Document/SaveDocumentCopy.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/SelectedSignalProcessorPredicate.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotInterpolationMesh.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyT.h"
#include "Support/TestFifo.h"
#include "Support/XmlTextSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace documenttest;

// Drives whole documents through save, load, clear and paste, and compares the resulting bytes,
// dialogs, notifications and patch state with fixed expectations. The helpers build patches and
// read them back as plain lists; the fixture lends its document a scratch folder, recording
// dialogs and two window states. A typical test fills the document, saves it, loads the file into
// a second document and saves that again, so a difference between the two files shows what was
// lost. xmllint and Python serve as independent judges of the XML. The text here is the expected
// file of an empty document, with its file URIs substituted, and is used for a new document and
// for a cleared one.
const char* const kNewDocumentText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<velmora-document version=\"1\" application-path=\"file:...\" document-path=\"file:...\">\n"
    "\t<patch>\n"
    "\t\t<clock tempo=\"120\" loop-start=\"0\" loop-end=\"0\" loop-enabled=\"0\">\n"
    "\t\t\t<time-signature-timepoints>0\t4\t|\t4\n"
    "</time-signature-timepoints>\n"
    "\t\t</clock>\n"
    "\t\t<contraption class=\"ClockPseudoSP\" name=\"Clock\">\n"
    "\t\t\t<properties></properties>\n"
    "\t\t\t<presets></presets>\n"
    "\t\t\t<modulation-sources></modulation-sources>\n"
    "\t\t</contraption>\n"
    "\t\t<contraption class=\"MetasurfacePseudoSP\" name=\"Metasurface\">\n"
    "\t\t\t<properties></properties>\n"
    "\t\t\t<presets></presets>\n"
    "\t\t\t<modulation-sources></modulation-sources>\n"
    "\t\t</contraption>\n"
    "\t</patch>\n"
    "\t<application-view></application-view>\n"
    "\t<contraption-views></contraption-views>\n"
    "\t<automation-views></automation-views>\n"
    "</velmora-document>\n";

// Names come in the graph's node order, and the tests compare whole lists, so order and count are
// checked together. The Clock and Metasurface contraptions are not among these nodes: a cleared
// document gives an empty list here, yet still saves both of them.
std::vector<std::string> contraptionNames(VLDocument& document)
{
    std::vector<std::string> names;
    for (const ProcessingNode* node : document.patch().graph().nodes())
        names.push_back(node->contraption()->name());
    return names;
}

// Gives each audio connection as "from>to" in the graph's order, for example "MGain_1>MGain_2".
// Channel numbers are left out, so two connections between the same pair on different channels
// would read alike.
std::vector<std::string> audioConnections(VLDocument& document)
{
    std::vector<std::string> result;
    for (const ProcessingConnection* c : document.patch().graph().audioConnections())
        result.push_back(c->fromContraption()->name() + ">" + c->toContraption()->name());
    return result;
}

// The targets are ensured before the lookup by index, so a caller may use this on a gain whose
// parameters nobody has touched yet. The result is a reference, so enabling automation through it
// acts on the gain itself.
ParameterControlSources::TargetSources& gainTarget(SignalProcessor& gain)
{
    gain.parameterControlSources().ensurePropertyTargets();
    return gain.parameterControlSources().propertyTarget(propertyIndex(gain, "Gain"));
}

// The processor must have a property called "Gain", since the lookup result is dereferenced
// directly. The cast to a reference throws if that property is not a double, which fails the test
// instead of writing a value of the wrong type.
void setGain(SignalProcessor& gain, double value)
{
    dynamic_cast<DoubleProperty&>(*gain.propertyTable().rep().findProperty("Gain")).setValue(value);
}

// Selects by exact name, so a test can say which contraptions go into a clipboard fragment without
// a view or a mouse selection. A name that no contraption carries simply selects nothing.
class Selection : public SelectedSignalProcessorPredicate
{
public:
    explicit Selection(std::set<std::string> names) : names_(std::move(names)) {}
    bool isSelected(const SignalProcessor& contraption) const override
    {
        return names_.count(contraption.name()) != 0;
    }

private:
    std::set<std::string> names_;
};

// Counts the modified flag's notifications.
struct ModifiedCounter
{
    // Counting starts here, so changes of the flag made before the counter exists are not seen.
    // The registration holds this object's address, so a counter has to stay where it was
    // constructed.
    explicit ModifiedCounter(VLDocument& document) : document_(document)
    {
        document_.modifiedChangedNotifier_.addListener(this, &ModifiedCounter::heard);
    }
    // Removing the listener uses the document, so the document must outlive the counter. The tests
    // get this by declaring the counter after the document.
    ~ModifiedCounter() { document_.modifiedChangedNotifier_.removeListener(this, &ModifiedCounter::heard); }
    void heard(const Notification<VLDocument>&) { ++count; }
    VLDocument& document_;
    int count = 0;
};

// A document with every section: chained gains with audio connections, a
// MIDI connection, lanes with points (a gain, a preset number and the
// clock's tempo), moved and resized, views with editor placements, two
// snapshots placed on the plane, both window states, a tempo, a loop and
// two time signatures.
void buildFullDocument(VLDocument& document)
{
    VLPatch& patch = document.patch();
    patch.transportState().setTempo(100.0);
    patch.transportState().setAutomationLoopRange(96.0, 480.0);
    patch.transportState().setAutomationLoopEnabled(true);
    {
        // The time signature list is changed under the automation lock, and the braces give the
        // lock back before the rest of the building goes on. The new 3/4 at 384 joins the 4/4 that
        // a document starts with at 0.
        std::lock_guard lock(patch.automationDispatcher().automationLock());
        patch.clock().timeSignatures().insertPoint(
            TimeSignatureTimepoint{384.0, patch.timeSignaturePool().timeSignature(3, 4)});
    }
    SignalProcessor* first = addContraption(document, "MGain");
    SignalProcessor* second = addContraption(document, "MGain");
    SignalProcessor* third = addContraption(document, "MGain");
    SignalProcessor* midiIn = addContraption(document, "MidiIn1");
    SignalProcessor* midiOut = addContraption(document, "MidiOut1");
    // A failed ASSERT leaves only this function, not the test that called it. A caller that has to
    // stop as well asks HasFatalFailure() afterwards.
    ASSERT_TRUE(first && second && third && midiIn && midiOut);
    patch.connectAudio(first, 0, second, 0);
    patch.connectAudio(second, 0, third, 0);
    patch.connectMidi(midiIn, 0, midiOut, 0);
    setGain(*first, 0.5);
    setGain(*third, 1.25);

    gainTarget(*first).enableAutomation();
    // A point takes the value the parameter has at that moment, so the gain is set before the
    // point is added. The loop gives 0.25 at 96, 0.75 at 192 and 1.5 at 288, and leaves the gain
    // at 1.5.
    for (const auto& [time, value] : {std::pair{96.0, 0.25}, {192.0, 0.75}, {288.0, 1.5}}) {
        setGain(*first, value);
        gainTarget(*first).automationController()->addPointWithCurrentValue(time);
    }
    // The preset number is a different kind of target from a property: its lane is saved with
    // target-type="preset", which the round trip looks for in the text.
    second->presetBank().storePreset(0);
    second->parameterControlSources().presetTarget().enableAutomation();
    auto& tempo = patch.clockPseudoSP().parameterControlSources().propertyTarget(ClockPseudoSP::tempoIndex);
    tempo.enableAutomation();
    tempo.automationController()->addPointWithCurrentValue(192.0);
    AutomationChannelViewCollection& lanes = document.automationViews();
    // One lane for each enableAutomation() above. The count is asserted before fixed positions are
    // used, because the following lines take views 0 and 2 without checking them.
    ASSERT_EQ(lanes.count(), 3);
    lanes.moveView(2, 0);
    lanes.viewAt(0)->setHeight(64);
    lanes.viewAt(2)->setSnapTo(true);

    ContraptionViewCollection& views = document.contraptionViews();
    views.viewOf(first)->movePatcherLocation(100, 50);
    views.viewOf(second)->movePatcherLocation(220, 50);
    // The third gain's editor stays open at a given place, while the MIDI input's is opened and
    // closed again. The round trip thereby covers a view with an editor on screen and one whose
    // editor was shown only for a while.
    views.viewOf(third)->setEditorVisible();
    views.viewOf(third)->setEditorPosition(400, 300);
    views.viewOf(midiIn)->setEditorVisible();
    views.viewOf(midiIn)->editorClosed();

    // The gain is changed between the two snapshots: it stands at 1.5 from the lane points when A
    // is stored and at 0.125 when B is. Snapshots taken at equal values could be swapped by a load
    // without anybody noticing.
    DocumentSnapshot* snapshotA = document.snapshotCollection().storeNewSnapshot("A");
    setGain(*first, 0.125);
    DocumentSnapshot* snapshotB = document.snapshotCollection().storeNewSnapshot("B");
    document.interpolationMesh().placeSnapshotAt(*snapshotA, 0.25, 0.25);
    document.interpolationMesh().placeSnapshotAt(*snapshotB, 0.75, 0.5);
}

// Gives a test a document wired to dialogs that record what they are told and to window states
// held in memory, so no test needs a screen. Files go into the fixture's own scratch folder.
class DocumentFixture : public ::testing::Test
{
protected:
    DocumentFixture()
    {
        document_.setDocumentDialogs(&dialogs_);
        document_.setNotesViewState(&notes_);
        document_.setMetasurfaceViewState(&metasurfaceView_);
    }
    ~DocumentFixture() override
    {
        // The window states are taken away before the members are destroyed. The dialogs stay set
        // until the document itself goes.
        document_.setNotesViewState(nullptr);
        document_.setMetasurfaceViewState(nullptr);
    }

    // Changes the document's file path and leaves it changed. The file stores only the folder of
    // that path, so the same document saved under two names in one folder can give identical
    // bytes, which the round trip comparisons rely on.
    bool saveAs(VLDocument& document, const std::string& path)
    {
        document.setFilePath(nativePath(path));
        return document.save();
    }

    ScratchFolder folder_{"documents"};
    RecordingDialogs dialogs_;
    TestWindowState notes_{"notes"};
    TestWindowState metasurfaceView_{"metasurface-view"};
    // Declared last, so it is destroyed first, while the dialogs and window states it was given
    // still exist. Moving it up would turn that order round.
    VLDocument document_;
};

TEST_F(DocumentFixture, ANewDocumentIsWrittenExactly)
{
    // Without window states the application-view section is written empty, as the expected text
    // has it.
    document_.setNotesViewState(nullptr);
    document_.setMetasurfaceViewState(nullptr);
    const std::string path = folder_.file("new.vlh");
    ASSERT_TRUE(saveAs(document_, path));
    const std::string text = readFile(path);
    // The URIs depend on where the test runs, so they are replaced before the exact comparison.
    // The raw text is kept, because the URIs themselves are checked next.
    EXPECT_EQ(withFileUrisSubstituted(text), kNewDocumentText);
    // Both paths are the folders, as file URIs.
    EXPECT_NE(text.find(" document-path=\"" + nativePath(folder_.path() + "/x").parent().toFileUri() + "\""),
              std::string::npos);
    // Only the beginning can be fixed here, as the program's folder differs from machine to
    // machine. The three slashes are the form of a file URI without a host name.
    EXPECT_NE(text.find(" application-path=\"file:///"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(xmllintStatus(path), 0);
    // The result is the root element followed by its direct children, one to a line, so a section
    // that is missing, doubled or out of place changes the string.
    EXPECT_EQ(sectionsByPython(path),
              "velmora-document\npatch\napplication-view\ncontraption-views\nautomation-views\n");
}

TEST_F(DocumentFixture, OneSnapshotPutsTheMetasurfaceBetweenPatchAndApplicationView)
{
    // One stored snapshot is enough to make the metasurface section appear; a document without any
    // leaves the section out, as the expected text of a new document shows.
    document_.snapshotCollection().storeNewSnapshot("only");
    const std::string path = folder_.file("snapshot.vlh");
    ASSERT_TRUE(saveAs(document_, path));
    EXPECT_EQ(xmllintStatus(path), 0);
    EXPECT_EQ(
        sectionsByPython(path),
        "velmora-document\npatch\nmetasurface\napplication-view\ncontraption-views\nautomation-views\n");
    // The window states stand in "application-view", the notes first.
    const std::string text = readFile(path);
    // Nobody has touched the two states, so these are the values TestWindowState starts with.
    // Without a text the notes element closes itself; with one, the text stands between its tags.
    EXPECT_NE(
        text.find("\t<application-view>\n\t\t<notes visible=\"0\" left=\"10\" top=\"20\"/>\n"
                  "\t\t<metasurface-view visible=\"0\" left=\"10\" top=\"20\"/>\n\t</application-view>\n"),
        std::string::npos);
}

TEST_F(DocumentFixture, EverySectionSavesLoadsAndSavesToTheSameBytes)
{
    buildFullDocument(document_);
    if (HasFatalFailure())
        return;
    // The values are moved away from what a fresh window state holds. If a load skipped the
    // section, the defaults would stay and the checks further down would notice it.
    notes_.visible = true;
    notes_.text = "Intro: soft\nChorus: loud";
    notes_.move(640, 32);
    metasurfaceView_.move(12, 600);
    const std::string first = folder_.file("full.vlh");
    ASSERT_TRUE(saveAs(document_, first));
    const std::string text = readFile(first);
    EXPECT_EQ(xmllintStatus(first), 0);
    EXPECT_EQ(
        sectionsByPython(first),
        "velmora-document\npatch\nmetasurface\napplication-view\ncontraption-views\nautomation-views\n");
    // Comparing two saves cannot notice something that is dropped both times, so the first file is
    // searched for a sample of what was built. The last piece is the 3/4 signature at 384, and
    // editor-x="400" belongs to the third gain.
    for (const char* piece :
         {"<audio-connection", "<midi-connection", "<double-timepoints", "<document-snapshots",
          "<metasurface-points", "editor-x=\"400\"",
          "<notes visible=\"1\" left=\"640\" top=\"32\">Intro: soft\nChorus: loud</notes>",
          "target-type=\"preset\"", "height=\"64\"", "\t3\t|\t4\n"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece;

    // The same file written with CR LF line ends reads the same.
    std::string crlf;
    // Turns each line feed into CR LF and copies every other character unchanged, so "a\nb"
    // becomes "a\r\nb". This reaches the line breaks inside the notes' text and the point lists
    // too, not only those between elements.
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    writeFile(folder_.file("crlf.vlh"), crlf);

    for (const char* source : {"full.vlh", "crlf.vlh"}) {
        SCOPED_TRACE(source);
        // A new document with its own dialogs and window states for each source, so nothing from
        // the first load can help the second. The 640 and the notes' text checked below can only
        // have come from the file.
        DocumentToLoad load;
        VLDocument& loaded = load.document;
        bool discarded = false;
        EXPECT_TRUE(loaded.load(nativePath(folder_.file(source)), discarded));
        // This out parameter tells that the document's earlier content was given up. It is
        // separate from the return value, because a load can fail after the old content has gone.
        EXPECT_TRUE(discarded);
        EXPECT_EQ(load.dialogs.messages(), std::vector<std::string>{});
        EXPECT_FALSE(loaded.isModified());
        EXPECT_EQ(load.notes.left, 640);
        EXPECT_EQ(load.notes.text, "Intro: soft\nChorus: loud");
        const std::string again = folder_.file(std::string("again-") + source);
        ASSERT_TRUE(saveAs(loaded, again));
        // Both sources are compared with the LF text, so the carriage returns must be gone from
        // the strings as well as from the layout.
        EXPECT_EQ(readFile(again), text);
        EXPECT_EQ(xmllintStatus(again), 0);
        loaded.setNotesViewState(nullptr);
        loaded.setMetasurfaceViewState(nullptr);
    }
}

TEST_F(DocumentFixture, ADocumentWrittenByPythonLoads)
{
    // Another writer's form: single-quoted declaration, attributes in
    // another order, no indentation, CR LF inside the lane's text, no index
    // on the lane.
    const std::string path = folder_.file("python.vlh");
    const std::string script =
        testsupport::testSourceFile("Portable/Application/Document", "write_with_etree.py");
    testsupport::runPythonPeer("'" + script + "' document '" + path + "'");
    // Makes sure the script really wrote CR LF. Otherwise the later check that no carriage return
    // survives would pass without having tested anything.
    ASSERT_NE(readFile(path).find("\r\n"), std::string::npos);
    bool discarded = false;
    ASSERT_TRUE(document_.load(nativePath(path), discarded));
    EXPECT_EQ(dialogs_.messages(), std::vector<std::string>{});
    EXPECT_EQ(contraptionNames(document_), std::vector<std::string>{"Lead"});
    SignalProcessor& lead = *document_.patch().findContraption("Lead");
    EXPECT_EQ(dynamic_cast<DoubleProperty&>(*lead.propertyTable().rep().findProperty("Gain")).value(), 0.25);
    const ContraptionView* view = document_.contraptionViews().viewByName("Lead");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->patcherX(), 140);
    // A negative coordinate has to keep its sign: views may lie left of or above the origin.
    EXPECT_EQ(view->patcherY(), -20);
    ASSERT_EQ(document_.automationViews().count(), 1);
    const AutomationChannelView& lane = *document_.automationViews().viewAt(0);
    // Compared by address: the lane must belong to the contraption in the patch, found through the
    // name in the file, and not to another one with an equal name or content.
    EXPECT_EQ(&lane.contraption(), &lead);
    EXPECT_EQ(lane.height(), 72);
    EXPECT_TRUE(lane.snapTo());

    // Saved again in this program's own form, the lane's points without
    // their carriage returns.
    const std::string again = folder_.file("python-again.vlh");
    ASSERT_TRUE(saveAs(document_, again));
    const std::string text = readFile(again);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("<double-timepoints>0\t0.5\n96\t0.75\n</double-timepoints>"), std::string::npos);
    // The lane came without an index and is saved with one. It is the only lane, so its index is
    // 0.
    EXPECT_NE(
        text.find("<automation-view contraption-name=\"Lead\" target-type=\"property\" property-index=\"0\" "
                  "property-name=\"Gain\" index=\"0\" height=\"72\" snap-to=\"1\"/>"),
        std::string::npos);
    EXPECT_EQ(xmllintStatus(again), 0);
    EXPECT_EQ(sectionsByPython(again),
              "velmora-document\npatch\napplication-view\ncontraption-views\nautomation-views\n");
}

// A saved document that other tools rewrote reads as it was saved: re-indented
// by xmllint, written again by Python with attributes in another order,
// comments and a stylesheet instruction, or given a byte order mark and CR LF.
TEST_F(DocumentFixture, ADocumentRewrittenByOtherToolsSavesAgainToTheSameBytes)
{
    buildFullDocument(document_);
    if (HasFatalFailure())
        return;
    // The ampersand and the angle brackets have to be escaped in the file, and the line break must
    // stay a line break. A tool that writes the file anew handles exactly these characters in its
    // own way.
    notes_.text = "Intro: soft\nChorus: loud & <fast>";
    const std::string first = folder_.file("full.vlh");
    ASSERT_TRUE(saveAs(document_, first));
    const std::string text = readFile(first);
    const std::string script =
        testsupport::testSourceFile("Portable/Application/Document", "rewrite_with_tools.py");
    for (const char* kind : {"xmllint-format", "etree-stylesheet", "bom-crlf"}) {
        SCOPED_TRACE(kind);
        const std::string rewritten = folder_.file(std::string(kind) + ".vlh");
        testsupport::runPythonPeer("'" + script + "' " + kind + " '" + first + "' '" + rewritten + "'");
        // The tool must have changed something, or loading its file would be no different from
        // loading the saved one.
        ASSERT_NE(readFile(rewritten), text);
        DocumentToLoad load;
        VLDocument& loaded = load.document;
        bool discarded = false;
        EXPECT_TRUE(loaded.load(nativePath(rewritten), discarded));
        EXPECT_EQ(load.dialogs.messages(), std::vector<std::string>{});
        // New indentation adds white space between elements, and none of it may end up in the
        // notes' text.
        EXPECT_EQ(load.notes.text, notes_.text);
        const std::string again = folder_.file(std::string(kind) + "-again.vlh");
        EXPECT_TRUE(saveAs(loaded, again));
        EXPECT_EQ(readFile(again), text);
        loaded.setNotesViewState(nullptr);
        loaded.setMetasurfaceViewState(nullptr);
    }
}

// Names a plug-in gives in another encoding, or cut in the middle of a
// character, are saved in a form every XML reader accepts, and read back as
// the same bytes.
TEST_F(DocumentFixture, NamesThatAreNotUtf8KeepTheDocumentReadable)
{
    document_.setNotesViewState(nullptr);
    document_.setMetasurfaceViewState(nullptr);
    SignalProcessor* gain = addContraption(document_, "MGain");
    ASSERT_NE(gain, nullptr);
    // In UTF-8 the byte E9 announces a sequence of three bytes, and here nothing follows it. The
    // second string holds E2 82, the first two bytes of the euro sign E2 82 AC, as if a fixed
    // buffer had ended there. Neither is valid UTF-8.
    const std::string latin1 = "Caf\xE9";
    const std::string cut = "Vol \xE2\x82";
    gain->presetBank().storePreset(0);
    gain->presetBank().setPresetName(1, cut);
    document_.snapshotCollection().storeNewSnapshot(latin1);
    const std::string first = folder_.file("names.vlh");
    ASSERT_TRUE(saveAs(document_, first));
    EXPECT_EQ(xmllintStatus(first), 0);

    bool discarded = false;
    VLDocument loaded;
    // The fixture's dialogs serve both documents, so the empty message list checked below covers
    // the save as well as the load.
    loaded.setDocumentDialogs(&dialogs_);
    ASSERT_TRUE(loaded.load(nativePath(first), discarded));
    EXPECT_EQ(dialogs_.messages(), std::vector<std::string>{});
    ASSERT_EQ(loaded.snapshotCollection().slotCount(), 1);
    // The name is compared byte for byte: the lone E9 must come back as it was, not as a
    // replacement character and not as the two bytes C3 A9.
    EXPECT_EQ(loaded.snapshotCollection().snapshotAt(0)->name(), latin1);
    SignalProcessor* read = loaded.patch().findContraption(gain->name());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->presetBank().presetName(1), cut);
    const std::string again = folder_.file("names-again.vlh");
    ASSERT_TRUE(saveAs(loaded, again));
    EXPECT_EQ(readFile(again), readFile(first));
}

// Older versions wrote strings in the Windows code page, byte for byte, under
// the same UTF-8 declaration: such a document loads with those bytes in its
// strings, and saves in a form every XML reader accepts.
TEST_F(DocumentFixture, ADocumentInTheOlderWindowsEncodingLoadsWithItsBytes)
{
    document_.setNotesViewState(nullptr);
    document_.setMetasurfaceViewState(nullptr);
    SignalProcessor* gain = addContraption(document_, "MGain");
    ASSERT_NE(gain, nullptr);
    gain->presetBank().storePreset(0);
    // Written as UTF-8, using only characters that code page 1252 also has, so the conversion
    // below cannot fail on one of them. The name has an e acute (C3 A9), an a grave (C3 A0) and a
    // euro sign (E2 82 AC).
    gain->presetBank().setPresetName(1, "Caf\xC3\xA9 \xC3\xA0 5\xE2\x82\xAC");
    document_.snapshotCollection().storeNewSnapshot("\xC3\x89t\xC3\xA9");
    const std::string utf8 = folder_.file("utf8.vlh");
    ASSERT_TRUE(saveAs(document_, utf8));
    const std::string windows = folder_.file("windows.vlh");
    // Reads the saved file as UTF-8 and writes the same characters as cp1252 bytes. The XML
    // declaration is plain ASCII and stays as it was, so the new file claims an encoding it does
    // not have.
    testsupport::runPythonPeer("-c \"import sys; open(sys.argv[2], 'wb').write(open(sys.argv[1], "
                               "encoding='utf-8').read().encode('cp1252'))\" '" +
                               utf8 + "' '" + windows + "'");
    // Confirms that a strict reader rejects the converted file. If it were still valid UTF-8, the
    // load below would show nothing about the older encoding.
    ASSERT_NE(xmllintStatus(windows), 0);

    bool discarded = false;
    VLDocument loaded;
    loaded.setDocumentDialogs(&dialogs_);
    ASSERT_TRUE(loaded.load(nativePath(windows), discarded));
    EXPECT_EQ(dialogs_.messages(), std::vector<std::string>{});
    SignalProcessor* read = loaded.patch().findContraption(gain->name());
    ASSERT_NE(read, nullptr);
    // The strings keep the code page's bytes and are not turned back into UTF-8: C3 A9 was stored
    // as E9, C3 A0 as E0 and the euro sign as 80, and that is what the name holds after the load.
    EXPECT_EQ(read->presetBank().presetName(1), "Caf\xE9 \xE0 5\x80");
    ASSERT_EQ(loaded.snapshotCollection().slotCount(), 1);
    EXPECT_EQ(loaded.snapshotCollection().snapshotAt(0)->name(), "\xC9t\xE9");
    const std::string again = folder_.file("windows-again.vlh");
    ASSERT_TRUE(saveAs(loaded, again));
    EXPECT_EQ(xmllintStatus(again), 0);
}

TEST_F(DocumentFixture, LoadFailuresSayWhatHappenedAndLeaveTheDocumentAsDecided)
{
    // What the document holds after the load. With oldKept the gain added before is still there.
    // With restLoaded the old content has gone and whatever could be read stands in its place,
    // although load() returns false.
    enum After
    {
        oldKept,
        restLoaded,
        loaded,
    };
    // One file and everything load() must do with it. The messages in said have the form in which
    // RecordingDialogs notes them, a kind and mostly a text after it, and their number and order
    // count too.
    struct Case
    {
        const char* name;
        const char* text; // null: no file
        bool result;
        bool discarded;
        std::vector<std::string> said;
        After after;
    };
    const std::string notFound = std::string("load-error: ") + VLDocument::kNotFoundText;
    const std::string reading = std::string("load-error: ") + VLDocument::kReadErrorText;
    const std::string parsing = std::string("load-error: ") + VLDocument::kParseErrorText;
    const std::string newer = std::string("load-error: ") + VLDocument::kNewerVersionText;
    // One contraption of a known class with a view, and one of a class nobody registered. The
    // known one and its view must arrive although the other is refused.
    const std::string body =
        "<patch><contraption class=\"MGain\" name=\"Loaded\"/>"
        "<contraption class=\"NoSuchContraption\" name=\"Ghost\"/></patch>"
        "<contraption-views><contraption-view contraption-name=\"Loaded\" patcher-x=\"7\" "
        "patcher-y=\"8\"/></contraption-views>";
    // Kept in a string of its own because Case stores only a pointer to the text. It has to live
    // as long as the list of cases does.
    const std::string unknownClass = "<velmora-document version=\"1\">" + body + "</velmora-document>";
    // Versions are compared with 1: 1.5 is refused before anything is discarded, 0.99 loads with a
    // remark, and no version at all loads silently. A file that starts with ".vlh" is no XML
    // either, yet it gets the read error and not the parse error that the empty file gets.
    const std::vector<Case> cases = {
        {"missing file", nullptr, false, false, {notFound}, oldKept},
        {"not well formed", "<velmora-document version=\"1\"><patch>", false, false, {parsing}, oldKept},
        {"empty file", "", false, false, {parsing}, oldKept},
        {"a newer version",
         "<velmora-document version=\"1.5\"><patch/></velmora-document>",
         false,
         false,
         {newer},
         oldKept},
        {"an older version is upgraded",
         "<velmora-document version=\"0.99\"><patch><contraption class=\"MGain\" name=\"Loaded\"/>"
         "</patch></velmora-document>",
         true,
         true,
         {"old-format"},
         loaded},
        {"a foreign root", "<velmora-document-set version=\"1\"/>", false, false, {reading}, oldKept},
        {"a foreign legacy version byte", ".vlh 0.7\nsomething\n", false, false, {reading}, oldKept},
        {"a malformed legacy text document", ".vlh 0.6\ncontraptions:\n\tMGain G {\n", false, false, {reading},
         oldKept},
        {"an unregistered class", unknownClass.c_str(), false, true, {"parse-messages: 1"}, restLoaded},
        {"no version is the current one",
         "<velmora-document><patch><contraption class=\"MGain\" name=\"Loaded\"/>"
         "</patch></velmora-document>",
         true,
         true,
         {},
         loaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDialogs dialogs;
        VLDocument document;
        document.setDocumentDialogs(&dialogs);
        // Gives the document something to lose: the name MGain_1 shows afterwards whether the old
        // content was kept.
        addContraption(document, "MGain");
        document.setModified();
        const std::string path = folder_.file("failure.vlh");
        // All cases use the same path, so the file of the previous case has to go first. For the
        // case without a text nothing is written afterwards, and the load finds no file.
        std::filesystem::remove(path);
        if (c.text != nullptr)
            writeFile(path, c.text);
        int loadedNotifications = 0;
        struct Listener
        {
            int* count;
            void heard(const Notification<VLDocument>&) { ++*count; }
        } listener{&loadedNotifications};
        // The listener is registered by its address and lives only for this round, so it is
        // removed at the end of the round.
        document.loadedNotifier_.addListener(&listener, &Listener::heard);
        ModifiedCounter modified(document);

        // Starts as the opposite of the expected value. The comparison can then succeed only if
        // load() sets it itself, also on the paths where it fails.
        bool discarded = !c.discarded;
        EXPECT_EQ(document.load(nativePath(path), discarded), c.result);
        EXPECT_EQ(discarded, c.discarded);
        EXPECT_EQ(dialogs.messages(), c.said);
        // The flag stays still while the patch changes under the load.
        EXPECT_EQ(modified.count, 0);
        EXPECT_TRUE(document.isModified());
        // The notification follows failed loads as well, exactly once, even where the old content
        // was kept. Only a file that is not there brings none.
        EXPECT_EQ(loadedNotifications, c.text == nullptr ? 0 : 1);
        switch (c.after) {
        case oldKept:
            EXPECT_EQ(contraptionNames(document), std::vector<std::string>{"MGain_1"});
            break;
        case restLoaded:
            EXPECT_EQ(contraptionNames(document), std::vector<std::string>{"Loaded"});
            // The number in "parse-messages: 1" is explained by the text itself, which names the
            // class that was refused.
            EXPECT_EQ(dialogs.messageTexts,
                      std::vector<std::string>{"'NoSuchContraption' is not a valid contraption type."});
            // The view's position was read too, so the refused contraption did not end the load
            // before the sections after the patch.
            EXPECT_EQ(document.contraptionViews().viewByName("Loaded")->patcherX(), 7);
            break;
        case loaded:
            EXPECT_EQ(contraptionNames(document), std::vector<std::string>{"Loaded"});
            break;
        }
        document.loadedNotifier_.removeListener(&listener, &Listener::heard);
    }
}

TEST_F(DocumentFixture, ClearLeavesAnEmptyDocument)
{
    buildFullDocument(document_);
    if (HasFatalFailure())
        return;
    VLPatch& patch = document_.patch();
    // Lets the transport run from a position other than zero, so that clear() has something to
    // stop and to rewind.
    patch.transportState().setPlaybackTime(960.0);
    patch.transportState().play();
    const int resetsBefore = notes_.resets;
    document_.setModified();
    document_.clear();

    // Tempo, position and loop are kept in more than one place: in the clock, in the transport
    // state of the GUI thread and, for the tempo, in a property of the clock's contraption. All
    // are checked, because a reset that reached only one of them would leave the others
    // contradicting it.
    const VLClock& clock = patch.clock();
    EXPECT_EQ(clock.tempo(), 120.0);
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.position(), 0.0);
    EXPECT_FALSE(clock.isLoopEnabled());
    EXPECT_EQ(clock.loopStart(), 0.0);
    EXPECT_EQ(clock.loopEnd(), 0.0);
    {
        std::lock_guard lock(patch.automationDispatcher().automationLock());
        const TimeSignatureTimepoints& signatures = clock.timeSignatures();
        // The 3/4 at 384 must be gone while the point at 0 stays, as the clock needs a signature
        // from the beginning. The lock is held while the list is read.
        ASSERT_EQ(signatures.pointCount(), 1);
        EXPECT_EQ(signatures.pointTime(0), 0.0);
        const TimeSignatureRef signature = stepValueAtTime(signatures, 0.0);
        EXPECT_EQ(signature, patch.timeSignaturePool().timeSignature(4, 4));
        // The clock also remembers which signature is in force. It has to be the one now in the
        // list and not one left from before the reset.
        EXPECT_EQ(clock.currentTimeSignature(), signature);
    }
    const GuiThreadTransportState& transport = patch.transportState();
    EXPECT_FALSE(transport.isPlaying());
    EXPECT_EQ(transport.position(), 0.0);
    EXPECT_EQ(transport.tempo(), 120.0);
    EXPECT_FALSE(transport.isAutomationLoopEnabled());
    EXPECT_EQ(transport.automationLoopStart(), 0.0);
    EXPECT_EQ(transport.automationLoopEnd(), 0.0);
    EXPECT_EQ(patch.clockPseudoSP().tempo().value(), 120.0);

    EXPECT_TRUE(contraptionNames(document_).empty());
    EXPECT_EQ(document_.contraptionViews().count(), 0);
    EXPECT_EQ(document_.automationViews().count(), 0);
    EXPECT_EQ(document_.snapshotCollection().slotCount(), 0);
    EXPECT_TRUE(document_.interpolationMesh().points().empty());
    // Counted as a difference, so resets that happened while the document was being built would
    // not disturb the check.
    EXPECT_EQ(notes_.resets, resetsBefore + 1);
    EXPECT_EQ(metasurfaceView_.resets, 1);
    // The flag is the file command's business.
    EXPECT_TRUE(document_.isModified());

    // What is left saves as a new document.
    document_.setNotesViewState(nullptr);
    document_.setMetasurfaceViewState(nullptr);
    const std::string path = folder_.file("cleared.vlh");
    ASSERT_TRUE(saveAs(document_, path));
    // The exact text of a new document catches leftovers that the single checks above do not ask
    // about. The window states were detached first, because that text has an empty
    // application-view.
    EXPECT_EQ(withFileUrisSubstituted(readFile(path)), kNewDocumentText);
    EXPECT_EQ(xmllintStatus(path), 0);
}

TEST_F(DocumentFixture, TheModifiedFlagFollowsEditsButNotResetsOrLoads)
{
    ModifiedCounter modified(document_);
    document_.clearModified();
    // Clearing a flag that is not set tells nobody. Notifications come only when the value
    // changes, which is why the counts below go up by exactly one for setting and one for
    // clearing.
    EXPECT_EQ(modified.count, 0);
    SignalProcessor* first = addContraption(document_, "MGain");
    EXPECT_TRUE(document_.isModified());
    EXPECT_EQ(modified.count, 1);
    document_.clearModified();
    EXPECT_EQ(modified.count, 2);

    // Each kind of change marks it: a connection, a view, a lane, a window.
    SignalProcessor* second = addContraption(document_, "MGain");
    document_.clearModified();
    // The edits run in this order and build on each other: "lane height" needs the view that
    // "lane" creates. They capture local variables by reference, so the list must not outlive the
    // test.
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"connection", [&] { document_.patch().connectAudio(first, 0, second, 0); }},
        {"rename", [&] { first->setName("Renamed"); }},
        {"view move", [&] { document_.contraptionViews().viewOf(first)->movePatcherLocation(1, 1); }},
        {"lane", [&] { gainTarget(*first).enableAutomation(); }},
        {"lane height", [&] { document_.automationViews().viewAt(0)->setHeight(30); }},
        {"window", [&] { notes_.move(1, 2); }},
        {"loop", [&] { document_.patch().transportState().setAutomationLoopEnabled(true); }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        edit();
        EXPECT_TRUE(document_.isModified());
        // Without this the flag set by one edit would hide that the next one does not mark the
        // document.
        document_.clearModified();
    }

    // A reset whose window state reports a change leaves the flag alone.
    struct NoisyState : TestWindowState
    {
        NoisyState() : TestWindowState("notes") {}
        void resetToDefault() override
        {
            // The move after the reset counts as an edit, as the "window" case above showed. This
            // state therefore reports a change right in the middle of clear().
            TestWindowState::resetToDefault();
            move(0, 0);
        }
    } noisy;
    document_.setNotesViewState(&noisy);
    const int before = modified.count;
    document_.clear();
    EXPECT_FALSE(document_.isModified());
    // The equal count rules out that the flag was set and cleared again on the way, which
    // listeners would have seen as two changes.
    EXPECT_EQ(modified.count, before);
    // The document outlives the local state, so it gets the fixture's one back before the local
    // one is destroyed.
    document_.setNotesViewState(&notes_);
}

// The points of the lanes and the time signatures are what the timeline
// edits; losing them on exit because nothing asked to save is data loss.
TEST_F(DocumentFixture, EditsOfLanePointsAndTimeSignaturesMarkTheDocumentModified)
{
    SignalProcessor* gain = addContraption(document_, "MGain");
    ASSERT_NE(gain, nullptr);
    gainTarget(*gain).enableAutomation();
    auto& tempo =
        document_.patch().clockPseudoSP().parameterControlSources().propertyTarget(ClockPseudoSP::tempoIndex);
    tempo.enableAutomation();
    // The controller comes with enabling the automation, so the lists are fetched after that. The
    // references are kept through the whole test, and every case works on the same three lists.
    AbstractTimepointList& gainPoints = gainTarget(*gain).automationController()->timepoints();
    AbstractTimepointList& tempoPoints = tempo.automationController()->timepoints();
    TimeSignatureTimepoints& signatures = document_.patch().clock().timeSignatures();
    std::mutex& lock = document_.patch().automationDispatcher().automationLock();
    {
        const std::lock_guard guard(lock);
        for (double time : {96.0, 192.0, 288.0})
            gainPoints.insertPointAtTime(time);
    }
    const TimeSignatureRef threeFour = document_.patch().timeSignaturePool().timeSignature(3, 4);
    const TimeSignatureRef sixEight = document_.patch().timeSignaturePool().timeSignature(6, 8);
    {
        const std::lock_guard guard(lock);
        // Stands at 1536 so that the signature added later at 768 has one to be moved past.
        signatures.insertPoint(TimeSignatureTimepoints::TimepointMemento({1536.0, threeFour}));
    }
    // Created after the first points are in, so the setup does not count. The clearing that
    // follows may itself send a notification, which is why the cases compare with the count taken
    // just before them.
    ModifiedCounter modified(document_);
    document_.clearModified();

    // Each edit the timeline and its verbs make, and a paste of a clipping
    // without points, which moves the list's revision but changes no point.
    const auto clipping =
        testsupport::parseXml("<clip><double-timepoints>0 0.5\n10 0.25\n</double-timepoints></clip>");
    const auto emptyClipping = testsupport::parseXml("<clip/>");
    struct Case
    {
        const char* name;
        std::function<void()> edit;
        bool changes;
    };
    // The order of the cases matters. The gain point at 144 is added by one and removed by the
    // next; the signature added at 768 is changed to 6/8 and then moved behind the one at 1536, to
    // 2304. Taking one out changes what the indexes in the later ones refer to.
    const std::vector<Case> cases = {
        {"tempo point added", [&] { tempoPoints.insertPointAtTime(480.0); }, true},
        {"gain point added", [&] { gainPoints.insertPointAtTime(144.0); }, true},
        {"gain point removed", [&] { gainPoints.deletePoint(gainPoints.indexOfPointAt(144.0), false, 0); },
         true},
        {"gain points shifted", [&] { gainPoints.shiftPointRange(2, 3, 24.0, false, 0); }, true},
        {"gain points deleted", [&] { gainPoints.deletePointRange(1, 2, false, 0); }, true},
        {"signature added",
         [&] {
             signatures.insertPoint(TimeSignatureTimepoints::TimepointMemento({768.0, threeFour}));
         },
         true},
        {"signature changed",
         [&] {
             signatures.updatePoint(signatures.indexOfPointAt(768.0),
                                    TimeSignatureTimepoints::TimepointMemento({768.0, sixEight}), false, 0);
         },
         true},
        {"signature moved past another",
         [&] {
             // Takes the index the point has now, the index it is to have and the new content. As
             // 2304 lies after 1536, the point takes the place of the one at 1536, and the list
             // stays in order of time.
             signatures.updateAndReorderPoint(
                 signatures.indexOfPointAt(768.0), signatures.indexOfPointAt(1536.0),
                 TimeSignatureTimepoints::TimepointMemento({2304.0, sixEight}), false, 0);
         },
         true},
        {"points pasted",
         [&] { gainPoints.insertRangeFromXml(clipping.root, gainPoints.pointCount(), 4000.0); }, true},
        {"nothing pasted", [&] { gainPoints.insertRangeFromXml(emptyClipping.root, 1, 0.0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One sum stands for the three lists, so the check need not know which list a case edits.
        const int32_t revisionsBefore =
            gainPoints.revision() + tempoPoints.revision() + signatures.revision();
        const int32_t noticesBefore = modified.count;
        {
            // The cases change the lists without locking, so the lock is taken around them here.
            // It is released before the document is asked, since the checks do not belong to the
            // edit.
            const std::lock_guard guard(lock);
            c.edit();
        }
        // Every case reached a list, the empty one too.
        ASSERT_NE(gainPoints.revision() + tempoPoints.revision() + signatures.revision(), revisionsBefore);
        // The flag has its new value as soon as the edit returns; no poll comes in between. The
        // paste without points moves a revision too, so the revision alone cannot be what marks
        // the document.
        EXPECT_EQ(document_.isModified(), c.changes);
        EXPECT_EQ(modified.count, noticesBefore + (c.changes ? 1 : 0));
        // Nothing recorded, so the poll finds nothing more.
        document_.clearModified();
        // An edit that was already reported must not be found a second time by the poll meant for
        // recordings. Otherwise a document would turn modified again right after it was saved.
        document_.pollRecordedAutomation();
        EXPECT_FALSE(document_.isModified());
    }

    // The verb the timeline makes of a click, and its undo and redo: each
    // leaves the document modified, its selection change alone does not.
    UndoHistory& history = document_.undoHistory();
    // The verb gathers the edit into one step of the history. The lock is held for the insertion
    // only, not for the calls to the history, neither here nor for the undo and redo below.
    history.beginVerb("Automation Edit");
    {
        const std::lock_guard guard(lock);
        tempoPoints.insertPointAtTime(960.0);
    }
    history.endVerb();
    EXPECT_TRUE(document_.isModified());
    for (const auto& [name, step] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"undo", [&] { history.undo(); }}, {"redo", [&] { history.redo(); }}}) {
        SCOPED_TRACE(name);
        document_.clearModified();
        const int32_t pointsBefore = tempoPoints.pointCount();
        step();
        // Undo takes the point away and redo puts it back, so the number of points must differ
        // after either step. This shows that the step reached the list before the flag is judged.
        EXPECT_NE(tempoPoints.pointCount(), pointsBefore);
        EXPECT_TRUE(document_.isModified());
    }
    document_.clearModified();
    document_.automationSelection().selectAll();
    document_.automationSelection().deselectAll();
    EXPECT_FALSE(document_.isModified());

    // A reset empties the lanes and puts back a 4/4 without marking.
    document_.clear();
    EXPECT_FALSE(document_.isModified());
}

// Recording writes points on the audio thread and tells no one; playing
// writes none. A loaded document with lanes is unmodified until a recording
// pass wrote into it.
TEST_F(DocumentFixture, OnlyRecordingMarksADocumentWithLanesModified)
{
    buildFullDocument(document_);
    const std::string path = folder_.file("lanes.vlh");
    ASSERT_TRUE(saveAs(document_, path));

    VLDocument loaded;
    bool discarded = false;
    ASSERT_TRUE(loaded.load(nativePath(path), discarded));
    loaded.clearModified();
    // Points that came from the file are not taken for recorded ones: the first poll after a load
    // finds nothing new.
    loaded.pollRecordedAutomation();
    EXPECT_FALSE(loaded.isModified());
    ASSERT_EQ(loaded.automationViews().count(), 3);

    // The first node is the first gain that buildFullDocument() added, the one whose gain lane has
    // points.
    SignalProcessor* gain = loaded.patch().findContraption(contraptionNames(loaded).front());
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(gainTarget(*gain).automationController(), nullptr);
    AutomationController& lane = *gainTarget(*gain).automationController();
    AutomationControllerDispatcher& dispatcher = loaded.patch().automationDispatcher();
    // Moves time on in steps of one unit, and only the first step of a run passes true as the
    // first argument. The gain is set before the step is processed, to 0.1 at time 100 for
    // example, so a recording has a changing value to take. The poll after each step does what the
    // program does while it runs, and the recordings are finished at the end.
    const auto run = [&](double from, double to) {
        for (double t = from; t < to; t += 1.0) {
            setGain(*gain, t / 1000.0);
            dispatcher.process(t == from, t, t + 1.0);
            loaded.pollRecordedAutomation();
        }
        dispatcher.finishRecordings();
    };

    // Playing the lanes, the tempo lane among them, moves the parameters
    // but not a point.
    ASSERT_EQ(lane.mode(), AutomationController::playing);
    // Runs past the gain points at 96, 192 and 288 and the tempo point at 192. The gain is also
    // being set from outside all the while, and even that must not write a point while the lane is
    // only playing.
    run(0.0, 600.0);
    loaded.pollRecordedAutomation();
    EXPECT_FALSE(loaded.isModified());

    // Recording into the gain lane.
    lane.setRecord(true);
    // The lane is in recordingMode only after the request, the mode update and the dispatcher's
    // start. The assertion that follows checks this before the test relies on it.
    lane.updateMode();
    dispatcher.start();
    ASSERT_EQ(lane.mode(), AutomationController::recordingMode);
    // Being ready to record is not yet a change. Until a pass has written something, the poll
    // leaves the flag alone.
    loaded.pollRecordedAutomation();
    EXPECT_FALSE(loaded.isModified());
    const int32_t revisionBefore = lane.timepoints().revision();
    run(100.0, 300.0);
    // Shows that the pass really wrote into the lane, so that the flag checked next has a cause.
    ASSERT_NE(lane.timepoints().revision(), revisionBefore);
    loaded.pollRecordedAutomation();
    EXPECT_TRUE(loaded.isModified());

    // Saving while recording stands: what the lanes hold is saved; what the
    // next pass writes marks the document again.
    loaded.clearModified();
    // Clearing the flag also settles what has been recorded so far. The poll must not report the
    // points of the first pass again, only those of the next one.
    loaded.pollRecordedAutomation();
    EXPECT_FALSE(loaded.isModified());
    run(300.0, 400.0);
    loaded.pollRecordedAutomation();
    EXPECT_TRUE(loaded.isModified());

    // Ends the recording before the document goes out of scope at the end of the test.
    dispatcher.setState(AutomationControllerDispatcher::recordingOff);
    lane.setRecord(false);
    lane.updateMode();
}

TEST_F(DocumentFixture, AFragmentPastedTwiceGetsNewNamesAtItsOffsets)
{
    SignalProcessor* first = addContraption(document_, "MGain");
    SignalProcessor* second = addContraption(document_, "MGain");
    // Stays out of the fragment and holds the name MGain_3, so the first paste has to continue
    // with MGain_4.
    addContraption(document_, "MGain"); // not selected
    document_.patch().connectAudio(first, 0, second, 0);
    document_.contraptionViews().viewOf(first)->movePatcherLocation(100, 100);
    document_.contraptionViews().viewOf(second)->movePatcherLocation(200, 150);
    // A value of its own for the second gain, looked for in its last copy at the end, to show that
    // properties travel with the fragment.
    setGain(*second, 0.75);

    const std::string fragment = testsupport::writtenXmlDocument(
        [&](XmlWriter& w) {
            // The last two numbers are the origin of the selection and are subtracted from the
            // positions: the second gain at 200, 150 is written as 100, 50, and the first as 0, 0.
            document_.writePatchSelection(w, Selection({"MGain_1", "MGain_2"}), 100, 100);
        },
        true);
    writeFile(folder_.file("fragment.xml"), fragment);
    EXPECT_EQ(xmllintStatus(folder_.file("fragment.xml")), 0);
    EXPECT_NE(
        fragment.find("<contraption-view contraption-name=\"MGain_2\" patcher-x=\"100\" patcher-y=\"50\"/>"),
        std::string::npos);
    EXPECT_EQ(fragment.find("MGain_3"), std::string::npos);
    // The clipboard puts its header comment before the XML.
    const std::string clipboard = "<!-- 0x1c0042 17 -->\n" + fragment.substr(fragment.find('\n') + 1);

    document_.clearModified();
    // The text begins with a comment and has lost its first line, because an XML declaration may
    // stand only at the very start. The two numbers are the place where the fragment's origin
    // lands.
    ASSERT_TRUE(document_.readPatchSelectionText(clipboard, 300, 300));
    EXPECT_TRUE(document_.isModified());
    ASSERT_TRUE(document_.readPatchSelectionText(clipboard, 400, 500));
    EXPECT_EQ(contraptionNames(document_),
              (std::vector<std::string>{"MGain_1", "MGain_2", "MGain_3", "MGain_4", "MGain_5", "MGain_6",
                                        "MGain_7"}));
    // The copies are connected with each other under their new names and not with the contraptions
    // they were copied from, whose own connection stays single.
    EXPECT_EQ(audioConnections(document_),
              (std::vector<std::string>{"MGain_1>MGain_2", "MGain_4>MGain_5", "MGain_6>MGain_7"}));
    // Each position is the paste's place plus the offset in the fragment. The second gain has the
    // offset 100, 50, which gives 400, 350 for the first paste at 300, 300 and 500, 550 for the
    // second at 400, 500.
    const std::vector<std::tuple<const char*, int32_t, int32_t>> positions = {
        {"MGain_4", 300, 300}, {"MGain_5", 400, 350}, {"MGain_6", 400, 500}, {"MGain_7", 500, 550}};
    for (const auto& [name, x, y] : positions) {
        SCOPED_TRACE(name);
        const ContraptionView* view = document_.contraptionViews().viewByName(name);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->patcherX(), x);
        EXPECT_EQ(view->patcherY(), y);
    }
    auto* pastedGain = document_.patch().findContraption("MGain_7");
    EXPECT_EQ(dynamic_cast<DoubleProperty&>(*pastedGain->propertyTable().rep().findProperty("Gain")).value(),
              0.75);
    // The pastes' offsets do not stay with a document that is loaded later.
    EXPECT_FALSE(document_.contraptionViews().hasPendingViews());
    EXPECT_FALSE(document_.isLoading());
}

TEST_F(DocumentFixture, AForeignOrUnparsableFragmentPastesNothing)
{
    addContraption(document_, "MGain");
    // Text that is no XML, an element left open, a foreign root around a patch that could be read,
    // the right root without content, and nothing at all. The third shows that the root's name
    // decides, not what stands inside it.
    const std::vector<std::string> texts = {
        "not XML at all",
        "<patch-selection><patch>",
        "<other><patch><contraption class=\"MGain\" name=\"X\"/></patch></other>",
        "<patch-selection/>",
        "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        document_.clearModified();
        EXPECT_FALSE(document_.readPatchSelectionText(text, 10, 10));
        EXPECT_EQ(contraptionNames(document_), std::vector<std::string>{"MGain_1"});
        // A refused paste must not make the program ask about saving a document that nobody
        // changed.
        EXPECT_FALSE(document_.isModified());
    }
    // A null element is refused in the same way as a text that cannot be read.
    EXPECT_FALSE(document_.readPatchSelection(InstancePtr<DOM::Element>(), 0, 0));
}

TEST_F(DocumentFixture, AFailedSaveSaysSoAndReportsFailure)
{
    // The folder does not exist, so the system answers with ENOENT. The last check makes sure that
    // the save did not create the folder on its own.
    document_.setFilePath(nativePath(folder_.file("missing-folder/document.vlh")));
    EXPECT_FALSE(document_.save());
    // The system's reason follows ours.
    EXPECT_EQ(dialogs_.messages(),
              std::vector<std::string>{std::string("save-error: ") + VLDocument::kSaveErrorText + "\n" +
                                       std::strerror(ENOENT)});
    EXPECT_FALSE(std::filesystem::exists(folder_.file("missing-folder")));
}

} // namespace

namespace {

// A named pipe chosen as a document or a set is refused at once, not waited
// on for a writer that never comes, and the open document and set stay.
TEST_F(DocumentFixture, ANamedPipeIsRefusedWithoutWaiting)
{
    addContraption(document_, "MGain");
    // Nobody opens the writing end. Opening such a pipe for reading in the ordinary way would
    // block until somebody does.
    const testsupport::TestFifo fifo(folder_.file("pipe.vlh"));
    ASSERT_TRUE(fifo.made());
    // Both start as true, so the two values of false checked below must have been set by the call.
    bool loaded = true;
    bool discarded = true;
    EXPECT_TRUE(
        fifo.returnsWithoutAPeer([&] { loaded = document_.load(nativePath(fifo.path()), discarded); }));
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(discarded);
    EXPECT_EQ(dialogs_.messages(),
              std::vector<std::string>{std::string("load-error: ") + VLDocument::kParseErrorText});
    EXPECT_EQ(contraptionNames(document_), std::vector<std::string>{"MGain_1"});

    DocumentSet set;
    // The path serves only as a mark in entry 9 and need not exist. It must still be there after
    // the refused load.
    set.setDocumentFilePath(9, nativePath("/kept/nine.vlh"));
    loaded = true;
    discarded = true;
    EXPECT_TRUE(fifo.returnsWithoutAPeer([&] { loaded = set.load(nativePath(fifo.path()), discarded); }));
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(discarded);
    EXPECT_EQ(set.documentFilePath(9).toNativePath(), "/kept/nine.vlh");
}

} // namespace

namespace {

// The file system refuses a write half-way (the file may not grow past a
// limit, as on a full disk): the document, the set and a copy each report
// the failure, and the file they were replacing stays whole with nothing
// left beside it.
TEST_F(DocumentFixture, AWriteCutShortLeavesTheOldFileWhole)
{
    buildFullDocument(document_);
    // Makes the document larger than the limit used below, or its write would simply succeed. The
    // size is measured once without a limit, and that file is then removed because only its size
    // was wanted.
    for (int i = 0; i < 40; ++i)
        addContraption(document_, "MGain");
    constexpr rlim_t kLimit = 4096;
    ASSERT_TRUE(saveAs(document_, folder_.file("whole.vlh")));
    ASSERT_GT(std::filesystem::file_size(folder_.file("whole.vlh")), kLimit);
    std::filesystem::remove(folder_.file("whole.vlh"));

    // Answers every question with "go on", so the copy gets as far as writing, and notes the
    // errors shown.
    struct CopyDialogs : SaveDocumentCopyWithSoundfileDialogs
    {
        void beginBusy() override {}
        void endBusy() override {}
        int askLowDiskSpace() override { return goOn; }
        int askFolderExists(const std::string&) override { return goOn; }
        PortableFilePath chooseTarget(bool& withSoundfiles) override
        {
            withSoundfiles = false;
            // Hands out the target once and an empty path after that, so being asked again does
            // not lead to a second attempt at the same file.
            return std::exchange(target, PortableFilePath());
        }
        void showError(int error) override { errors.push_back(error); }
        PortableFilePath target;
        std::vector<int> errors;
    };
    struct Case
    {
        const char* name;
        // Writes to path; true when the failure was reported.
        std::function<bool(const std::string& path)> write;
    };
    const std::vector<Case> cases = {
        {"document",
         [&](const std::string& path) {
             return !saveAs(document_, path) &&
                    dialogs_.messages() ==
                        std::vector<std::string>{std::string("save-error: ") + VLDocument::kSaveErrorText +
                                                 "\n" + std::strerror(EFBIG)};
         }},
        {"set",
         [&](const std::string& path) {
             // The set has to outgrow the limit as well, so every entry gets a long path.
             DocumentSet set;
             for (int32_t i = 0; i < DocumentSet::kEntryCount; ++i)
                 set.setDocumentFilePath(i, nativePath(folder_.file("a rather long document name " +
                                                                    std::to_string(i) + ".vlh")));
             set.setFilePath(nativePath(path));
             return !set.save() && set.saveErrorText() == std::strerror(EFBIG);
         }},
        {"copy",
         [&](const std::string& path) {
             // The copy reports through its own dialogs, so the expected error is a code in their
             // list and not a message in the fixture's.
             CopyDialogs copyDialogs;
             copyDialogs.target = nativePath(path);
             return !saveDocumentCopy(document_.writeToNewDomDocument(), copyDialogs) &&
                    copyDialogs.errors ==
                        std::vector<int>{SaveDocumentCopyWithSoundfileDialogs::documentNotSaved};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the listing at the end shows only what this case left
        // behind.
        const ScratchFolder folder("cut-short");
        const std::string path = folder.file("old file.vlh");
        writeFile(path, "old content");
        dialogs_.said.clear();
        // The size limit applies to a whole process, and a lowered hard limit cannot be raised
        // again without privileges. The write therefore happens in a child, which passes its
        // verdict back as its exit status; its changes to the document and the dialogs do not
        // reach this process.
        const pid_t child = ::fork();
        if (child == 0) {
            // By default this signal ends a process that writes past its limit. Once it is
            // ignored, the write itself fails with EFBIG, and the program can handle and report
            // that.
            std::signal(SIGXFSZ, SIG_IGN);
            // The child exits with 0 only if the limit was set and the failure was reported as
            // expected. It leaves through _exit(), so it does not run the exit handlers or flush
            // the stream buffers it inherited from the test program.
            const rlimit fileSize{kLimit, kLimit};
            ::_exit(::setrlimit(RLIMIT_FSIZE, &fileSize) == 0 && c.write(path) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that was killed by a signal fails here too, as it did not exit by itself. The
        // raw status is printed to tell the two apart.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(readFile(path), "old content");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        // Exactly the old file and nothing else: a temporary file left beside it would appear in
        // this list.
        EXPECT_EQ(names, std::vector<std::string>{"old file.vlh"});
    }
}

} // namespace
