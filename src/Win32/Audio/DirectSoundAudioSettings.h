#pragma once

#include "Portable/Settings/HostApiSpecificAudioSettings.h"
#include "Win32/Audio/AudioHostApiDevices.h"

#include <cstdint>
#include <vector>

// The "DirectSound" slot of the audio settings, served on this platform by
// ALSA's default device and its other plug-in devices: one selected input
// device and one selected output device, each with a buffer size, opening
// every channel of a device. The pairs see only the selected device of each
// direction, as device 0. GUI thread only.
class DirectSoundAudioSettings : public HostApiSpecificAudioSettings
{
public:
    // The devices the audio library offers now.
    DirectSoundAudioSettings();
    // The devices of a snapshot: those with input channels are the input
    // devices, those with output channels the output devices.
    explicit DirectSoundAudioSettings(const AudioHostApiDevices& devices);
    DirectSoundAudioSettings(const DirectSoundAudioSettings& other) = default;
    ~DirectSoundAudioSettings() override;

    std::unique_ptr<HostApiSpecificAudioSettings> clone() const override;
    void assign(const HostApiSpecificAudioSettings& other) override;
    // The first device of each direction (the default device when there is
    // one), its 4096-frame buffer and its default pairs.
    void resetToDefaults() override;
    std::string hostApiName() const override;        // "DirectSound"
    std::string hostApiDisplayName() const override; // "ALSA default device"
    // 1 while a device is selected, else 0. The device operations below take
    // device 0 and assert that a device is selected.
    int32_t inputDeviceCount() const override;
    std::string inputDeviceName(int32_t device) const override;
    int32_t inputDeviceChannelCount(int32_t device) const override;
    int32_t inputDeviceId(int32_t device) const override;
    int32_t outputDeviceCount() const override;
    std::string outputDeviceName(int32_t device) const override;
    int32_t outputDeviceChannelCount(int32_t device) const override;
    int32_t outputDeviceId(int32_t device) const override;
    int32_t channelOpeningPolicy() const override; // allChannels
    // "InputDevice" and "OutputDevice" (by name; an absent device is
    // ignored), "inputBufferSize" and "outputBufferSize" (when offered).
    void readHostApiValues(const PersistentSettingsStore& store) override;
    void writeHostApiValues(PersistentSettingsStore& store) const override;

    int32_t hostApiIndex() const { return hostApiIndex_; }

    // The lists the user chooses from.
    int32_t countInputDevices() const;
    int32_t countOutputDevices() const;
    std::string listedInputDeviceName(int32_t deviceIndex) const;
    std::string listedOutputDeviceName(int32_t deviceIndex) const;

    // -1 or an index into the list. A changed selection rebuilds the
    // direction's buffer sizes (4096 chosen) and its default pairs.
    int32_t selectedInputDevice() const { return selectedInputDevice_; }
    void selectInputDevice(int32_t deviceIndex);
    int32_t selectedOutputDevice() const { return selectedOutputDevice_; }
    void selectOutputDevice(int32_t deviceIndex);

    // Frames; the lists are empty and the sizes 0 while no device is
    // selected. The setters assert an offered size.
    const std::vector<int32_t>& inputBufferSizes() const { return inputBufferSizes_; }
    int32_t inputBufferSize() const { return inputBufferSize_; }
    void setInputBufferSize(int32_t frames);
    const std::vector<int32_t>& outputBufferSizes() const { return outputBufferSizes_; }
    int32_t outputBufferSize() const { return outputBufferSize_; }
    void setOutputBufferSize(int32_t frames);

private:
    static void rebuildBufferSizes(int32_t selection, std::vector<int32_t>& sizes, int32_t& size);

    int32_t hostApiIndex_ = -1;
    int32_t selectedInputDevice_ = DEVICE_INDEX_NONE;
    std::vector<int32_t> inputBufferSizes_;
    int32_t inputBufferSize_ = 0;
    int32_t selectedOutputDevice_ = DEVICE_INDEX_NONE;
    std::vector<int32_t> outputBufferSizes_;
    int32_t outputBufferSize_ = 0;
    std::vector<AudioDeviceRecord> inputDevices_;
    std::vector<AudioDeviceRecord> outputDevices_;
};
