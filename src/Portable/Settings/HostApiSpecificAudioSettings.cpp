/*
 * Implements what the host-API classes have in common: three tables of channel pairs, checked
 * access to them, and the default routing. The two default setters ask the subclass for a device's
 * channel count and pass it to setDefaultPairs, which fills a whole table. Devices and buffers
 * belong to the subclasses, so assign here copies the tables alone.
 */
#include "Portable/Settings/HostApiSpecificAudioSettings.h"

#include "Portable/Foundation/Assert.h"

HostApiSpecificAudioSettings::HostApiSpecificAudioSettings() = default;

HostApiSpecificAudioSettings::HostApiSpecificAudioSettings(const HostApiSpecificAudioSettings& other) =
    default;

HostApiSpecificAudioSettings::~HostApiSpecificAudioSettings() = default;

void HostApiSpecificAudioSettings::assign(const HostApiSpecificAudioSettings& other)
{
    inputPairs_ = other.inputPairs_;
    outputPairs_ = other.outputPairs_;
    previewPairs_ = other.previewPairs_;
}

std::string HostApiSpecificAudioSettings::inputChannelName(int32_t, int32_t channel) const
{
    // The device is ignored here; an override can use it to give real channel names. Channel 0
    // reads "1".
    return std::to_string(channel + 1);
}

std::string HostApiSpecificAudioSettings::outputChannelName(int32_t, int32_t channel) const
{
    return std::to_string(channel + 1);
}

AudioChannelPair& HostApiSpecificAudioSettings::inputPair(int32_t i)
{
    VL_ASSERT(i >= 0 && i < PAIR_COUNT);
    // The reference points into this object's table: it lives as long as the object, and a later
    // assign or default setter changes what it shows.
    return inputPairs_[static_cast<std::size_t>(i)];
}

const AudioChannelPair& HostApiSpecificAudioSettings::inputPair(int32_t i) const
{
    VL_ASSERT(i >= 0 && i < PAIR_COUNT);
    return inputPairs_[static_cast<std::size_t>(i)];
}

AudioChannelPair& HostApiSpecificAudioSettings::outputPair(int32_t i)
{
    VL_ASSERT(i >= 0 && i < PAIR_COUNT);
    return outputPairs_[static_cast<std::size_t>(i)];
}

const AudioChannelPair& HostApiSpecificAudioSettings::outputPair(int32_t i) const
{
    VL_ASSERT(i >= 0 && i < PAIR_COUNT);
    return outputPairs_[static_cast<std::size_t>(i)];
}

AudioChannelPair& HostApiSpecificAudioSettings::previewPair(int32_t i)
{
    VL_ASSERT(i >= 0 && i < PAIR_COUNT);
    return previewPairs_[static_cast<std::size_t>(i)];
}

const AudioChannelPair& HostApiSpecificAudioSettings::previewPair(int32_t i) const
{
    VL_ASSERT(i >= 0 && i < PAIR_COUNT);
    return previewPairs_[static_cast<std::size_t>(i)];
}

void HostApiSpecificAudioSettings::setDefaultPairs(PairTable& table, int32_t device, int32_t channelCount)
{
    // Just the device is cleared; the channel numbers keep their old values, which matters because
    // the pairs' operator== compares them too.
    if (device == DEVICE_INDEX_NONE || channelCount < 1) {
        for (AudioChannelPair& pair : table)
            pair.device = DEVICE_INDEX_NONE;
        return;
    }
    int32_t i = 0;
    // Five channels give the pairs 0/1, 2/3 and 4/4. Beyond 256 channels the table is full and the
    // rest stay unrouted.
    for (; i < PAIR_COUNT && 2 * i < channelCount; ++i) {
        AudioChannelPair& pair = table[static_cast<std::size_t>(i)];
        pair.device = device;
        pair.leftChannel = 2 * i;
        pair.rightChannel = 2 * i + 1 < channelCount ? 2 * i + 1 : 2 * i;
    }
    // Goes on from where the loop above stopped, so no pair of an earlier, wider device is left
    // behind.
    for (; i < PAIR_COUNT; ++i)
        table[static_cast<std::size_t>(i)].device = DEVICE_INDEX_NONE;
}

void HostApiSpecificAudioSettings::setDefaultInputPairs(int32_t device)
{
    // The subclass is not asked about DEVICE_INDEX_NONE, so its channel count need not handle -1.
    const int32_t channels = device == DEVICE_INDEX_NONE ? 0 : inputDeviceChannelCount(device);
    setDefaultPairs(inputPairs_, device, channels);
}

void HostApiSpecificAudioSettings::setDefaultOutputPairs(int32_t device)
{
    const int32_t channels = device == DEVICE_INDEX_NONE ? 0 : outputDeviceChannelCount(device);
    setDefaultPairs(outputPairs_, device, channels);
    // The preview table gets its own copy of the routing; changing an output pair later does not
    // move the preview.
    setDefaultPairs(previewPairs_, device, channels);
}
