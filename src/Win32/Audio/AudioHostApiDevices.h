#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class PersistentSettingsStore;

// What the audio library offers one host-API slot at the moment it is asked:
// the devices and, where the host API fixes it, the buffer size. The
// host-API settings objects take one snapshot when they are built; a change
// of the installed devices takes effect with new objects (after the audio
// system is restarted).
//
// The three slots of the settings map to the host APIs of this platform:
// "Windows Multimedia" to ALSA's hardware devices, "DirectSound" to ALSA's
// default and plug-in devices, "ASIO" to JACK.

struct AudioDeviceRecord
{
    int32_t deviceId = -1; // the audio library's device number
    std::string name;
    int32_t inputChannels = 0;
    int32_t outputChannels = 0;
};

// Buffer sizes a host API accepts, in frames. granularity -1: powers of two
// from minimum to maximum; above 0: steps of that size; 0: minimum, preferred
// and maximum only.
struct AudioBufferSizeRange
{
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t preferred = 0;
    int32_t granularity = 0;
};

struct AudioHostApiDevices
{
    // The audio library's index of the host API; negative when it is absent
    // (the library is not initialised, was built without it, or the slot is
    // kept out of use).
    int32_t hostApiIndex = -1;
    std::vector<AudioDeviceRecord> devices;
    // Set where the host API fixes the buffer size for every device (JACK:
    // the server's period) and it could be read.
    std::optional<AudioBufferSizeRange> bufferSizes;
};

// The sizes a range offers, smallest first (the order a driver lists them
// in). An empty list when the range is not sensible (minimum below 1, or
// maximum below minimum).
std::vector<int32_t> offeredBufferSizes(const AudioBufferSizeRange& range);

// The snapshots of the three slots, read from the audio library (which must
// be initialised for any device to show). GUI thread.
AudioHostApiDevices alsaHardwareDevices();
// The default device comes first, the other plug-in devices follow in the
// library's order.
AudioHostApiDevices alsaPlugDevices();
// Asks the JACK server for its buffer size as well; without a server there
// are no devices.
AudioHostApiDevices jackDevices();

// Whether a JACK server answers now: the one JACK_DEFAULT_SERVER names, as
// for the audio library. Never starts one. GUI thread.
bool jackServerIsRunning();

// Helpers the three slots share for their lists of offered values.
bool offersValue(const std::vector<int32_t>& offered, int32_t value);
// Replaces value by the stored int of that name when there is one and it is
// offered; anything else stored is ignored.
void readOfferedValue(const PersistentSettingsStore& store, const char* name,
                      const std::vector<int32_t>& offered, int32_t& value);
