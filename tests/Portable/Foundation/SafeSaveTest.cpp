/*
 * Checks saving through a temporary file beside the target, and the new, open, save and revert
 * commands built on top of it. A SafeSave goes through begin, writing to the path begin returns,
 * and commit, in that order; an empty path from begin means that the save was refused. The tests
 * look at the folder's entries and the target's bytes between these steps, and some fork a child
 * and kill it in the middle of a save. For the commands, TextDocument saves through SafeSave and
 * ScriptedDialogs answers from preset fields and logs its calls, so both the outcome and the order
 * of questions can be compared.
 */
#include "Portable/Foundation/SafeSave.h"

#include "Portable/Foundation/Document.h"
#include "Portable/Foundation/DocumentFileDialogs.h"
#include "Portable/Foundation/DocumentFileOperations.h"
#include "Portable/Foundation/PortableFilePath.h"

#include "Support/RunWithoutOverride.h"
#include "Support/TestFifo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Owns a fresh folder and removes it with its contents at the end of its scope. Tests declare it
// ahead of their SafeSave, so the save is destroyed first and can still clear up inside it. Pass
// it by reference: a copy would delete the folder when it goes away.
class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "velmora-safesave-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs the string's own
        // writable buffer and not a constant.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        // The error_code overload does not report failures by throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    std::string native(const std::string& name) const { return path_ + "/" + name; }
    PortableFilePath path(const std::string& name) const
    {
        // The form is given explicitly so that the name is not subject to detection.
        return PortableFilePath(native(name), PortableFilePath::NATIVE_PATH);
    }
    const std::string& root() const { return path_; }

    std::vector<std::string> names(const std::string& sub = std::string()) const
    {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(sub.empty() ? path_ : native(sub)))
            result.push_back(entry.path().filename().string());
        // Directory order is unspecified, and the tests compare whole lists. These comparisons
        // also catch leftovers, since a stray file of any name would make a list differ.
        std::sort(result.begin(), result.end());
        return result;
    }

private:
    std::string path_;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const std::string& content)
{
    // Truncation empties an existing file in place, so a test fills the very file that begin
    // created and does not put another one under its name.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing flushes the buffer. The stream state is read only afterwards, so a write error that
    // appears at that moment still gives false.
    out.close();
    return static_cast<bool>(out);
}

mode_t permissions(const std::string& path)
{
    struct stat status
    {
    };
    ::stat(path.c_str(), &status);
    // The mask drops the file type but keeps the set-ID and sticky bits along with the nine
    // permission bits.
    return status.st_mode & 07777;
}

using testsupport::runWithoutOverride;

TEST(SafeSave, CommitReplacesTheFileAndKeepsItsPermissions)
{
    TempFolder folder;
    const PortableFilePath target = folder.path("song.vlh");
    ASSERT_TRUE(writeFile(folder.native("song.vlh"), "old content"));
    ::chmod(folder.native("song.vlh").c_str(), 0640);

    // One object serves both rounds. A finished commit must therefore return it to its idle state,
    // because begin asserts that no save is in progress.
    SafeSave save;
    for (const char* content : {"new content", "newer"}) {
        const PortableFilePath temporary = save.begin(target);
        ASSERT_FALSE(temporary.isEmpty()) << save.errorText();
        EXPECT_EQ(temporary.parent(), target.parent());
        EXPECT_EQ(temporary.fileName().substr(0, 3), "vls");
        // begin has already created the temporary file on disk. It comes second in the sorted list
        // because "v" follows "s".
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"song.vlh", temporary.fileName()}));
        ASSERT_TRUE(writeFile(temporary.toNativePath(), content));
        // Writing the temporary file must not touch the target, which keeps the previous round's
        // content until commit.
        EXPECT_NE(readFile(folder.native("song.vlh")), content);

        EXPECT_TRUE(save.commit()) << save.errorText();
        EXPECT_EQ(save.errorText(), "");
        EXPECT_EQ(folder.names(), std::vector<std::string>{"song.vlh"});
        EXPECT_EQ(readFile(folder.native("song.vlh")), content);
        // The file put in place is a new one, so 0640 is still there only if the save carries the
        // mode over from the old file.
        EXPECT_EQ(permissions(folder.native("song.vlh")), 0640u);
    }
}

