#pragma once

// What the engine's live tests and its benchmark both need: the JACK slot
// selected in the settings store, and a processor that stands between the
// stream controller and the engine to watch its callbacks.

#include "Portable/Interfaces/AudioStreamProcessor.h"
#include "Win32/Settings/Win32Registry.h"

#include <cstdint>
#include <span>
#include <string>

namespace enginetest {

inline void writeRegistryInt(Win32Registry& key, const std::string& name, int32_t value)
{
    const auto word = static_cast<uint32_t>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                    static_cast<unsigned char>(word >> 16),
                                    static_cast<unsigned char>(word >> 24)};
    key.writeValue(name, bytes, 4, Win32Registry::kindInteger);
}

// Selects the JACK slot at sampleRate with the device's first pairs of
// channels as the sound input and output, in the current settings folder;
// false when a key could not be opened.
inline bool storeJackSettings(double sampleRate)
{
    const std::string audioKey = "\\Software\\Orvendel\\Velmora\\2.0\\Audio Settings";
    const std::string guardKey = "\\Software\\Orvendel\\Velmora\\2.0\\Audio Driver Crash Avoidance";
    Win32Registry audio;
    Win32Registry guard;
    Win32Registry jack;
    if (!audio.openKey(audioKey, true) || !guard.openKey(guardKey, true) ||
        !jack.openKey(audioKey + "\\ASIO", true))
        return false;
    audio.writeString("Host API", "ASIO");
    audio.writeDouble("SampleRate", sampleRate);
    writeRegistryInt(guard, "DisableASIO", 0);
    jack.writeString("Device", "system");
    writeRegistryInt(jack, "openAllChannels", 1);
    jack.writeString("AudioInputDevice_0", "system");
    writeRegistryInt(jack, "AudioInputLeftChannel_0", 0);
    writeRegistryInt(jack, "AudioInputRightChannel_0", 1);
    jack.writeString("AudioOutputDevice_0", "system");
    writeRegistryInt(jack, "AudioOutputLeftChannel_0", 0);
    writeRegistryInt(jack, "AudioOutputRightChannel_0", 1);
    return true;
}

// Forwards every call to the engine; subclasses watch processAudio.
class ForwardingProcessor : public AudioStreamProcessor
{
public:
    explicit ForwardingProcessor(AudioStreamProcessor& engine) : engine_(engine) {}

    void getUsedInputChannels(bool* flags, int32_t count) override
    {
        engine_.getUsedInputChannels(flags, count);
    }
    void getUsedOutputChannels(bool* flags, int32_t count) override
    {
        engine_.getUsedOutputChannels(flags, count);
    }
    void getUsedPreviewChannels(bool* flags, int32_t count) override
    {
        engine_.getUsedPreviewChannels(flags, count);
    }
    void streamWillStart(double sampleRate) override { engine_.streamWillStart(sampleRate); }
    void streamStarted() override { engine_.streamStarted(); }
    void streamRunning() override { engine_.streamRunning(); }
    void streamWillStop() override { engine_.streamWillStop(); }
    void streamStopped() override { engine_.streamStopped(); }
    void previewWillStart(double sampleRate) override { engine_.previewWillStart(sampleRate); }
    void previewStarted() override { engine_.previewStarted(); }
    void previewWillStop() override { engine_.previewWillStop(); }
    void previewStopped() override { engine_.previewStopped(); }
    void processSoundfilePreview(std::span<const OutputBus> buses, int32_t frameCount,
                                 double outputTime) override
    {
        engine_.processSoundfilePreview(buses, frameCount, outputTime);
    }
    void processAudio(std::span<const InputBus> inputBuses, std::span<const OutputBus> outputBuses,
                      int32_t frameCount, double outputTime, double sampleRate, bool clockRestarted) override
    {
        engine_.processAudio(inputBuses, outputBuses, frameCount, outputTime, sampleRate, clockRestarted);
    }

protected:
    AudioStreamProcessor& engine_;
};

} // namespace enginetest
