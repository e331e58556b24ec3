#pragma once

#include "Portable/Foundation/DeviceDescriptor.h"
#include "Win32/Midi/MidiClientMark.h"

#include <atomic>
#include <cstdint>
#include <memory>

class RtMidiOut;

// A MIDI output port: opens the device named by its descriptor's unique name
// and sends short messages to it. Open, close and the validity check run on
// the GUI thread; sendShortMessage runs on the MIDI output scheduler's timer
// thread while the port is open, and the GUI thread closes a port only after
// the scheduler has given back every port set that holds it.
class Win32MidiOut
{
public:
    // What sendShortMessage answers, in the numbers of the original platform.
    enum Result : int32_t
    {
        SENT = 0,
        // The port is closed, or it has been marked invalid; nothing was sent.
        INVALID_HANDLE = 5,
        // The MIDI system refused the message; the port is now invalid.
        NO_DRIVER = 6,
    };

    // Inactive, still valid, with an empty descriptor. Null when memory is
    // exhausted.
    static std::unique_ptr<Win32MidiOut> create();

    Win32MidiOut();
    // Closes the port when open.
    ~Win32MidiOut();

    Win32MidiOut(const Win32MidiOut&) = delete;
    Win32MidiOut& operator=(const Win32MidiOut&) = delete;

    // Names the device to open. Only while inactive (assertion
    // "isActive_ == false").
    void setDeviceName(const DeviceDescriptor& device);
    const DeviceDescriptor& device() const { return device_; }

    // The MIDI system's current number of the device, or -1 (fresh
    // enumeration).
    int32_t deviceIdForName() const;

    // Opens the device; true on success, when the port becomes active and
    // valid. False, with the port left inactive, when it is already active,
    // the device is not found, or the MIDI system refuses to open it.
    bool open();

    // Releases the device; the port becomes inactive and valid again. An
    // inactive port is left alone. A JACK port whose client the JACK library
    // has closed by itself has nothing left to release: its handle is
    // abandoned untouched, never closed a second time.
    void close();

    bool isActive() const { return isActive_; }

    // True for an inactive port. For an active one that is still marked
    // valid, enumerates the devices and marks it invalid when its device has
    // gone; a JACK port whose client the JACK library has closed by itself
    // (after it took its server for gone) is marked invalid as if its device
    // had gone. GUI thread.
    bool isStillValid();

    // Active and not marked invalid, and its client not closed by the JACK
    // library, without asking the MIDI system.
    bool isGood() const;

    // The delay of the device's output in seconds; the MIDI systems here
    // report none.
    double latency() const { return 0.0; }

    // Sends the first length bytes (1 to 3) of status, data1, data2. Only
    // while the port is open and valid; a refusal by the MIDI system, or a
    // client the JACK library has closed, marks the port invalid, so that
    // nothing more is sent to it. Scheduler's timer thread.
    Result sendShortMessage(uint8_t status, uint8_t data1, uint8_t data2, int32_t length);

    // Destroys the system handles of closed JACK outputs still kept back
    // (see close), waiting out what remains of their delay; those whose
    // clients the JACK library has closed since are abandoned at once. Called
    // when the engine shuts its devices down, so that no MIDI client
    // outlives it.
    static void releaseClosedPorts();

private:
    DeviceDescriptor device_;
    bool isActive_ = false;
    std::atomic<bool> stillValid_{true};
    std::unique_ptr<RtMidiOut> handle_;
    MidiClientMark clientMark_;
    // Set by the MIDI system's error report during our own calls.
    std::atomic<bool> callFailed_{false};
};

// A copy of the port's descriptor.
DeviceDescriptor midiPortDeviceDescriptor(const Win32MidiOut& port);
