#include "Win32/Midi/Win32MidiIn.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Interfaces/TimeSource.h"
#include "Win32/Midi/MidiConsumer.h"
#include "Win32/Midi/MidiMessageLength.h"
#include "Win32/Midi/MidiSystemPorts.h"
#include "Win32/Win32Process.h"

#include <RtMidi.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <utility>

MidiConsumer::~MidiConsumer() = default;

// The JACK client of an input port over JACK, and its one input port.
struct JackMidiInputClient
{
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
};

std::unique_ptr<Win32MidiIn> Win32MidiIn::create()
{
    return std::unique_ptr<Win32MidiIn>(new (std::nothrow) Win32MidiIn);
}

Win32MidiIn::Win32MidiIn() = default;

Win32MidiIn::~Win32MidiIn()
{
    close();
}

void Win32MidiIn::setDeviceName(const DeviceDescriptor& device)
{
    VL_ASSERT_MSG(active_ == false, "active_ == false");
    device_ = device;
}

int32_t Win32MidiIn::deviceIdForName() const
{
    std::unique_ptr<RtMidiIn> enumerator;
    MidiClientMark mark;
    int32_t id = -1;
    try {
        enumerator = std::make_unique<RtMidiIn>(static_cast<RtMidi::Api>(rtMidiApi()), MIDI_CLIENT_NAME);
        mark = MidiClientMark::afterOpening(rtMidiApi());
        installMidiSystemErrorCallback(*enumerator, nullptr);
        id = findMidiSystemPort(*enumerator, device_.uniqueName());
    } catch (const RtMidiError&) {
        id = -1;
    }
    releaseMidiHandle(std::move(enumerator), mark);
    return id;
}

bool Win32MidiIn::open(MidiConsumer* consumer, TimeSource* timeSource)
{
    if (active_)
        return false;
    VL_ASSERT(consumer != nullptr && timeSource != nullptr);

    std::unique_ptr<RtMidiIn> handle;
    MidiClientMark mark;
    std::atomic<bool> failed{false};
    try {
        handle = std::make_unique<RtMidiIn>(static_cast<RtMidi::Api>(rtMidiApi()), MIDI_CLIENT_NAME);
        mark = MidiClientMark::afterOpening(rtMidiApi());
        installMidiSystemErrorCallback(*handle, &failed);
        // The port number is looked up by the object that opens it, so that
        // the numbering cannot change in between.
        const int32_t portNumber = findMidiSystemPort(*handle, device_.uniqueName());
        if (portNumber < 0) {
            releaseMidiHandle(std::move(handle), mark);
            restoreNormalPriorityClass();
            return false;
        }
        timeSource_.store(timeSource, std::memory_order_release);
        consumer_.store(consumer, std::memory_order_release);
        if (rtMidiApi() == RtMidi::UNIX_JACK) {
            const std::string sourcePort = handle->getPortName(static_cast<unsigned>(portNumber));
            // Only the source's name is wanted from the enumeration; its
            // client goes before the port's own opens.
            releaseMidiHandle(std::move(handle), mark);
            if (!sourcePort.empty() && openJack(sourcePort)) {
                active_ = true;
                stillValid_ = true;
                restoreNormalPriorityClass();
                return true;
            }
            consumer_.store(nullptr, std::memory_order_relaxed);
            timeSource_.store(nullptr, std::memory_order_relaxed);
            restoreNormalPriorityClass();
            return false;
        }
        // Short messages only: system exclusive is never asked for; the
        // real-time messages of MIDI clock are.
        handle->ignoreTypes(true, false, false);
        handle->setCallback(&Win32MidiIn::midiInCallback, this);
        handle->openPort(static_cast<unsigned>(portNumber), "input");
    } catch (const RtMidiError&) {
        failed = true;
    }
    if (failed || handle == nullptr || !handle->isPortOpen()) {
        releaseMidiHandle(std::move(handle), mark);
        consumer_.store(nullptr, std::memory_order_relaxed);
        timeSource_.store(nullptr, std::memory_order_relaxed);
        restoreNormalPriorityClass();
        return false;
    }
    handle_ = std::move(handle);
    clientMark_ = mark;
    // The callback reads the port's fields only after the MIDI system has
    // taken the port, so from here on it sees them complete.
    installMidiSystemErrorCallback(*handle_, nullptr);
    active_ = true;
    stillValid_ = true;
    restoreNormalPriorityClass();
    return true;
}

bool Win32MidiIn::isStillValid()
{
    if (!active_)
        return true;
    // The enumeration opens a client of its own, which may be the one at
    // which the library closes ours.
    if (stillValid_ &&
        (clientMark_.closedByLibrary() || deviceIdForName() < 0 || clientMark_.closedByLibrary()))
        stillValid_ = false;
    return stillValid_;
}

void Win32MidiIn::close()
{
    if (!active_)
        return;
    active_ = false;
    stillValid_ = true;
    if (jack_ != nullptr) {
        closeJack();
    } else if (clientMark_.closedByLibrary()) {
        // The library stopped the client's thread when it closed it, so no
        // callback runs any more.
        releaseMidiHandle(std::move(handle_), clientMark_);
    } else {
        // Destroying the client waits for a callback that is running, so
        // the consumer is not called after this.
        handle_->cancelCallback();
        handle_->closePort();
        handle_.reset();
    }
    consumer_.store(nullptr, std::memory_order_relaxed);
    timeSource_.store(nullptr, std::memory_order_relaxed);
    restoreNormalPriorityClass();
}

