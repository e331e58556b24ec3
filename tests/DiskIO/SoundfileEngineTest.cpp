/*
 * These tests start the whole sound-file engine, put work through it and stop it again. Settings
 * are written before the engine starts, because it takes its wait flags from them. The test thread
 * plays the GUI thread and, by claiming the audio context, the audio thread too, so it must keep
 * running the messages that come back from the disk and loader threads while it waits for a
 * result. Handles to samples, files and streams have to be gone before the engine is terminated.
 */
#include "DiskIO/SoundfileEngine.h"
#include "Support/ScratchFolder.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/InputSoundfileStream.h"
#include "DiskIO/IoScheduler.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/SamplePool.h"
#include "DiskIO/SoundfilePool.h"
#include "DiskIO/SoxPeer.h"
#include "DiskIO/Win32IoParameters.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gives each test a scratch folder inside the lifetime of the settings fixture: the base is set up
// first and torn down last.
class SoundfileEngineTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        folder_ = testsupport::makeScratchFolder("engine");
        ASSERT_FALSE(folder_.empty());
    }

    void TearDown() override
    {
        // A test that fails half-way can leave the engine running. It is stopped before the folder
        // goes, as its threads may still be using files there.
        if (SoundfileEngine::isInitialised())
            SoundfileEngine::terminate();
        std::filesystem::remove_all(folder_);
        SettingsFolderFixture::TearDown();
    }

    // Call this before SoundfileEngine::initialise(). A failed assertion here returns from this
    // helper only, and the calling test carries on.
    static void storeSettings(bool performanceModeBlocks)
    {
        auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        ASSERT_TRUE(store->openSectionForWriting("IoParameters", true));
        store->writeInt("BufferCapacity", 65536);
        store->writeInt("ReadAhead", 3800);
        store->writeInt("WriteBehind", 3800);
        store->writeBool("PerformanceModeBlocks", performanceModeBlocks);
    }

    // What the GUI thread's fast update does while audio is off, until done
    // holds; false after the time-out.
    template <class Done>
    static bool serviceUntil(Done done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The condition is looked at before the clock, so one that already holds returns true
        // without servicing anything, and a late success still counts.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            // The context is claimed anew in each round because the calls after it act for the
            // audio thread, and a simulated audio thread may have claimed it in between. Running
            // its messages and receiving the GUI port's returned ones is what lets states such as
            // a finished load become visible to done.
            SoundfileEngine::audioContext().claim();
            SoundfileEngine::audioContext().executeAll();
            SoundfileEngine::guiPort().receiveReturned();
            // The pause gives the engine's own threads time to work instead of spinning on done.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    static uint32_t counter(int row) { return SoundfileEngine::statistics().value(row); }

    // Splits format at "-b": what stands before it describes sox's null input, the rest the output
    // file. "-r 44100 -c 2 -b 16" thus becomes "-r 44100 -c 2 -n -b 16" followed by the file name.
    // The format must contain "-b", otherwise find returns npos and substr throws. The length is
    // in seconds.
    std::string makeWithSox(const std::string& name, const std::string& format, const std::string& length)
    {
        const std::string file = folder_ + "/" + name;
        const std::size_t bits = format.find("-b");
        runPeerCommand("sox -D " + format.substr(0, bits) + " -n " + format.substr(bits) + " " +
                       shellQuoted(file) + " synth " + length + " whitenoise sine 330 gain -4");
        return file;
    }

    static PortableFilePath filePath(const std::string& native)
    {
        return PortableFilePath(native, PortableFilePath::NATIVE_PATH);
    }

    // Every handle made here is let go before it returns.
    void runWithEverythingUnderWay(const std::string& stereo, const std::string& mono, bool settleFirst);

    std::string folder_;
};

