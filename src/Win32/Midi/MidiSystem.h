#pragma once

#include "Portable/Foundation/DeviceDescriptor.h"
#include "Portable/Foundation/DeviceList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The MIDI system behind the MIDI ports: the ALSA sequencer on a desktop, or
// JACK MIDI. Process-wide: the MIDI and sync settings choose it (the engine
// sets it from them before any port opens, and again, with every port closed,
// when they change it); ports opened before a change keep theirs. Until it is
// set it is the default below. GUI thread (any thread may read it).
enum class MidiSystem
{
    alsaSequencer,
    jack,
};

void setMidiSystem(MidiSystem system);
MidiSystem midiSystem();

// The MIDI system of a fresh start: the ALSA sequencer where the machine has
// one (its device, /dev/snd/seq, exists), JACK MIDI otherwise.
MidiSystem defaultMidiSystem();

// The name the user is shown: "ALSA sequencer" or "JACK".
const char* midiSystemName(MidiSystem system);

// The name under which the program's ports appear to other programs.
extern const char* const MIDI_CLIENT_NAME;

// A device as the MIDI system numbers it now, with the name the user sees.
struct MidiSystemPort
{
    uint32_t portNumber = 0;
    // The system's port name without the numeric ids that change from one
    // start to the next: ALSA's "client:port 24:0" loses its " 24:0"; a JACK
    // "client:port" is already free of them.
    std::string productName;
};

// The product name of a MIDI system port name: a trailing " <client>:<port>"
// of two decimal numbers (ALSA's addresses) is removed; anything else stays.
std::string midiProductName(const std::string& systemPortName);

// Names devices from their product names in enumeration order. The unique
// name is the product name, "%" and the number of earlier devices with the
// same product name, so it stays put when a like device is added after it.
// The display name is the product name, followed by " (n)", n the duplicate
// index + 1, when any other device shares it.
DeviceList midiDeviceDescriptors(const std::vector<std::string>& productNames);

// The devices that can be opened for input (sources of MIDI) and output
// (destinations), each list in the MIDI system's order: of the process's
// MIDI system, or of the one given. Empty when the MIDI system is not
// available (no ALSA sequencer, no JACK server). The caller owns the list.
// GUI thread; each call enumerates afresh.
std::unique_ptr<DeviceList> midiInputDeviceNames();
std::unique_ptr<DeviceList> midiOutputDeviceNames();
std::unique_ptr<DeviceList> midiInputDeviceNames(MidiSystem system);
std::unique_ptr<DeviceList> midiOutputDeviceNames(MidiSystem system);
