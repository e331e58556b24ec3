/*
 * Moves an audio settings record to and from the current user's store: general values in a main
 * section, the MMCSS switch in its own, and each offered host API in a section named after it.
 * Devices are stored by name and turned back into indices on reading, so a device may move in the
 * list between runs. The host-API objects must already be in the record before a read, because
 * their names and device lists decide what is looked up. Reading checks stored channels and the
 * sample rate against what is allowed.
 */
#include "Portable/Settings/AudioSettingsPersistence.h"

#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Portable/Settings/AudioSettings.h"
#include "Portable/Settings/HostApiSpecificAudioSettings.h"

#include <string>

namespace {

const std::string mainSection = "Audio Settings";
const std::string mmcssSection = "Audio Settings\\Windows MMCSS Settings";
// Stands for both no device and no selected host API, so a device that really had this name would
// be read back as no device.
const char* const noDeviceName = "None";

// The host API's name is part of the stored path, so a changed name would no longer find the
// values saved under the old one.
std::string hostApiSection(const HostApiSpecificAudioSettings& hostApi)
{
    return mainSection + "\\" + hostApi.hostApiName();
}

// The value names of one table: device, left channel, right channel.
struct PairValueNames
{
    // These are prefixes to which the pair's number is added: the device of input pair 5 is stored
    // as "AudioInputDevice_5".
    const char* device;
    const char* left;
    const char* right;
};

constexpr PairValueNames inputNames{"AudioInputDevice_", "AudioInputLeftChannel_", "AudioInputRightChannel_"};
constexpr PairValueNames outputNames{"AudioOutputDevice_", "AudioOutputLeftChannel_",
                                     "AudioOutputRightChannel_"};
constexpr PairValueNames previewNames{"SoundfilePreviewDevice_", "SoundfilePreviewLeftChannel_",
                                      "SoundfilePreviewRightChannel_"};

// Answers the device questions of one direction of a host API.
class DeviceDirection
{
public:
    // Keeps only a reference, so the host API must outlive this object.
    DeviceDirection(const HostApiSpecificAudioSettings& hostApi, bool input)
        : hostApi_(hostApi), input_(input)
    {
    }

    int32_t count() const { return input_ ? hostApi_.inputDeviceCount() : hostApi_.outputDeviceCount(); }
    std::string name(int32_t device) const
    {
        return input_ ? hostApi_.inputDeviceName(device) : hostApi_.outputDeviceName(device);
    }
    int32_t channelCount(int32_t device) const
    {
        return input_ ? hostApi_.inputDeviceChannelCount(device) : hostApi_.outputDeviceChannelCount(device);
    }

private:
    const HostApiSpecificAudioSettings& hostApi_;
    bool input_;
};

void writePair(PersistentSettingsStore& store, const PairValueNames& names, int32_t i,
               const AudioChannelPair& pair, const DeviceDirection& devices)
{
    const std::string index = std::to_string(i);
    // A device index the host API does not offer (never set by the reader)
    // is written as no device rather than asked for a name.
    if (pair.device >= 0 && pair.device < devices.count()) {
        store.writeString(names.device + index, devices.name(pair.device));
        store.writeInt(names.left + index, pair.leftChannel);
        store.writeInt(names.right + index, pair.rightChannel);
    } else {
        // All three values are written here too, so that a device name from an earlier save does
        // not come back on the next read.
        store.writeString(names.device + index, noDeviceName);
        store.writeInt(names.left + index, 0);
        store.writeInt(names.right + index, 1);
    }
}

void writePairs(PersistentSettingsStore& store, const HostApiSpecificAudioSettings& hostApi)
{
    const DeviceDirection inputs(hostApi, true);
    const DeviceDirection outputs(hostApi, false);
    for (int32_t i = 0; i < HostApiSpecificAudioSettings::PAIR_COUNT; ++i) {
        writePair(store, inputNames, i, hostApi.inputPair(i), inputs);
        writePair(store, outputNames, i, hostApi.outputPair(i), outputs);
        // Preview pairs play sound, so their devices are looked up among the outputs.
        writePair(store, previewNames, i, hostApi.previewPair(i), outputs);
    }
}

// Expects the pair to hold its default on entry, because a stored device that is not found leaves
// it untouched. readAudioSettings provides this by calling resetToDefaults first.
void readPair(const PersistentSettingsStore& store, const PairValueNames& names, int32_t i,
              AudioChannelPair& pair, const DeviceDirection& devices)
{
    const std::string index = std::to_string(i);
    bool found = false;
    const std::string deviceName = store.readString(names.device + index, std::string(), &found);
    if (!found || deviceName == noDeviceName) {
        pair = AudioChannelPair{HostApiSpecificAudioSettings::DEVICE_INDEX_NONE, 0, 0};
        return;
    }
    int32_t device = HostApiSpecificAudioSettings::DEVICE_INDEX_NONE;
    // The first device with the name wins, so of two devices with equal names the second is not
    // restored.
    for (int32_t k = 0; k < devices.count(); ++k) {
        if (devices.name(k) == deviceName) {
            device = k;
            break;
        }
    }
    if (device == HostApiSpecificAudioSettings::DEVICE_INDEX_NONE)
        return; // no longer present: the default pair stays
    pair.device = device;
    // Channels are checked against the device as it is now, which may have fewer than when the
    // values were saved.
    const int32_t channels = devices.channelCount(device);
    const int32_t left = store.readInt(names.left + index, 0, &found);
    if (found)
        pair.leftChannel = left >= 0 && left < channels ? left : 0;
    // An invalid right channel falls back to the second channel if there is one: a stored 5
    // becomes 1 on a stereo device and 0 on a mono one, where an invalid left channel becomes 0 on
    // both.
    const int32_t right = store.readInt(names.right + index, 0, &found);
    if (found)
        pair.rightChannel = right >= 0 && right < channels ? right : (channels > 1 ? 1 : 0);
}

void readPairs(const PersistentSettingsStore& store, HostApiSpecificAudioSettings& hostApi)
{
    const DeviceDirection inputs(hostApi, true);
    const DeviceDirection outputs(hostApi, false);
    for (int32_t i = 0; i < HostApiSpecificAudioSettings::PAIR_COUNT; ++i) {
        readPair(store, inputNames, i, hostApi.inputPair(i), inputs);
        readPair(store, outputNames, i, hostApi.outputPair(i), outputs);
        readPair(store, previewNames, i, hostApi.previewPair(i), outputs);
    }
}

} // namespace

