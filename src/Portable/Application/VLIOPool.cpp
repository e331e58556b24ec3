/*
 * Keeps track of which signal processor sits at each audio and MIDI port of a patch, and builds
 * the display names of the device channels and MIDI devices behind those ports. Processors
 * register and unregister themselves by number, and the asserts expect a free slot on the way in
 * and the same processor on the way out. Audio registrations also notify listeners. The naming
 * functions are separate from this: they borrow the current settings from a source, look up the
 * pair or port, and fall back to a "No Device Selected" text.
 */
#include "Portable/Application/VLIOPool.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/DeviceDescriptor.h"
#include "Portable/Settings/AudioSettings.h"
#include "Portable/Settings/HostApiSpecificAudioSettings.h"
#include "Portable/Settings/MidiAndSyncSettings.h"

#include <memory>

namespace {

// Port numbers start at 1 and the arrays at 0, so number 1 is element 0. Number 0 would wrap to a
// huge index, hence the num > 0 checks in the callers.
std::size_t slot(int32_t num)
{
    return static_cast<std::size_t>(num - 1);
}

// A copy of a source's settings, given back when it goes.
template <class S>
class SettingsCopy
{
public:
    // A null source is allowed and gives null settings, which the naming functions treat as no
    // device selected.
    explicit SettingsCopy(SettingsSourceInterface<S>* source)
        : source_(source), settings_(source != nullptr ? source->currentSettings() : nullptr)
    {
    }
    // Pairs each currentSettings call with one releaseSettings call on every way out of the scope,
    // early returns included.
    ~SettingsCopy()
    {
        if (source_ != nullptr)
            source_->releaseSettings(settings_);
    }
    // A copied object would release the same settings a second time.
    SettingsCopy(const SettingsCopy&) = delete;
    SettingsCopy& operator=(const SettingsCopy&) = delete;

    const S* get() const { return settings_; }

private:
    SettingsSourceInterface<S>* source_;
    S* settings_;
};

// The device and channel of one side of an input or output pair of the
// selected host API; false when the pair has no device, or names one that the
// host API's selection no longer offers (settings older than the devices).
bool channelOfPair(const AudioSettings* settings, bool input, int32_t pair, int32_t side,
                   const HostApiSpecificAudioSettings*& hostApi, int32_t& device, int32_t& channel)
{
    // Tested before the pair tables are read, since pair comes from the caller and the settings
    // may be missing.
    if (settings == nullptr || pair < 0 || pair >= HostApiSpecificAudioSettings::PAIR_COUNT)
        return false;
    // Points to an object obtained from the settings, so the caller may use it only while its
    // SettingsCopy lives. It can already be set when the function returns false; device and
    // channel are then untouched.
    hostApi = settings->selectedHostApiSettings();
    if (hostApi == nullptr)
        return false;
    const AudioChannelPair& entry = input ? hostApi->inputPair(pair) : hostApi->outputPair(pair);
    const int32_t deviceCount = input ? hostApi->inputDeviceCount() : hostApi->outputDeviceCount();
    if (entry.device < 0 || entry.device >= deviceCount)
        return false;
    device = entry.device;
    // Side 1 is right and any other value counts as left. The channel is handed on as stored.
    channel = side == 1 ? entry.rightChannel : entry.leftChannel;
    return true;
}

// The prefix carries the direction, so inputs and outputs share this. A device that is none and
// one that is null read the same to the user.
std::string midiDeviceName(const char* prefix, const DeviceDescriptor& device)
{
    if (device.isNone() || device.isNull())
        return std::string(prefix) + " (No Device Selected)";
    return std::string(prefix) + " (" + device.displayName() + ")";
}

} // namespace

VLIOPool::VLIOPool(VLPatch* patch) : patch_(patch) {}

VLIOPool::~VLIOPool() = default;

// The pointer is stored before the notification goes out, so a listener that asks the pool for the
// processor finds it. Sound in is announced as number 0, the same number input() uses for it.
void VLIOPool::registerSoundIn(SignalProcessor* soundIn)
{
    VL_ASSERT_MSG(soundIn_ == nullptr, "soundIn_ == NULL");
    soundIn_ = soundIn;
    inputNotifier_.notify(IOSignalProcessorCreatedNotification(this, soundIn, 0));
}

void VLIOPool::registerSoundOut(SignalProcessor* soundOut)
{
    VL_ASSERT_MSG(soundOut_ == nullptr, "soundOut_ == NULL");
    soundOut_ = soundOut;
    outputNotifier_.notify(IOSignalProcessorCreatedNotification(this, soundOut, 0));
}

