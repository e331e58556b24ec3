#pragma once

#include "Portable/Settings/HostApiSpecificAudioSettings.h"
#include "Win32/Audio/AudioHostApiDevices.h"

#include <cstdint>
#include <optional>
#include <vector>

// The "ASIO" slot of the audio settings, served on this platform by JACK: one
// device for input and output, at the server's buffer size, opening every
// channel of the device or only those the pairs use. The slot takes part only
// while the audio-driver crash guard lets it (asioEnabled); otherwise it
// offers no device and is not stored. The pairs see the selected device as
// device 0. GUI thread only.
class AsioAudioSettings : public HostApiSpecificAudioSettings
{
public:
    // The JACK devices the audio library offers now, or none while the slot
    // is kept out of use.
    AsioAudioSettings();
    // The devices of a snapshot.
    explicit AsioAudioSettings(const AudioHostApiDevices& devices);
    AsioAudioSettings(const AsioAudioSettings& other) = default;
    ~AsioAudioSettings() override;

    std::unique_ptr<HostApiSpecificAudioSettings> clone() const override;
    void assign(const HostApiSpecificAudioSettings& other) override;
    // Device 0 when there is one (else none, and every pair of the three
    // tables without a device); open all channels.
    void resetToDefaults() override;
    std::string hostApiName() const override;        // "ASIO"
    std::string hostApiDisplayName() const override; // "JACK"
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
    // allChannels, or usedChannelsOnly when that is off.
    int32_t channelOpeningPolicy() const override;
    bool isOffered() const override; // asioEnabled()
    // "Device" (by name; an absent device is ignored), "bufferSize" (when
    // offered) and "openAllChannels".
    void readHostApiValues(const PersistentSettingsStore& store) override;
    void writeHostApiValues(PersistentSettingsStore& store) const override;

    int32_t hostApiIndex() const { return hostApiIndex_; }

    int32_t countDevices() const;
    std::string deviceName(int32_t deviceIndex) const;
    // -1 or an index below countDevices. A changed selection rebuilds the
    // buffer sizes (the preferred one chosen) and the default input and
    // output pairs.
    int32_t selectedDevice() const { return selectedDevice_; }
    void selectDevice(int32_t deviceIndex);

    // Frames. Empty and 0 while no device is selected or the server's size
    // could not be read. The setter asserts an offered size.
    const std::vector<int32_t>& bufferSizes() const { return bufferSizes_; }
    int32_t bufferSize() const { return bufferSize_; }
    void setBufferSize(int32_t frames);

    bool openAllChannels() const { return openAllChannels_; }
    void setOpenAllChannels(bool open) { openAllChannels_ = open; }

    // The driver's control panel, for the settings page's button. A JACK
    // server has none: its buffer size and sample rate belong to whoever
    // started it. So this opens nothing and returns at once; it answers with
    // the audio library's code for the selected device as the library
    // numbers it: paNotInitialized (-10000) while the library is not
    // initialised, paHostApiNotFound (-9978) without the JACK host API,
    // paInvalidDevice (-9996) without a valid selected device, else
    // paNoError (0). window (the page's native window) is not used.
    int32_t showControlPanel(void* window) const;
    // What the settings page shows in place of the panel.
    static std::string controlPanelText();

private:
    const AudioDeviceRecord& selected(int32_t deviceIndex) const;
    void rebuildBufferSizes();

    int32_t hostApiIndex_ = -1;
    int32_t selectedDevice_ = DEVICE_INDEX_NONE;
    std::vector<int32_t> bufferSizes_;
    int32_t bufferSize_ = 0;
    bool openAllChannels_ = true;
    std::vector<AudioDeviceRecord> devices_;
    std::optional<AudioBufferSizeRange> bufferSizeRange_;
};
