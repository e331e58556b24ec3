/*
 * Works out which device channels an audio stream opens for the channel pairs in use, then turns
 * that into bus lists for the stream callback. The helpers run in a fixed order over a shared
 * device list: collect used devices, number their opened channels, map the pairs to those numbers,
 * and for outputs choose copy or add. StreamBusLists::build then reads the finished maps, modes
 * and lists. For output devices the channelsInUse flags change meaning on the way: first they mark
 * channels wanted by used pairs, later channels that some slot writes.
 */
#include "Portable/Application/StreamChannelConfiguration.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Settings/HostApiSpecificAudioSettings.h"

#include <algorithm>

namespace {

using Mode = AudioStreamProcessor::TransferMode;

// Usage arrays are read up to index 2 * pairCount - 1, and the maps and mode arrays are indexed by
// the same pairs, so this count must fit the 128 and 256 entries of those arrays.
constexpr int32_t pairCount = HostApiSpecificAudioSettings::PAIR_COUNT;

// Selects one of the host API's three pair tables. Preview has its own pairs but takes its devices
// from the output side.
enum class Table
{
    input,
    output,
    preview,
};

const AudioChannelPair& pairOf(const HostApiSpecificAudioSettings& hostApi, Table table, int32_t p)
{
    switch (table) {
    case Table::input:
        return hostApi.inputPair(p);
    case Table::output:
        return hostApi.outputPair(p);
    case Table::preview:
        break;
    }
    // Preview is answered after the switch, so every path returns a reference.
    return hostApi.previewPair(p);
}

// Any table but input counts output devices, which is why a preview pair is checked against the
// output device range.
int32_t deviceCountOf(const HostApiSpecificAudioSettings& hostApi, Table table)
{
    return table == Table::input ? hostApi.inputDeviceCount() : hostApi.outputDeviceCount();
}

// The pointer leads into the vector, so a later push_back on the list can invalidate it. The
// callers look it up again for each pair.
StreamDeviceEntry* findEntry(StreamDeviceList& devices, int32_t deviceIndex)
{
    for (StreamDeviceEntry& entry : devices) {
        if (entry.deviceIndex == deviceIndex)
            return &entry;
    }
    return nullptr;
}

// Guards each index into the two per-channel vectors, whose size is deviceChannelCount. A stored
// channel of -1, or channel 2 of a two-channel device, is refused.
bool hasChannel(const StreamDeviceEntry& entry, int32_t channel)
{
    return channel >= 0 && channel < entry.deviceChannelCount;
}

// Step 1: every used pair that names an offered device adds the device (in
// the order devices are first used) and marks its two channels in use.
void addUsedDevices(StreamDeviceList& devices, const HostApiSpecificAudioSettings& hostApi, Table table,
                    const bool* usage)
{
    const int32_t deviceCount = deviceCountOf(hostApi, table);
    for (int32_t p = 0; p < pairCount; ++p) {
        // One used side is enough to keep the pair: flag 5 alone selects pair 2, and both of its
        // channels are then marked.
        if (!usage[2 * p] && !usage[2 * p + 1])
            continue;
        const AudioChannelPair& pair = pairOf(hostApi, table, p);
        // The range test comes before the device's channel count is asked for, so a stale index
        // from the settings never reaches that query.
        if (pair.device < 0 || pair.device >= deviceCount)
            continue;
        StreamDeviceEntry* entry = findEntry(devices, pair.device);
        if (entry == nullptr) {
            StreamDeviceEntry added;
            added.deviceIndex = pair.device;
            // A negative count would turn into a huge size in the assign calls below, so it is
            // raised to 0. Such a device is listed but has no channel to open.
            added.deviceChannelCount =
                std::max(0, table == Table::input ? hostApi.inputDeviceChannelCount(pair.device)
                                                  : hostApi.outputDeviceChannelCount(pair.device));
            added.channelsInUse.assign(static_cast<std::size_t>(added.deviceChannelCount), false);
            added.streamChannels.assign(static_cast<std::size_t>(added.deviceChannelCount), -1);
            devices.push_back(std::move(added));
            // push_back may have moved the entries, so the pointer is taken afresh from the new
            // last one.
            entry = &devices.back();
        }
        for (const int32_t channel : {pair.leftChannel, pair.rightChannel}) {
            if (hasChannel(*entry, channel))
                entry->channelsInUse[static_cast<std::size_t>(channel)] = true;
        }
    }
}

// Step 2: numbers the opened channels of the whole list, device after
// device, as the host API's channel-opening policy says.
void assignStreamChannels(StreamDeviceList& devices, int32_t policy)
{
    // Runs on across devices, so numbers are unique in the whole stream. If the first device opens
    // 2 channels, the second starts at 2.
    int32_t next = 0;
    for (StreamDeviceEntry& entry : devices) {
        // A list copied from an earlier configuration brings its old numbers along. Without this
        // reset, channels that the policy now leaves closed would keep them.
        std::fill(entry.streamChannels.begin(), entry.streamChannels.end(), -1);
        const int32_t count = entry.deviceChannelCount;
        switch (policy) {
        case HostApiSpecificAudioSettings::allChannels:
            for (int32_t c = 0; c < count; ++c)
                entry.streamChannels[static_cast<std::size_t>(c)] = next++;
            entry.openedChannelCount = count;
            break;
        case HostApiSpecificAudioSettings::channelsUpToHighestUsed: {
            // Starting at 0 means a device without any marked channel still opens its first one;
            // the min below keeps a device with no channels at 0. With channels 2 and 3 marked out
            // of 8, channels 0 to 3 are opened.
            int32_t highest = 0;
            for (int32_t c = 0; c < count; ++c) {
                if (entry.channelsInUse[static_cast<std::size_t>(c)])
                    highest = c;
            }
            const int32_t opened = std::min(highest + 1, count);
            for (int32_t c = 0; c < opened; ++c)
                entry.streamChannels[static_cast<std::size_t>(c)] = next++;
            entry.openedChannelCount = opened;
            break;
        }
        case HostApiSpecificAudioSettings::usedChannelsOnly: {
            // Numbers close up over the gaps: with channels 2 and 3 marked on the first device,
            // they become stream channels 0 and 1, and the others stay at -1.
            int32_t opened = 0;
            for (int32_t c = 0; c < count; ++c) {
                if (entry.channelsInUse[static_cast<std::size_t>(c)]) {
                    entry.streamChannels[static_cast<std::size_t>(c)] = next++;
                    ++opened;
                }
            }
            entry.openedChannelCount = opened;
            break;
        }
        default:
            VL_ASSERT_MSG(false, "false");
        }
    }
}

// The stream channel of one side of a pair: -1 unless its device is in the
// list and the channel is opened.
int32_t streamChannelOf(StreamDeviceList& devices, const AudioChannelPair& pair, int32_t channel,
                        StreamDeviceEntry** entryOut = nullptr)
{
    if (pair.device < 0)
        return -1;
    StreamDeviceEntry* entry = findEntry(devices, pair.device);
    if (entry == nullptr || !hasChannel(*entry, channel))
        return -1;
    // Set even when the channel turns out not to be opened, so a caller must test the returned
    // number, not the entry.
    if (entryOut != nullptr)
        *entryOut = entry;
    return entry->streamChannels[static_cast<std::size_t>(channel)];
}

// Step 3: every input pair whose device is opened is mapped, used or not.
void mapInputs(StreamChannelMap& map, StreamDeviceList& devices, const HostApiSpecificAudioSettings& hostApi)
{
    for (int32_t p = 0; p < pairCount; ++p) {
        // Usage flags are not consulted here. An unused pair gets numbers if the policy or another
        // pair opened its channels, and -1 otherwise.
        const AudioChannelPair& pair = hostApi.inputPair(p);
        map[static_cast<std::size_t>(p)] =
            StreamChannelPair{streamChannelOf(devices, pair, pair.leftChannel),
                              streamChannelOf(devices, pair, pair.rightChannel)};
    }
}

// Step 4, for one table: the first slot that reaches a device channel copies,
// every later one adds.
void mapOutputs(StreamChannelMap& map, StreamTransferModes& modes, StreamDeviceList& devices,
                const HostApiSpecificAudioSettings& hostApi, Table table)
{
    for (int32_t p = 0; p < pairCount; ++p) {
        const AudioChannelPair& pair = pairOf(hostApi, table, p);
        StreamChannelPair& mapped = map[static_cast<std::size_t>(p)];
        for (int32_t side = 0; side < 2; ++side) {
            const int32_t channel = side == 0 ? pair.leftChannel : pair.rightChannel;
            StreamDeviceEntry* entry = nullptr;
            const int32_t streamChannel = streamChannelOf(devices, pair, channel, &entry);
            (side == 0 ? mapped.left : mapped.right) = streamChannel;
            Mode& mode = modes[static_cast<std::size_t>(2 * p + side)];
            // Must be tested first: entry can still be null when the number is negative.
            if (streamChannel < 0) {
                mode = AudioStreamProcessor::tmNone;
            } else if (entry->channelsInUse[static_cast<std::size_t>(channel)]) {
                // The flag now says that an earlier slot writes this channel. If pairs 0 and 1
                // both name channels 0 and 1 of a device, slots 0 and 1 copy while slots 2 and 3
                // add. A pair with the same channel on both sides copies on the left and adds on
                // the right.
                mode = AudioStreamProcessor::tmAdd;
            } else {
                mode = AudioStreamProcessor::tmCopy;
                entry->channelsInUse[static_cast<std::size_t>(channel)] = true;
            }
        }
    }
}

// Ends the "wanted" meaning of the flags so that mapOutputs can use them for "already written". It
// must run after assignStreamChannels, which still needs the old meaning, and before the first
// mapOutputs.
void clearChannelsInUse(StreamDeviceList& devices)
{
    for (StreamDeviceEntry& entry : devices)
        std::fill(entry.channelsInUse.begin(), entry.channelsInUse.end(), false);
}

// Slot 5 is pair 2, right side.
int32_t mappedChannel(const StreamChannelMap& map, int32_t slot)
{
    const StreamChannelPair& pair = map[static_cast<std::size_t>(slot / 2)];
    return slot % 2 == 0 ? pair.left : pair.right;
}

} // namespace

