/*
 * Runs the search for missing sound files against the real sound file pool and real files in a
 * scratch folder, with a scripted user in place of the dialogs. A test holds pool files by path,
 * calls settle() until none is still loading, and only then starts the search, since a file's
 * error is known only once loading has ended. The search's result tells whether a file was given a
 * new path. A relocated file loads afresh, so settle() runs again before its state is checked.
 */
#include "Portable/Application/LocateMissingSoundfiles.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/IoError.h"
#include "DiskIO/Soundfile.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "DiskIO/SoxPeer.h"
#include "Support/ScratchFolder.h"
#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

PortableFilePath native(const std::string& path)
{
    return PortableFilePath(path, PortableFilePath::NATIVE_PATH);
}

// Answers as the user would, from a script, and records what was asked.
class ScriptedDialogs : public LocateMissingSoundFilesDialogs
{
public:
    // One question's worth of script: the answer ask() gives, and the path chooseFile() gives if
    // the search goes on to call it.
    struct Step
    {
        int answer;
        std::string chosen; // for locateFile; empty: the chooser was cancelled
    };

    explicit ScriptedDialogs(std::deque<Step> steps) : steps_(std::move(steps)) {}

    // Moves the front step into pending_, where a following chooseFile() finds the path belonging
    // to the same question. When the script has run out, the test is marked failed, and
    // skipAllFiles is returned so that the search ends instead of asking on.
    int ask(const PortableFilePath& oldPath) override
    {
        asked_.push_back(oldPath.toNativePath());
        if (steps_.empty()) {
            ADD_FAILURE() << "unexpected question about " << oldPath.toNativePath();
            return skipAllFiles;
        }
        pending_ = steps_.front();
        steps_.pop_front();
        return pending_.answer;
    }

    // Uses the step that ask() took last, so it depends on being called after it. A
    // default-constructed path stands for a cancelled chooser.
    PortableFilePath chooseFile(const PortableFilePath& oldPath) override
    {
        chosenFor_.push_back(oldPath.toNativePath());
        return pending_.chosen.empty() ? PortableFilePath() : native(pending_.chosen);
    }

    std::vector<std::string> asked_;
    std::vector<std::string> chosenFor_;

private:
    std::deque<Step> steps_;
    Step pending_{};
};

