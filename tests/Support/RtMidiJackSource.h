#pragma once

// A JACK MIDI output that the MIDI library opens itself, as a virtual port
// "<client>:out", for tests that want its own way of sending.
//
// The library's JACK output frees the queue its process callback reads
// before it closes its client, so destroying it while JACK's thread is
// still inside a cycle that saw the port open reads freed memory and kills
// the test program (it did, on a loaded machine). The port is therefore
// closed first, and the handle destroyed only once every cycle that could
// have seen it has long ended.

#include <RtMidi.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class RtMidiJackSource
{
public:
    explicit RtMidiJackSource(const std::string& clientName)
        : out_(std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, clientName))
    {
        out_->openVirtualPort("out");
    }

    ~RtMidiJackSource()
    {
        out_->closePort();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }

    RtMidiJackSource(const RtMidiJackSource&) = delete;
    RtMidiJackSource& operator=(const RtMidiJackSource&) = delete;

    void sendMessage(const std::vector<unsigned char>& message)
    {
        std::vector<unsigned char> copy = message;
        out_->sendMessage(&copy);
    }

private:
    std::unique_ptr<RtMidiOut> out_;
};

} // namespace testsupport
