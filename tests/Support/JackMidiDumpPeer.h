#pragma once

// jack_midi_dump as the real receiver of what the program sends: it opens a
// JACK MIDI input port "<client>:input" and prints each event it receives with
// its time in frames since it started. Needs a running JACK server
// (JackServerFixture).

#include "Support/ChildProcess.h"

#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

struct DumpedMidiEvent
{
    // Frames since the dump started, at the server's sample rate.
    int64_t frame = 0;
    std::vector<uint8_t> bytes;
};

class JackMidiDumpPeer
{
public:
    explicit JackMidiDumpPeer(std::string clientName = "midi-dump") : clientName_(std::move(clientName)) {}

    // Starts the dump and waits for its port. Empty on success, else why not.
    std::string start()
    {
        // Line-buffered, so that events can be read while it runs.
        if (!process_.start({"stdbuf", "-oL", "jack_midi_dump", "-a", clientName_}))
            return "jack_midi_dump could not be started (install jackd2)";
        const bool up = waitUntil(
            [this] {
                return !process_.isRunning() ||
                       jackToolOutput("jack_lsp").find(portName()) != std::string::npos;
            },
            std::chrono::seconds(30), HEAVY_POLL);
        if (!up || !process_.isRunning())
            return "jack_midi_dump did not open its port; its output:\n" + process_.output();
        return {};
    }

    void stop() { process_.stop(); }

    // The JACK port name, and the device's unique name as our MIDI layer
    // makes it.
    std::string portName() const { return clientName_ + ":input"; }
    std::string uniqueDeviceName() const { return portName() + "%0"; }

    // The events printed so far, in order.
    std::vector<DumpedMidiEvent> events() const { return parse(process_.output()); }

    // Waits until at least count events have arrived.
    bool waitForEvents(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(30000))
    {
        return waitUntil([&] { return events().size() >= count; }, timeout);
    }

    std::string rawOutput() const { return process_.output(); }

    // Lines "  <frames>: <hex byte> <hex byte> ... <description>": the bytes
    // are the two-digit hexadecimal words after the colon, up to the first
    // word that is not one.
    static std::vector<DumpedMidiEvent> parse(const std::string& text)
    {
        std::vector<DumpedMidiEvent> events;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            const std::string frameText = line.substr(0, colon);
            std::size_t digits = 0;
            bool isFrame = false;
            for (char c : frameText) {
                if (std::isdigit(static_cast<unsigned char>(c))) {
                    ++digits;
                    isFrame = true;
                } else if (c != ' ') {
                    isFrame = false;
                    break;
                }
            }
            if (!isFrame || digits == 0)
                continue;
            DumpedMidiEvent event;
            event.frame = std::stoll(frameText);
            std::istringstream words(line.substr(colon + 1));
            std::string word;
            while (words >> word && word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])) &&
                   std::isxdigit(static_cast<unsigned char>(word[1])))
                event.bytes.push_back(static_cast<uint8_t>(std::stoi(word, nullptr, 16)));
            if (!event.bytes.empty())
                events.push_back(event);
        }
        return events;
    }

private:
    std::string clientName_;
    ChildProcess process_;
};

} // namespace testsupport
