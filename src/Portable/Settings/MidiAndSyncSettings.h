#pragma once

#include "Portable/Foundation/DeviceDescriptor.h"
#include "Win32/Midi/MidiSystem.h"

#include <cstdint>
#include <memory>

class DeviceList;

// Which MIDI ports the program opens and how it follows and sends MIDI clock:
// the MIDI system the ports belong to (the ALSA sequencer or JACK), eight
// controller (MIDI input) slots, eight MIDI output slots, the sync input and
// output devices, the quick-map resolution, the chase and generate offsets
// and the pattern mode of MIDI clock generation. Kept in the settings store
// section "MidiAndSync". A value type; the real-time engine holds the live
// record and the settings dialog edits a copy. GUI thread.
//
// Devices are compared by their unique names throughout; they are devices of
// the record's MIDI system.
class MidiAndSyncSettings
{
public:
    static constexpr int32_t SLOT_COUNT = 8;
    static constexpr double MINIMUM_OFFSET_MILLISECONDS = -10000.0;
    static constexpr double MAXIMUM_OFFSET_MILLISECONDS = 10000.0;
    static constexpr int32_t MAXIMUM_PATTERN_LENGTH_BARS = 1024;
    static constexpr int32_t MAXIMUM_NUMERATOR = 1024;
    static constexpr int32_t MAXIMUM_DENOMINATOR = 32;

    // Every descriptor empty (neither "None" nor a device), the process's
    // MIDI system and the scalar fields at their defaults;
    // readMidiAndSyncSettings or resetToDefaults brings the devices to theirs.
    MidiAndSyncSettings();
    MidiAndSyncSettings(const MidiAndSyncSettings& other);
    MidiAndSyncSettings& operator=(const MidiAndSyncSettings& other);
    ~MidiAndSyncSettings();

    // Copies every field.
    void assign(const MidiAndSyncSettings& other);
    // A new copy owned by the caller.
    std::unique_ptr<MidiAndSyncSettings> clone() const;

    // The defaults on this system: no controller and no output slot chosen
    // except controller slot 0, which like the sync input takes the system's
    // first MIDI input device when there is one; the sync output takes the
    // first MIDI output device; 7-bit quick mapping; offsets 0; pattern mode
    // off with 1 bar of 4/4. Enumerates the MIDI devices of the process's
    // MIDI system (midiSystem()), or of the one given, which the record takes.
    void resetToDefaults();
    void resetToDefaults(MidiSystem system);

    // "MidiSystem": "ALSA" or "JACK". Changing it changes no device: devices
    // of one system name nothing in the other, so the caller chooses them
    // again (resetToDefaults(system) picks the new system's first ones).
    MidiSystem midiSystem() const;
    void setMidiSystem(MidiSystem system);

    // index 0 to 7 (assertion "index >= 0 && index < 8").
    DeviceDescriptor controllerDevice(int32_t index) const;
    void setControllerDevice(int32_t index, const DeviceDescriptor& device);
    DeviceDescriptor outputDevice(int32_t index) const;
    void setOutputDevice(int32_t index, const DeviceDescriptor& device);

    DeviceDescriptor syncInDevice() const;
    void setSyncInDevice(const DeviceDescriptor& device);
    DeviceDescriptor syncOutDevice() const;
    void setSyncOutDevice(const DeviceDescriptor& device);

    // "QuickMap14BitControlChanges": map control changes as 14-bit pairs.
    bool quickMap14BitControlChanges() const;
    void setQuickMap14BitControlChanges(bool enabled);

    // "SyncOffset": milliseconds added when chasing MIDI clock, -10000 to
    // 10000 (assertion in the setter).
    double chaseSyncOffset() const;
    void setChaseSyncOffset(double milliseconds);
    // "GenerateSyncOffset": milliseconds by which generated clock leads,
    // -10000 to 10000 (assertion in the setter).
    double generateSyncOffset() const;
    void setGenerateSyncOffset(double milliseconds);

    // "SyncOutPatternModeIsEnabled": generated clock starts only on pattern
    // boundaries, else it is placed with song position pointers.
    bool syncOutPatternModeIsEnabled() const;
    void setSyncOutPatternModeIsEnabled(bool enabled);
    // The pattern: bars (1 to 1024) of numerator (1 to 1024) over
    // denominator (1 to 32); the setters assert the ranges.
    int32_t syncOutPatternLengthBars() const;
    void setSyncOutPatternLengthBars(int32_t bars);
    int32_t syncOutPatternNumerator() const;
    void setSyncOutPatternNumerator(int32_t numerator);
    int32_t syncOutPatternDenominator() const;
    void setSyncOutPatternDenominator(int32_t denominator);

    // All 8 controller slots (respectively output slots) name the same
    // devices in both records.
    bool sameControllerDevices(const MidiAndSyncSettings& other) const;
    bool sameOutputDevices(const MidiAndSyncSettings& other) const;

    // Some output slot names a device.
    bool hasOutputDevice() const;
    // Some controller slot, output slot, the sync input or the sync output
    // names a device.
    bool hasAnyDevice() const;

    // For the settings dialog: available becomes the MIDI input devices of
    // the record's MIDI system; unavailable (emptied first) the devices chosen in a controller
    // slot or as sync input that the system does not have now, each once, in
    // slot order with the sync input last; empty slots are not listed.
    void inputDeviceChoices(DeviceList& available, DeviceList& unavailable) const;
    // The same for output: the system's output devices, and in unavailable
    // the missing devices of the output slots, then of the sync output.
    void outputDeviceChoices(DeviceList& available, DeviceList& unavailable) const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> impl_;
};

// A copy of the descriptor at index of list (which must lie in it).
DeviceDescriptor settingsDeviceAt(const DeviceList& list, int32_t index);

// Reads the section "MidiAndSync" of the current user's settings store into
// settings, starting from resetToDefaults with the stored MIDI system (the
// process's when none or an unknown one is stored). Stored values are
// outside input:
// a device text that parses to two empty names, an offset outside -10000 to
// 10000, a pattern length, numerator or denominator outside its range keep
// the default. When the stored record names no device at all although the
// system has one, the defaults are taken again with the stored MIDI system
// and offsets kept.
// A missing store or section leaves the defaults. GUI thread.
void readMidiAndSyncSettings(MidiAndSyncSettings& settings);

// Writes every field into the section "MidiAndSync", creating it, with one
// save; nothing is written when the section cannot be opened. Throws
// PersistentSettingsStoreException, writing nothing, when the record cannot
// be saved. GUI thread.
void writeMidiAndSyncSettings(const MidiAndSyncSettings& settings);
