#pragma once

#include "DiskIO/SmallObjectAllocator.h"
#include "DiskIO/Soundfile.h"
#include "DiskIO/SynchronousSoundfileOutputStream.h"
#include "DiskIO/Win32PageAlignedSynchronousInputStream.h"
#include "Portable/Foundation/PortableFilePath.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A slow or failing disk for the streams: the real file streams, with a gate
// that holds transfers until the test opens it, a delay per transfer, and a
// failure from a given transfer on. The test keeps the controls; the queue
// owns the stream and may destroy it after the test has let go.
struct InjectedDisk
{
    void closeGate()
    {
        std::lock_guard<std::mutex> lock(mutex);
        gateOpen = false;
    }
    void openGate()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            gateOpen = true;
        }
        changed.notify_all();
    }
    // I/O thread: waits at the gate, then for the delay; true when this
    // transfer is to fail.
    bool pass()
    {
        const int number = ++transfers;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ++waiting;
            changed.notify_all();
            changed.wait(lock, [&] { return gateOpen; });
            --waiting;
        }
        if (delayMilliseconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMilliseconds.load()));
        return failFromTransfer > 0 && number >= failFromTransfer;
    }
    // Test thread: waits until a transfer is held at the gate.
    bool waitForTransferAtGate(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return waiting > 0; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool gateOpen = true;
    int waiting = 0;
    std::atomic<int> transfers{0};
    std::atomic<int> delayMilliseconds{0};
    std::atomic<int> failFromTransfer{0}; // 1-based; 0 never
    IoError::ErrorCode openError = IoError::NO_ERROR;
};

class InjectedInputStream : public SynchronousInputStream
{
public:
    InjectedInputStream(std::shared_ptr<InjectedDisk> disk, const Soundfile& soundfile)
        : disk_(std::move(disk)), real_(soundfile.path().toNativePath(), soundfile.dataStart())
    {
    }
    IoError::ErrorCode open() override
    {
        if (disk_->openError != IoError::NO_ERROR)
            return disk_->openError;
        return real_.open();
    }
    void close() override { real_.close(); }
    bool isOpen() const override { return real_.isOpen(); }
    IoError::ErrorCode read(IoBuffer& buffer, uint32_t filePosition) override
    {
        if (disk_->pass())
            return IoError::READ_ERROR;
        return real_.read(buffer, filePosition);
    }

private:
    std::shared_ptr<InjectedDisk> disk_;
    Win32PageAlignedSynchronousInputStream real_;
};

class InjectedOutputStream : public SynchronousOutputStream
{
public:
    // arena: the creating thread's, as for the real stream.
    InjectedOutputStream(std::shared_ptr<InjectedDisk> disk, const Soundfile& soundfile,
                         SmallObjectAllocator& arena)
        : disk_(std::move(disk)), real_(soundfile, arena)
    {
    }
    IoError::ErrorCode open(bool overwrite) override
    {
        if (disk_->openError != IoError::NO_ERROR)
            return disk_->openError;
        return real_.open(overwrite);
    }
    void close() override { real_.close(); }
    bool isOpen() const override { return real_.isOpen(); }
    IoError::ErrorCode write(const IoBuffer& buffer, uint32_t filePosition, bool contiguous) override
    {
        if (disk_->pass())
            return IoError::WRITE_ERROR;
        return real_.write(buffer, filePosition, contiguous);
    }
    IoError::ErrorCode updateFrameCount() override { return real_.updateFrameCount(); }

private:
    std::shared_ptr<InjectedDisk> disk_;
    SynchronousSoundfileOutputStream real_;
};