void StreamChannelConfiguration::buildFull(const HostApiSpecificAudioSettings& hostApi,
                                           const bool* inputUsage, const bool* outputUsage,
                                           const bool* previewUsage, const StreamDeviceList& startInputs,
                                           const StreamDeviceList& startOutputs)
{
    const int32_t policy = hostApi.channelOpeningPolicy();

    // Flags in the starting list are kept and new ones are only added to them, which is how
    // channels from the earlier configuration remain marked for the policy.
    inputDevices = startInputs;
    addUsedDevices(inputDevices, hostApi, Table::input, inputUsage);
    assignStreamChannels(inputDevices, policy);
    mapInputs(inputMap, inputDevices, hostApi);

    outputDevices = startOutputs;
    addUsedDevices(outputDevices, hostApi, Table::output, outputUsage);
    // Both tables must be collected before numbering, because outputs and preview share one list
    // and one run of stream channel numbers.
    addUsedDevices(outputDevices, hostApi, Table::preview, previewUsage);
    assignStreamChannels(outputDevices, policy);
    clearChannelsInUse(outputDevices);
    mapOutputs(outputMap, outputModes, outputDevices, hostApi, Table::output);
    // Follows the output table without clearing the flags, so a preview slot adds on a channel
    // that an output slot already writes. Swapping the two calls would make preview copy and the
    // outputs add.
    mapOutputs(previewMap, previewModes, outputDevices, hostApi, Table::preview);
}