class LocateMissingSoundfiles : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        SoundfileEngine::initialise();
    }

    // The handles go first and one more service() pass follows while the engine's context and port
    // still exist; terminate() comes after that.
    void TearDown() override
    {
        handles_.clear();
        service();
        SoundfileEngine::terminate();
        SettingsFolderFixture::TearDown();
    }

    // Does the audio side's part and the GUI side's part on the test's own thread. Messages are
    // executed before the returned ones are received, so one executed here can come back in the
    // same pass.
    static void service()
    {
        SoundfileEngine::audioContext().claim();
        SoundfileEngine::audioContext().executeAll();
        SoundfileEngine::guiPort().receiveReturned();
    }

    // Services until every held sound file has been looked at.
    bool settle()
    {
        // A loader that never finishes fails the test after 30 seconds instead of hanging it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The states are checked before the deadline, so files that finished during the last pass
        // still count. With no handles held, the result is true at once.
        for (;;) {
            bool loading = false;
            for (const Soundfile& handle : handles_)
                loading = loading || handle.state() == Soundfile::sLoading;
            if (!loading)
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // A short wave file made by sox, with its folders.
    std::string makeWave(const std::string& relative)
    {
        const std::string path = scratch_.file(relative);
        // sox does not create folders, so the parents must exist before it writes.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // 0.01 s at 44100 Hz is 441 mono 16-bit frames, enough to be a valid file and quick to
        // load.
        runPeerCommand("sox -D -n -r 44100 -c 1 -b 16 " + shellQuoted(path) + " synth 0.01 sine 440");
        return path;
    }

    // The pool's sound file of a path, held by the test as a document would.
    Soundfile& hold(const std::string& path)
    {
        handles_.push_back(SoundfileEngine::soundfilePool().soundfile(native(path)));
        return handles_.back();
    }

    testsupport::ScratchFolder scratch_{"missing-soundfiles"};
    // A deque because push_back leaves references to its elements valid: tests keep the reference
    // from one hold() while calling it again.
    std::deque<Soundfile> handles_;
};

TEST_F(LocateMissingSoundfiles, OnlyFilesThatCannotBeFoundOrOpenedAreMissing)
{
    const std::string present = makeWave("present.wav");
    const std::string text = scratch_.file("not-sound.wav");
    std::ofstream(text) << "this is text, not a sound file\n";
    Soundfile& presentFile = hold(present);
    Soundfile& textFile = hold(text);
    Soundfile& goneFile = hold(scratch_.file("gone.wav"));
    ASSERT_TRUE(settle());

    EXPECT_EQ(presentFile.state(), Soundfile::sReady);
    EXPECT_FALSE(isSoundfileMissing(presentFile));
    // Both files end in sError, so the state alone does not decide; the error code separates an
    // unreadable format from a file that is gone.
    ASSERT_EQ(textFile.state(), Soundfile::sError);
    EXPECT_EQ(textFile.errorCode(), IoError::FORMAT_NOT_RECOGNISED);
    EXPECT_FALSE(isSoundfileMissing(textFile));
    ASSERT_EQ(goneFile.state(), Soundfile::sError);
    EXPECT_EQ(goneFile.errorCode(), IoError::FILE_NOT_FOUND);
    EXPECT_TRUE(isSoundfileMissing(goneFile));
    EXPECT_FALSE(isSoundfileMissing(Soundfile::null()));

    // Only the one that is gone is asked about.
    ScriptedDialogs dialogs({{LocateMissingSoundFilesDialogs::skipFile, ""}});
    // False, because a skipped file keeps its path. With a single step in the script, a question
    // about the text file would also fail the test.
    EXPECT_FALSE(locateMissingSoundfiles(dialogs));
    EXPECT_EQ(dialogs.asked_, std::vector<std::string>{scratch_.file("gone.wav")});
}

TEST_F(LocateMissingSoundfiles, NothingMissingAsksNothing)
{
    hold(makeWave("a.wav"));
    ASSERT_TRUE(settle());
    ScriptedDialogs dialogs({});
    EXPECT_FALSE(locateMissingSoundfiles(dialogs));
    EXPECT_TRUE(dialogs.asked_.empty());
}

TEST_F(LocateMissingSoundfiles, SkipAllEndsAtOnce)
{
    Soundfile& first = hold(scratch_.file("old/a.wav"));
    Soundfile& second = hold(scratch_.file("old/b.wav"));
    makeWave("new/a.wav");
    makeWave("new/b.wav");
    ASSERT_TRUE(settle());
    // Two files are missing but one answer is scripted, so a second question would be reported as
    // unexpected.
    ScriptedDialogs dialogs({{LocateMissingSoundFilesDialogs::skipAllFiles, ""}});
    EXPECT_FALSE(locateMissingSoundfiles(dialogs));
    EXPECT_EQ(dialogs.asked_.size(), 1u);
    EXPECT_TRUE(dialogs.chosenFor_.empty());
    EXPECT_EQ(first.path().toNativePath(), scratch_.file("old/a.wav"));
    EXPECT_EQ(second.path().toNativePath(), scratch_.file("old/b.wav"));
}

TEST_F(LocateMissingSoundfiles, SkippedAndCancelledFilesStayWhereTheyWere)
{
    Soundfile& skipped = hold(scratch_.file("old/1/a.wav"));
    Soundfile& cancelled = hold(scratch_.file("old/2/b.wav"));
    Soundfile& located = hold(scratch_.file("old/3/c.wav"));
    const std::string moved = makeWave("elsewhere/c.wav");
    ASSERT_TRUE(settle());
    // The answers are matched by order: a.wav is skipped, b.wav's chooser is cancelled, c.wav is
    // located. Only the last two open the chooser, hence two entries in chosenFor_ against three
    // in asked_.
    ScriptedDialogs dialogs({{LocateMissingSoundFilesDialogs::skipFile, ""},
                             {LocateMissingSoundFilesDialogs::locateFile, ""},
                             {LocateMissingSoundFilesDialogs::locateFile, moved}});
    // One relocated file is enough for true, even though two stay missing.
    EXPECT_TRUE(locateMissingSoundfiles(dialogs));
    EXPECT_EQ(dialogs.asked_.size(), 3u);
    EXPECT_EQ(dialogs.chosenFor_.size(), 2u);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(isSoundfileMissing(skipped));
    EXPECT_TRUE(isSoundfileMissing(cancelled));
    EXPECT_EQ(located.path().toNativePath(), moved);
    EXPECT_EQ(located.state(), Soundfile::sReady);
}

TEST_F(LocateMissingSoundfiles, LaterFilesFollowTheSameMoveOfFolder)
{
    // a.wav in Music and b.wav in Music/Drums are gone from where the
    // document says; both now lie below Backup/Music on another volume.
    Soundfile& a = hold(scratch_.file("Music/a.wav"));
    Soundfile& b = hold(scratch_.file("Music/Drums/b.wav"));
    const std::string newA = makeWave("Backup/Music/a.wav");
    const std::string newB = makeWave("Backup/Music/Drums/b.wav");
    ASSERT_TRUE(settle());

    // Only a.wav is answered for. Relative to Music the other file is Drums/b.wav, which put below
    // Backup/Music gives newB.
    ScriptedDialogs dialogs({{LocateMissingSoundFilesDialogs::locateFile, newA}});
    EXPECT_TRUE(locateMissingSoundfiles(dialogs));
    EXPECT_EQ(dialogs.asked_, std::vector<std::string>{scratch_.file("Music/a.wav")});
    ASSERT_TRUE(settle());
    EXPECT_EQ(a.path().toNativePath(), newA);
    EXPECT_EQ(b.path().toNativePath(), newB);
    EXPECT_EQ(a.state(), Soundfile::sReady);
    EXPECT_EQ(b.state(), Soundfile::sReady);
}

TEST_F(LocateMissingSoundfiles, AFileOutsideTheOldFolderMovesOnlyWhenItExistsThere)
{
    // Each round has its own folder tree, so files made in r1 cannot satisfy the search in r2.
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "the file exists at the new place" : "it does not");
        const std::string round = exists ? "r1/" : "r2/";
        Soundfile& a = hold(scratch_.file(round + "old/Music/a.wav"));
        // Relative to old/Music: ../Samples/c.wav.
        Soundfile& c = hold(scratch_.file(round + "old/Samples/c.wav"));
        const std::string newA = makeWave(round + "new/Music/a.wav");
        // The expected place follows from the move: new/Music joined with ../Samples/c.wav is
        // new/Samples/c.wav.
        const std::string newC = scratch_.file(round + "new/Samples/c.wav");
        if (exists)
            makeWave(round + "new/Samples/c.wav");
        ASSERT_TRUE(settle());

        std::deque<ScriptedDialogs::Step> steps{{LocateMissingSoundFilesDialogs::locateFile, newA}};
        // With no file at the derived place, c.wav gets a question of its own, which makes two in
        // that round.
        if (!exists)
            steps.push_back({LocateMissingSoundFilesDialogs::skipFile, ""});
        ScriptedDialogs dialogs(steps);
        EXPECT_TRUE(locateMissingSoundfiles(dialogs));
        EXPECT_EQ(dialogs.asked_.size(), exists ? 1u : 2u);
        ASSERT_TRUE(settle());
        EXPECT_EQ(a.path().toNativePath(), newA);
        EXPECT_EQ(c.path().toNativePath(), exists ? newC : scratch_.file(round + "old/Samples/c.wav"));
        EXPECT_EQ(isSoundfileMissing(c), !exists);
        // Ends the round's hold on its files so the next search starts without them; a and c refer
        // into handles_ and are dead from here.
        handles_.clear();
        service();
    }
}

} // namespace
