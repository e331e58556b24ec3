/*
 * Turns what PortAudio lists for one host API into plain device records, which the settings
 * classes keep as their snapshot. The three snapshot functions share one loop and differ in the
 * host API and the name filter they hand to it: the two ALSA ones split the same list between
 * them, and the JACK one adds the server's period as a fixed buffer size. PortAudio must be
 * initialised first, otherwise the host API lookup fails and the snapshot stays empty. The
 * remaining functions expand a size range into a list and check values against such a list.
 */
#include "Win32/Audio/AudioHostApiDevices.h"

#include "Portable/Interfaces/PersistentSettingsStore.h"

#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <cstring>

namespace {

// A driver may report any range; a list longer than this is not one a user
// could choose from and is cut.
constexpr std::size_t maximumOfferedSizes = 4096;

// ALSA names its hardware devices "card: pcm (hw:C,D)"; every other device is
// a plug-in from the ALSA configuration (default, sysdefault, dmix, pulse...).
bool isAlsaHardwareDevice(const char* name)
{
    // The opening bracket is part of the match, so a name holding "(plughw:0,0)" does not count as
    // hardware while one holding "(hw:0,0)" does.
    return name != nullptr && std::strstr(name, "(hw:") != nullptr;
}

template <class Accept>
AudioHostApiDevices devicesOf(PaHostApiTypeId type, Accept accept)
{
    AudioHostApiDevices result;
    const PaHostApiIndex hostApi = Pa_HostApiTypeIdToHostApiIndex(type);
    // PortAudio's negative error code is dropped here; the result keeps its own -1 and an empty
    // list.
    if (hostApi < 0)
        return result;
    const PaHostApiInfo* info = Pa_GetHostApiInfo(hostApi);
    if (info == nullptr)
        return result;
    // Set before the loop, so a host API that is present but has no accepted device still differs
    // from an absent one.
    result.hostApiIndex = hostApi;
    for (int i = 0; i < info->deviceCount; ++i) {
        // i counts within this host API, while Pa_GetDeviceInfo and the record need the
        // library-wide device number. A failed translation is negative and the device is skipped.
        const PaDeviceIndex id = Pa_HostApiDeviceIndexToDeviceIndex(hostApi, i);
        const PaDeviceInfo* device = id >= 0 ? Pa_GetDeviceInfo(id) : nullptr;
        if (device == nullptr || device->name == nullptr || !accept(device->name))
            continue;
        AudioDeviceRecord record;
        record.deviceId = id;
        // The text is copied because PortAudio owns the device info and releases it when the
        // library is terminated.
        record.name = device->name;
        record.inputChannels = std::max(device->maxInputChannels, 0);
        record.outputChannels = std::max(device->maxOutputChannels, 0);
        result.devices.push_back(std::move(record));
    }
    return result;
}

// The period of the JACK server the audio library talks to (the one named by
// JACK_DEFAULT_SERVER, as for the library). A server is never started here.
std::optional<int32_t> jackServerBufferSize()
{
    jack_status_t status{};
    jack_client_t* client = jack_client_open("Velmora probe", JackNoStartServer, &status);
    if (client == nullptr)
        return std::nullopt;
    // Read before the close, which makes the client handle invalid.
    const jack_nframes_t frames = jack_get_buffer_size(client);
    jack_client_close(client);
    // The period is unsigned in JACK; zero or a value that does not fit int32_t counts as
    // unreadable.
    if (frames == 0 || frames > static_cast<jack_nframes_t>(INT32_MAX))
        return std::nullopt;
    return static_cast<int32_t>(frames);
}

} // namespace

std::vector<int32_t> offeredBufferSizes(const AudioBufferSizeRange& range)
{
    std::vector<int32_t> sizes;
    if (range.minimum < 1 || range.maximum < range.minimum)
        return sizes;
    // Doubling starts at the minimum: 64 to 1000 gives 64, 128, 256, 512. The 64-bit counter lets
    // the last doubling pass INT32_MAX and end the loop instead of overflowing.
    if (range.granularity == -1) {
        for (int64_t size = range.minimum; size <= range.maximum && sizes.size() < maximumOfferedSizes;
             size *= 2)
            sizes.push_back(static_cast<int32_t>(size));
    } else if (range.granularity > 0) {
        for (int64_t size = range.minimum; size <= range.maximum && sizes.size() < maximumOfferedSizes;
             size += range.granularity)
            sizes.push_back(static_cast<int32_t>(size));
    } else {
        // Neighbours that are equal are listed once: 256, 512, 512 (minimum, preferred, maximum)
        // gives 256 and 512, and a JACK range with all three at 1024 gives the single size 1024.
        sizes.push_back(range.minimum);
        if (range.preferred != range.minimum)
            sizes.push_back(range.preferred);
        if (range.maximum != range.preferred)
            sizes.push_back(range.maximum);
    }
    return sizes;
}

AudioHostApiDevices alsaHardwareDevices()
{
    return devicesOf(paALSA, [](const char* name) { return isAlsaHardwareDevice(name); });
}

AudioHostApiDevices alsaPlugDevices()
{
    AudioHostApiDevices result =
        devicesOf(paALSA, [](const char* name) { return !isAlsaHardwareDevice(name); });
    auto isDefault = [](const AudioDeviceRecord& device) { return device.name == "default"; };
    // DirectSoundAudioSettings takes index 0 as its default, so "default" has to lead. The stable
    // form keeps the rest in order: sysdefault, default, dmix becomes default, sysdefault, dmix.
    std::stable_partition(result.devices.begin(), result.devices.end(), isDefault);
    return result;
}

AudioHostApiDevices jackDevices()
{
    AudioHostApiDevices result = devicesOf(paJACK, [](const char*) { return true; });
    if (result.hostApiIndex < 0 || result.devices.empty())
        return result;
    // When the period cannot be read the devices are still returned, with bufferSizes unset.
    if (const std::optional<int32_t> frames = jackServerBufferSize())
        result.bufferSizes = AudioBufferSizeRange{*frames, *frames, *frames, 0};
    return result;
}

bool jackServerIsRunning()
{
    jack_status_t status{};
    jack_client_t* client = jack_client_open("Velmora probe", JackNoStartServer, &status);
    if (client == nullptr)
        return false;
    jack_client_close(client);
    return true;
}

bool offersValue(const std::vector<int32_t>& offered, int32_t value)
{
    return std::find(offered.begin(), offered.end(), value) != offered.end();
}

void readOfferedValue(const PersistentSettingsStore& store, const char* name,
                      const std::vector<int32_t>& offered, int32_t& value)
{
    bool found = false;
    // found tells a stored 0 from a missing entry, as both can return 0.
    const int32_t stored = store.readInt(name, 0, &found);
    if (found && offersValue(offered, stored))
        value = stored;
}
