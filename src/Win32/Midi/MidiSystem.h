#pragma once

#include "Portable/Foundation/DeviceDescriptor.h"
#include "Portable/Foundation/DeviceList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The MIDI system behind the MIDI ports: the ALSA sequencer on a desktop, or
// JACK MIDI (the tests run a private JACK server). Process-wide; chosen on the
// GUI thread before any port opens. ALSA is the default.
enum class MidiSystem
{
    alsaSequencer,
    jack,
};

void setMidiSystem(MidiSystem system);
MidiSystem midiSystem();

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
// (destinations), each list in the MIDI system's order. Empty when the MIDI
// system is not available (no ALSA sequencer, no JACK server). The caller
// owns the list. GUI thread; each call enumerates afresh.
std::unique_ptr<DeviceList> midiInputDeviceNames();
std::unique_ptr<DeviceList> midiOutputDeviceNames();
