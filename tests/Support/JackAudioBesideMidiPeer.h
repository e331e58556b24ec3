#pragma once

// A JACK client "<client>" beside the program that hears what the program
// plays and what it sends in the same cycles: an audio input "<client>:audio"
// and a MIDI input "<client>:midi". Each MIDI event is kept with the JACK
// frame it arrived at and the sample the audio input carried at that very
// frame, so that a test sees where MIDI lands against the audio it belongs
// to, as any JACK client behind both would. Needs a running JACK server
// (JackServerFixture). Its process runs on JACK's thread and never
// allocates.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class JackAudioBesideMidiPeer
{
public:
    static constexpr int32_t CAPACITY = 16384;

    struct HeardEvent
    {
        // JACK frame time: the cycle's first frame plus the event's offset.
        jack_nframes_t frame = 0;
        std::vector<uint8_t> bytes;
        // The audio input's sample at that frame.
        float audio = 0.0f;
    };

    explicit JackAudioBesideMidiPeer(std::string clientName)
        : clientName_(std::move(clientName)), slots_(static_cast<std::size_t>(CAPACITY))
    {
    }
    ~JackAudioBesideMidiPeer() { stop(); }

    JackAudioBesideMidiPeer(const JackAudioBesideMidiPeer&) = delete;
    JackAudioBesideMidiPeer& operator=(const JackAudioBesideMidiPeer&) = delete;

    // Opens the client and its two ports. Empty on success, else why not.
    std::string start()
    {
        jack_status_t status{};
        client_ = jack_client_open(clientName_.c_str(), JackNoStartServer, &status);
        if (client_ == nullptr)
            return "jack_client_open failed with status " + std::to_string(static_cast<int>(status));
        audio_ = jack_port_register(client_, "audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        midi_ = jack_port_register(client_, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (audio_ == nullptr || midi_ == nullptr)
            return "the ports could not be registered";
        if (jack_set_process_callback(client_, &JackAudioBesideMidiPeer::process, this) != 0 ||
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
    }

    // Connects an audio output port of the server (such as "PortAudio:out_0")
    // to the audio input.
    bool listenTo(const std::string& audioSource)
    {
        return jack_connect(client_, audioSource.c_str(), jack_port_name(audio_)) == 0;
    }

    // The frame the server's clock has reached now.
    jack_nframes_t frameNow() const { return jack_frame_time(client_); }

    // Every MIDI event heard so far, in order.
    std::vector<HeardEvent> heard() const
    {
        const int32_t count = count_.load(std::memory_order_acquire);
        std::vector<HeardEvent> events;
        events.reserve(static_cast<std::size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            const Slot& slot = slots_[static_cast<std::size_t>(i)];
            events.push_back({slot.frame,
                              std::vector<uint8_t>(slot.bytes.begin(), slot.bytes.begin() + slot.size),
                              slot.audio});
        }
        return events;
    }

    // Events that did not fit in the record.
    int64_t overflow() const { return overflow_.load(std::memory_order_relaxed); }

private:
    struct Slot
    {
        jack_nframes_t frame;
        std::array<uint8_t, 3> bytes;
        int32_t size;
        float audio;
    };

    static int process(jack_nframes_t frames, void* argument)
    {
        auto* self = static_cast<JackAudioBesideMidiPeer*>(argument);
        const auto* audio = static_cast<const float*>(jack_port_get_buffer(self->audio_, frames));
        void* midi = jack_port_get_buffer(self->midi_, frames);
        const jack_nframes_t cycleStart = jack_last_frame_time(self->client_);
        const uint32_t count = jack_midi_get_event_count(midi);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, midi, i) != 0)
                continue;
            const int32_t n = self->count_.load(std::memory_order_relaxed);
            if (n >= CAPACITY) {
                self->overflow_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            Slot& slot = self->slots_[static_cast<std::size_t>(n)];
            slot.frame = cycleStart + event.time;
            slot.size = static_cast<int32_t>(event.size < 3 ? event.size : 3);
            for (int32_t b = 0; b < slot.size; ++b)
                slot.bytes[static_cast<std::size_t>(b)] = event.buffer[b];
            slot.audio = event.time < frames ? audio[event.time] : 0.0f;
            self->count_.store(n + 1, std::memory_order_release);
        }
        return 0;
    }

    std::string clientName_;
    jack_client_t* client_ = nullptr;
    jack_port_t* audio_ = nullptr;
    jack_port_t* midi_ = nullptr;
    std::vector<Slot> slots_;
    std::atomic<int32_t> count_{0};
    std::atomic<int64_t> overflow_{0};
};

} // namespace testsupport