// A file saved by someone other than its owner stays its owner's: root (a
// program started with sudo) saving a user's document must not take it over
// and leave it read-only for the user.
TEST(SafeSave, CommitKeepsTheOwnerWhereTheSystemAllows)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    TempFolder folder;
    const std::string file = folder.native("theirs.vlh");
    ASSERT_TRUE(writeFile(file, "old content"));
    // The owner is changed before the mode is set, because a change of owner can clear the
    // set-group-ID bit contained in 02660.
    ASSERT_EQ(::chown(file.c_str(), 4321, 4322), 0);
    ::chmod(file.c_str(), 02660);

    SafeSave save;
    const PortableFilePath temporary = save.begin(folder.path("theirs.vlh"));
    ASSERT_FALSE(temporary.isEmpty()) << save.errorText();
    ASSERT_TRUE(writeFile(temporary.toNativePath(), "new content"));
    ASSERT_TRUE(save.commit()) << save.errorText();
    struct stat status
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4322u);
    EXPECT_EQ(status.st_mode & 07777, 02660u);
    EXPECT_EQ(readFile(file), "new content");
}

// A read-only file is refused, as writing it in place would be, although a
// rename in a writable folder could replace it; every user of the safe save
// (documents, copies, sets, banks) gets that refusal.
TEST(SafeSave, AReadOnlyFileIsNotReplaced)
{
    TempFolder folder;
    ::chmod(folder.root().c_str(), 0777);
    // The folder has just been opened to all users, so its mode cannot be what stops the save.
    // Only the 0444 given to the file is left as a reason.
    ASSERT_TRUE(writeFile(folder.native("locked.vlh"), "locked"));
    ::chmod(folder.native("locked.vlh").c_str(), 0444);
    // The checks come back as bits of one integer: 1 for a begin that went ahead, 2 for a wrong
    // error text, 4 for a commit that succeeded. A result of 6 would mean the last two.
    const int failures = runWithoutOverride([&] {
        SafeSave save;
        int result = save.begin(folder.path("locked.vlh")).isEmpty() ? 0 : 1;
        if (save.errorText() != std::strerror(EACCES))
            result |= 2;
        if (save.commit())
            result |= 4;
        return result;
    });
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(readFile(folder.native("locked.vlh")), "locked");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"locked.vlh"});
}

TEST(SafeSave, FirstSaveAlsoGoesThroughATemporaryFile)
{
    TempFolder folder;
    SafeSave save;
    const PortableFilePath temporary = save.begin(folder.path("new.vlh"));
    ASSERT_FALSE(temporary.isEmpty());
    // The target's name does not appear before commit, so a first save that is broken off leaves
    // no partial document under it.
    EXPECT_EQ(folder.names(), std::vector<std::string>{temporary.fileName()});
    ASSERT_TRUE(writeFile(temporary.toNativePath(), "first"));
    EXPECT_TRUE(save.commit());
    EXPECT_EQ(folder.names(), std::vector<std::string>{"new.vlh"});
    EXPECT_EQ(readFile(folder.native("new.vlh")), "first");
}

TEST(SafeSave, AbandonedSaveLeavesTheTargetAndNoTemporaryFile)
{
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.native("song.vlh"), "old content"));
    {
        // The inner scopes matter: leaving them destroys the SafeSave without a commit, and that
        // is what abandons the save. The first one has written data, the second has only called
        // begin.
        SafeSave save;
        const PortableFilePath temporary = save.begin(folder.path("song.vlh"));
        ASSERT_TRUE(writeFile(temporary.toNativePath(), "half"));
    }
    {
        SafeSave save;
        save.begin(folder.path("other.vlh"));
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"song.vlh"});
    EXPECT_EQ(readFile(folder.native("song.vlh")), "old content");
}