// The caller passes itself so that the assert can tell whether the registered processor is the one
// leaving. Listeners are not notified on removal.
void VLIOPool::unregisterSoundIn(SignalProcessor* soundIn)
{
    VL_ASSERT_MSG(soundIn_ == soundIn, "soundIn_ == soundIn");
    soundIn_ = nullptr;
}

void VLIOPool::unregisterSoundOut(SignalProcessor* soundOut)
{
    VL_ASSERT_MSG(soundOut_ == soundOut, "soundOut_ == soundOut");
    soundOut_ = nullptr;
}

// Pair 0 belongs to sound in, so the aux numbers stop one short of inputCount_: with a count of 4,
// numbers 1 to 3 are valid.
void VLIOPool::registerAuxIn(SignalProcessor* auxIn, int32_t num)
{
    VL_ASSERT_MSG(num > 0 && num < inputCount_, "num > 0 && num < inputCount_");
    VL_ASSERT_MSG(auxIns_[slot(num)] == nullptr, "auxIns_[ num - 1 ] == NULL");
    auxIns_[slot(num)] = auxIn;
    inputNotifier_.notify(IOSignalProcessorCreatedNotification(this, auxIn, num));
}

void VLIOPool::registerAuxOut(SignalProcessor* auxOut, int32_t num)
{
    VL_ASSERT_MSG(num > 0 && num < outputCount_, "num > 0 && num < outputCount_");
    VL_ASSERT_MSG(auxOuts_[slot(num)] == nullptr, "auxOuts_[ num - 1 ] == NULL");
    auxOuts_[slot(num)] = auxOut;
    outputNotifier_.notify(IOSignalProcessorCreatedNotification(this, auxOut, num));
}

// The number comes first here, while registerAuxIn takes the processor first.
void VLIOPool::unregisterAuxIn(int32_t num, SignalProcessor* auxIn)
{
    VL_ASSERT_MSG(num > 0 && num < inputCount_, "num > 0 && num < inputCount_");
    VL_ASSERT_MSG(auxIns_[slot(num)] == auxIn, "auxIns_[ num - 1 ] == auxIn");
    auxIns_[slot(num)] = nullptr;
}

void VLIOPool::unregisterAuxOut(int32_t num, SignalProcessor* auxOut)
{
    VL_ASSERT_MSG(num > 0 && num < outputCount_, "num > 0 && num < outputCount_");
    VL_ASSERT_MSG(auxOuts_[slot(num)] == auxOut, "auxOuts_[ num - 1 ] == auxOut");
    auxOuts_[slot(num)] = nullptr;
}

// MIDI has no port outside the numbered ones, so num may equal midiInCount_, unlike the aux
// checks. MIDI registrations send no notification.
void VLIOPool::registerMidiIn(SignalProcessor* midiIn, int32_t num)
{
    VL_ASSERT_MSG(num > 0 && num <= midiInCount_, "num > 0 && num <= midiInCount_");
    VL_ASSERT_MSG(midiIns_[slot(num)] == nullptr, "midiIns_[ num - 1 ] == NULL");
    midiIns_[slot(num)] = midiIn;
}

void VLIOPool::registerMidiOut(SignalProcessor* midiOut, int32_t num)
{
    VL_ASSERT_MSG(num > 0 && num <= midiOutCount_, "num > 0 && num <= midiOutCount_");
    VL_ASSERT_MSG(midiOuts_[slot(num)] == nullptr, "midiOuts_[ num - 1 ] == NULL");
    midiOuts_[slot(num)] = midiOut;
}

void VLIOPool::unregisterMidiIn(int32_t num, SignalProcessor* midiIn)
{
    VL_ASSERT_MSG(num > 0 && num <= midiInCount_, "num > 0 && num <= midiInCount_");
    VL_ASSERT_MSG(midiIns_[slot(num)] == midiIn, "midiIns_[ num - 1 ] == midiIn");
    midiIns_[slot(num)] = nullptr;
}

void VLIOPool::unregisterMidiOut(int32_t num, SignalProcessor* midiOut)
{
    VL_ASSERT_MSG(num > 0 && num <= midiOutCount_, "num > 0 && num <= midiOutCount_");
    VL_ASSERT_MSG(midiOuts_[slot(num)] == midiOut, "midiOuts_[ num - 1 ] == midiOut");
    midiOuts_[slot(num)] = nullptr;
}

// Returns null for a number in range that has no processor registered.
SignalProcessor* VLIOPool::auxIn(int32_t num) const
{
    VL_ASSERT(num > 0 && num < inputCount_);
    return auxIns_[slot(num)];
}

