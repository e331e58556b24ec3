#pragma once

#include <cstdint>
#include <memory>

#include "Win32/Midi/MidiSystem.h"

class Win32MidiOut;

// One opened MIDI output device, shared by the port sets that use it: the
// engine counts the sets that hold it and closes the device when the last one
// lets go (GUI thread).
struct MidiOutputPortRecord
{
    std::unique_ptr<Win32MidiOut> midiOut;
    int32_t referenceCount = 0;
    // The MIDI system the device was opened in: a device of the same name
    // in another system is another device.
    MidiSystem midiSystem = MidiSystem::alsaSequencer;

    MidiOutputPortRecord();
    ~MidiOutputPortRecord();
};

// The MIDI output ports that the scheduler sends to: one record per output
// slot of the settings and one for the sync output. Built by the engine on
// the GUI thread, owned by the scheduler while installed, and handed back to
// the GUI thread when replaced; its records are never closed while the
// scheduler holds it.
struct MidiOutputSchedulerOutputPorts
{
    static constexpr int32_t PORT_COUNT = 8;
    // The port number of the sync output in scheduled events.
    static constexpr uint8_t SYNC_PORT = 255;

    enum PortState : int32_t
    {
        NO_DEVICE = 0,
        NOT_REQUESTED = 1,
        OPEN_FAILED = 2,
        OPEN = 4,
    };

    // Record of output slot n, or null.
    MidiOutputPortRecord* port[PORT_COUNT] = {};
    int32_t state[PORT_COUNT] = {NOT_REQUESTED, NOT_REQUESTED, NOT_REQUESTED, NOT_REQUESTED,
                                 NOT_REQUESTED, NOT_REQUESTED, NOT_REQUESTED, NOT_REQUESTED};
    MidiOutputPortRecord* syncPort = nullptr;
    int32_t syncState = NOT_REQUESTED;
    // Seconds: the largest output latency of the open ports.
    double latency = 0.0;
};