TEST(SafeSave, FailuresReportTheSystemErrorAndCleanUp)
{
    TempFolder folder;
    {
        SafeSave save;
        EXPECT_TRUE(save.begin(folder.path("missing/song.vlh")).isEmpty());
        EXPECT_EQ(save.errorText(), std::strerror(ENOENT));
        // After a begin that failed, commit answers false. It asserts only where no begin came
        // first, as MisuseAsserts shows.
        EXPECT_FALSE(save.commit());
    }
    // A network path never saves over the local file its "//host/..." form
    // would name.
    ASSERT_EQ(folder.root().front(), '/');
    ASSERT_TRUE(writeFile(folder.native("local.vlh"), "local"));
    {
        SafeSave save;
        EXPECT_TRUE(
            save.begin(PortableFilePath("file:/" + folder.native("local.vlh"), PortableFilePath::FILE_URI))
                .isEmpty());
        EXPECT_EQ(save.errorText(), std::strerror(ENOENT));
        EXPECT_FALSE(save.commit());
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"local.vlh"});
    EXPECT_EQ(readFile(folder.native("local.vlh")), "local");
    // The listing after the next case must show "song.vlh" alone, so this file has to go first.
    fs::remove(folder.native("local.vlh"));

    // A folder in the way of the rename: the temporary file goes, the folder stays.
    fs::create_directory(folder.native("song.vlh"));
    ASSERT_TRUE(writeFile(folder.native("song.vlh/inside"), "kept"));
    {
        SafeSave save;
        // begin accepts a target that is a folder; the error comes from commit. By then a
        // temporary file exists, and the failed commit has to remove it.
        const PortableFilePath temporary = save.begin(folder.path("song.vlh"));
        ASSERT_TRUE(writeFile(temporary.toNativePath(), "new"));
        EXPECT_FALSE(save.commit());
        EXPECT_EQ(save.errorText(), std::strerror(EISDIR));
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"song.vlh"});
    EXPECT_EQ(readFile(folder.native("song.vlh/inside")), "kept");
}

TEST(SafeSave, SavingThroughALinkReplacesTheLinkedFile)
{
    TempFolder folder;
    fs::create_directory(folder.native("real"));
    ASSERT_TRUE(writeFile(folder.native("real/song.vlh"), "old"));
    fs::create_symlink(folder.native("real/song.vlh"), folder.native("link.vlh"));

    SafeSave save;
    const PortableFilePath temporary = save.begin(folder.path("link.vlh"));
    // The temporary file belongs beside the real file, not beside the link. A rename onto the
    // link's own name would replace the link and leave "real/song.vlh" with its old content.
    EXPECT_EQ(temporary.parent(), folder.path("real/x").parent());
    ASSERT_TRUE(writeFile(temporary.toNativePath(), "new"));
    EXPECT_TRUE(save.commit());
    EXPECT_TRUE(fs::is_symlink(folder.native("link.vlh")));
    EXPECT_EQ(readFile(folder.native("link.vlh")), "new");
    EXPECT_EQ(folder.names("real"), std::vector<std::string>{"song.vlh"});
}