// No output table is mapped first, so the first preview slot on a channel copies. outputMap keeps
// its earlier numbers, which need not fit the rebuilt device list; bus lists for this result are
// therefore built with full set to false.
void StreamChannelConfiguration::buildPreviewOnly(const HostApiSpecificAudioSettings& hostApi,
                                                  const bool* previewUsage)
{
    outputDevices.clear();
    addUsedDevices(outputDevices, hostApi, Table::preview, previewUsage);
    assignStreamChannels(outputDevices, hostApi.channelOpeningPolicy());
    clearChannelsInUse(outputDevices);
    mapOutputs(previewMap, previewModes, outputDevices, hostApi, Table::preview);
}

// Output entries compare their channelsInUse, which mapOutputs also sets for preview. A preview
// change that reaches a different set of channels therefore still counts, while one that only
// swaps slots on the same channels does not. Transfer modes are not compared, and the same devices
// in another order do differ.
bool StreamChannelConfiguration::differsForStream(const StreamChannelConfiguration& next) const
{
    return inputMap != next.inputMap || outputMap != next.outputMap || inputDevices != next.inputDevices ||
           outputDevices != next.outputDevices;
}

int32_t StreamChannelConfiguration::channelCount(const StreamDeviceList& devices)
{
    int32_t count = 0;
    for (const StreamDeviceEntry& entry : devices)
        count += entry.openedChannelCount;
    return count;
}

