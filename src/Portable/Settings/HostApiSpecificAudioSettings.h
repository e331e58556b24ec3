#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class PersistentSettingsStore;

// One routing of a patch channel pair to two channels of a device.
struct AudioChannelPair
{
    int32_t device = -1;      // index among the devices the host API's selection offers, or -1
    int32_t leftChannel = 0;  // 0-based channel of that device
    int32_t rightChannel = 0; // a last odd channel is given with left == right

    bool operator==(const AudioChannelPair&) const = default;
};

// The settings of one host API of the audio library: the devices it offers,
// the user's choice of devices and buffers, and three tables of 128 channel
// pairs (inputs, outputs, sound-file preview). Pair p of a table is the sound
// input or output for p = 0 and auxiliary endpoint p for p = 1 to 127.
//
// The three subclasses live in the platform layer. A value-like object: the
// live one belongs to the audio stream controller, the settings dialog edits
// a clone and hands it back through assign. GUI thread only.
class HostApiSpecificAudioSettings
{
public:
    static constexpr int32_t DEVICE_INDEX_NONE = -1;
    static constexpr int32_t PAIR_COUNT = 128;

    // How the stream opens the channels of a device that a pair uses.
    enum ChannelOpeningPolicy : int32_t
    {
        allChannels = 0,             // every channel of the device
        channelsUpToHighestUsed = 1, // channels 0 up to the highest one in use
        usedChannelsOnly = 2,        // only the channels in use
    };

    // Every pair of the three tables without a device.
    HostApiSpecificAudioSettings();
    // Copies the three tables.
    HostApiSpecificAudioSettings(const HostApiSpecificAudioSettings& other);
    HostApiSpecificAudioSettings& operator=(const HostApiSpecificAudioSettings&) = delete;
    virtual ~HostApiSpecificAudioSettings();

    // A new copy of the whole object, owned by the caller.
    virtual std::unique_ptr<HostApiSpecificAudioSettings> clone() const = 0;
    // Copies other's choices and tables; other is of the same class.
    // Subclasses copy their own fields first and then call this.
    virtual void assign(const HostApiSpecificAudioSettings& other);
    // The host API's default devices and buffers, then default pairs for them.
    virtual void resetToDefaults() = 0;

    // The name under which the settings store keeps this host API ("Windows
    // Multimedia", "DirectSound" or "ASIO"): the "Host API" value and the
    // section below "Audio Settings".
    virtual std::string hostApiName() const = 0;
    // The name shown to the user: the host API that really serves the slot.
    virtual std::string hostApiDisplayName() const = 0;

    // The devices the current selection offers to the channel pairs.
    virtual int32_t inputDeviceCount() const = 0;
    virtual std::string inputDeviceName(int32_t device) const = 0;
    virtual int32_t inputDeviceChannelCount(int32_t device) const = 0;
    // By default the 1-based channel number ("1" for channel 0).
    virtual std::string inputChannelName(int32_t device, int32_t channel) const;
    // The audio library's device number.
    virtual int32_t inputDeviceId(int32_t device) const = 0;
    virtual int32_t outputDeviceCount() const = 0;
    virtual std::string outputDeviceName(int32_t device) const = 0;
    virtual int32_t outputDeviceChannelCount(int32_t device) const = 0;
    virtual std::string outputChannelName(int32_t device, int32_t channel) const;
    virtual int32_t outputDeviceId(int32_t device) const = 0;
    virtual int32_t channelOpeningPolicy() const = 0;

    // False while the host API is kept out of use (the audio-driver crash
    // guard hides one); such a host API is neither read from nor written to
    // the settings store, and offers no devices.
    virtual bool isOffered() const { return true; }

    // Reads and writes the host API's own values (devices, buffers) in the
    // section the caller has opened; the channel pairs are the caller's.
    // Stored values are outside input: what the host API does not offer is
    // ignored.
    virtual void readHostApiValues(const PersistentSettingsStore& store) = 0;
    virtual void writeHostApiValues(PersistentSettingsStore& store) const = 0;

    // Pair i of a table, 0 <= i < 128 (asserted).
    AudioChannelPair& inputPair(int32_t i);
    const AudioChannelPair& inputPair(int32_t i) const;
    AudioChannelPair& outputPair(int32_t i);
    const AudioChannelPair& outputPair(int32_t i) const;
    AudioChannelPair& previewPair(int32_t i);
    const AudioChannelPair& previewPair(int32_t i) const;

    // Default input pairs for device (or none for -1): {device, 0, 1},
    // {device, 2, 3}, ... over the device's channels, a last odd channel on
    // both sides; every further pair without a device (its channels kept).
    void setDefaultInputPairs(int32_t device);
    // The same from the output channel count, into the output and the preview
    // tables.
    void setDefaultOutputPairs(int32_t device);

private:
    using PairTable = std::array<AudioChannelPair, PAIR_COUNT>;
    static void setDefaultPairs(PairTable& table, int32_t device, int32_t channelCount);

    PairTable inputPairs_;
    PairTable outputPairs_;
    PairTable previewPairs_;
};
