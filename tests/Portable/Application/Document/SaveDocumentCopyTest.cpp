// Save a copy, with and without sound files, on files sox made: names made
// free with " (n)", one copy per file, missing files left as they were,
// files already in the copy's folder kept, the questions and their answers,
// the errors, copies compared with cmp; and a copy moved with its folder that
// finds every sound file again when it is opened on the real disk engine.

#include "DocumentTestSupport.h"

#include "DiskIO/SoxPeer.h"
#include "Portable/Application/Document/SaveDocumentCopy.h"
#include "Portable/Contraptions/InputOutput/FilePlayerSP.h"
#include "Portable/Contraptions/InputOutput/SoundfileEngineTestSupport.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/XML/DomSerializer.h"
#include "Support/XmlTextSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace documenttest;

// Answers as a script says and records what it was asked.
class ScriptedCopyDialogs : public SaveDocumentCopyWithSoundfileDialogs
{
public:
    // One scripted reply to chooseTarget. A script holds one of these for each time the save is
    // expected to ask for a place.
    struct Target
    {
        std::string path; // empty: cancel
        // Handed to the caller through the reference argument of chooseTarget, so it is passed on
        // even when the path is empty.
        bool withSoundfiles;
    };

    // Begin and end move one counter up and down, so a test can tell after the save, by busyDepth
    // being 0, that the calls balanced, on the error paths too.
    void beginBusy() override
    {
        ++busyDepth;
        asked.push_back("begin-busy");
    }
    void endBusy() override
    {
        --busyDepth;
        asked.push_back("end-busy");
    }
    // Has no script: the answer is to go on, but the question is still recorded. A test that
    // compares the whole list of questions therefore fails if it is asked unexpectedly.
    int askLowDiskSpace() override
    {
        asked.push_back("low-disk-space");
        return goOn;
    }
    // The folder is recorded with the question, so a test can check which folder was meant. With
    // no scripted answer left the reply is goOn, which lets a test that only wants to pass through
    // leave folderAnswers empty.
    int askFolderExists(const std::string& folder) override
    {
        asked.push_back("folder-exists " + folder);
        const int answer = folderAnswers.empty() ? goOn : folderAnswers.front();
        if (!folderAnswers.empty())
            folderAnswers.pop_front();
        return answer;
    }
    // Takes the next target from the front of the queue. A queue that has run out answers with an
    // empty path, which means cancel, so a save that asks more often than the script foresees ends
    // instead of looping. In that case withSoundfiles is left as the caller set it.
    PortableFilePath chooseTarget(bool& withSoundfiles) override
    {
        asked.push_back("choose-target");
        if (targets.empty())
            return PortableFilePath();
        // A copy, not a reference: pop_front destroys the element, and its fields are still read
        // afterwards.
        const Target target = targets.front();
        targets.pop_front();
        withSoundfiles = target.withSoundfiles;
        return target.path.empty() ? PortableFilePath() : nativePath(target.path);
    }
    void showError(int error) override { asked.push_back("error " + std::to_string(error)); }

    // The questions and errors, without the busy cursor.
    std::vector<std::string> questions() const
    {
        std::vector<std::string> result;
        for (const std::string& line : asked)
            if (line != "begin-busy" && line != "end-busy")
                result.push_back(line);
        return result;
    }

    // Used up from the front, one for each chooseTarget call.
    std::deque<Target> targets;
    // Used up from the front as well, but only by askFolderExists. The two queues are independent,
    // so an answer is not tied to a certain target.
    std::deque<int> folderAnswers;
    // Every call in the order it came, the busy calls included; questions() gives the list without
    // those.
    std::vector<std::string> asked;
    int busyDepth = 0;
};

// Goes through the same path type as the code under test, so expected and written URIs are escaped
// alike, for instance the space in "kick (1).wav".
std::string uri(const std::string& path)
{
    return nativePath(path).toFileUri();
}

// The file URI of a folder, as documents record their folders.
std::string folderUri(const std::string& folder)
{
    // Takes the parent of a made-up file in the folder, so the folder is spelled just as parent()
    // spells it and can be compared as text with a written document-path.
    return nativePath(folder + "/x").parent().toFileUri();
}