// A save killed outright leaves the old file whole: part-way through writing,
// and at any moment of a stream of saves.
TEST(SafeSave, KilledSaveLeavesAWholeFile)
{
    TempFolder folder;
    // Both contents are 1 MiB long and differ in every byte, so a mixture shows up by comparison
    // and a cut file by its length.
    const std::string oldContent(1 << 20, 'o');
    const std::string newContent(1 << 20, 'n');
    ASSERT_TRUE(writeFile(folder.native("song.vlh"), oldContent));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    // The child must never leave this block, or it would run the rest of the test a second time
    // beside the parent. It ends by _exit or by the signal.
    if (child == 0) {
        SafeSave save;
        const PortableFilePath temporary = save.begin(folder.path("song.vlh"));
        std::ofstream out(temporary.toNativePath(), std::ios::binary);
        out << newContent.substr(0, newContent.size() / 2) << std::flush;
        // The byte goes out only after half of the content has been flushed, and the parent's read
        // waits for it, so the kill comes during the save.
        if (::write(ready[1], "x", 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by SIGKILL shows that the child had no chance to clean up after itself.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(readFile(folder.native("song.vlh")), oldContent);

    child = ::fork();
    if (child == 0) {
        // This loop starts with the first child's temporary file still lying there. Even rounds
        // write the new content and odd ones the old.
        for (int i = 0;; ++i) {
            SafeSave save;
            const PortableFilePath temporary = save.begin(folder.path("song.vlh"));
            writeFile(temporary.toNativePath(), i % 2 == 0 ? newContent : oldContent);
            save.commit();
            // Two whole saves are finished before the parent is told, so the kill meets a stream
            // that is already running.
            if (i == 1 && ::write(ready[1], "x", 1) != 1)
                ::_exit(1);
        }
    }
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::usleep(20000);
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    const std::string content = readFile(folder.native("song.vlh"));
    // The kill falls at an arbitrary point after a short sleep, so either content is right as long
    // as it is whole.
    EXPECT_TRUE(content == oldContent || content == newContent) << "size " << content.size();
    ::close(ready[0]);
    ::close(ready[1]);
}

// Runs a save of target in a child process and kills it while it writes.
void killSaveWhileWriting(const PortableFilePath& target)
{
    int ready[2];
    // ASSERT macros return from the enclosing function without a value, so this helper has to
    // return void.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        SafeSave save;
        const PortableFilePath temporary = save.begin(target);
        std::ofstream out(temporary.toNativePath(), std::ios::binary);
        out << "half of it" << std::flush;
        // The byte is sent only if begin gave a name, and after the text was flushed, so the kill
        // leaves a temporary file with content in it.
        if (temporary.isEmpty() || ::write(ready[1], "x", 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    ::close(ready[0]);
    ::close(ready[1]);
}

std::vector<std::string> temporaryNames(const TempFolder& folder)
{
    std::vector<std::string> result;
    // The prefix is enough to pick them out, as the targets used with this helper, "song.vlh" and
    // "other.vlh", do not start with it.
    for (const std::string& name : folder.names())
        if (name.substr(0, 3) == "vls")
            result.push_back(name);
    return result;
}

// Each target has one temporary name, held under a lock while a save uses
// it: saves killed while writing leave at most one temporary file per
// target, and the next save of that target finds and removes it.
TEST(SafeSave, KilledSavesLeaveOneTemporaryFileThatTheNextSaveRemoves)
{
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.native("song.vlh"), "old"));
    ASSERT_TRUE(writeFile(folder.native("other.vlh"), "other"));
    for (int i = 0; i < 5; ++i)
        killSaveWhileWriting(folder.path("song.vlh"));
    const std::vector<std::string> songLeft = temporaryNames(folder);
    // Five killed saves leave one file because each begin arrives at the same name and clears what
    // the one before it left.
    EXPECT_EQ(songLeft.size(), 1u);
    killSaveWhileWriting(folder.path("other.vlh"));
    std::vector<std::string> otherLeft = temporaryNames(folder);
    ASSERT_EQ(otherLeft.size(), 2u);
    // Taking out song's name leaves other's as the only element, and the later checks read it with
    // front().
    otherLeft.erase(std::find(otherLeft.begin(), otherLeft.end(), songLeft.front()));
    EXPECT_EQ(readFile(folder.native("song.vlh")), "old");

    // The next save of song removes its own stale file only.
    {
        SafeSave save;
        const PortableFilePath temporary = save.begin(folder.path("song.vlh"));
        ASSERT_FALSE(temporary.isEmpty()) << save.errorText();
        // The name depends on the target, so this save arrives at exactly the file that the killed
        // ones left behind.
        EXPECT_EQ(temporary.fileName(), songLeft.front());
        // The killed save had written "half of it". A size of 0 shows that the old bytes are gone
        // before the new writer starts.
        EXPECT_EQ(fs::file_size(temporary.toNativePath()), 0u);
        ASSERT_TRUE(writeFile(temporary.toNativePath(), "new"));
        EXPECT_TRUE(save.commit()) << save.errorText();
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"other.vlh", "song.vlh", otherLeft.front()}));
    EXPECT_EQ(readFile(folder.native("song.vlh")), "new");

    // A save under way is never taken for a stale one: a second save of the
    // same target is refused meanwhile.
    {
        SafeSave first;
        const PortableFilePath temporary = first.begin(folder.path("other.vlh"));
        ASSERT_FALSE(temporary.isEmpty()) << first.errorText();
        ASSERT_TRUE(writeFile(temporary.toNativePath(), "first"));
        // Both objects are alive together, so the first still holds its lock when the second asks
        // for the same temporary name.
        SafeSave second;
        EXPECT_TRUE(second.begin(folder.path("other.vlh")).isEmpty());
        EXPECT_EQ(second.errorText(), std::strerror(EBUSY));
        EXPECT_FALSE(second.commit());
        // The refused save must leave the first one's file alone; clearing it as a leftover would
        // destroy data still being written.
        EXPECT_EQ(readFile(temporary.toNativePath()), "first");
        EXPECT_TRUE(first.commit()) << first.errorText();
    }
    // The stale file of "other.vlh" has gone as well, because the first save took over its name
    // and committed it.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"other.vlh", "song.vlh"}));
    EXPECT_EQ(readFile(folder.native("other.vlh")), "first");

    // A FIFO under the name is cleared away without waiting on it; a folder
    // there is no save's and stops the save.
    {
        testsupport::TestFifo fifo(folder.native(songLeft.front()));
        ASSERT_TRUE(fifo.made());
        bool saved = false;
        // Opening a FIFO normally waits until another process opens the other end, and here none
        // does. The lambda's result is passed out through saved, separately from whether it
        // returned at all.
        EXPECT_TRUE(fifo.returnsWithoutAPeer([&] {
            SafeSave save;
            const PortableFilePath temporary = save.begin(folder.path("song.vlh"));
            saved =
                !temporary.isEmpty() && writeFile(temporary.toNativePath(), "after fifo") && save.commit();
        }));
        EXPECT_TRUE(saved);
        EXPECT_EQ(readFile(folder.native("song.vlh")), "after fifo");
    }
    // The commit above has freed the name, so a folder can now take it. Unlike a stale file or a
    // FIFO, it must still be there after the refusal.
    fs::create_directory(folder.native(songLeft.front()));
    SafeSave save;
    EXPECT_TRUE(save.begin(folder.path("song.vlh")).isEmpty());
    EXPECT_EQ(save.errorText(), std::strerror(EEXIST));
    EXPECT_TRUE(fs::is_directory(folder.native(songLeft.front())));
    EXPECT_EQ(readFile(folder.native("song.vlh")), "after fifo");
}

TEST(SafeSaveDeathTest, MisuseAsserts)
{
    TempFolder folder;
    SafeSave idle;
    EXPECT_DEATH(idle.commit(), "Assertion failed: !fileName_.isEmpty\\(\\)");
    SafeSave busy;
    // The returned path is not needed. The call only has to leave the object in the middle of a
    // save, so that another begin breaks the rule.
    busy.begin(folder.path("a.vlh"));
    EXPECT_DEATH(busy.begin(folder.path("b.vlh")), "Assertion failed: fileName_.isEmpty\\(\\)");
}

// A document whose content is a string, saved through SafeSave as a real
// document is.
class TextDocument : public Document
{
public:
    bool isModified() const override { return modified; }
    void clearModified() override { modified = false; }
    void setModified() override { modified = true; }
    void clear() override
    {
        content.clear();
        ++clears;
    }
    // discarded is written only when opening fails with discardOnFailure set. Otherwise it keeps
    // the caller's value, so the caller must initialise it.
    bool load(const PortableFilePath& path, bool& discarded) override
    {
        // Clearing before the open imitates a loader that has already given up the old content
        // when it finds that it cannot read the new.
        if (discardOnFailure)
            content.clear();
        std::ifstream in(path.toNativePath(), std::ios::binary);
        if (!in) {
            discarded = discardOnFailure;
            return false;
        }
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }
    bool save() override
    {
        SafeSave safeSave;
        const PortableFilePath temporary = safeSave.begin(filePath());
        // The chain stops at the first failure, and the SafeSave going out of scope then removes
        // the temporary file. The modified flag is left alone here; clearing it after success is
        // up to the caller.
        return !temporary.isEmpty() && writeFile(temporary.toNativePath(), content) && safeSave.commit();
    }
    void contentsReplaced() override { ++replacements; }

    std::string content;
    bool modified = false;
    bool discardOnFailure = false;
    int clears = 0;
    int replacements = 0;
};

// Scripted answers; records the calls it receives.
class ScriptedDialogs : public DocumentFileDialogs
{
public:
    void beginBusy() override
    {
        ++busyDepth;
        log += "busy ";
    }
    // Not logged, so the log shows where busy periods start and not where they end. Balance is
    // checked by busyDepth returning to 0.
    void endBusy() override { --busyDepth; }
    // With setCancelled off, the flag keeps the value it was passed in with, which lets a test see
    // what the caller assumed beforehand.
    bool askSaveChanges(bool& cancelled) override
    {
        log += "ask-save ";
        if (setCancelled)
            cancelled = cancelledAnswer;
        return saveChangesAnswer;
    }
    bool confirmRevert() override
    {
        log += "confirm-revert ";
        return revertAnswer;
    }
    bool askSaveElsewhere() override
    {
        log += "elsewhere ";
        // Answers are used up from the front, and an empty queue means no, so a caller that keeps
        // asking comes to an end.
        const bool answer = elsewhereAnswers.empty() ? false : elsewhereAnswers.front();
        if (!elsewhereAnswers.empty())
            elsewhereAnswers.pop_front();
        return answer;
    }
    PortableFilePath askOpenFileName() override
    {
        log += "ask-open ";
        return openName;
    }
    PortableFilePath askSaveFileName(bool hasFilePath, const PortableFilePath&) override
    {
        log += hasFilePath ? "ask-name(titled) " : "ask-name(untitled) ";
        // With no names left the answer is an empty path, which stands for a cancelled dialog.
        PortableFilePath answer;
        if (!saveNames.empty()) {
            answer = saveNames.front();
            saveNames.pop_front();
        }
        return answer;
    }
    PortableFilePath defaultDocumentPath() override { return defaultPath; }
    // The opening and closing marks bracket the log, so a call made while the default loads would
    // appear between them.
    void beginLoadingDefault() override { log += "default( "; }
    void endLoadingDefault() override { log += ") "; }

    std::string log;
    int busyDepth = 0;
    bool saveChangesAnswer = false;
    bool setCancelled = true;
    bool cancelledAnswer = false;
    bool revertAnswer = true;
    std::deque<bool> elsewhereAnswers;
    PortableFilePath openName;
    std::deque<PortableFilePath> saveNames;
    PortableFilePath defaultPath;
};

TEST(DocumentFileOperations, MaybeSaveChangesFollowsTheAnswer)
{
    // answerSave is the dialog's return value, and setsFlag tells whether it also writes the
    // cancel flag. In the last case it does not and the result is false, so maybeSaveChanges must
    // start out assuming a cancel.
    struct Case
    {
        const char* name;
        bool modified;
        bool answerSave;
        bool setsFlag;
        bool cancelled;
        bool result;
        bool saved;
    };
    const Case cases[] = {
        {"unmodified", false, true, true, false, true, false},
        {"save", true, true, true, false, true, true},
        {"do not save", true, false, true, false, true, false},
        {"cancel", true, false, true, true, false, false},
        {"flag left alone counts as cancel", true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        TextDocument document;
        document.setFilePath(folder.path("doc.vlh"));
        document.content = "edited";
        document.modified = c.modified;
        ScriptedDialogs dialogs;
        dialogs.saveChangesAnswer = c.answerSave;
        dialogs.setCancelled = c.setsFlag;
        dialogs.cancelledAnswer = c.cancelled;
        DocumentFileOperations operations(document, dialogs);

        EXPECT_EQ(operations.maybeSaveChanges(), c.result);
        EXPECT_EQ(dialogs.log.find("ask-save") != std::string::npos, c.modified);
        // The file does not exist beforehand, so its presence alone proves that a save took place.
        EXPECT_EQ(fs::exists(folder.native("doc.vlh")), c.saved);
        // Choosing not to save lets the command go on but leaves the document marked as modified.
        EXPECT_EQ(document.modified, c.modified && !c.saved);
        EXPECT_EQ(dialogs.busyDepth, 0);
    }
}

TEST(DocumentFileOperations, NewDocumentLoadsTheDefaultOrClears)
{
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.native("Default.vlh"), "default content"));
    for (const bool defaultExists : {true, false}) {
        SCOPED_TRACE(defaultExists ? "default loads" : "default fails");
        TextDocument document;
        document.setFilePath(folder.path("old.vlh"));
        document.content = "old";
        ScriptedDialogs dialogs;
        dialogs.defaultPath = folder.path(defaultExists ? "Default.vlh" : "Missing.vlh");
        DocumentFileOperations operations(document, dialogs);

        EXPECT_TRUE(operations.newDocument());
        EXPECT_EQ(document.content, defaultExists ? "default content" : "");
        // clear is the fallback for a default that fails to load; a successful load already
        // replaces the content.
        EXPECT_EQ(document.clears, defaultExists ? 0 : 1);
        // The document is untitled even when its content came from "Default.vlh", so a later Save
        // cannot overwrite the default.
        EXPECT_TRUE(document.filePath().isEmpty());
        EXPECT_FALSE(document.modified);
        EXPECT_EQ(document.replacements, 1);
        EXPECT_EQ(dialogs.log, "busy default( ) ");
        EXPECT_EQ(dialogs.busyDepth, 0);
    }

    TextDocument modified;
    modified.modified = true;
    modified.content = "keep";
    ScriptedDialogs cancelling;
    // With saveChangesAnswer still false, this scripts a cancel, which must stop newDocument
    // before it touches the content.
    cancelling.cancelledAnswer = true;
    DocumentFileOperations operations(modified, cancelling);
    EXPECT_FALSE(operations.newDocument());
    EXPECT_EQ(modified.content, "keep");
    EXPECT_EQ(modified.replacements, 0);
}

