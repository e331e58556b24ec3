/*
 * Offers every ALSA hardware device of the snapshot to the channel pairs directly, without a
 * selection step, so a pair's device number is a position in the input or output list. Buffer size
 * and buffer count are kept once per direction and hold for whichever device is used, chosen from
 * fixed lists that are filled at construction. The device lists are also fixed then; assign, the
 * reset and the settings store change only the chosen values and the pairs. Setters assert that a
 * value is offered, while reading from the store silently skips one that is not.
 */
#include "Win32/Audio/WindowsMultimediaAudioSettings.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"

WindowsMultimediaAudioSettings::WindowsMultimediaAudioSettings()
    : WindowsMultimediaAudioSettings(alsaHardwareDevices())
{
}

// The output lists are copied from the input ones. Members are initialised in the order the class
// declares them, so the input lists must stay declared ahead of the output lists.
WindowsMultimediaAudioSettings::WindowsMultimediaAudioSettings(const AudioHostApiDevices& devices)
    : hostApiIndex_(devices.hostApiIndex), inputBufferSizes_{256, 512, 1024, 2048, 4096, 8192},
      inputBufferCounts_{2, 3, 4, 5, 6, 7, 8}, outputBufferSizes_(inputBufferSizes_),
      outputBufferCounts_(inputBufferCounts_)
{
    // An ALSA device often both records and plays; it is offered in both
    // lists.
    for (const AudioDeviceRecord& device : devices.devices) {
        // Positions are counted per list: a card that only plays, listed before one that does
        // both, makes the second card input 0 and output 1.
        if (device.inputChannels > 0)
            inputDevices_.push_back(device);
        if (device.outputChannels > 0)
            outputDevices_.push_back(device);
    }
}

WindowsMultimediaAudioSettings::~WindowsMultimediaAudioSettings() = default;

std::unique_ptr<HostApiSpecificAudioSettings> WindowsMultimediaAudioSettings::clone() const
{
    // Copies the device lists as well, so device numbers mean the same in the clone and the
    // library is not asked again.
    return std::unique_ptr<HostApiSpecificAudioSettings>(new WindowsMultimediaAudioSettings(*this));
}

void WindowsMultimediaAudioSettings::assign(const HostApiSpecificAudioSettings& other)
{
    // Throws std::bad_cast for settings of another host API, before any value has changed. The
    // device lists are not taken over, only the chosen values.
    const auto& source = dynamic_cast<const WindowsMultimediaAudioSettings&>(other);
    inputBufferSize_ = source.inputBufferSize_;
    inputBufferCount_ = source.inputBufferCount_;
    outputBufferSize_ = source.outputBufferSize_;
    outputBufferCount_ = source.outputBufferCount_;
    overdrive_ = source.overdrive_;
    HostApiSpecificAudioSettings::assign(other);
}

void WindowsMultimediaAudioSettings::resetToDefaults()
{
    // These values bypass the setters and their check, so each must be in the offered lists: 4096
    // among the sizes and 4 among the counts.
    inputBufferSize_ = 4096;
    inputBufferCount_ = 4;
    outputBufferSize_ = 4096;
    outputBufferCount_ = 4;
    overdrive_ = false;
    // No system mapper stands ahead of the cards in ALSA's list, so the first
    // device is the default.
    setDefaultInputPairs(inputDevices_.empty() ? DEVICE_INDEX_NONE : 0);
    setDefaultOutputPairs(outputDevices_.empty() ? DEVICE_INDEX_NONE : 0);
}

std::string WindowsMultimediaAudioSettings::hostApiName() const
{
    return "Windows Multimedia";
}

std::string WindowsMultimediaAudioSettings::hostApiDisplayName() const
{
    return "ALSA";
}

const AudioDeviceRecord& WindowsMultimediaAudioSettings::inputDevice(int32_t device) const
{
    // The single range check for the input accessors below. With an empty list every number fails,
    // so callers must look at inputDeviceCount first.
    VL_ASSERT(device >= 0 && device < inputDeviceCount());
    return inputDevices_[static_cast<std::size_t>(device)];
}