bool Win32MidiIn::openJack(const std::string& sourcePort)
{
    auto jack = std::make_unique<JackMidiInputClient>();
    jack->client = jack_client_open(MIDI_CLIENT_NAME, JackNoStartServer, nullptr);
    if (jack->client == nullptr)
        return false;
    clientMark_ = MidiClientMark::afterOpening(RtMidi::UNIX_JACK);
    jack->port = jack_port_register(jack->client, "input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // Set before the process thread starts; stamps of an earlier opening
    // hold nothing back.
    lastJackStamp_ = 0.0;
    jackStampGeneration_ = timeSource_.load(std::memory_order_relaxed)->streamGeneration();
    jack_ = jack.release();
    if (jack_->port == nullptr ||
        jack_set_process_callback(jack_->client, &Win32MidiIn::jackProcess, this) != 0 ||
        jack_activate(jack_->client) != 0 ||
        jack_connect(jack_->client, sourcePort.c_str(), jack_port_name(jack_->port)) != 0) {
        closeJack();
        return false;
    }
    return true;
}

void Win32MidiIn::closeJack()
{
    // A client the library closed by itself is freed already, and its
    // thread stopped; otherwise closing it waits for a cycle that is
    // running, so the consumer is not called after this.
    if (!clientMark_.closedByLibrary())
        jack_client_close(jack_->client);
    delete jack_;
    jack_ = nullptr;
}

int Win32MidiIn::jackProcess(uint32_t frames, void* userData)
{
    auto* port = static_cast<Win32MidiIn*>(userData);
    jack_client_t* const client = port->jack_->client;
    void* buffer = jack_port_get_buffer(port->jack_->port, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    if (count == 0)
        return 0;
    // The cycle brings all its events at once, but each happened at a frame
    // of its own: stamped all alike, a cycle's clocks would bunch up and the
    // tempo chased from them wobble by up to a period. The time source and
    // JACK's frame clock are read together once, and each event's stamp is
    // the time source's moment moved by the frames between that moment and
    // the event's.
    TimeSource* const timeSource = port->timeSource_.load(std::memory_order_acquire);
    const uint32_t generation = timeSource->streamGeneration();
    const jack_nframes_t cycleStart = jack_last_frame_time(client);
    const jack_nframes_t nowFrame = jack_frame_time(client);
    const double now = timeSource->currentTime();
    const double rate = static_cast<double>(jack_get_sample_rate(client));
    // A new stream starts its time over; the last stamp of the old one
    // holds nothing back.
    if (generation != port->jackStampGeneration_) {
        port->jackStampGeneration_ = generation;
        port->lastJackStamp_ = 0.0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0)
            continue;
        // Without a stream the time stays as it is (0 or less means none).
        double time = now;
        if (now > 0.0 && rate > 0.0) {
            // The frame counter wraps; the difference does not.
            const auto ahead = static_cast<int32_t>(cycleStart + event.time - nowFrame);
            time = now + ahead / rate;
            // Two clocks that are not one (the stream's and JACK's) may
            // part by a little from one cycle to the next; the stamps
            // never go back, and never reach "no stream".
            time = std::max({time, port->lastJackStamp_, std::numeric_limits<double>::min()});
            port->lastJackStamp_ = time;
        }
        port->deliver(event.buffer, event.size, time);
    }
    return 0;
}

void Win32MidiIn::midiInCallback(double, std::vector<unsigned char>* message, void* userData)
{
    auto* port = static_cast<Win32MidiIn*>(userData);
    // Our own clock, not the MIDI system's: every time stamp of the
    // real-time side is in the audio stream's time. The sequencer hands each
    // event over as it comes, so the moment of the call is its time.
    port->deliver(message->data(), message->size(),
                  port->timeSource_.load(std::memory_order_acquire)->currentTime());
}

void Win32MidiIn::deliver(const unsigned char* bytes, std::size_t length, double time)
{
    // One call may bring several whole messages: the ALSA sequencer's
    // decoder makes a 14-bit controller two control changes, and a
    // (non-)registered parameter four, and the library hands them over in
    // one piece. The event is taken only when it is nothing but whole short
    // messages, each checked before any is passed on:
    // - JACK MIDI carries whole messages, never running status, and the
    //   library hands an event over as it came: a data byte where a status
    //   belongs has no status to give it a meaning, and passed on it would
    //   leave an output port as a message that begins with a data byte;
    // - a message cut short would have its missing bytes read as 0, which
    //   makes another message of it: a note-on a note-off, a bare control
    //   change a bank select;
    // - a byte with its top bit set is a status byte wherever it stands; as
    //   a data byte it would leave an output port as the start of another
    //   message and break the one it stands in;
    // - system exclusive is never passed on.
    if (length == 0)
        return;
    for (std::size_t at = 0; at < length;) {
        const uint8_t status = bytes[at];
        const auto size = static_cast<std::size_t>(midiShortMessageLength(status));
        if (status < 0x80 || size == 0 || size > length - at)
            return;
        for (std::size_t i = 1; i < size; ++i)
            if (bytes[at + i] >= 0x80)
                return;
        at += size;
    }
    MidiConsumer* const consumer = consumer_.load(std::memory_order_acquire);
    for (std::size_t at = 0; at < length;) {
        const auto size = static_cast<std::size_t>(midiShortMessageLength(bytes[at]));
        const uint8_t data1 = size > 1 ? bytes[at + 1] : 0;
        const uint8_t data2 = size > 2 ? bytes[at + 2] : 0;
        consumer->consume(time, bytes[at], data1, data2);
        at += size;
    }
}

DeviceDescriptor midiPortDeviceDescriptor(const Win32MidiIn& port)
{
    return port.device();
}
