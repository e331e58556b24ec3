#pragma once

// What the benchmarks that time an export share: the process's CPU clock,
// and export dialogs that ask nothing: a timed segment of the given length
// from the first bar at 48 kHz, into one float WAVE file.

#include "Portable/Application/ExportToSoundfile.h"

#include <time.h>

#include <string>
#include <utility>
#include <vector>

namespace exportbench {

// CPU seconds (user and system, every thread) of this process so far.
inline double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class SilentDialogs final : public ExportToSoundfileDialogs
{
public:
    SilentDialogs(std::string file, double seconds) : file_(std::move(file)), seconds_(seconds) {}
    bool showExportDialog(ExportToSoundfileDetails& d) override
    {
        d.mode = ExportToSoundfileDetails::TIMED_SEGMENT;
        d.startBar = 1.0;
        d.startBeat = 1.0;
        d.exportTimeRangeType = ExportToSoundfileDetails::START_DURATION_TIME_RANGE;
        d.durationSeconds = seconds_;
        d.preRollSeconds = 0.0;
        d.tailType = ExportToSoundfileDetails::NO_TAIL;
        d.sampleRate = 48000.0;
        return true;
    }
    bool selectOutputFile(ExportToSoundfileDetails& d) override
    {
        if (chosen_)
            return false;
        chosen_ = true;
        d.filePath = file_;
        d.fileFormat = 0;
        d.sampleFormat = 5;
        return true;
    }
    LowDiskSpaceResponse askLowDiskSpace() override { return CANCEL; }
    void showFileInUseError() override {}
    void showSoundFileError(IoError::ErrorCode code) override { failed = code; }
    // Silence stood in for a source the patch could not read: not the
    // export the benchmark means to time.
    void showUnreadableSourceFiles(const std::vector<std::string>&) override { failed = IoError::READ_ERROR; }
    // A refused export wrote nothing: the benchmark must not time it.
    void showExportRefused(const std::string&) override { failed = IoError::OTHER_SYSTEM_ERROR; }
    void beginProgress() override {}
    void updateProgress(float, bool&) override {}
    void showPreRollPhase() override {}
    void showExportingPhase(const std::string&) override {}
    void showTailPhase() override {}
    void notifyCancelled() override {}
    void endProgress() override {}

    IoError::ErrorCode failed = IoError::NO_ERROR;

private:
    std::string file_;
    double seconds_;
    bool chosen_ = false;
};

} // namespace exportbench
