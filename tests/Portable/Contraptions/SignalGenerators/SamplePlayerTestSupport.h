#pragma once

// The sample-playing generators in use: the real sound-file engine with its
// sample pool and loader thread, sound files made by sox in a scratch
// folder, and the contraption rendered offline through a compiled schedule
// in a patch stand-in whose clock runs (48 kHz, 120 BPM, so a tick is 1000
// samples and a 4/4 bar 96000), advanced after every block as the patch
// advances it. Renderings go to the numpy peer as raw 32-bit floats.

#include "Portable/Contraptions/ContraptionRenderSupport.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "DiskIO/SoxPeer.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Property/SampleProperty.h"
#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sampletest {

class SamplePlayerTest : public SettingsFolderFixture
{
protected:
    static constexpr double rate = 48000.0;
    // At 120 BPM and 48 kHz.
    static constexpr int64_t samplesPerTick = 1000;
    static constexpr int64_t bar = 96 * samplesPerTick;

    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        std::string pattern =
            (std::filesystem::path(::testing::TempDir()) / "velmora-samples-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
        SoundfileEngine::initialise();
    }

    void TearDown() override
    {
        // Every sample handle goes before the engine.
        render_.reset();
        if (SoundfileEngine::isInitialised()) {
            serviceFor(std::chrono::milliseconds(5));
            SoundfileEngine::terminate();
        }
        std::filesystem::remove_all(scratch_);
        SettingsFolderFixture::TearDown();
    }

    // Builds the contraption of shortName in a patch whose clock runs.
    template <class X>
    X& build(const char* shortName)
    {
        patch_.clock_.setRunning(true);
        render_.reset();
        render_ = std::make_unique<contraptiontest::ContraptionRender>(shortName, patch_);
        return render_->as<X>();
    }

    // A sound file made by sox in the scratch folder: `sox -n -r RATE -c
    // CHANNELS -b 16 FILE EFFECTS` (16-bit WAVE, no dither).
    std::string makeSound(const std::string& name, int rateHz, int channels, const std::string& effects)
    {
        const std::string file = scratch_ + "/" + name;
        runPeerCommand("sox -D -n -r " + std::to_string(rateHz) + " -c " + std::to_string(channels) +
                       " -b 16 " + shellQuoted(file) + " " + effects);
        return file;
    }

    // Joins sound files end to end with sox.
    std::string joinSounds(const std::string& name, const std::vector<std::string>& parts)
    {
        const std::string file = scratch_ + "/" + name;
        std::string command = "sox -D";
        for (const std::string& part : parts)
            command += " " + shellQuoted(part);
        runPeerCommand(command + " " + shellQuoted(file));
        return file;
    }

    // What the GUI thread's fast update does while audio is off, for a
    // while or until done holds; false after 30 s.
    template <class Done>
    static bool serviceUntil(Done done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            serviceOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static void serviceFor(std::chrono::milliseconds duration)
    {
        const auto end = std::chrono::steady_clock::now() + duration;
        do
            serviceOnce();
        while (std::chrono::steady_clock::now() < end);
    }
    static void serviceOnce()
    {
        SoundfileEngine::audioContext().claim();
        SoundfileEngine::audioContext().executeAll();
        SoundfileEngine::guiPort().receiveReturned();
    }

    // Sets property to the sound file at path and waits for its load to end
    // (GUI thread, between blocks).
    static void load(SampleProperty& property, const std::string& path)
    {
        property.setSoundfile(SoundfileEngine::soundfilePool().soundfile(
            PortableFilePath(path, PortableFilePath::NATIVE_PATH)));
        ASSERT_FALSE(property.sample().isNull());
        ASSERT_TRUE(serviceUntil([&] { return property.sample().isLoadFinished(); })) << path;
    }

    // Renders count more frames; outlet's frames of this call.
    std::vector<float> render(int64_t count, int32_t outlet = 0)
    {
        const auto start = static_cast<std::ptrdiff_t>(render_->frame());
        render_->render(count);
        const std::vector<float>& heard = render_->output(outlet);
        return std::vector<float>(heard.begin() + start, heard.end());
    }
    const std::vector<float>& heard(int32_t outlet = 0) const { return render_->output(outlet); }

    // Runs sample_player_analysis.py COMMAND on samples with the arguments;
    // its numbers, one a line.
    std::vector<double> analyse(const std::string& command, const std::vector<float>& samples,
                                const std::string& arguments)
    {
        const std::string file = scratch_ + "/rendered.f32";
        contraptiontest::writeRawFloats(file, samples);
        return testsupport::numberLines(testsupport::runPythonPeer(
            "'" +
                testsupport::testSourceFile("Portable/Contraptions/SignalGenerators",
                                            "sample_player_analysis.py") +
                "' " + command + " '" + file + "' " + std::to_string(rate) + " " + arguments,
            {"numpy"}));
    }

    std::string scratch_;
    contraptiontest::ClockedPatch patch_;
    std::unique_ptr<contraptiontest::ContraptionRender> render_;
};

} // namespace sampletest
