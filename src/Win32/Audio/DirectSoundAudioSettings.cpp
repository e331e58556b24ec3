/*
 * Keeps one selected device per direction out of two lists split from a single snapshot, and shows
 * each selection to the channel pairs as device 0. Two kinds of index are therefore in use:
 * positions in the lists, which selection and storage work with, and the pair-side number, which
 * can only be 0. Each selection carries its list of buffer sizes and the chosen size, and changing
 * the selection replaces both and the direction's pairs. For that reason a device has to be set
 * before its size wherever both are restored. A new object has nothing selected until
 * resetToDefaults, assign, a select call or a read from the store.
 */
#include "Win32/Audio/DirectSoundAudioSettings.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"

namespace {

const std::vector<int32_t> selectedDeviceBufferSizes{256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
// Must be one of the sizes above, because rebuildBufferSizes chooses it without a check.
constexpr int32_t defaultBufferSize = 4096;

// The index of the first listed device of that name, or -1.
int32_t findDevice(const std::vector<AudioDeviceRecord>& devices, const std::string& name)
{
    // Of several devices with the same name the first is found, so a stored name leads back to
    // that one.
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].name == name)
            return static_cast<int32_t>(i);
    }
    return HostApiSpecificAudioSettings::DEVICE_INDEX_NONE;
}

} // namespace

DirectSoundAudioSettings::DirectSoundAudioSettings() : DirectSoundAudioSettings(alsaPlugDevices()) {}

DirectSoundAudioSettings::DirectSoundAudioSettings(const AudioHostApiDevices& devices)
    : hostApiIndex_(devices.hostApiIndex)
{
    // A device with channels both ways goes into both lists, and its position may differ between
    // them. If the first device only plays and the second does both, the second is input 0 and
    // output 1. A device without channels is in neither.
    for (const AudioDeviceRecord& device : devices.devices) {
        if (device.inputChannels > 0)
            inputDevices_.push_back(device);
        if (device.outputChannels > 0)
            outputDevices_.push_back(device);
    }
}

DirectSoundAudioSettings::~DirectSoundAudioSettings() = default;

std::unique_ptr<HostApiSpecificAudioSettings> DirectSoundAudioSettings::clone() const
{
    // The copy takes the device lists along, so the audio library is not asked again and list
    // indexes keep their meaning in the clone.
    return std::unique_ptr<HostApiSpecificAudioSettings>(new DirectSoundAudioSettings(*this));
}

void DirectSoundAudioSettings::assign(const HostApiSpecificAudioSettings& other)
{
    // The reference cast throws std::bad_cast for settings of another host API, before anything
    // here has changed.
    const auto& source = dynamic_cast<const DirectSoundAudioSettings&>(other);
    // Only the index is copied, not the device lists, so both objects must hold the same lists for
    // it to name the same device. The field is set directly because selectInputDevice would also
    // put default pairs in place.
    selectedInputDevice_ = source.selectedInputDevice_;
    rebuildBufferSizes(selectedInputDevice_, inputBufferSizes_, inputBufferSize_);
    // Has to follow the rebuild, which sets the size to 4096: a source at 1024 would otherwise
    // arrive here as 4096.
    inputBufferSize_ = source.inputBufferSize_;
    selectedOutputDevice_ = source.selectedOutputDevice_;
    rebuildBufferSizes(selectedOutputDevice_, outputBufferSizes_, outputBufferSize_);
    outputBufferSize_ = source.outputBufferSize_;
    HostApiSpecificAudioSettings::assign(other);
}

void DirectSoundAudioSettings::rebuildBufferSizes(int32_t selection, std::vector<int32_t>& sizes,
                                                  int32_t& size)
{
    // No selection means an empty list and size 0, so the setters' check then refuses every size.
    if (selection == DEVICE_INDEX_NONE) {
        sizes.clear();
        size = 0;
    } else {
        sizes = selectedDeviceBufferSizes;
        size = defaultBufferSize;
    }
}