TEST(DocumentFileOperations, FailedLoadRestoresPathAndStateUnlessDiscarded)
{
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.native("good.vlh"), "good"));
    for (const bool discards : {false, true}) {
        SCOPED_TRACE(discards ? "discards" : "keeps");
        TextDocument document;
        document.setFilePath(folder.path("current.vlh"));
        document.modified = true;
        document.discardOnFailure = discards;
        ScriptedDialogs dialogs;
        dialogs.cancelledAnswer = false; // go on without saving
        DocumentFileOperations operations(document, dialogs);

        EXPECT_FALSE(operations.openDocumentFile(folder.path("missing.vlh")));
        // The path follows the content: if the load kept the old content, the old path comes back,
        // and if it was discarded, the document becomes untitled and unmodified.
        EXPECT_EQ(document.filePath(), discards ? PortableFilePath() : folder.path("current.vlh"));
        EXPECT_EQ(document.modified, !discards);
        EXPECT_EQ(document.replacements, 0);

        dialogs.openName = folder.path("good.vlh");
        EXPECT_TRUE(operations.openDocument());
        EXPECT_EQ(document.content, "good");
        EXPECT_EQ(document.filePath(), folder.path("good.vlh"));
        EXPECT_FALSE(document.modified);
        // Only the successful open counts; the failed one before it reported no replacement.
        EXPECT_EQ(document.replacements, 1);
        EXPECT_EQ(dialogs.busyDepth, 0);
    }
    TextDocument document;
    ScriptedDialogs dialogs;
    DocumentFileOperations operations(document, dialogs);
    EXPECT_FALSE(operations.openDocumentFile(PortableFilePath()));
    EXPECT_FALSE(operations.openDocument()); // the dialog answers no file
    EXPECT_EQ(dialogs.log, "ask-open ");
}