TEST_F(SoundfileEngineTest, StartsAndStopsAndStartsAgainWithTheWaitFlagsFromTheSettings)
{
    // The second pass starts a new engine in the same process, so it also shows that the settings
    // are read again and that the first engine's flags do not carry over.
    for (bool performanceModeBlocks : {false, true}) {
        storeSettings(performanceModeBlocks);
        EXPECT_FALSE(SoundfileEngine::isInitialised());
        SoundfileEngine::initialise();
        ASSERT_TRUE(SoundfileEngine::isInitialised());
        Win32IoParameters& parameters = SoundfileEngine::parameters();
        EXPECT_EQ(parameters.blockingMode(), Win32IoParameters::BLOCKING_MODE_SETTINGS);
        EXPECT_EQ(parameters.inputWaitsForDisk()->load(), performanceModeBlocks);
        EXPECT_EQ(parameters.outputWaitsForDisk()->load(), performanceModeBlocks);
        EXPECT_EQ(parameters.samplesWaitForDisk()->load(), performanceModeBlocks);
        EXPECT_TRUE(SoundfileEngine::guiContext().isOwnedByCurrentThread());
        // The ports lead where the engine says.
        EXPECT_EQ(&SoundfileEngine::audioPort().sender(), &SoundfileEngine::audioContext());
        // The audio and GUI ports share the scheduler's queue as destination and differ in the
        // context that sends, while the loader port sends from the audio context to the sample
        // pool's own queue.
        EXPECT_EQ(&SoundfileEngine::audioPort().destination(), &SoundfileEngine::scheduler().queue());
        EXPECT_EQ(&SoundfileEngine::guiPort().sender(), &SoundfileEngine::guiContext());
        EXPECT_EQ(&SoundfileEngine::guiPort().destination(), &SoundfileEngine::scheduler().queue());
        EXPECT_EQ(&SoundfileEngine::audioLoaderPort().sender(), &SoundfileEngine::audioContext());
        EXPECT_EQ(&SoundfileEngine::audioLoaderPort().destination(),
                  &SoundfileEngine::samplePool().loaderQueue());
        // Only the sound-file pool's operator exists yet.
        EXPECT_EQ(counter(IoStatistics::IOOperator_InstanceCount), 1u);
        // In the second pass this zero also shows that the 12 set below in the first pass does not
        // outlive its engine.
        EXPECT_EQ(SoundfileEngine::framesMissedLastShown(), 0u);
        SoundfileEngine::setFramesLastShown(12, 34);
        EXPECT_EQ(SoundfileEngine::framesMissedLastShown(), 12u);
        EXPECT_EQ(SoundfileEngine::framesDroppedLastShown(), 34u);
        SoundfileEngine::terminate();
        EXPECT_FALSE(SoundfileEngine::isInitialised());
    }
}

// Stopped while everything is under way: samples loading, queued and waiting
// for missing files, identifications pending, a stream with reads in
// flight, releases on a simulated audio thread not yet received. Run under
// the sanitizers, this shows the engine stops its threads in order and
// leaves nothing behind: no message in a queue (the queues assert that they
// are empty), nothing leaked, nothing raced.
TEST_F(SoundfileEngineTest, StopsCleanlyWithEverythingUnderWay)
{
    storeSettings(false);
    const std::string stereo = makeWithSox("stereo.wav", "-r 44100 -c 2 -b 16", "10");
    const std::string mono = makeWithSox("mono.wav", "-r 48000 -c 1 -b 24", "3");

    // The settled round comes first and can check results and counters. The other stops the engine
    // with loads, identifications and reads at whatever point they have reached.
    for (bool settleFirst : {true, false}) {
        SoundfileEngine::initialise();
        // A fatal assertion inside returns from the helper alone, so the engine is still
        // terminated afterwards.
        runWithEverythingUnderWay(stereo, mono, settleFirst);
        SoundfileEngine::terminate();
    }
}