void writeAudioSettings(const AudioSettings& settings)
{
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (!store)
        return;
    // Thousands of values (three tables of 128 pairs per host API): one save
    // for them all.
    store->beginTransaction();

    // Each block opens its own section before writing, since the write calls carry only a value
    // name. A section that cannot be opened is skipped and the others are still written.
    if (store->openSectionForWriting(mainSection, true)) {
        const HostApiSpecificAudioSettings* selected = settings.selectedHostApiSettings();
        store->writeString("Host API", selected != nullptr ? selected->hostApiName() : noDeviceName);
        store->writeDouble("SampleRate", settings.sampleRate());
        store->writeBool("DitherOutput", settings.ditherOutput());
    }

    if (settings.dwmMmcssSwitchAvailable() && store->openSectionForWriting(mmcssSection, true))
        store->writeBool("WinDisableDwmMmcssScheduling", settings.disableDwmMmcssScheduling());

    for (int32_t i = 0; i < settings.countHostApis(); ++i) {
        const HostApiSpecificAudioSettings& hostApi = *settings.hostApiSettings(i);
        // A host API that is not offered is passed over, so this save does not replace its stored
        // values.
        if (!hostApi.isOffered() || !store->openSectionForWriting(hostApiSection(hostApi), true))
            continue;
        hostApi.writeHostApiValues(*store);
        writePairs(*store, hostApi);
    }
    store->commitTransaction();
}

// Needs at least one host API in the record, because the fallback index 0 would fail the assertion
// in setSelectedHostApi on an empty list.
void readAudioSettings(AudioSettings& settings)
{
    // The size test comes first because hostApiSettings asserts its index. With two host APIs, a
    // default of 2 gives 0, and a default of 1 is kept if that host API is offered.
    const int32_t fallback = settings.defaultHostApi() < settings.countHostApis() &&
                                     settings.hostApiSettings(settings.defaultHostApi())->isOffered()
                                 ? settings.defaultHostApi()
                                 : 0;
    // Selecting before the store is opened leaves a selection in place even when there is no store
    // or no usable name in it.
    settings.setSelectedHostApi(fallback);

    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (!store)
        return;

    if (store->openSectionForReading(mainSection)) {
        bool found = false;
        const std::string name = store->readString("Host API", std::string(), &found);
        if (found) {
            for (int32_t i = 0; i < settings.countHostApis(); ++i) {
                const HostApiSpecificAudioSettings& hostApi = *settings.hostApiSettings(i);
                if (hostApi.hostApiName() == name) {
                    // A host API the crash guard keeps out of use cannot be
                    // the selection; the default one stays selected.
                    if (hostApi.isOffered())
                        settings.setSelectedHostApi(i);
                    // Names are taken as unique: the search ends at the first match, even if that
                    // host API was not offered.
                    break;
                }
            }
        }
        const double rate = store->readDouble("SampleRate", AudioSettings::DEFAULT_SAMPLE_RATE, &found);
        // A rate that is missing or out of range leaves the record's present rate, which need not
        // be the 44100 passed as the default above.
        if (found && AudioSettings::isAcceptableSampleRate(rate))
            settings.setSampleRate(rate);
        const bool dither = store->readBool("DitherOutput", false, &found);
        if (found)
            settings.setDitherOutput(dither);
    }

    if (settings.dwmMmcssSwitchAvailable() && store->openSectionForReading(mmcssSection)) {
        bool found = false;
        const bool disable = store->readBool("WinDisableDwmMmcssScheduling", false, &found);
        if (found)
            settings.setDisableDwmMmcssScheduling(disable);
    }

    for (int32_t i = 0; i < settings.countHostApis(); ++i) {
        HostApiSpecificAudioSettings& hostApi = *settings.hostApiSettings(i);
        // Comes before the test below, so a host API that is not offered or has no section ends
        // with defaults instead of old values. It also supplies the default pairs that readPair
        // may leave in place.
        hostApi.resetToDefaults();
        if (!hostApi.isOffered() || !store->openSectionForReading(hostApiSection(hostApi)))
            continue;
        hostApi.readHostApiValues(*store);
        readPairs(*store, hostApi);
    }
}