// A document of file players, one per path, as a DOM; the text of each
// "soundfile" element is the path's file URI.
testsupport::ParsedXml documentOfPlayers(const std::vector<std::string>& paths,
                                         const std::string& documentFolder)
{
    // The URIs go into the text unescaped, so the test paths must not hold characters that are
    // special in XML and survive in a file URI, such as an ampersand.
    std::string text =
        "<velmora-document version=\"1\" document-path=\"" + folderUri(documentFolder) + "\"><patch>";
    // Names count from 1 while the index counts from 0: two paths give Player1 and Player2. The
    // same path given twice makes two players that share one sound file.
    for (std::size_t i = 0; i < paths.size(); ++i)
        text += "<contraption class=\"FilePlayer\" name=\"Player" + std::to_string(i + 1) +
                "\"><properties><property index=\"0\" name=\"File\"><soundfile>" + uri(paths[i]) +
                "</soundfile></property></properties></contraption>";
    text += "</patch></velmora-document>";
    return testsupport::parseXml(text);
}

// The texts of the "soundfile" elements of a file, in document order.
std::vector<std::string> soundfileTexts(const std::string& path)
{
    // Parsed again from the file on disk, so the tests see what was really written and not the DOM
    // that the save worked on.
    const testsupport::ParsedXml parsed = testsupport::parseXml(readFile(path));
    std::vector<std::string> texts;
    // The list is in document order, which is the order of the paths given to documentOfPlayers.
    // The tests rely on this when they compare whole vectors.
    const InstancePtr<DOM::NodeList> list = parsed.root->getElementsByTagName("soundfile");
    for (int32_t i = 0; i < list->getLength(); ++i)
        texts.push_back(elementText(list->item(i).castToElement()));
    return texts;
}

// cmp ends with 0 only when both files can be read and are equal, so a missing file counts as
// different. The quoting is needed because names such as "kick (1).wav" hold a space and
// parentheses, which the shell would otherwise interpret.
bool sameBytes(const std::string& a, const std::string& b)
{
    return std::system(("cmp -s " + shellQuoted(a) + " " + shellQuoted(b)).c_str()) == 0;
}

// Each test gets its own scratch folder and makes its sound files in it, so the names taken in one
// test don't disturb the next.
class SaveCopyFixture : public ::testing::Test
{
protected:
    // A short tone by sox; each file differs by its frequency.
    std::string sox(const std::string& relative, int frequency)
    {
        const std::string file = folder_.file(relative);
        // sox does not create folders, so the parent must be there before it runs.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        // The tone lasts 0.05 s at 44100 Hz, which is 2205 samples of two bytes. The files of one
        // test are thus equally long and differ only in content, so comparing sizes would not tell
        // a mixed-up copy; sameBytes does.
        runPeerCommand("sox -n -r 44100 -c 1 -b 16 " + shellQuoted(file) + " synth 0.05 sine " +
                       std::to_string(frequency));
        return file;
    }

    ScratchFolder folder_{"copies"};
};