StreamBusLists::StreamBusLists() = default;

// Walks the slots upwards, so each list comes out in slot order. That order matters for the modes:
// an add relies on the copy to the same channel having come before, with outputs ahead of preview.
void StreamBusLists::build(const StreamChannelConfiguration& configuration, bool full)
{
    // Only the counts are reset. Old bus entries stay in the arrays, but the spans end at the
    // count and do not show them.
    inputBusCount_ = 0;
    outputBusCount_ = 0;
    previewBusCount_ = 0;
    for (int32_t slot = 0; slot < StreamChannelConfiguration::SLOT_COUNT; ++slot) {
        const auto i = static_cast<std::size_t>(slot);
        if (full) {
            const int32_t input = mappedChannel(configuration.inputMap, slot);
            if (input >= 0)
                inputBuses_[static_cast<std::size_t>(inputBusCount_++)] = {slot, input, nullptr};

            const int32_t output = mappedChannel(configuration.outputMap, slot);
            if (output >= 0) {
                // mapOutputs sets the number and the mode together, so a mapped slot has copy or
                // add, and an unmapped one has tmNone.
                VL_ASSERT_MSG(configuration.outputModes[i] != AudioStreamProcessor::tmNone,
                              "outputBuses_[i].transferMode != AudioStreamProcessor::OutputBus::tmNone");
                outputBuses_[static_cast<std::size_t>(outputBusCount_++)] = {
                    slot, configuration.outputModes[i], output, nullptr};
            } else {
                VL_ASSERT_MSG(configuration.outputModes[i] == AudioStreamProcessor::tmNone,
                              "outputBuses_[i].transferMode == AudioStreamProcessor::OutputBus::tmNone");
            }
        }

        const int32_t preview = mappedChannel(configuration.previewMap, slot);
        if (preview >= 0) {
            VL_ASSERT_MSG(
                configuration.previewModes[i] != AudioStreamProcessor::tmNone,
                "soundfilePreviewBuses_[i].transferMode != AudioStreamProcessor::OutputBus::tmNone");
            previewBuses_[static_cast<std::size_t>(previewBusCount_++)] = {
                slot, configuration.previewModes[i], preview, nullptr};
        } else {
            VL_ASSERT_MSG(
                configuration.previewModes[i] == AudioStreamProcessor::tmNone,
                "soundfilePreviewBuses_[i].transferMode == AudioStreamProcessor::OutputBus::tmNone");
        }
    }

    zeroFillChannels_.clear();
    for (const StreamDeviceEntry& entry : configuration.outputDevices) {
        for (int32_t c = 0; c < entry.deviceChannelCount; ++c) {
            const auto channel = static_cast<std::size_t>(c);
            // Reads the flags as mapOutputs left them. If a device opens 4 channels and slots
            // write the first two, the stream numbers of the other two are listed; channels that
            // are not opened have no number and are skipped.
            if (!entry.channelsInUse[channel] && entry.streamChannels[channel] >= 0)
                zeroFillChannels_.push_back(entry.streamChannels[channel]);
        }
    }
}