TEST(DocumentFileOperations, SaveAndSaveAsWriteThroughSafeSave)
{
    TempFolder folder;
    TextDocument document;
    document.content = "first";
    document.modified = true;
    ScriptedDialogs dialogs;
    // The first name lies in a folder that does not exist, so that save fails at begin; the second
    // can be written.
    dialogs.saveNames = {folder.path("missing/a.vlh"), folder.path("a.vlh")};
    DocumentFileOperations operations(document, dialogs);

    // Untitled: Save asks for a name; a failed save keeps the old (empty) path.
    EXPECT_FALSE(operations.save());
    EXPECT_TRUE(document.filePath().isEmpty());
    EXPECT_TRUE(document.modified);
    // The path went back to empty after the failure, so Save asks for a name again instead of
    // retrying the missing folder.
    EXPECT_TRUE(operations.save());
    EXPECT_EQ(document.filePath(), folder.path("a.vlh"));
    EXPECT_FALSE(document.modified);
    EXPECT_EQ(readFile(folder.native("a.vlh")), "first");

    document.content = "second";
    document.modified = true;
    EXPECT_TRUE(operations.save()); // titled: no dialog
    EXPECT_EQ(readFile(folder.native("a.vlh")), "second");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"a.vlh"});
    // Three saves ran: the two untitled ones asked for a name and then went busy, and the titled
    // one only went busy.
    EXPECT_EQ(dialogs.log, "ask-name(untitled) busy ask-name(untitled) busy busy ");

    dialogs.saveNames = {folder.path("missing/b.vlh")};
    document.modified = true;
    EXPECT_FALSE(operations.saveAs());
    // The new path takes effect only if the save succeeds, so the document still belongs to the
    // file it was last written to.
    EXPECT_EQ(document.filePath(), folder.path("a.vlh"));
    EXPECT_TRUE(document.modified);
    EXPECT_FALSE(operations.saveAs()); // no more names: cancelled
    EXPECT_EQ(dialogs.busyDepth, 0);
}