void DirectSoundAudioSettings::resetToDefaults()
{
    // Does not go through selectInputDevice, which returns early for an unchanged selection; with
    // device 0 already selected, the size and the pairs would then keep their old values.
    selectedInputDevice_ = inputDevices_.empty() ? DEVICE_INDEX_NONE : 0;
    rebuildBufferSizes(selectedInputDevice_, inputBufferSizes_, inputBufferSize_);
    // This 0 is the number under which the pairs see the selected device, not its position in the
    // list.
    setDefaultInputPairs(selectedInputDevice_ == DEVICE_INDEX_NONE ? DEVICE_INDEX_NONE : 0);
    selectedOutputDevice_ = outputDevices_.empty() ? DEVICE_INDEX_NONE : 0;
    rebuildBufferSizes(selectedOutputDevice_, outputBufferSizes_, outputBufferSize_);
    setDefaultOutputPairs(selectedOutputDevice_ == DEVICE_INDEX_NONE ? DEVICE_INDEX_NONE : 0);
}

std::string DirectSoundAudioSettings::hostApiName() const
{
    return "DirectSound";
}

std::string DirectSoundAudioSettings::hostApiDisplayName() const
{
    return "ALSA default device";
}

int32_t DirectSoundAudioSettings::inputDeviceCount() const
{
    // Counts the selection, not the list: with five devices listed and one selected this is still
    // 1.
    return selectedInputDevice_ == DEVICE_INDEX_NONE ? 0 : 1;
}

std::string DirectSoundAudioSettings::inputDeviceName(int32_t deviceIndex) const
{
    VL_ASSERT(selectedInputDevice() != HostApiSpecificAudioSettings::DEVICE_INDEX_NONE);
    VL_ASSERT(deviceIndex == 0);
    // The position comes from the selection; the argument is only checked. With list entry 2
    // selected, device 0 here means inputDevices_[2].
    return inputDevices_[static_cast<std::size_t>(selectedInputDevice_)].name;
}

int32_t DirectSoundAudioSettings::inputDeviceChannelCount(int32_t deviceIndex) const
{
    VL_ASSERT(selectedInputDevice() != HostApiSpecificAudioSettings::DEVICE_INDEX_NONE);
    VL_ASSERT(deviceIndex == 0);
    return inputDevices_[static_cast<std::size_t>(selectedInputDevice_)].inputChannels;
}

int32_t DirectSoundAudioSettings::inputDeviceId(int32_t deviceIndex) const
{
    VL_ASSERT(selectedInputDevice() != HostApiSpecificAudioSettings::DEVICE_INDEX_NONE);
    VL_ASSERT(deviceIndex == 0);
    // Gives the library-wide PortAudio number, which is neither the list position nor the pairs'
    // device 0.
    return inputDevices_[static_cast<std::size_t>(selectedInputDevice_)].deviceId;
}

int32_t DirectSoundAudioSettings::outputDeviceCount() const
{
    return selectedOutputDevice_ == DEVICE_INDEX_NONE ? 0 : 1;
}

std::string DirectSoundAudioSettings::outputDeviceName(int32_t deviceIndex) const
{
    VL_ASSERT(selectedOutputDevice() != HostApiSpecificAudioSettings::DEVICE_INDEX_NONE);
    VL_ASSERT(deviceIndex == 0);
    return outputDevices_[static_cast<std::size_t>(selectedOutputDevice_)].name;
}

int32_t DirectSoundAudioSettings::outputDeviceChannelCount(int32_t deviceIndex) const
{
    VL_ASSERT(selectedOutputDevice() != HostApiSpecificAudioSettings::DEVICE_INDEX_NONE);
    VL_ASSERT(deviceIndex == 0);
    return outputDevices_[static_cast<std::size_t>(selectedOutputDevice_)].outputChannels;
}

int32_t DirectSoundAudioSettings::outputDeviceId(int32_t deviceIndex) const
{
    VL_ASSERT(selectedOutputDevice() != HostApiSpecificAudioSettings::DEVICE_INDEX_NONE);
    VL_ASSERT(deviceIndex == 0);
    return outputDevices_[static_cast<std::size_t>(selectedOutputDevice_)].deviceId;
}

int32_t DirectSoundAudioSettings::channelOpeningPolicy() const
{
    return allChannels;
}

int32_t DirectSoundAudioSettings::countInputDevices() const
{
    return static_cast<int32_t>(inputDevices_.size());
}

int32_t DirectSoundAudioSettings::countOutputDevices() const
{
    return static_cast<int32_t>(outputDevices_.size());
}

std::string DirectSoundAudioSettings::listedInputDeviceName(int32_t deviceIndex) const
{
    // Here the index is a position in the list, unlike in inputDeviceName, and no device needs to
    // be selected.
    VL_ASSERT(deviceIndex >= 0 && deviceIndex < countInputDevices());
    return inputDevices_[static_cast<std::size_t>(deviceIndex)].name;
}

