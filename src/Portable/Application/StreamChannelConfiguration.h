#pragma once

#include "Portable/Interfaces/AudioStreamProcessor.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class HostApiSpecificAudioSettings;

// One device a stream opens, with the channels it opens and their numbers in
// the stream.
struct StreamDeviceEntry
{
    int32_t deviceIndex = -1;            // among the host API's devices of that direction
    int32_t deviceChannelCount = 0;      // as the host API's settings report it
    int32_t openedChannelCount = 0;      // channels of the device the stream opens
    std::vector<bool> channelsInUse;     // one per device channel
    std::vector<int32_t> streamChannels; // one per device channel; -1 when not opened

    // Device, opened count and channels in use decide; stream channels follow
    // from them.
    bool operator==(const StreamDeviceEntry& other) const
    {
        return deviceIndex == other.deviceIndex && openedChannelCount == other.openedChannelCount &&
               channelsInUse == other.channelsInUse;
    }
};

using StreamDeviceList = std::vector<StreamDeviceEntry>;

// The stream channels of one channel pair; -1 where nothing is mapped.
struct StreamChannelPair
{
    int32_t left = -1;
    int32_t right = -1;

    bool operator==(const StreamChannelPair&) const = default;
};

using StreamChannelMap = std::array<StreamChannelPair, 128>;
using StreamTransferModes = std::array<AudioStreamProcessor::TransferMode, 256>;

// Which devices and channels a stream opens for the channel pairs the patch
// uses, how they are numbered in the stream, and which slot writes each
// output channel first (copy) or later (add). Slot i is side i % 2 of pair
// i / 2 and flag i of a usage array. Built on the GUI thread while no stream
// runs.
//
// The pairs come from the settings store, so they are checked like outside
// input: a device the host API does not offer, or a channel past the
// device's last one, opens nothing and maps to -1.
class StreamChannelConfiguration
{
public:
    static constexpr int32_t SLOT_COUNT = 256;

    // Inputs, outputs and preview from the host API's three tables and the
    // patch's usage flags (SLOT_COUNT each). A refresh starts the device
    // lists from copies of the current ones (so channels no longer used stay
    // open); a fresh configuration starts them empty.
    void buildFull(const HostApiSpecificAudioSettings& hostApi, const bool* inputUsage,
                   const bool* outputUsage, const bool* previewUsage,
                   const StreamDeviceList& startInputs = {}, const StreamDeviceList& startOutputs = {});

    // The preview table alone, for a stream that only previews: the output
    // device list, the preview map and its modes. Everything else is left.
    void buildPreviewOnly(const HostApiSpecificAudioSettings& hostApi, const bool* previewUsage);

    // Whether a stream opened for this configuration must be reopened for
    // next: a different input or output map, or device lists that differ
    // entry by entry. The preview map does not count.
    bool differsForStream(const StreamChannelConfiguration& next) const;

    // The sum of the opened channels of a list.
    static int32_t channelCount(const StreamDeviceList& devices);

    StreamDeviceList inputDevices;
    StreamDeviceList outputDevices; // shared by outputs and preview
    StreamChannelMap inputMap;
    StreamChannelMap outputMap;
    StreamChannelMap previewMap;
    StreamTransferModes outputModes{};
    StreamTransferModes previewModes{};
};

// The buses the stream callback hands the processor, each list in ascending
// slot order with room for every slot, and the output stream channels that no
// bus writes. Built on the GUI thread; the callback only sets the buffers.
class StreamBusLists
{
public:
    StreamBusLists();

    // From a full configuration (every list) or a preview-only one (the
    // preview buses; the input and output lists stay empty). Sizes the
    // zero-fill list here, never in the callback.
    void build(const StreamChannelConfiguration& configuration, bool full);

    std::span<AudioStreamProcessor::InputBus> inputBuses()
    {
        return {inputBuses_.data(), static_cast<std::size_t>(inputBusCount_)};
    }
    std::span<AudioStreamProcessor::OutputBus> outputBuses()
    {
        return {outputBuses_.data(), static_cast<std::size_t>(outputBusCount_)};
    }
    std::span<AudioStreamProcessor::OutputBus> previewBuses()
    {
        return {previewBuses_.data(), static_cast<std::size_t>(previewBusCount_)};
    }
    // Output stream channels opened but written by no bus.
    std::span<const int32_t> zeroFillChannels() const { return zeroFillChannels_; }

private:
    std::array<AudioStreamProcessor::InputBus, StreamChannelConfiguration::SLOT_COUNT> inputBuses_{};
    int32_t inputBusCount_ = 0;
    std::array<AudioStreamProcessor::OutputBus, StreamChannelConfiguration::SLOT_COUNT> outputBuses_{};
    int32_t outputBusCount_ = 0;
    std::array<AudioStreamProcessor::OutputBus, StreamChannelConfiguration::SLOT_COUNT> previewBuses_{};
    int32_t previewBusCount_ = 0;
    std::vector<int32_t> zeroFillChannels_;
};