TEST(DocumentFileOperations, ReadOnlyFilesAreNotOverwritten)
{
    TempFolder folder;
    ::chmod(folder.root().c_str(), 0777);
    ASSERT_TRUE(writeFile(folder.native("locked.vlh"), "locked"));
    ::chmod(folder.native("locked.vlh").c_str(), 0444);

    // Save As onto the read-only file asks whether to choose again; yes leads
    // to the next name. Save of a read-only document asks too; no stops it.
    const int failures = runWithoutOverride([&] {
        // Failed checks are collected as bits from 1 to 16, so the single number compared at the
        // end shows which of them went wrong.
        int result = 0;
        TextDocument document;
        document.content = "mine";
        document.modified = true;
        ScriptedDialogs dialogs;
        dialogs.saveNames = {folder.path("locked.vlh"), folder.path("free.vlh")};
        dialogs.elsewhereAnswers = {true};
        DocumentFileOperations operations(document, dialogs);
        if (!operations.saveAs())
            result |= 1;
        if (!(document.filePath() == folder.path("free.vlh")) ||
            readFile(folder.native("free.vlh")) != "mine")
            result |= 2;
        // "busy" appears once, after both names. The read-only file was thus turned down before
        // any writing began, and only the second name reached the save.
        if (dialogs.log != "ask-name(untitled) elsewhere ask-name(untitled) busy ")
            result |= 4;

        // The path is set directly, because a Save As onto this file would be refused and could
        // not bring the document into this state.
        document.setFilePath(folder.path("locked.vlh"));
        document.modified = true;
        dialogs.log.clear();
        dialogs.elsewhereAnswers = {false};
        if (operations.save() || dialogs.log != "elsewhere " || !document.modified)
            result |= 8;
        if (readFile(folder.native("locked.vlh")) != "locked")
            result |= 16;
        return result;
    });
    EXPECT_EQ(failures, 0);
}

