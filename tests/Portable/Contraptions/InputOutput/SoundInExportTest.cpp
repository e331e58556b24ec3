// The export's processed sound-input mode with the real sound input and
// output: the sound input's file, made by sox, goes through the patch into
// the exported file, which sox reads back. The file must start with the
// body's first block, whether the sound input had a disk stream before the
// export or not, whatever position it was left at, and after a pre-roll. A
// file the render could not read, or that had already failed the sound
// input's stream, is named to the user.

#include "Portable/Contraptions/InputOutput/SoundInSP.h"
#include "Portable/Contraptions/InputOutput/SoundOutSP.h"

#include "Portable/Application/ExportTestSupport.h"
#include "Portable/Application/PatchTestSupport.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/IoError.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "DiskIO/SoxPeer.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/dsp/SignalVector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using exporttest::ScriptedDialogs;
using patchtest::create;

class SoundInExportTest : public exporttest::ExportPatchFixture
{
protected:
    void SetUp() override
    {
        ExportPatchFixture::SetUp();
        in_ = create<SoundInSP>(*patch_, "SoundIn");
        SoundOutSP* out = create<SoundOutSP>(*patch_, "SoundOut");
        patch_->connectAudio(in_, 0, out, 0);
        patch_->connectAudio(in_, 1, out, 1);
        in_->useAdc_.setValue(false);
    }

    void TearDown() override
    {
        // The sound input's stream is freed by the maker thread, which must
        // be done with it before the disk engine goes.
        patch_.reset();
        SoundfileStreamHandOver::waitUntilIdle();
        ExportPatchFixture::TearDown();
    }

