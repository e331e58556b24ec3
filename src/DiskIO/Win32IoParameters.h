#pragma once

#include "DiskIO/IoParameters.h"
#include "DiskIO/Win32PageAlignedIoBufferStorageAllocator.h"
#include "Portable/Settings/FileStreamingSettings.h"
#include "Portable/Settings/FileStreamingSettingsSource.h"

#include <atomic>
#include <cstdint>

// The engine's streaming parameters over the file-streaming settings, and the
// settings source through which the settings dialog edits them.
//
// The buffer capacity in effect is fixed when the object is built: a new
// capacity applied later is stored for the next start of the program. The
// read-ahead and write-behind times take effect at once.
class Win32IoParameters : public IoParameters, public FileStreamingSettingsSource
{
public:
    // How the wait-for-disk flags are set.
    enum BlockingMode : int32_t
    {
        BLOCKING_MODE_NOT_STARTED = 0, // flags false until the engine starts
        BLOCKING_MODE_FORCED = 1,      // flags true while the patch output is exported
        BLOCKING_MODE_SETTINGS = 2,    // flags follow "PerformanceModeBlocks"
    };

    // Reads the settings from the settings store (readIoParameters) and makes
    // the buffer allocator with the buffer capacity in effect. GUI thread.
    Win32IoParameters();
    ~Win32IoParameters() override;

    Win32IoParameters(const Win32IoParameters&) = delete;
    Win32IoParameters& operator=(const Win32IoParameters&) = delete;

    uint32_t readAheadBytes(uint32_t bytesPerSecond) const override;
    uint32_t readBufferDataSize(uint32_t bytesWanted, uint32_t bytesPerFrame,
                                uint32_t bytesPerSecond) const override;
    uint32_t writeBehindBytes(uint32_t bytesPerSecond) const override;
    uint32_t writeBufferDataSize(uint32_t byteLimit, uint32_t bytesPerFrame,
                                 uint32_t bytesPerSecond) const override;
    IoBufferStorageAllocator* bufferStorageAllocator() override { return &allocator_; }
    const std::atomic<bool>* inputWaitsForDisk() const override { return &inputWaitsForDisk_; }
    const std::atomic<bool>* outputWaitsForDisk() const override { return &outputWaitsForDisk_; }
    const std::atomic<bool>* samplesWaitForDisk() const override { return &samplesWaitForDisk_; }

    // The settings source. GUI thread.
    FileStreamingSettings* currentSettings() override;
    void releaseSettings(FileStreamingSettings* settings) override;
    // Installs every field of settings (the buffer capacity in effect is
    // taken too, but the allocator keeps its block size), in
    // BLOCKING_MODE_SETTINGS gives the flags the new "PerformanceModeBlocks",
    // and then writes the settings to the settings store (writeIoParameters).
    // During an export the flags stay forced until the mode changes back. A
    // store that cannot save them throws ERegistryException, with the
    // settings already in effect.
    void applySettings(const FileStreamingSettings& settings) override;

    // BLOCKING_MODE_FORCED sets the three flags, BLOCKING_MODE_SETTINGS gives
    // them the value of "PerformanceModeBlocks". GUI thread (the engine at
    // start-up, the export before and after rendering).
    void setBlockingMode(BlockingMode mode);
    BlockingMode blockingMode() const { return blockingMode_; }

    // The maximum useful bytes of one buffer (the allocator's).
    uint32_t maxDataSize() const { return allocator_.maxDataSize(); }

private:
    uint32_t bytesForMilliseconds(double milliseconds, uint32_t bytesPerSecond) const;
    uint32_t wholeFramesPerBuffer(uint32_t bytesPerFrame) const;
    void setFlags(bool waitForDisk);

    FileStreamingSettings settings_;
    BlockingMode blockingMode_ = BLOCKING_MODE_NOT_STARTED;
    std::atomic<bool> inputWaitsForDisk_{false};
    std::atomic<bool> outputWaitsForDisk_{false};
    std::atomic<bool> samplesWaitForDisk_{false};
    // The times the byte counts are computed from, published apart from
    // settings_ because the streams ask for them on their own threads.
    std::atomic<double> readAheadMilliseconds_;
    std::atomic<double> writeBehindMilliseconds_;
    Win32PageAlignedIoBufferStorageAllocator allocator_;
};
