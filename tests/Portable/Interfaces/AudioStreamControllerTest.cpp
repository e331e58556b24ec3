/*
 * Checks the link that AudioStreamController and AudioStreamProcessor keep between each other. Two
 * stub subclasses fill in the pure interface with empty operations, so that what runs is the base
 * classes' attach and detach code. One test follows both ends of the link through attaching,
 * replacing and detaching; the other sets the stub's activity flags and expects the assertions
 * that forbid a change.
 */
#include "Portable/Interfaces/AudioStreamController.h"
#include "Portable/Interfaces/AudioStreamProcessor.h"

#include <gtest/gtest.h>

// An empty definition is enough, as the overrides below handle it just by pointer and reference.
class AudioSettings
{
};

namespace {

// The smallest controller and processor that let the base classes' linking
// run: every operation the link does not involve does nothing.
class IdleController : public AudioStreamController
{
public:
    AudioSettings* currentSettings() override { return nullptr; }
    void releaseSettings(AudioSettings*) override {}
    void applySettings(const AudioSettings&) override {}
    void reinitialiseAudioSystem() override {}
    double currentTime() override { return 0.0; }
    void refreshStreamConfiguration() override {}
    bool hasOutputDevice() const override { return false; }
    bool audioIsActive() const override { return audioActive_; }
    void startAudio() override {}
    void stopAudio() override {}
    float cpuLoad() const override { return 0.0f; }
    bool soundfilePreviewIsActive() const override { return previewActive_; }
    void startSoundfilePreview() override {}
    void stopSoundfilePreview() override {}
    AudioStreamState streamState() const override { return AudioStreamState::closed; }
    std::string streamFailure() const override { return {}; }

    // Set directly by the tests to pretend that a stream or a preview is running; no start or stop
    // call changes them.
    bool audioActive_ = false;
    bool previewActive_ = false;
};

class IdleProcessor : public AudioStreamProcessor
{
public:
    void getUsedInputChannels(bool*, int32_t) override {}
    void getUsedOutputChannels(bool*, int32_t) override {}
    void getUsedPreviewChannels(bool*, int32_t) override {}
    void streamWillStart(double) override {}
    void streamStarted() override {}
    void streamRunning() override {}
    void streamWillStop() override {}
    void streamStopped() override {}
    void previewWillStart(double) override {}
    void previewStarted() override {}
    void previewWillStop() override {}
    void previewStopped() override {}
    void processAudio(std::span<const InputBus>, std::span<const OutputBus>, int32_t, double, double,
                      bool) override
    {
    }
    void processSoundfilePreview(std::span<const OutputBus>, int32_t, double) override {}
};

TEST(AudioStreamControllerTest, AttachAndDetachLinkBothWays)
{
    IdleController controller;
    IdleProcessor first;
    IdleProcessor second;

    controller.attachProcessor(&first);
    EXPECT_EQ(controller.processor(), &first);
    EXPECT_EQ(first.controller(), &controller);

    // Attaching another processor unlinks the first one.
    controller.attachProcessor(&second);
    EXPECT_EQ(controller.processor(), &second);
    EXPECT_EQ(second.controller(), &controller);
    EXPECT_EQ(first.controller(), nullptr);

    // Detaching must clear both ends, the controller's pointer and that of the processor attached
    // last.
    controller.detachProcessor();
    EXPECT_EQ(controller.processor(), nullptr);
    EXPECT_EQ(second.controller(), nullptr);
}

TEST(AudioStreamControllerTest, LinkMayNotChangeWhileAStreamRuns)
{
    IdleController controller;
    IdleProcessor processor;

    // One flag is raised at a time, so that each expected message can come from its own condition
    // alone.
    controller.audioActive_ = true;
    // The call dies in a child process, so this controller has no processor attached in the later
    // checks either.
    EXPECT_DEATH(controller.attachProcessor(&processor), "!audioIsActive\\(\\)");
    EXPECT_DEATH(controller.detachProcessor(), "!audioIsActive\\(\\)");

    controller.audioActive_ = false;
    controller.previewActive_ = true;
    EXPECT_DEATH(controller.attachProcessor(&processor), "!soundfilePreviewIsActive\\(\\)");
    EXPECT_DEATH(controller.detachProcessor(), "!soundfilePreviewIsActive\\(\\)");
}

} // namespace
