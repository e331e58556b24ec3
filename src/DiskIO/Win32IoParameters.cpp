#include "DiskIO/Win32IoParameters.h"

#include "Portable/Foundation/Assert.h"

#include <cmath>
#include <cstdint>

namespace {

FileStreamingSettings settingsFromStore()
{
    FileStreamingSettings settings;
    readIoParameters(settings);
    return settings;
}

} // namespace

Win32IoParameters::Win32IoParameters()
    : settings_(settingsFromStore()), readAheadMilliseconds_(settings_.readAhead_),
      writeBehindMilliseconds_(settings_.writeBehind_),
      allocator_(static_cast<uint32_t>(settings_.bufferCapacityInEffect_))
{
}

Win32IoParameters::~Win32IoParameters() = default;

// A whole number of full buffers covering the data of the given time: below
// one byte none, from one byte on at least one. The product saturates at the
// largest whole number of buffers that a 32-bit count holds instead of
// wrapping, which only matters for absurd rates.
uint32_t Win32IoParameters::bytesForMilliseconds(double milliseconds, uint32_t bytesPerSecond) const
{
    const uint64_t bufferBytes = maxDataSize();
    double bytes = milliseconds * 0.001 * static_cast<double>(bytesPerSecond);
    double buffers = std::trunc((bytes - 1.0) / static_cast<double>(bufferBytes) + 1.0);
    if (!(buffers > 0.0))
        return 0;
    const uint64_t maximumBuffers = UINT32_MAX / bufferBytes;
    uint64_t count =
        buffers >= static_cast<double>(maximumBuffers) ? maximumBuffers : static_cast<uint64_t>(buffers);
    return static_cast<uint32_t>(count * bufferBytes);
}

uint32_t Win32IoParameters::readAheadBytes(uint32_t bytesPerSecond) const
{
    return bytesForMilliseconds(readAheadMilliseconds_.load(std::memory_order_acquire), bytesPerSecond);
}

uint32_t Win32IoParameters::writeBehindBytes(uint32_t bytesPerSecond) const
{
    return bytesForMilliseconds(writeBehindMilliseconds_.load(std::memory_order_acquire), bytesPerSecond);
}

// The frame size comes from a sound file's header: a frame of 0 bytes, or one
// larger than a buffer, gives 0 rather than a division by zero.
uint32_t Win32IoParameters::wholeFramesPerBuffer(uint32_t bytesPerFrame) const
{
    if (bytesPerFrame == 0)
        return 0;
    return bytesPerFrame * (maxDataSize() / bytesPerFrame);
}

uint32_t Win32IoParameters::readBufferDataSize(uint32_t, uint32_t bytesPerFrame, uint32_t) const
{
    return wholeFramesPerBuffer(bytesPerFrame);
}

uint32_t Win32IoParameters::writeBufferDataSize(uint32_t, uint32_t bytesPerFrame, uint32_t) const
{
    return wholeFramesPerBuffer(bytesPerFrame);
}

FileStreamingSettings* Win32IoParameters::currentSettings()
{
    return new FileStreamingSettings(settings_);
}

void Win32IoParameters::releaseSettings(FileStreamingSettings* settings)
{
    delete settings;
}

void Win32IoParameters::applySettings(const FileStreamingSettings& settings)
{
    const bool oldPerformanceModeBlocks = settings_.performanceModeBlocks_;
    settings_.assign(settings);
    readAheadMilliseconds_.store(settings_.readAhead_, std::memory_order_release);
    writeBehindMilliseconds_.store(settings_.writeBehind_, std::memory_order_release);
    if (blockingMode_ == BLOCKING_MODE_SETTINGS &&
        settings_.performanceModeBlocks_ != oldPerformanceModeBlocks)
        setFlags(settings_.performanceModeBlocks_);
    // Last, so that a save that fails and throws leaves the settings in
    // effect whole.
    writeIoParameters(settings_);
}

void Win32IoParameters::setBlockingMode(BlockingMode mode)
{
    VL_ASSERT(mode == BLOCKING_MODE_FORCED || mode == BLOCKING_MODE_SETTINGS);
    blockingMode_ = mode;
    setFlags(mode == BLOCKING_MODE_FORCED ? true : settings_.performanceModeBlocks_);
}

void Win32IoParameters::setFlags(bool waitForDisk)
{
    inputWaitsForDisk_.store(waitForDisk, std::memory_order_release);
    outputWaitsForDisk_.store(waitForDisk, std::memory_order_release);
    samplesWaitForDisk_.store(waitForDisk, std::memory_order_release);
}