void SoundfileEngineTest::runWithEverythingUnderWay(const std::string& stereo, const std::string& mono,
                                                    bool settleFirst)
{
    {
        SoundfilePool& soundfiles = SoundfileEngine::soundfilePool();
        SamplePool& samples = SoundfileEngine::samplePool();
        const Soundfile stereoFile = soundfiles.soundfile(filePath(stereo));
        // Waits until the file is identified or has failed, since the stream below is built from
        // it. The mono file gets no such wait, so its identification can still be pending when the
        // sample is requested.
        ASSERT_TRUE(serviceUntil([&] { return stereoFile.state() != Soundfile::sLoading; }));

        std::vector<Sample> held;
        SampleLoadParameters p;
        held.push_back(samples.sample(p, stereoFile));
        // p is reused, so its settings add up: the first sample takes the defaults, the second
        // asks for 22050 Hz, and the third and fourth for 22050 Hz with at most one channel.
        p.sampleRate = 22050;
        held.push_back(samples.sample(p, soundfiles.soundfile(filePath(mono))));
        p.maximumChannelCount = 1;
        held.push_back(samples.sample(p, stereoFile));
        held.push_back(samples.sample(p, soundfiles.soundfile(filePath(folder_ + "/missing.wav"))));

        // A preview stream on the audio context, which this thread runs
        // while audio is off.
        SoundfileEngine::audioContext().claim();
        std::unique_ptr<InputSoundfileStream> preview = InputSoundfileStream::create(
            stereoFile, SoundfileEngine::parameters(), SoundfileEngine::scheduler(),
            SoundfileEngine::audioPort(), true, false);
        preview->setSampleRateConversionFactor(44100.0 / 48000.0);
        preview->cue(0);

        // A reserved copy let go on a simulated audio thread.
        {
            SampleBufferReservation reservation(held.front());
            std::thread audio([&reservation] {
                SoundfileEngine::audioContext().claim();
                // The copy is made before the shared reservation is overwritten with an empty one.
                // The copy is then the last to hold the buffer and dies at the end of the lambda,
                // so the release happens on this thread, which has claimed the audio context.
                SampleBufferReservation onAudioThread = reservation;
                reservation = SampleBufferReservation();
            });
            audio.join();
            // The audio thread took the context over, so this thread claims it back before it goes
            // on servicing the stream and finally destroys it.
            SoundfileEngine::audioContext().claim();
        }

        if (settleFirst) {
            // The missing file never yields a buffer, so for the fourth sample the wait looks for
            // the file's error state and not for a finished load.
            ASSERT_TRUE(serviceUntil([&] {
                return held[0].isLoadFinished() && held[1].isLoadFinished() && held[2].isLoadFinished() &&
                       preview->hasNoPendingReads() && held[3].soundfile().state() == Soundfile::sError;
            }));
            EXPECT_FALSE(held[0].buffer().isNull());
            EXPECT_FALSE(held[1].buffer().isNull());
            EXPECT_EQ(held[2].buffer().channelCount(), 1);
            EXPECT_EQ(counter(IoStatistics::Sample_InstanceCount), 4u);
            // Four samples are held but only three have a buffer, as the missing file gets none.
            // For the same reason four loads are requested and three completed.
            EXPECT_EQ(counter(IoStatistics::SampleBuffer_InstanceCount), 3u);
            EXPECT_EQ(counter(IoStatistics::SamplePool_SampleBufferLoadsRequested), 4u);
            EXPECT_EQ(counter(IoStatistics::SamplePool_SampleBufferLoadsCompleted), 3u);
            EXPECT_EQ(counter(IoStatistics::SamplePool_BytesRequested),
                      counter(IoStatistics::SamplePool_BytesCompleted));
            // All three buffers are still held here, so the bytes allocated must equal the bytes
            // loaded.
            EXPECT_EQ(counter(IoStatistics::SampleBuffer_AllocatedDataBytes),
                      counter(IoStatistics::SamplePool_BytesCompleted));
        }
        // Everything is let go, nothing more is received: the engine stops
        // with all of it still on its way.
    }
}

TEST_F(SoundfileEngineTest, InitialisingTwiceOrTerminatingWithoutAnEngineIsAProgrammingError)
{
    // The engine runs threads, and a plain fork copies only the calling one. In this style the
    // child runs the test program afresh up to the death statement, so it also repeats the set-up
    // and stores the settings itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    storeSettings(false);
    EXPECT_DEATH(SoundfileEngine::terminate(), "instance_ != 0");
    // Both calls happen in the child process. The parent never has an engine, so TearDown finds
    // nothing to terminate.
    EXPECT_DEATH(
        {
            SoundfileEngine::initialise();
            SoundfileEngine::initialise();
        },
        "instance_ == 0");
}

} // namespace