std::string DirectSoundAudioSettings::listedOutputDeviceName(int32_t deviceIndex) const
{
    VL_ASSERT(deviceIndex >= 0 && deviceIndex < countOutputDevices());
    return outputDevices_[static_cast<std::size_t>(deviceIndex)].name;
}

void DirectSoundAudioSettings::selectInputDevice(int32_t deviceIndex)
{
    VL_ASSERT(deviceIndex == HostApiSpecificAudioSettings::DEVICE_INDEX_NONE ||
              (deviceIndex >= 0 && deviceIndex < countInputDevices()));
    // Choosing the same device again keeps its buffer size and pairs; without this return both
    // would fall back to the defaults.
    if (deviceIndex == selectedInputDevice_)
        return;
    selectedInputDevice_ = deviceIndex;
    rebuildBufferSizes(selectedInputDevice_, inputBufferSizes_, inputBufferSize_);
    // The pairs get device 0 whatever position was chosen, since they see only the selected
    // device.
    setDefaultInputPairs(deviceIndex == DEVICE_INDEX_NONE ? DEVICE_INDEX_NONE : 0);
}

void DirectSoundAudioSettings::selectOutputDevice(int32_t deviceIndex)
{
    VL_ASSERT(deviceIndex == HostApiSpecificAudioSettings::DEVICE_INDEX_NONE ||
              (deviceIndex >= 0 && deviceIndex < countOutputDevices()));
    // As for the input: an unchanged selection must not disturb the size and the pairs.
    if (deviceIndex == selectedOutputDevice_)
        return;
    selectedOutputDevice_ = deviceIndex;
    rebuildBufferSizes(selectedOutputDevice_, outputBufferSizes_, outputBufferSize_);
    setDefaultOutputPairs(deviceIndex == DEVICE_INDEX_NONE ? DEVICE_INDEX_NONE : 0);
}

void DirectSoundAudioSettings::setInputBufferSize(int32_t frames)
{
    // Without a selected device the list is empty and any size fails here, 0 included.
    VL_ASSERT(offersValue(inputBufferSizes_, frames));
    inputBufferSize_ = frames;
}

void DirectSoundAudioSettings::setOutputBufferSize(int32_t frames)
{
    VL_ASSERT(offersValue(outputBufferSizes_, frames));
    outputBufferSize_ = frames;
}

void DirectSoundAudioSettings::readHostApiValues(const PersistentSettingsStore& store)
{
    bool found = false;
    const std::string input = store.readString("InputDevice", std::string(), &found);
    if (found) {
        const int32_t device = findDevice(inputDevices_, input);
        // Selecting a different device sets the size to 4096, so the stored size is read after it.
        // For an absent device the current selection stays, and the stored size is then applied to
        // that one if it is offered.
        if (device != DEVICE_INDEX_NONE)
            selectInputDevice(device);
    }
    readOfferedValue(store, "inputBufferSize", inputBufferSizes_, inputBufferSize_);
    const std::string output = store.readString("OutputDevice", std::string(), &found);
    if (found) {
        const int32_t device = findDevice(outputDevices_, output);
        if (device != DEVICE_INDEX_NONE)
            selectOutputDevice(device);
    }
    // Checked against the list of the output selected just above. With no output selected the list
    // is empty, so a stored size is ignored and the size stays 0.
    readOfferedValue(store, "outputBufferSize", outputBufferSizes_, outputBufferSize_);
}

void DirectSoundAudioSettings::writeHostApiValues(PersistentSettingsStore& store) const
{
    // A direction without a device writes nothing, neither an empty name nor the size 0, which no
    // list offers.
    if (selectedInputDevice_ != DEVICE_INDEX_NONE) {
        // Stored by name because a list position can shift when devices come or go; findDevice
        // turns the name back into a position.
        store.writeString("InputDevice", listedInputDeviceName(selectedInputDevice_));
        store.writeInt("inputBufferSize", inputBufferSize_);
    }
    if (selectedOutputDevice_ != DEVICE_INDEX_NONE) {
        store.writeString("OutputDevice", listedOutputDeviceName(selectedOutputDevice_));
        store.writeInt("outputBufferSize", outputBufferSize_);
    }
}
