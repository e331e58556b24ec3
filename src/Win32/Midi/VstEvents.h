#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The event records and event blocks of the VST 2 binary interface. MIDI
// travels through the whole patch in this form, so that a block filled by a
// MIDI input or by one contraption can be handed to a plug-in unchanged. The
// layouts must match the interface byte for byte on x86-64.

// Any event: the header every event kind shares, then 16 bytes whose meaning
// depends on the kind.
struct VstEvent
{
    int32_t type;
    int32_t byteSize;
    // Frame offset of the event within the current block.
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

// A short MIDI message (type midiType).
struct VstMidiEvent
{
    static constexpr int32_t midiType = 1;
    // The size we state in byteSize: the bytes after the type and size
    // fields, as hosts have always stated it (plug-ins rarely read it).
    static constexpr int32_t statedByteSize = 24;

    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    // Status, data 1, data 2, and a fourth byte that stays 0.
    unsigned char midiData[4];
    signed char detune;
    unsigned char noteOffVelocity;
    unsigned char reserved1;
    unsigned char reserved2;
};

// A block of events: the count, a reserved field, then pointers to the
// records, of which the first numEvents are used. The interface declares the
// array open-ended; our blocks all hold maxEvents pointers.
struct VstEvents
{
    static constexpr int32_t maxEvents = 2048;

    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[maxEvents];
};

static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, deltaFrames) == offsetof(VstEvent, deltaFrames));
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);

// Records of different kinds sit behind the same pointer type; these read the
// shared fields through their bytes, which is valid whatever the kind.
inline int32_t vstEventDeltaFrames(const VstEvent* event)
{
    int32_t deltaFrames;
    std::memcpy(&deltaFrames, reinterpret_cast<const unsigned char*>(event) + offsetof(VstEvent, deltaFrames),
                sizeof deltaFrames);
    return deltaFrames;
}

// The first MIDI byte (the status of a MIDI event).
inline unsigned char vstEventStatusByte(const VstEvent* event)
{
    return reinterpret_cast<const unsigned char*>(event)[offsetof(VstMidiEvent, midiData)];
}
