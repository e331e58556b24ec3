#pragma once

#include "Portable/Settings/HostApiSpecificAudioSettings.h"
#include "Win32/Audio/AudioHostApiDevices.h"

#include <cstdint>
#include <vector>

// The "Windows Multimedia" slot of the audio settings, served on this
// platform by ALSA's hardware devices: any number of input and output devices
// with buffer sizes and counts per direction, opening the channels of a
// device from 0 up to the highest one a pair uses. GUI thread only.
class WindowsMultimediaAudioSettings : public HostApiSpecificAudioSettings
{
public:
    // The devices the audio library offers now.
    WindowsMultimediaAudioSettings();
    // The devices of a snapshot: those with input channels are the input
    // devices, those with output channels the output devices.
    explicit WindowsMultimediaAudioSettings(const AudioHostApiDevices& devices);
    WindowsMultimediaAudioSettings(const WindowsMultimediaAudioSettings& other) = default;
    ~WindowsMultimediaAudioSettings() override;

    std::unique_ptr<HostApiSpecificAudioSettings> clone() const override;
    void assign(const HostApiSpecificAudioSettings& other) override;
    // Sizes 4096, counts 4, overdrive off; the first device of each direction
    // (none when there is none) with its default pairs.
    void resetToDefaults() override;
    std::string hostApiName() const override;        // "Windows Multimedia"
    std::string hostApiDisplayName() const override; // "ALSA"
    int32_t inputDeviceCount() const override;
    std::string inputDeviceName(int32_t device) const override;
    int32_t inputDeviceChannelCount(int32_t device) const override;
    int32_t inputDeviceId(int32_t device) const override;
    int32_t outputDeviceCount() const override;
    std::string outputDeviceName(int32_t device) const override;
    int32_t outputDeviceChannelCount(int32_t device) const override;
    int32_t outputDeviceId(int32_t device) const override;
    int32_t channelOpeningPolicy() const override; // channelsUpToHighestUsed
    // "inputBufferCount", "inputBufferSize", "outputBufferCount",
    // "outputBufferSize" (each taken only when offered) and "overdrive".
    void readHostApiValues(const PersistentSettingsStore& store) override;
    void writeHostApiValues(PersistentSettingsStore& store) const override;

    int32_t hostApiIndex() const { return hostApiIndex_; }

    // Frames per buffer and number of buffers, each from its offered list
    // (asserted by the setters).
    const std::vector<int32_t>& inputBufferSizes() const { return inputBufferSizes_; }
    int32_t inputBufferSize() const { return inputBufferSize_; }
    void setInputBufferSize(int32_t frames);
    const std::vector<int32_t>& inputBufferCounts() const { return inputBufferCounts_; }
    int32_t inputBufferCount() const { return inputBufferCount_; }
    void setInputBufferCount(int32_t count);
    const std::vector<int32_t>& outputBufferSizes() const { return outputBufferSizes_; }
    int32_t outputBufferSize() const { return outputBufferSize_; }
    void setOutputBufferSize(int32_t frames);
    const std::vector<int32_t>& outputBufferCounts() const { return outputBufferCounts_; }
    int32_t outputBufferCount() const { return outputBufferCount_; }
    void setOutputBufferCount(int32_t count);
    // Kept and stored for the slot; ALSA has no counterpart, so it changes
    // nothing in the stream.
    bool overdrive() const { return overdrive_; }
    void setOverdrive(bool overdrive) { overdrive_ = overdrive; }

private:
    const AudioDeviceRecord& inputDevice(int32_t device) const;
    const AudioDeviceRecord& outputDevice(int32_t device) const;

    int32_t hostApiIndex_ = -1;
    std::vector<int32_t> inputBufferSizes_;
    int32_t inputBufferSize_ = 4096;
    std::vector<int32_t> inputBufferCounts_;
    int32_t inputBufferCount_ = 4;
    std::vector<int32_t> outputBufferSizes_;
    int32_t outputBufferSize_ = 4096;
    std::vector<int32_t> outputBufferCounts_;
    int32_t outputBufferCount_ = 4;
    bool overdrive_ = false;
    std::vector<AudioDeviceRecord> inputDevices_;
    std::vector<AudioDeviceRecord> outputDevices_;
};
