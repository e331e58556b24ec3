#pragma once

// Export dialogs for tests, played by a script.

#include "Portable/Application/ExportToSoundfile.h"

#include <functional>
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
    std::vector<float> fractions;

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
    void beginProgress() override { calls.push_back("begin"); }
    void updateProgress(float fraction, bool& cancelled) override
    {
        fractions.push_back(fraction);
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

} // namespace exporttest