SignalProcessor* VLIOPool::auxOut(int32_t num) const
{
    VL_ASSERT(num > 0 && num < outputCount_);
    return auxOuts_[slot(num)];
}

// Joins the two kinds of input under one pair index: 0 is sound in, and pair 2 is aux in 2. The
// result is null while nothing is registered there.
SignalProcessor* VLIOPool::input(int32_t pair) const
{
    return pair == 0 ? soundIn_ : auxIn(pair);
}

SignalProcessor* VLIOPool::output(int32_t pair) const
{
    return pair == 0 ? soundOut_ : auxOut(pair);
}

SignalProcessor* VLIOPool::midiIn(int32_t num) const
{
    VL_ASSERT(num > 0 && num <= midiInCount_);
    return midiIns_[slot(num)];
}

SignalProcessor* VLIOPool::midiOut(int32_t num) const
{
    VL_ASSERT(num > 0 && num <= midiOutCount_);
    return midiOuts_[slot(num)];
}

// Only the pointers are kept, and they are used again at each name request. A source must
// therefore outlive its use here or be replaced first.
void VLIOPool::setDeviceSettingsSources(SettingsSourceInterface<AudioSettings>* audio,
                                        SettingsSourceInterface<MidiAndSyncSettings>* midi)
{
    audioSettingsSource_ = audio;
    midiAndSyncSettingsSource_ = midi;
}

std::string VLIOPool::deviceInputChannelName(int32_t pair, int32_t side) const
{
    // The leading :: is needed: inside the class the plain name finds this member, which does not
    // take a source.
    return ::deviceInputChannelName(audioSettingsSource_, pair, side);
}

std::string VLIOPool::deviceOutputChannelName(int32_t pair, int32_t side) const
{
    return ::deviceOutputChannelName(audioSettingsSource_, pair, side);
}

std::string VLIOPool::deviceMidiInputName(int32_t port) const
{
    return ::deviceMidiInputName(midiAndSyncSettingsSource_, port);
}

std::string VLIOPool::deviceMidiOutputName(int32_t port) const
{
    return ::deviceMidiOutputName(midiAndSyncSettingsSource_, port);
}

// Settings are fetched anew on each call, so the name follows the current selection. Pair and side
// count from 0 here.
std::string deviceInputChannelName(SettingsSourceInterface<AudioSettings>* source, int32_t pair, int32_t side)
{
    const SettingsCopy<AudioSettings> settings(source);
    const HostApiSpecificAudioSettings* hostApi = nullptr;
    int32_t device = 0;
    int32_t channel = 0;
    if (!channelOfPair(settings.get(), true, pair, side, hostApi, device, channel))
        return "From Audio Device (No Device Selected)";
    // The text is complete before settings is destroyed, so hostApi stays valid throughout the
    // expression.
    return "From Audio Device (" + hostApi->inputDeviceName(device) + " : " +
           hostApi->inputChannelName(device, channel) + ")";
}

// Same path as for inputs, with false selecting the output pairs and the output device range.
std::string deviceOutputChannelName(SettingsSourceInterface<AudioSettings>* source, int32_t pair, int32_t side)
{
    const SettingsCopy<AudioSettings> settings(source);
    const HostApiSpecificAudioSettings* hostApi = nullptr;
    int32_t device = 0;
    int32_t channel = 0;
    if (!channelOfPair(settings.get(), false, pair, side, hostApi, device, channel))
        return "To Audio Device (No Device Selected)";
    return "To Audio Device (" + hostApi->outputDeviceName(device) + " : " +
           hostApi->outputChannelName(device, channel) + ")";
}

std::string deviceMidiInputName(SettingsSourceInterface<MidiAndSyncSettings>* source, int32_t port)
{
    const SettingsCopy<MidiAndSyncSettings> settings(source);
    // Ports count from 0 here, unlike the numbers used for registering MIDI processors: port 0 is
    // the first, and SLOT_COUNT itself is already out of range.
    if (settings.get() == nullptr || port < 0 || port >= MidiAndSyncSettings::SLOT_COUNT)
        return "From MIDI Device (No Device Selected)";
    return midiDeviceName("From MIDI Device", settings.get()->controllerDevice(port));
}

std::string deviceMidiOutputName(SettingsSourceInterface<MidiAndSyncSettings>* source, int32_t port)
{
    // Held in a local for the whole function because the device descriptor passed on below is read
    // from these settings.
    const SettingsCopy<MidiAndSyncSettings> settings(source);
    if (settings.get() == nullptr || port < 0 || port >= MidiAndSyncSettings::SLOT_COUNT)
        return "To MIDI Device (No Device Selected)";
    return midiDeviceName("To MIDI Device", settings.get()->outputDevice(port));
}
