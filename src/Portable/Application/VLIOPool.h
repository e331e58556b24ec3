#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/Interfaces/SettingsSourceInterface.h"

#include <array>
#include <cstdint>
#include <string>

class AudioSettings;
class MidiAndSyncSettings;
class SignalProcessor;
class VLPatch;

// The patch's registry of the contraptions that face the devices, each a
// singleton per channel: the sound input and output (channel pair 0), the
// auxiliary inputs and outputs 1 to 127 (pairs 1 to 127) and the MIDI inputs
// and outputs 1 to 8 (ports 0 to 7). An endpoint registers when it is
// activated and unregisters when it is deactivated; the patch asks the pool
// before it creates one, so that there is never a second; endpoints and the
// engine find each other here. The pool holds pointers only: the patch owns
// the contraptions.
//
// Thread: the GUI thread. The audio thread does not read the pool.
class VLIOPool
{
public:
    // An audio endpoint registered: the contraption and its number (0 for the
    // sound input or output, n for auxiliary endpoint n).
    class IOSignalProcessorCreatedNotification : public Notification<VLIOPool>
    {
    public:
        IOSignalProcessorCreatedNotification(VLIOPool* pool, SignalProcessor* contraption, int32_t number)
            : Notification<VLIOPool>(pool), contraption_(contraption), number_(number)
        {
        }
        SignalProcessor* contraption() const { return contraption_; }
        int32_t number() const { return number_; }

    private:
        SignalProcessor* contraption_;
        int32_t number_;
    };

    // Channel pairs, counting pair 0 (the sound input or output).
    static constexpr int32_t inputCount_ = 128;
    static constexpr int32_t outputCount_ = 128;
    static constexpr int32_t midiInCount_ = 8;
    static constexpr int32_t midiOutCount_ = 8;

    // patch: the owner (not owned). Every entry starts empty.
    explicit VLIOPool(VLPatch* patch);
    ~VLIOPool();

    VLIOPool(const VLIOPool&) = delete;
    VLIOPool& operator=(const VLIOPool&) = delete;

    VLPatch* patch() const { return patch_; }

    Notifier<IOSignalProcessorCreatedNotification>& inputNotifier() { return inputNotifier_; }
    Notifier<IOSignalProcessorCreatedNotification>& outputNotifier() { return outputNotifier_; }

    int32_t inputCount() const { return inputCount_; }
    int32_t outputCount() const { return outputCount_; }
    int32_t midiInCount() const { return midiInCount_; }
    int32_t midiOutCount() const { return midiOutCount_; }

    // ---- Registration, by the endpoints' activate and deactivate. A slot
    // taken twice, a number out of range or an unregistration that does not
    // match is a programming error.

    // Store, then notify the input (output) notifier with number 0.
    void registerSoundIn(SignalProcessor* soundIn);
    void registerSoundOut(SignalProcessor* soundOut);
    // Clear the entry, which must hold the contraption; no notification.
    void unregisterSoundIn(SignalProcessor* soundIn);
    void unregisterSoundOut(SignalProcessor* soundOut);
    // num 1 to 127: store at num - 1, then notify with num.
    void registerAuxIn(SignalProcessor* auxIn, int32_t num);
    void registerAuxOut(SignalProcessor* auxOut, int32_t num);
    void unregisterAuxIn(int32_t num, SignalProcessor* auxIn);
    void unregisterAuxOut(int32_t num, SignalProcessor* auxOut);
    // num 1 to 8; no notification.
    void registerMidiIn(SignalProcessor* midiIn, int32_t num);
    void registerMidiOut(SignalProcessor* midiOut, int32_t num);
    void unregisterMidiIn(int32_t num, SignalProcessor* midiIn);
    void unregisterMidiOut(int32_t num, SignalProcessor* midiOut);

    // ---- Queries (null for an empty slot)

    SignalProcessor* soundIn() const { return soundIn_; }
    SignalProcessor* soundOut() const { return soundOut_; }
    // num 1 to 127.
    SignalProcessor* auxIn(int32_t num) const;
    SignalProcessor* auxOut(int32_t num) const;
    // The endpoint on channel pair 0 to 127: the sound endpoint for 0.
    SignalProcessor* input(int32_t pair) const;
    SignalProcessor* output(int32_t pair) const;
    // num 1 to 8.
    SignalProcessor* midiIn(int32_t num) const;
    SignalProcessor* midiOut(int32_t num) const;

    // ---- Where the endpoints' port names come from: the engine's settings
    // sources, set while the engine is attached (null otherwise).

    void setDeviceSettingsSources(SettingsSourceInterface<AudioSettings>* audio,
                                  SettingsSourceInterface<MidiAndSyncSettings>* midi);
    SettingsSourceInterface<AudioSettings>* audioSettingsSource() const { return audioSettingsSource_; }
    SettingsSourceInterface<MidiAndSyncSettings>* midiAndSyncSettingsSource() const
    {
        return midiAndSyncSettingsSource_;
    }

    // The port names of the endpoints (see the free functions below) from
    // these sources.
    std::string deviceInputChannelName(int32_t pair, int32_t side) const;
    std::string deviceOutputChannelName(int32_t pair, int32_t side) const;
    std::string deviceMidiInputName(int32_t port) const;
    std::string deviceMidiOutputName(int32_t port) const;

private:
    NonChainingNotifier<IOSignalProcessorCreatedNotification> inputNotifier_;
    NonChainingNotifier<IOSignalProcessorCreatedNotification> outputNotifier_;
    VLPatch* patch_;
    SignalProcessor* soundIn_ = nullptr;
    std::array<SignalProcessor*, inputCount_ - 1> auxIns_{};
    SignalProcessor* soundOut_ = nullptr;
    std::array<SignalProcessor*, outputCount_ - 1> auxOuts_{};
    std::array<SignalProcessor*, midiInCount_> midiIns_{};
    std::array<SignalProcessor*, midiOutCount_> midiOuts_{};
    SettingsSourceInterface<AudioSettings>* audioSettingsSource_ = nullptr;
    SettingsSourceInterface<MidiAndSyncSettings>* midiAndSyncSettingsSource_ = nullptr;
};

// The names of the device channels and ports behind the endpoints, from a
// copy of the current settings taken from the source and given back at once
// (no source: as with no device). GUI thread.
//
// Input channel pair 0 to 127, side 0 (left) or 1 (right): "From Audio
// Device (No Device Selected)" when the selected host API's pair has no
// device, else "From Audio Device (" + device name + " : " + the name of the
// pair's left or right channel + ")".
std::string deviceInputChannelName(SettingsSourceInterface<AudioSettings>* source, int32_t pair, int32_t side);
// The same with "To Audio Device" and the output table.
std::string deviceOutputChannelName(SettingsSourceInterface<AudioSettings>* source, int32_t pair, int32_t side);
// MIDI port 0 to 7: "From MIDI Device (No Device Selected)" or "From MIDI
// Device (" + the port's input device + ")".
std::string deviceMidiInputName(SettingsSourceInterface<MidiAndSyncSettings>* source, int32_t port);
// "To MIDI Device (No Device Selected)" or "To MIDI Device (" + device + ")".
std::string deviceMidiOutputName(SettingsSourceInterface<MidiAndSyncSettings>* source, int32_t port);
