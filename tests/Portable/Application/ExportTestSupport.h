#pragma once

// What the export's tests share: a patch at 44100 Hz in 4/4 over the real
// disk engine with a scratch folder, and the dialogs played by a script.

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/SoundfileEngine.h"
#include "Portable/Application/ExportToSoundfile.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/PatchCore/VLClock.h"
#include "Support/ScratchFolder.h"
#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace exporttest {

// The dialogs as a script: the export dialog edits the details, the file
// dialog hands out the files in turn, the low-disk question takes the
// answers in turn, and progress may cancel at a given call.
class ScriptedDialogs final : public ExportToSoundfileDialogs
{
public:
    std::function<void(ExportToSoundfileDetails&)> edit;
    std::vector<std::string> files;
    int32_t fileFormat = 0;
    int32_t sampleFormat = 5;
    std::vector<LowDiskSpaceResponse> diskAnswers;
    int32_t cancelAtUpdate = -1;

    std::vector<std::string> calls;
    std::vector<IoError::ErrorCode> errors;
    std::vector<std::string> refusals;
    std::vector<std::vector<std::string>> unreadable;
    std::vector<float> fractions;
    // Called at every progress update with the update's number (from 1)
    // and fraction; true cancels.
    std::function<bool(int32_t, float)> onUpdate;

    bool showExportDialog(ExportToSoundfileDetails& details) override
    {
        calls.push_back("dialog");
        if (edit)
            edit(details);
        return true;
    }
    bool selectOutputFile(ExportToSoundfileDetails& details) override
    {
        calls.push_back("file");
        if (nextFile_ >= files.size())
            return false;
        details.filePath = files[nextFile_++];
        details.fileFormat = fileFormat;
        details.sampleFormat = sampleFormat;
        return true;
    }
    LowDiskSpaceResponse askLowDiskSpace() override
    {
        calls.push_back("disk");
        return nextAnswer_ < diskAnswers.size() ? diskAnswers[nextAnswer_++] : CANCEL;
    }
    void showFileInUseError() override { calls.push_back("in use"); }
    void showSoundFileError(IoError::ErrorCode code) override
    {
        calls.push_back("error");
        errors.push_back(code);
    }
    void showUnreadableSourceFiles(const std::vector<std::string>& paths) override
    {
        calls.push_back("unreadable");
        unreadable.push_back(paths);
    }
    void showExportRefused(const std::string& reason) override
    {
        calls.push_back("refused");
        refusals.push_back(reason);
    }
    void beginProgress() override { calls.push_back("begin"); }
    void updateProgress(float fraction, bool& cancelled) override
    {
        fractions.push_back(fraction);
        if (onUpdate && onUpdate(static_cast<int32_t>(fractions.size()), fraction))
            cancelled = true;
        if (static_cast<int32_t>(fractions.size()) == cancelAtUpdate)
            cancelled = true;
    }
    void showPreRollPhase() override { calls.push_back("pre-roll"); }
    void showExportingPhase(const std::string&) override { calls.push_back("exporting"); }
    void showTailPhase() override { calls.push_back("tail"); }
    void notifyCancelled() override { calls.push_back("cancelled"); }
    void endProgress() override { calls.push_back("end"); }

private:
    std::size_t nextFile_ = 0;
    std::size_t nextAnswer_ = 0;
};

// The settings in a folder of their own, the disk engine running, and a
// patch at 44100 Hz whose time signature is 4/4 from the start.
class ExportPatchFixture : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        folder_ = testsupport::makeScratchFolder("export");
        ASSERT_FALSE(folder_.empty());
        SoundfileEngine::initialise();
        patch_ = std::make_unique<VLPatch>();
        patch_->clock().timeSignatures().insertPoint(
            TimeSignatureTimepoint{0.0, patch_->timeSignaturePool().timeSignature(4, 4)});
        patch_->setSampleRate(44100.0);
    }

    void TearDown() override
    {
        patch_.reset();
        if (SoundfileEngine::isInitialised()) {
            // What the program's update does: let go of what came back.
            SoundfileEngine::guiPort().receiveReturned();
            SoundfileEngine::terminate();
        }
        std::filesystem::remove_all(folder_);
        SettingsFolderFixture::TearDown();
    }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    std::unique_ptr<VLPatch> patch_;
    std::string folder_;
};

} // namespace exporttest
