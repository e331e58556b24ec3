/*
 * Keeps the audio settings for JACK: the selected device, the buffer size with the list it comes
 * from, and whether all channels are opened. The device list comes in at construction and is empty
 * while asioEnabled() is false. Selecting a device rebuilds the buffer sizes and sets default
 * channel pairs, so stored values are read device first, buffer size second. To the input and
 * output queries the selected device appears as a single device with index 0 in both directions.
 */
#include "Win32/Audio/AsioAudioSettings.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Portable/Settings/AsioEnabled.h"

#include <portaudio.h>

namespace {

AudioHostApiDevices offeredJackDevices()
{
    return asioEnabled() ? jackDevices() : AudioHostApiDevices{};
}

} // namespace

AsioAudioSettings::AsioAudioSettings() : AsioAudioSettings(offeredJackDevices()) {}

AsioAudioSettings::AsioAudioSettings(const AudioHostApiDevices& devices)
    : hostApiIndex_(devices.hostApiIndex), devices_(devices.devices), bufferSizeRange_(devices.bufferSizes)
{
}

AsioAudioSettings::~AsioAudioSettings() = default;

std::unique_ptr<HostApiSpecificAudioSettings> AsioAudioSettings::clone() const
{
    return std::unique_ptr<HostApiSpecificAudioSettings>(new AsioAudioSettings(*this));
}

void AsioAudioSettings::assign(const HostApiSpecificAudioSettings& other)
{
    // Settings of another class make the cast throw std::bad_cast before any field has changed.
    const auto& source = dynamic_cast<const AsioAudioSettings&>(other);
    // The index is copied, not the device's name, so both objects need the same device list, as an
    // object and its clone have.
    selectedDevice_ = source.selectedDevice_;
    // The list goes with the size, so that the size stays one of the list.
    bufferSizes_ = source.bufferSizes_;
    bufferSize_ = source.bufferSize_;
    openAllChannels_ = source.openAllChannels_;
    HostApiSpecificAudioSettings::assign(other);
}

void AsioAudioSettings::resetToDefaults()
{
    if (hostApiIndex_ >= 0 && !devices_.empty()) {
        selectDevice(0);
    } else {
        selectedDevice_ = DEVICE_INDEX_NONE;
        bufferSizes_.clear();
        bufferSize_ = 0;
        setDefaultInputPairs(DEVICE_INDEX_NONE);
        setDefaultOutputPairs(DEVICE_INDEX_NONE);
    }
    openAllChannels_ = true;
}

std::string AsioAudioSettings::hostApiName() const
{
    return "ASIO";
}

std::string AsioAudioSettings::hostApiDisplayName() const
{
    return "JACK";
}

const AudioDeviceRecord& AsioAudioSettings::selected(int32_t deviceIndex) const
{
    // deviceIndex is only checked; the record comes from selectedDevice_. With device 2 selected,
    // index 0 gives devices_[2]. Callers must make sure that a device is selected, which the
    // device counts of 0 or 1 tell them.
    VL_ASSERT(selectedDevice() != HostApiSpecificAudioSettings::DEVICE_INDEX_NONE);
    VL_ASSERT(deviceIndex == 0);
    return devices_[static_cast<std::size_t>(selectedDevice_)];
}

int32_t AsioAudioSettings::inputDeviceCount() const
{
    return selectedDevice_ == DEVICE_INDEX_NONE ? 0 : 1;
}

std::string AsioAudioSettings::inputDeviceName(int32_t deviceIndex) const
{
    return selected(deviceIndex).name;
}

int32_t AsioAudioSettings::inputDeviceChannelCount(int32_t deviceIndex) const
{
    return selected(deviceIndex).inputChannels;
}

int32_t AsioAudioSettings::inputDeviceId(int32_t deviceIndex) const
{
    return selected(deviceIndex).deviceId;
}

int32_t AsioAudioSettings::outputDeviceCount() const
{
    return selectedDevice_ == DEVICE_INDEX_NONE ? 0 : 1;
}

std::string AsioAudioSettings::outputDeviceName(int32_t deviceIndex) const
{
    return selected(deviceIndex).name;
}

int32_t AsioAudioSettings::outputDeviceChannelCount(int32_t deviceIndex) const
{
    return selected(deviceIndex).outputChannels;
}

int32_t AsioAudioSettings::outputDeviceId(int32_t deviceIndex) const
{
    return selected(deviceIndex).deviceId;
}

int32_t AsioAudioSettings::channelOpeningPolicy() const
{
    return openAllChannels_ ? allChannels : usedChannelsOnly;
}