    // A file sox made, once the pool has identified it.
    Soundfile identified(const std::string& native)
    {
        Soundfile file =
            SoundfileEngine::soundfilePool().soundfile(PortableFilePath(native, PortableFilePath::NATIVE_PATH));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (file.state() == Soundfile::sLoading && std::chrono::steady_clock::now() < end) {
            SoundfileEngine::guiPort().receiveReturned();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(file.state(), Soundfile::sReady);
        return file;
    }

    // Runs the patch on this thread, as the engine does while audio is off,
    // with the sound input playing, for blocks blocks.
    void playSoundInFor(int32_t blocks)
    {
        in_->active_.setValue(true);
        for (int32_t i = 0; i < blocks; ++i) {
            patch_->lockPatch();
            patch_->prepareBlock(false);
            patch_->evaluate(SignalVector::currentVectorLength());
            patch_->unlockPatch();
            SoundfileEngine::audioContext().executeAll();
            SoundfileEngine::guiPort().receiveReturned();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        in_->active_.setValue(false);
    }

    SoundInSP* in_ = nullptr;
};

TEST_F(SoundInExportTest, TheSoundInputsFileStartsWithTheBody)
{
    const std::string source = folder_ + "/tagged.wav";
    // Channel-tagged, with a ramp in the left channel so that a shift by
    // any number of frames shows.
    runPeerCommand("sox -D -r 44100 -n -c 1 -b 16 " + shellQuoted(folder_ + "/ramp.wav") +
                   " synth 0.5 sawtooth 3 gain -3");
    runPeerCommand("sox -D -r 44100 -n -c 1 -b 16 " + shellQuoted(folder_ + "/tone.wav") +
                   " synth 0.5 sine 1000 gain -6");
    runPeerCommand("sox -D -M " + shellQuoted(folder_ + "/ramp.wav") + " " + shellQuoted(folder_ + "/tone.wav") +
                   " " + shellQuoted(source));
    const std::vector<double> expected = soxDecode(source);
    ASSERT_EQ(expected.size(), 2u * 22050u);

    struct Case
    {
        const char* name;
        // Blocks the sound input plays before the export (0: it has no
        // stream yet), and the pre-roll in seconds.
        int32_t playedBlocks;
        double preRollSeconds;
    };
    for (const Case& c : {Case{"fresh", 0, 0.0}, Case{"left mid-file", 40, 0.0}, Case{"with pre-roll", 0, 0.1},
                          Case{"mid-file with pre-roll", 40, 0.1}}) {
        SCOPED_TRACE(c.name);
        in_->file_.setValue(identified(source));
        if (c.playedBlocks > 0) {
            playSoundInFor(c.playedBlocks);
            ASSERT_TRUE(in_->playbackEngine().hasStream());
            ASSERT_GT(in_->location_.value(), 20.0);
        }

        ExportToSoundfileCommand command;
        ScriptedDialogs dialogs;
        const std::string exported = folder_ + "/" + std::string(c.name) + ".wav";
        dialogs.files = {exported};
        bool available = false;
        dialogs.edit = [&](ExportToSoundfileDetails& d) {
            available = d.soundInFileAvailable;
            d.mode = ExportToSoundfileDetails::PROCESSED_SOUND_IN_FILE;
            d.exportTimeRangeType = ExportToSoundfileDetails::START_DURATION_TIME_RANGE;
            d.durationSeconds = d.soundInFileDuration;
            d.preRollSeconds = c.preRollSeconds;
            d.sampleRate = 44100.0;
        };
        command.exportToSoundfile(*patch_, dialogs);
        ASSERT_TRUE(available);
        ASSERT_TRUE(std::filesystem::exists(exported));

        // The players read through the interpolating copier even at the
        // patch's own rate, and it starts from a zero frame: the file comes
        // out one frame late, all of it but its last frame.
        const std::vector<double> got = soxDecode(exported);
        ASSERT_EQ(got.size(), expected.size());
        std::size_t mismatches = 0;
        std::size_t first = got.size();
        for (std::size_t i = 0; i < got.size(); ++i) {
            const double want = i < 2 ? 0.0 : expected[i - 2];
            if (std::fabs(got[i] - want) > 1e-6) {
                ++mismatches;
                first = std::min(first, i);
            }
        }
        EXPECT_EQ(mismatches, 0u) << "first at frame " << first / 2;
        // The sound input is left as the export found it: stopped.
        EXPECT_FALSE(in_->active_.value());
    }
}

// A sound file that cannot be read while the export renders (deleted after
// it was chosen, so that the stream the render makes cannot open it, or
// rewritten by another program in another layout while the render reads
// it) has silence in its place: the export still finishes, and must name
// the file rather than pass for a plain success. So must a file whose
// stream failed before the export: the sound input does not try it again,
// and plays silence. A file left alone is not named.
TEST_F(SoundInExportTest, AFileThatCouldNotBeReadDuringTheRenderIsNamed)
{
    const struct
    {
        const char* what;
        const char* name;
        // FILE stands for the file's path; run before the export or at the
        // render's first progress update.
        const char* before;
        const char* during;
        // The sound input plays the file after before ran and before the
        // export, so that its stream fails on it then.
        bool playedFirst;
    } cases[] = {
        {"left alone", "alone.wav", "", "", false},
        {"deleted before the render", "gone.wav", "rm FILE", "", false},
        {"rewritten in place during the render", "rewritten.wav", "",
         "sox -D -r 22050 -n -c 1 -b 8 FILE synth 3 sine 300", false},
        {"deleted, and its stream failed before the export", "failed.wav", "rm FILE", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = folder_ + "/" + c.name;
        // Long enough that the render still reads it well after its first
        // progress update.
        runPeerCommand("sox -D -r 44100 -n -c 2 -b 16 " + shellQuoted(source) +
                       " synth 20 sine 440 sine 1000");
        in_->file_.setValue(identified(source));
        const auto withFile = [&](std::string command) {
            command.replace(command.find("FILE"), 4, shellQuoted(source));
            return command;
        };
        if (*c.before != '\0')
            runPeerCommand(withFile(c.before));
        if (c.playedFirst) {
            for (int i = 0; i < 200 && in_->file_.value().unreadableCode() == IoError::NO_ERROR; ++i)
                playSoundInFor(5);
            ASSERT_NE(in_->file_.value().unreadableCode(), IoError::NO_ERROR) << "the stream read the file";
        }

        ExportToSoundfileCommand command;
        ScriptedDialogs dialogs;
        const std::string exported = folder_ + "/exported-" + c.name;
        dialogs.files = {exported};
        dialogs.edit = [&](ExportToSoundfileDetails& d) {
            d.mode = ExportToSoundfileDetails::PROCESSED_SOUND_IN_FILE;
            d.exportTimeRangeType = ExportToSoundfileDetails::START_DURATION_TIME_RANGE;
            d.durationSeconds = 20.0;
            d.sampleRate = 44100.0;
        };
        dialogs.onUpdate = [&](int32_t update, float) {
            if (update == 1 && *c.during != '\0')
                runPeerCommand(withFile(c.during));
            return false;
        };
        command.exportToSoundfile(*patch_, dialogs);

        // Finished: the whole range is in the file.
        ASSERT_TRUE(std::filesystem::exists(exported));
        EXPECT_EQ(soxDecode(exported).size(), 2u * 20u * 44100u);
        EXPECT_TRUE(dialogs.errors.empty());
        if (*c.before == '\0' && *c.during == '\0') {
            EXPECT_TRUE(dialogs.unreadable.empty());
        } else {
            ASSERT_EQ(dialogs.unreadable.size(), 1u);
            EXPECT_EQ(dialogs.unreadable[0], std::vector<std::string>{source});
            // Told before the progress closes, as the export's other news.
            ASSERT_GE(dialogs.calls.size(), 2u);
            EXPECT_EQ(dialogs.calls[dialogs.calls.size() - 2], "unreadable");
            EXPECT_EQ(dialogs.calls.back(), "end");
        }
    }
}

} // namespace