const AudioDeviceRecord& WindowsMultimediaAudioSettings::outputDevice(int32_t device) const
{
    VL_ASSERT(device >= 0 && device < outputDeviceCount());
    return outputDevices_[static_cast<std::size_t>(device)];
}

int32_t WindowsMultimediaAudioSettings::inputDeviceCount() const
{
    // The whole list counts here, so pairs can name several devices: three recording cards give
    // device numbers 0 to 2.
    return static_cast<int32_t>(inputDevices_.size());
}

std::string WindowsMultimediaAudioSettings::inputDeviceName(int32_t device) const
{
    return inputDevice(device).name;
}

int32_t WindowsMultimediaAudioSettings::inputDeviceChannelCount(int32_t device) const
{
    return inputDevice(device).inputChannels;
}

int32_t WindowsMultimediaAudioSettings::inputDeviceId(int32_t device) const
{
    // Translates the list position into PortAudio's own number: input 0 may well be device 3 of
    // the library.
    return inputDevice(device).deviceId;
}

int32_t WindowsMultimediaAudioSettings::outputDeviceCount() const
{
    return static_cast<int32_t>(outputDevices_.size());
}

std::string WindowsMultimediaAudioSettings::outputDeviceName(int32_t device) const
{
    return outputDevice(device).name;
}

int32_t WindowsMultimediaAudioSettings::outputDeviceChannelCount(int32_t device) const
{
    return outputDevice(device).outputChannels;
}

int32_t WindowsMultimediaAudioSettings::outputDeviceId(int32_t device) const
{
    return outputDevice(device).deviceId;
}

int32_t WindowsMultimediaAudioSettings::channelOpeningPolicy() const
{
    return channelsUpToHighestUsed;
}

void WindowsMultimediaAudioSettings::setInputBufferSize(int32_t frames)
{
    // Only listed sizes pass: 512 does, 500 does not. Values from outside go through
    // readOfferedValue instead, which ignores what is not offered.
    VL_ASSERT(offersValue(inputBufferSizes_, frames));
    inputBufferSize_ = frames;
}

void WindowsMultimediaAudioSettings::setInputBufferCount(int32_t count)
{
    // Counts run from 2 to 8.
    VL_ASSERT(offersValue(inputBufferCounts_, count));
    inputBufferCount_ = count;
}

void WindowsMultimediaAudioSettings::setOutputBufferSize(int32_t frames)
{
    VL_ASSERT(offersValue(outputBufferSizes_, frames));
    outputBufferSize_ = frames;
}

void WindowsMultimediaAudioSettings::setOutputBufferCount(int32_t count)
{
    VL_ASSERT(offersValue(outputBufferCounts_, count));
    outputBufferCount_ = count;
}

void WindowsMultimediaAudioSettings::readHostApiValues(const PersistentSettingsStore& store)
{
    // Each value is judged by itself: a stored count of 9 leaves the current count in place, while
    // a valid size beside it is still taken.
    readOfferedValue(store, "inputBufferCount", inputBufferCounts_, inputBufferCount_);
    readOfferedValue(store, "inputBufferSize", inputBufferSizes_, inputBufferSize_);
    readOfferedValue(store, "outputBufferCount", outputBufferCounts_, outputBufferCount_);
    readOfferedValue(store, "outputBufferSize", outputBufferSizes_, outputBufferSize_);
    bool found = false;
    // found keeps a missing entry apart from a stored false, so the current setting survives when
    // nothing is stored.
    const bool overdrive = store.readBool("overdrive", false, &found);
    if (found)
        overdrive_ = overdrive;
}

void WindowsMultimediaAudioSettings::writeHostApiValues(PersistentSettingsStore& store) const
{
    // Written even when there is no device, since these values do not depend on one. The names
    // must match those in readHostApiValues, or a saved value would not be found again.
    store.writeInt("inputBufferCount", inputBufferCount_);
    store.writeInt("inputBufferSize", inputBufferSize_);
    store.writeInt("outputBufferCount", outputBufferCount_);
    store.writeInt("outputBufferSize", outputBufferSize_);
    store.writeBool("overdrive", overdrive_);
}
