#pragma once

#include "Portable/Foundation/DeviceDescriptor.h"
#include "Win32/Midi/MidiClientMark.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MidiConsumer;
class RtMidiIn;
class TimeSource;
struct JackMidiInputClient;

// A MIDI input port: opens the device named by its descriptor's unique name
// and hands every short message to a consumer, stamped with the audio stream's
// time. System exclusive is never delivered. Open, close and the device
// lookups run on the GUI thread; the consumer is called on the MIDI system's
// thread. Over JACK the port is a JACK client of its own, which takes each
// event as the whole message JACK MIDI makes it: the MIDI library would join
// an event that starts system exclusive to every later one until a 0xF7
// came, and so swallow all input after a peer's unfinished dump.
class Win32MidiIn
{
public:
    // Closed, with an empty descriptor. Null when memory is exhausted.
    static std::unique_ptr<Win32MidiIn> create();

    Win32MidiIn();
    // Closes the port when open.
    ~Win32MidiIn();

    Win32MidiIn(const Win32MidiIn&) = delete;
    Win32MidiIn& operator=(const Win32MidiIn&) = delete;

    // Names the device to open. Only while closed (assertion "active_ == false").
    void setDeviceName(const DeviceDescriptor& device);
    const DeviceDescriptor& device() const { return device_; }

    // The MIDI system's current number of the device with this port's unique
    // name, or -1 when there is none; the devices are enumerated afresh.
    int32_t deviceIdForName() const;

    // Opens the device and starts delivering its messages to consumer, each
    // stamped with timeSource's time of its arrival: timeSource->currentTime()
    // as the sequencer hands it over, or over JACK, which hands a cycle's
    // events over together, the time of the event's own frame, found from
    // currentTime() and JACK's frame clock; stamps never go back while the
    // stream stays the same (streamGeneration), and 0 or less (no stream)
    // is passed on as it is. Both are not owned
    // and must outlive the open port. False, with the port left closed, when
    // it is already open, the device is not found, or the MIDI system refuses
    // to open it.
    bool open(MidiConsumer* consumer, TimeSource* timeSource);

    // Stops delivery and releases the device; once it returns, the consumer
    // is not called any more. A closed port is left alone. A JACK port whose
    // client the JACK library has closed by itself (after it took its server
    // for gone) has nothing left to release: its handle is abandoned
    // untouched, never closed a second time.
    void close();

    bool isActive() const { return active_; }

    // As a MIDI output reports its device lost: true for a closed port; for
    // an open one, false once its device has gone (the devices are
    // enumerated afresh) or the JACK library has closed its client, and from
    // then on until it closes. GUI thread.
    bool isStillValid();

private:
    static void midiInCallback(double deltaTime, std::vector<unsigned char>* message, void* port);
    static int jackProcess(uint32_t frames, void* port);
    // The MIDI system's thread: checks one event's bytes and passes its
    // messages on, stamped with time.
    void deliver(const unsigned char* bytes, std::size_t length, double time);
    bool openJack(const std::string& sourcePort);
    void closeJack();

    DeviceDescriptor device_;
    bool active_ = false;
    bool stillValid_ = true;
    std::unique_ptr<RtMidiIn> handle_;
    // Over JACK instead of the handle; set before the client is activated.
    JackMidiInputClient* jack_ = nullptr;
    MidiClientMark clientMark_;
    // Read by the callback on the MIDI system's thread. The MIDI library
    // hands the port over to that thread through its server, which the
    // program cannot see; the two are published with release before the
    // port opens, and read with acquire.
    std::atomic<MidiConsumer*> consumer_{nullptr};
    std::atomic<TimeSource*> timeSource_{nullptr};
    // The JACK process thread's own: the last stamp given and the time
    // source's stream it was given in.
    double lastJackStamp_ = 0.0;
    uint32_t jackStampGeneration_ = 0;
};

// A copy of the port's descriptor.
DeviceDescriptor midiPortDeviceDescriptor(const Win32MidiIn& port);