// Four different files want nearly the same name, one of them is used twice and one more does not
// exist. The order of the players decides who gets which name.
TEST_F(SaveCopyFixture, SoundFilesAreCopiedOnceUnderFreeNames)
{
    const std::string a = sox("a/kick.wav", 100);
    const std::string b = sox("b/kick.wav", 200);
    const std::string c = sox("c/kick.wav", 300);
    const std::string upper = sox("d/KICK.wav", 400);
    const std::string missing = folder_.file("gone/lost.wav");
    // The file a stands at the first and third place: both players must end up with the same copy.
    // The name lost.wav has no file behind it, and KICK.wav differs from kick.wav only in case.
    auto document = documentOfPlayers({a, b, a, c, missing, upper}, folder_.path());
    // The file that is missing must not spoil the sum of the others.
    EXPECT_GT(totalSoundfileSize(document.document), 0.0);

    ScriptedCopyDialogs dialogs;
    const std::string target = folder_.file("out/Song.vlh");
    // Only the folder of the document is made here. Song_files does not exist yet, so the save has
    // to make it and has no reason to ask about it, as the list of questions below confirms.
    std::filesystem::create_directories(folder_.file("out"));
    dialogs.targets.push_back({target, true});
    ASSERT_TRUE(saveDocumentCopy(document.document, dialogs));
    EXPECT_EQ(dialogs.questions(), std::vector<std::string>{"choose-target"});
    EXPECT_EQ(dialogs.busyDepth, 0);

    const std::string files = folder_.file("out/Song_files");
    // The first kick.wav keeps its name, b becomes "kick (1).wav", the second use of a points to
    // the first copy again, and c becomes "kick (2).wav". The missing file keeps its old URI.
    // KICK.wav counts as a free name, so this test needs a file system that tells upper from lower
    // case.
    EXPECT_EQ(soundfileTexts(target),
              (std::vector<std::string>{uri(files + "/kick.wav"), uri(files + "/kick (1).wav"),
                                        uri(files + "/kick.wav"), uri(files + "/kick (2).wav"), uri(missing),
                                        uri(files + "/KICK.wav")}));
    EXPECT_TRUE(sameBytes(a, files + "/kick.wav"));
    EXPECT_TRUE(sameBytes(b, files + "/kick (1).wav"));
    EXPECT_TRUE(sameBytes(c, files + "/kick (2).wav"));
    EXPECT_TRUE(sameBytes(upper, files + "/KICK.wav"));
    int copied = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(files))
        ++copied;
    // Six players, less one repeated file and one missing file, leave four copies. A second copy
    // of a, or an empty file made for lost.wav, would show up here.
    EXPECT_EQ(copied, 4);
    EXPECT_EQ(xmllintStatus(target), 0);
    // The copy's own folder is its document path.
    EXPECT_NE(readFile(target).find("document-path=\"" + folderUri(folder_.file("out")) + "\""),
              std::string::npos);
}

// Without sound files the copy must still point to the original ones, and no folder may appear
// beside it.
TEST_F(SaveCopyFixture, APlainCopyAsksNothingAndWritesOnlyTheDocument)
{
    const std::string a = sox("a/kick.wav", 100);
    auto document = documentOfPlayers({a}, folder_.path());
    ScriptedCopyDialogs dialogs;
    const std::string target = folder_.file("Plain.vlh");
    dialogs.targets.push_back({target, false});
    ASSERT_TRUE(saveDocumentCopy(document.document, dialogs));
    EXPECT_EQ(dialogs.questions(), std::vector<std::string>{"choose-target"});
    // The text is the URI of the original file, unchanged.
    EXPECT_EQ(soundfileTexts(target), std::vector<std::string>{uri(a)});
    EXPECT_FALSE(std::filesystem::exists(folder_.file("Plain_files")));
    EXPECT_EQ(xmllintStatus(target), 0);

    // Cancelled at the first question: nothing is written.
    ScriptedCopyDialogs cancelling;
    // The script is empty, so chooseTarget returns an empty path. The save returns false, and
    // since no error line follows the question, a cancel is not reported as a failure.
    EXPECT_FALSE(saveDocumentCopy(document.document, cancelling));
    EXPECT_EQ(cancelling.questions(), std::vector<std::string>{"choose-target"});
}

// Covers two of the answers to the folder question: another place sends the user back to choosing
// a target, and cancel ends the save.
TEST_F(SaveCopyFixture, AnExistingFolderIsAskedAboutAndAnotherPlaceCanBeChosen)
{
    const std::string a = sox("a/kick.wav", 100);
    auto document = documentOfPlayers({a}, folder_.path());
    // Made beforehand so that the question comes up for First and for Third. Second_files is left
    // out on purpose: the second choice must pass without a question.
    std::filesystem::create_directories(folder_.file("First_files"));
    std::filesystem::create_directories(folder_.file("Third_files"));
    ScriptedCopyDialogs dialogs;
    dialogs.targets.push_back({folder_.file("First.vlh"), true});
    dialogs.targets.push_back({folder_.file("Second.vlh"), true});
    // This one answer is spent on First_files. Second needs none.
    dialogs.folderAnswers.push_back(ScriptedCopyDialogs::chooseAnotherPlace);
    ASSERT_TRUE(saveDocumentCopy(document.document, dialogs));
    EXPECT_EQ(dialogs.questions(),
              (std::vector<std::string>{"choose-target", "folder-exists " + folder_.file("First_files"),
                                        "choose-target"}));
    // The question comes before anything is written at the first place, so turning it down leaves
    // no document there.
    EXPECT_FALSE(std::filesystem::exists(folder_.file("First.vlh")));
    EXPECT_TRUE(sameBytes(a, folder_.file("Second_files/kick.wav")));
    EXPECT_EQ(xmllintStatus(folder_.file("Second.vlh")), 0);

    ScriptedCopyDialogs cancelling;
    cancelling.targets.push_back({folder_.file("Third.vlh"), true});
    cancelling.folderAnswers.push_back(ScriptedCopyDialogs::cancel);
    // Here the cancel comes after a target was chosen, and still no Third.vlh may be left behind.
    EXPECT_FALSE(saveDocumentCopy(document.document, cancelling));
    EXPECT_FALSE(std::filesystem::exists(folder_.file("Third.vlh")));
}