bool AsioAudioSettings::isOffered() const
{
    // Asks the setting at each call, whereas the device list was fixed at construction.
    return asioEnabled();
}

int32_t AsioAudioSettings::countDevices() const
{
    return static_cast<int32_t>(devices_.size());
}

std::string AsioAudioSettings::deviceName(int32_t deviceIndex) const
{
    VL_ASSERT(deviceIndex >= 0 && deviceIndex < countDevices());
    return devices_[static_cast<std::size_t>(deviceIndex)].name;
}

void AsioAudioSettings::selectDevice(int32_t deviceIndex)
{
    VL_ASSERT(deviceIndex == HostApiSpecificAudioSettings::DEVICE_INDEX_NONE ||
              (deviceIndex >= 0 && deviceIndex < countDevices()));
    // Selecting the same device again keeps the chosen buffer size and the channel pairs.
    if (deviceIndex == selectedDevice_)
        return;
    // Set before the rebuild, which reads it to decide whether there are any sizes to offer.
    selectedDevice_ = deviceIndex;
    rebuildBufferSizes();
    // The pairs use the numbering of the input and output queries, where the selected device is 0
    // whatever its place in the list: selecting device 3 passes 0.
    const int32_t pairDevice = deviceIndex == DEVICE_INDEX_NONE ? DEVICE_INDEX_NONE : 0;
    setDefaultInputPairs(pairDevice);
    setDefaultOutputPairs(pairDevice);
}

void AsioAudioSettings::rebuildBufferSizes()
{
    bufferSizes_.clear();
    bufferSize_ = 0;
    // Without a device or a known range the list stays empty and the size stays 0.
    if (selectedDevice_ == DEVICE_INDEX_NONE || !bufferSizeRange_)
        return;
    bufferSizes_ = offeredBufferSizes(*bufferSizeRange_);
    // Takes the preferred size only if it is in the list. With 64, 128 and 256 offered, a
    // preferred 128 is chosen, while a preferred 100 gives 64.
    if (!bufferSizes_.empty())
        bufferSize_ = offersValue(bufferSizes_, bufferSizeRange_->preferred) ? bufferSizeRange_->preferred
                                                                             : bufferSizes_.front();
}

void AsioAudioSettings::setBufferSize(int32_t frames)
{
    // The size must come from the current list, so with an empty list there is no valid call.
    VL_ASSERT(offersValue(bufferSizes_, frames));
    bufferSize_ = frames;
}

void AsioAudioSettings::readHostApiValues(const PersistentSettingsStore& store)
{
    bool found = false;
    const std::string name = store.readString("Device", std::string(), &found);
    // The device is looked up by name because its index may differ between runs. The first match
    // is taken; without one the selection stays as it was.
    if (found) {
        for (int32_t i = 0; i < countDevices(); ++i) {
            if (deviceName(i) == name) {
                selectDevice(i);
                break;
            }
        }
    }
    // Has to follow the device selection, which replaces both the list of sizes and the current
    // size.
    readOfferedValue(store, "bufferSize", bufferSizes_, bufferSize_);
    const bool open = store.readBool("openAllChannels", true, &found);
    // A missing entry leaves the member unchanged rather than setting it to the default passed
    // above.
    if (found)
        openAllChannels_ = open;
}

void AsioAudioSettings::writeHostApiValues(PersistentSettingsStore& store) const
{
    // Without a device there is neither a name nor a meaningful size to store.
    if (selectedDevice_ != DEVICE_INDEX_NONE) {
        store.writeString("Device", deviceName(selectedDevice_));
        store.writeInt("bufferSize", bufferSize_);
    }
    store.writeBool("openAllChannels", openAllChannels_);
}

// Opens nothing; it only reports whether the selected device can be resolved, as paNoError or a
// negative PortAudio error.
int32_t AsioAudioSettings::showControlPanel(void*) const
{
    const PaHostApiIndex hostApi = Pa_HostApiTypeIdToHostApiIndex(paJACK);
    if (hostApi < 0)
        return hostApi;
    if (selectedDevice_ == DEVICE_INDEX_NONE)
        return paInvalidDevice;
    // Turns the position within JACK's devices into PortAudio's global device index; a negative
    // result is an error code and is passed on.
    const PaDeviceIndex device = Pa_HostApiDeviceIndexToDeviceIndex(hostApi, selectedDevice_);
    return device < 0 ? device : paNoError;
}

std::string AsioAudioSettings::controlPanelText()
{
    return "A JACK server has no control panel: its buffer size and sample rate are set where the server is "
           "started. Changes to them show here once audio has been reset (Reset Audio) or Velmora restarted.";
}
