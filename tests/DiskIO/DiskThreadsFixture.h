#pragma once

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/IoQueueTerminationListener.h"
#include "DiskIO/IoScheduler.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/MillisecondClock.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/SoundfilePool.h"
#include "DiskIO/ThreadTask.h"
#include "DiskIO/Win32IoParameters.h"
#include "DiskIO/Win32Thread.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Support/ScratchFolder.h"
#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

// Counts the queues whose termination has come back.
struct CountingTerminationListener : IoQueueTerminationListener
{
    void queueTerminated() override { ++count; }
    std::atomic<int> count{0};
};

// The disk I/O engine's parts as the engine puts them together: the
// streaming parameters over a private settings store, the statistics, the
// I/O scheduler on its own thread, the audio and GUI messaging contexts with
// their ports to the I/O thread, and the sound-file pool on the GUI port.
// The test thread owns both contexts; a simulated audio thread claims the
// audio context while it plays.
class DiskThreadsFixture : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        folder_ = testsupport::makeScratchFolder("streams");
        ASSERT_FALSE(folder_.empty());
    }

    void TearDown() override
    {
        stopEngine();
        std::filesystem::remove_all(folder_);
        SettingsFolderFixture::TearDown();
    }

    // Buffer capacity in bytes, queue lengths in milliseconds, as the
    // settings dialog stores them.
    // startIoThread false leaves the I/O thread to startIoThread, so that
    // messages wait on its queue meanwhile.
    void startEngine(int32_t bufferCapacity = 65536, int32_t readAheadMs = 3800, int32_t writeBehindMs = 3800,
                     bool startIoThread = true)
    {
        {
            auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
            ASSERT_TRUE(store->openSectionForWriting("IoParameters", true));
            store->writeInt("BufferCapacity", bufferCapacity);
            store->writeInt("ReadAhead", readAheadMs);
            store->writeInt("WriteBehind", writeBehindMs);
            store->writeBool("PerformanceModeBlocks", false);
        }
        parameters_ = std::make_unique<Win32IoParameters>();
        parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_SETTINGS);
        statistics_ = std::make_unique<IoStatistics>(MillisecondClock::system());
        scheduler_ = std::make_unique<IoScheduler>(*statistics_);
        audioContext_ = ActiveMessageThreadContext::create();
        audioPort_ = std::make_unique<ActiveMessagePort>(*audioContext_, scheduler_->queue());
        guiContext_ = ActiveMessageThreadContext::create();
        guiPort_ = std::make_unique<ActiveMessagePort>(*guiContext_, scheduler_->queue());
        pool_ = std::make_unique<SoundfilePool>(*scheduler_, *guiPort_);
        if (startIoThread)
            this->startIoThread();
    }

    void startIoThread() { ioThread_ = Win32Thread::start(&scheduler_->task()); }

    // Runs the messages of both contexts on the test thread until every
    // queue and the pool's operator are gone, then stops the I/O thread and
    // takes the engine apart in the engine's order.
    void stopEngine()
    {
        if (scheduler_ == nullptr)
            return;
        audioContext_->claim();
        guiContext_->claim();
        if (ioThread_ == nullptr)
            startIoThread();
        pool_.reset();
        EXPECT_TRUE(pumpUntil([&] {
            return statistics_->value(IoStatistics::IOOperator_InstanceCount) == 0;
        })) << "queues or the pool were not terminated";
        scheduler_->task().requestStop();
        ioThread_->wait();
        ioThread_.reset();
        audioPort_->flush();
        guiPort_->flush();
        audioPort_.reset();
        guiPort_.reset();
        ActiveMessageThreadContext::destroy(audioContext_);
        ActiveMessageThreadContext::destroy(guiContext_);
        scheduler_.reset();
        EXPECT_EQ(statistics_->value(IoStatistics::IOBufferRequest_InstanceCount), 0u);
        EXPECT_EQ(statistics_->value(IoStatistics::PrefetchQueue_AllocatedBufferBytes), 0u);
        EXPECT_EQ(statistics_->value(IoStatistics::WriteQueue_AllocatedBufferBytes), 0u);
        statistics_.reset();
        parameters_.reset();
    }

    // Executes the messages of the contexts the calling thread owns until
    // done() holds; false after the time-out.
    template <class Done>
    bool pumpUntil(Done done, std::chrono::milliseconds timeout = std::chrono::milliseconds(30000))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            if (audioContext_->isOwnedByCurrentThread())
                audioContext_->executeAll();
            if (guiContext_->isOwnedByCurrentThread())
                guiContext_->executeAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    static PortableFilePath filePath(const std::string& native)
    {
        return PortableFilePath(native, PortableFilePath::NATIVE_PATH);
    }

    // The pool's sound file of a file on disk, once identified.
    Soundfile identified(const std::string& native)
    {
        Soundfile soundfile = pool_->soundfile(filePath(native));
        EXPECT_TRUE(pumpUntil([&] { return soundfile.state() != Soundfile::sLoading; })) << native;
        return soundfile;
    }

    uint32_t counter(int row) const { return statistics_->value(row); }

    std::string folder_;
    std::unique_ptr<Win32IoParameters> parameters_;
    std::unique_ptr<IoStatistics> statistics_;
    std::unique_ptr<IoScheduler> scheduler_;
    ActiveMessageThreadContext* audioContext_ = nullptr;
    std::unique_ptr<ActiveMessagePort> audioPort_;
    ActiveMessageThreadContext* guiContext_ = nullptr;
    std::unique_ptr<ActiveMessagePort> guiPort_;
    std::unique_ptr<SoundfilePool> pool_;
    std::unique_ptr<Win32Thread> ioThread_;
};

// Runs work on a thread of its own that plays the audio thread: it claims the
// audio context first, and work executes the context's messages before each
// block as an audio callback does. The test thread takes the context back
// afterwards.
template <class Work>
void runOnAudioThread(ActiveMessageThreadContext& audioContext, Work work)
{
    std::thread audio([&] {
        audioContext.claim();
        work();
    });
    audio.join();
    audioContext.claim();
}