TEST_F(SaveCopyFixture, FilesAlreadyInTheFolderKeepTheirNames)
{
    // The copy's folder already holds a kick.wav that the document uses;
    // another kick.wav must not land on it.
    const std::string inFolder = sox("Song_files/kick.wav", 500);
    // A second copy set aside before the save. If the save overwrote the file in the folder,
    // comparing that file with itself would not show it; comparing it with this copy does.
    const std::string kept = folder_.file("kept-original.wav");
    std::filesystem::copy_file(inFolder, kept);
    const std::string other = sox("elsewhere/kick.wav", 100);
    // The outside file comes first, so it asks for the name kick.wav before the save reaches the
    // player that already uses the file in the folder. That name must be held back for the later
    // player.
    auto document = documentOfPlayers({other, inFolder}, folder_.path());
    ScriptedCopyDialogs dialogs;
    dialogs.targets.push_back({folder_.file("Song.vlh"), true});
    ASSERT_TRUE(saveDocumentCopy(document.document, dialogs));
    EXPECT_EQ(dialogs.questions(),
              (std::vector<std::string>{"choose-target", "folder-exists " + folder_.file("Song_files")}));
    // The outside file moves to "kick (1).wav", and the file in the folder keeps its place and its
    // URI. It is not copied onto itself or under a second name.
    EXPECT_EQ(soundfileTexts(folder_.file("Song.vlh")),
              (std::vector<std::string>{uri(folder_.file("Song_files/kick (1).wav")), uri(inFolder)}));
    EXPECT_TRUE(sameBytes(kept, inFolder));
    EXPECT_TRUE(sameBytes(other, folder_.file("Song_files/kick (1).wav")));
    EXPECT_EQ(xmllintStatus(folder_.file("Song.vlh")), 0);
}

