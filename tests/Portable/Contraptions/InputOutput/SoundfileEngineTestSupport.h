#pragma once

// The real disk I/O engine with sound files made by sox (or Python) in a
// scratch folder, and the test thread in the roles of both the GUI thread and
// the audio thread: between blocks it runs the audio context's messages and
// receives what came back to the GUI port, as the engine's callback and the
// main window's fast update do.

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/SampleFormat.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "DiskIO/SoxPeer.h"
#include "DiskIO/WaveSoundfileFormat.h"
#include "Portable/Contraptions/InputOutput/SoundfileStreamHandOver.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Support/PythonPeer.h"
#include "Support/ScratchFolder.h"
#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace soundfiletest {

class DiskEngineFixture : public SettingsFolderFixture
{
protected:
    // waitForDisk: reads and writes wait for the disk (the settings'
    // "PerformanceModeBlocks"), so that content comparisons do not depend on
    // the machine's speed. writeBehindMs: the output streams' budget.
    void startEngine(bool waitForDisk, int writeBehindMs = 3800)
    {
        auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        ASSERT_TRUE(store->openSectionForWriting("IoParameters", true));
        store->writeInt("BufferCapacity", 65536);
        store->writeInt("ReadAhead", 3800);
        store->writeInt("WriteBehind", writeBehindMs);
        store->writeBool("PerformanceModeBlocks", waitForDisk);
        store.reset();
        SoundfileEngine::initialise();
        SoundfileEngine::audioContext().claim();
    }

    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        folder_ = testsupport::makeScratchFolder("soundfile-engines");
        ASSERT_FALSE(folder_.empty());
    }

    void TearDown() override
    {
        if (SoundfileEngine::isInitialised()) {
            SoundfileStreamHandOver::waitUntilIdle();
            service();
            SoundfileEngine::terminate();
        }
        std::filesystem::remove_all(folder_);
        SettingsFolderFixture::TearDown();
    }

    // One round of the message traffic between blocks.
    static void service()
    {
        SoundfileEngine::audioContext().claim();
        SoundfileEngine::audioContext().executeAll();
        SoundfileEngine::guiPort().receiveReturned();
    }

    // Services until done holds; false after the time-out.
    template <class Done>
    static bool serviceUntil(Done done, int seconds = 30)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Services for a while, so that prefetches and writes settle.
    static void settle(int milliseconds = 100)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    // A file made by sox from "-n" with the given output options and effects.
    std::string soxMake(const std::string& name, const std::string& format, const std::string& effects)
    {
        const std::string file = path(name);
        // The null input at the output's rate, so that lengths in samples
        // are the output's.
        const std::size_t rate = format.find("-r ");
        const std::string inputRate = rate == std::string::npos
                                          ? std::string()
                                          : format.substr(rate, format.find(' ', rate + 3) - rate);
        runPeerCommand("sox -D " + inputRate + " -n " + format + " " + shellQuoted(file) + " " + effects);
        return file;
    }

    // The identified sound file of a path (ready, or failed).
    static Soundfile identified(const std::string& native)
    {
        Soundfile file = SoundfileEngine::soundfilePool().soundfile(
            PortableFilePath(native, PortableFilePath::NATIVE_PATH));
        EXPECT_TRUE(serviceUntil([&] { return file.state() != Soundfile::sLoading; }));
        return file;
    }

    // A new wave file for writing.
    static Soundfile forWriting(const std::string& native, double rate, int channels, int sampleFormat)
    {
        return SoundfileEngine::soundfilePool().createSoundfile(
            PortableFilePath(native, PortableFilePath::NATIVE_PATH), rate, channels, sampleFormat,
            WaveSoundfileFormat::instance());
    }

    // Frame count and channel count as Python's wave module reads them.
    static std::vector<double> pythonWaveShape(const std::string& native)
    {
        return testsupport::numberLines(testsupport::runPythonPeer(
            "-c " +
            shellQuoted("import sys, wave\n"
                        "w = wave.open(sys.argv[1])\n"
                        "print(w.getnframes())\nprint(w.getnchannels())\nprint(w.getframerate())") +
            " " + shellQuoted(native)));
    }

    static uint32_t statistic(int row) { return SoundfileEngine::statistics().value(row); }

    std::string folder_;
};

// The channel of interleaved samples.
inline std::vector<double> channelOf(const std::vector<double>& interleaved, int channels, int channel)
{
    std::vector<double> out;
    for (std::size_t i = static_cast<std::size_t>(channel); i < interleaved.size();
         i += static_cast<std::size_t>(channels))
        out.push_back(interleaved[i]);
    return out;
}

// Upward zero crossings per second of a stretch of signal.
inline double crossingsPerSecond(const std::vector<float>& signal, std::size_t from, std::size_t to,
                                 double rate)
{
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if (signal[i - 1] < 0.0f && signal[i] >= 0.0f)
            ++crossings;
    return crossings * rate / double(to - from);
}

// Keeps the process's file-size limit (ulimit -f) at bytes while it lives,
// with SIGXFSZ ignored, so that a write past the limit fails with EFBIG as
// on a full quota; then puts both back.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit limit = old_;
        limit.rlim_cur = bytes;
        set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, handler_);
    }
    bool isSet() const { return set_; }

private:
    void (*handler_)(int);
    struct rlimit old_ = {};
    bool set_ = false;
};

} // namespace soundfiletest
