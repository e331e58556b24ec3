#pragma once

// A JACK MIDI output port "<client>:output", a client of its own on the
// running JACK server (JackServerFixture), that sends what a test gives it:
// for the messages jack_midiseq cannot send (program changes, controllers).
// Each message goes out in the next cycle, in order, at the start of it or
// at the frame offset the test names; the peer keeps the JACK frame time
// each went out at. The peer is a separate JACK client with its own process
// thread, so what it does there is never counted on the program's audio
// thread.

#include "Support/ChildProcess.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class JackMidiSourcePeer
{
public:
    explicit JackMidiSourcePeer(std::string clientName = "midi-source") : clientName_(std::move(clientName)) {}
    ~JackMidiSourcePeer() { stop(); }

    JackMidiSourcePeer(const JackMidiSourcePeer&) = delete;
    JackMidiSourcePeer& operator=(const JackMidiSourcePeer&) = delete;

    // Opens the client and its port. Empty on success, else why not.
    std::string start()
    {
        jack_status_t status{};
        client_ = jack_client_open(clientName_.c_str(), JackNoStartServer, &status);
        if (client_ == nullptr)
            return "jack_client_open failed with status " + std::to_string(static_cast<int>(status));
        port_ = jack_port_register(client_, "output", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (port_ == nullptr)
            return "the MIDI output port could not be registered";
        if (jack_set_process_callback(client_, &JackMidiSourcePeer::process, this) != 0 ||
            jack_activate(client_) != 0)
            return "the client could not be activated";
        return {};
    }

    void stop()
    {
        if (client_ == nullptr)
            return;
        jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
        port_ = nullptr;
    }

    std::string portName() const { return clientName_ + ":output"; }

    // frameOffset: where in its cycle the message goes, below the period;
    // offsets of messages sent together must not decrease (JACK keeps a
    // cycle's events in time order and refuses one that goes back).
    void send(std::vector<uint8_t> message, uint32_t frameOffset = 0)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back({std::move(message), frameOffset});
        ++queued_;
    }

    // The JACK frame time (jack_last_frame_time of its cycle plus its offset)
    // of every message written so far, in order.
    std::vector<jack_nframes_t> sentFrames()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return sentFrames_;
    }

    jack_client_t* client() const { return client_; }

    // Waits until every message given so far has been written into a cycle.
    bool waitUntilSent(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        int64_t queued = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            queued = queued_;
        }
        return waitUntil([&] { return written_.load() >= queued; }, timeout);
    }

    // Waits until the peer's process has run once more. JACK puts a new
    // connection into effect when the next cycle begins, and what the peer
    // writes in the cycle the connection was made in reaches nobody; a
    // message sent after this goes out in a cycle that began after the call.
    bool waitForNextCycle(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        const int64_t now = cycles_.load();
        return waitUntil([&] { return cycles_.load() > now; }, timeout);
    }

private:
    static int process(jack_nframes_t frames, void* argument)
    {
        auto* self = static_cast<JackMidiSourcePeer*>(argument);
        self->cycles_.fetch_add(1);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        jack_midi_clear_buffer(buffer);
        // A test thread that holds the lock only delays its messages a cycle.
        std::unique_lock<std::mutex> lock(self->mutex_, std::try_to_lock);
        if (!lock.owns_lock() || self->pending_.empty())
            return 0;
        const jack_nframes_t cycleStart = jack_last_frame_time(self->client_);
        int64_t written = 0;
        for (const Pending& message : self->pending_) {
            if (jack_midi_event_write(buffer, message.frameOffset, message.bytes.data(),
                                      message.bytes.size()) == 0) {
                ++written;
                self->sentFrames_.push_back(cycleStart + message.frameOffset);
            }
        }
        self->pending_.clear();
        self->written_.fetch_add(written);
        return 0;
    }

    std::string clientName_;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    struct Pending
    {
        std::vector<uint8_t> bytes;
        uint32_t frameOffset;
    };

    std::mutex mutex_;
    std::vector<Pending> pending_;
    std::vector<jack_nframes_t> sentFrames_;
    int64_t queued_ = 0;
    std::atomic<int64_t> written_{0};
    std::atomic<int64_t> cycles_{0};
};

} // namespace testsupport