// Each case sets up one obstacle, runs the save and expects false together with the matching error
// as the last thing shown.
TEST_F(SaveCopyFixture, FailuresAreReportedAndNeverSuccess)
{
    const std::string a = sox("a/kick.wav", 100);
    struct Case
    {
        const char* name;
        // Run in the loop just before the save, not when the table is built, so each obstacle is
        // made only for its own case.
        std::function<std::string()> prepare; // gives the target
        int error;
    };
    const std::vector<Case> cases = {
        {"the document cannot be written", [&] { return folder_.file("missing/Song.vlh"); },
         SaveDocumentCopyWithSoundfileDialogs::documentNotSaved},
        {"the folder cannot be made",
         [&] {
             // An ordinary file takes the name that the sound folder needs, so a directory cannot
             // be made there.
             writeFile(folder_.file("Blocked_files"), "a file where the folder would go");
             return folder_.file("Blocked.vlh");
         },
         SaveDocumentCopyWithSoundfileDialogs::folderNotCreated},
        {"a sound file cannot be copied",
         [&] {
             // A folder that is not empty stands where kick.wav would be written, and a file
             // cannot replace it. The case expects an error here and not a copy under another
             // name.
             std::filesystem::create_directories(folder_.file("Stuck_files/kick.wav/inside"));
             return folder_.file("Stuck.vlh");
         },
         SaveDocumentCopyWithSoundfileDialogs::soundfilesNotCopied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each copy changes its DOM: a fresh one each time.
        auto document = documentOfPlayers({a}, folder_.path());
        ScriptedCopyDialogs dialogs;
        dialogs.targets.push_back({c.prepare(), true});
        EXPECT_FALSE(saveDocumentCopy(document.document, dialogs));
        // Only the last line is compared, because a case may ask about an existing folder before
        // it fails.
        EXPECT_EQ(dialogs.questions().back(), "error " + std::to_string(c.error));
        EXPECT_EQ(dialogs.busyDepth, 0);
    }
    // The save must not create the missing parent folder of its target just to be able to write.
    EXPECT_FALSE(std::filesystem::exists(folder_.file("missing")));
}

// The whole road: a document of players opened on the disk engine, copied
// with its sound files, the copy and its folder moved elsewhere, and the
// moved copy opened again.
class SaveCopyEngineFixture : public soundfiletest::DiskEngineFixture
{
};

TEST_F(SaveCopyEngineFixture, ACopyMovedWithItsFolderFindsEverySoundFile)
{
    startEngine(true);
    const std::string a = soxMake("a-kick.wav", "-r 44100 -c 1 -b 16", "synth 0.05 sine 100");
    std::filesystem::create_directories(path("b"));
    // Has the same file name as the first but another folder, channel count and bit depth, so the
    // save must rename one of them and must not mix them up.
    const std::string b = soxMake("b/a-kick.wav", "-r 44100 -c 2 -b 24", "synth 0.05 sine 200");
    const std::string missing = path("nowhere/lost.wav");
    const auto source = documentOfPlayers({a, b, a, missing}, folder_);
    {
        // The inner block closes the stream, which flushes the file before load reads it.
        std::ofstream out(path("Source.vlh"), std::ios::binary | std::ios::trunc);
        serializeDomDocument(source.document, out);
    }

    auto document = std::make_unique<VLDocument>();
    RecordingDialogs said;
    document->setDocumentDialogs(&said);
    bool discarded = false;
    document->setFilePath(nativePath(path("Source.vlh")));
    ASSERT_TRUE(document->load(nativePath(path("Source.vlh")), discarded)) << said.messages().size();

    ScriptedCopyDialogs dialogs;
    std::filesystem::create_directories(path("out"));
    dialogs.targets.push_back({path("out/Travel.vlh"), true});
    // The copy is made from a DOM written afresh by the open document. Saving a copy changes the
    // DOM it is given, so it should not be handed one that is needed again.
    ASSERT_TRUE(saveDocumentCopy(document->writeToNewDomDocument(), dialogs));
    EXPECT_TRUE(sameBytes(a, path("out/Travel_files/a-kick.wav")));
    EXPECT_TRUE(sameBytes(b, path("out/Travel_files/a-kick (1).wav")));
    EXPECT_EQ(xmllintStatus(path("out/Travel.vlh")), 0);

    // Another machine: the copy and its folder in another place.
    std::filesystem::create_directories(path("machine"));
    // The document and Travel_files move together, and the old place is gone after the rename. The
    // place they were saved to can no longer lead to the files, so opening must find them by the
    // new folder of the document.
    std::filesystem::rename(path("out"), path("machine/moved"));
    auto opened = std::make_unique<VLDocument>();
    opened->setDocumentDialogs(&said);
    opened->setFilePath(nativePath(path("machine/moved/Travel.vlh")));
    ASSERT_TRUE(opened->load(nativePath(path("machine/moved/Travel.vlh")), discarded));
    std::vector<std::string> found;
    // The cast to a reference throws if a node is not a file player, so an element that was loaded
    // as something else fails the test.
    for (const ProcessingNode* node : opened->patch().graph().nodes())
        found.push_back(
            dynamic_cast<FilePlayerSP&>(*node->contraption()).file_.value().path().toNativePath());
    // In the order of the players: both uses of the first file lead to one copy in the moved
    // folder, and the file that never existed still has its original path.
    EXPECT_EQ(found, (std::vector<std::string>{path("machine/moved/Travel_files/a-kick.wav"),
                                               path("machine/moved/Travel_files/a-kick (1).wav"),
                                               path("machine/moved/Travel_files/a-kick.wav"), missing}));
    // The dialogs were declared after the first document, so at the end of the scope they would be
    // destroyed before it. Resetting both documents here ends them while the dialogs they point to
    // still exist.
    opened.reset();
    document.reset();
}

} // namespace