TEST(DocumentFileOperations, RevertReloadsAfterConfirmation)
{
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.native("doc.vlh"), "saved"));
    TextDocument document;
    ScriptedDialogs dialogs;
    DocumentFileOperations operations(document, dialogs);

    EXPECT_FALSE(operations.revert()); // untitled: nothing asked
    EXPECT_EQ(dialogs.log, "");
    EXPECT_EQ(document.replacements, 0);

    document.setFilePath(folder.path("doc.vlh"));
    document.content = "edited";
    document.modified = true;
    dialogs.revertAnswer = false;
    EXPECT_FALSE(operations.revert());
    EXPECT_EQ(document.content, "edited");

    dialogs.revertAnswer = true;
    EXPECT_TRUE(operations.revert());
    EXPECT_EQ(document.content, "saved");
    EXPECT_FALSE(document.modified);
    // The declined revert did not count, so this is the successful reload alone.
    EXPECT_EQ(document.replacements, 1);

    // A failing load still reports the replaced contents; the document keeps
    // its path and state.
    fs::remove(folder.native("doc.vlh"));
    // The successful revert cleared the flag, so it is set again to show that a failed one leaves
    // it as it was.
    document.modified = true;
    EXPECT_FALSE(operations.revert());
    // This differs from openDocumentFile, where a failed load reports no replacement.
    EXPECT_EQ(document.replacements, 2);
    EXPECT_EQ(document.filePath(), folder.path("doc.vlh"));
    EXPECT_TRUE(document.modified);
    EXPECT_EQ(dialogs.busyDepth, 0);
}

} // namespace
