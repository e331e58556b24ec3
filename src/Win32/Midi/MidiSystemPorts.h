#pragma once

// The ports' private view of RtMidi; not for users of the MIDI ports.

#include "Win32/Midi/MidiSystem.h"

#include <cstdint>
#include <string>
#include <vector>

class RtMidi;

// The RtMidi API of the chosen MIDI system (an RtMidi::Api value).
int rtMidiApi();

// Routes the MIDI system's reports for api to us: warnings are dropped,
// errors set *failureFlag (a std::atomic<bool>, or null to drop them too).
// Nothing is printed and nothing is thrown.
void installMidiSystemErrorCallback(RtMidi& api, void* failureFlag);

// The ports api can open now, with their product names, in its order.
std::vector<MidiSystemPort> midiSystemPorts(RtMidi& api);

// The port number, in api's numbering now, of the device with this unique
// name, or -1.
int32_t findMidiSystemPort(RtMidi& api, const std::string& uniqueName);
