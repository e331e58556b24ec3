#pragma once

// What the live tests on a private JACK server share: the JACK clients they
// start (jack_metro, jack_midiseq, ...), each waited for until its port is
// there, and the MIDI devices those clients show up as. A peer is the
// caller's: its ChildProcess stops it when it goes, at the end of the test
// body at the latest.

#include "Portable/Foundation/DeviceDescriptor.h"
#include "Portable/Foundation/DeviceList.h"
#include "Support/ChildProcess.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Win32/Midi/MidiSystem.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace enginetest {

class LivePeers
{
public:
    // Starts peer with arguments and waits until port is listed by jack_lsp;
    // false when the peer could not start or ended first.
    static bool start(testsupport::ChildProcess& peer, const std::vector<std::string>& arguments,
                      const std::string& port)
    {
        if (!peer.start(arguments))
            return false;
        return testsupport::waitUntil(
                   [&] {
                       return !peer.isRunning() ||
                              testsupport::jackToolOutput("jack_lsp").find(port) != std::string::npos;
                   },
                   std::chrono::seconds(60), testsupport::HEAVY_POLL) &&
               peer.isRunning();
    }

    // jack_metro's beeps (880 Hz, 240 per minute) into the device input
    // port (such as "PortAudio:in_0"); false when it did not start.
    static bool startMetro(testsupport::ChildProcess& metro, const std::string& devicePort)
    {
        return start(metro, {"jack_metro", "-n", "metro", "-b", "240", "-f", "880", "-a", "0.5", "-d", "50"},
                     "metro:240_bpm") &&
               std::system(("timeout 10 jack_connect metro:240_bpm " + devicePort).c_str()) == 0;
    }
};

// Two seconds of jack_metro's beeps and of the device output port recorded
// by jack_rec into file, compared by passthrough_check.py: the delay in
// frames that makes the output equal the input (negative when none does),
// the frames compared, and the frames that differ. Empty when jack_rec
// failed.
inline std::vector<double> recordMetroPassthrough(const std::string& file, const std::string& devicePort)
{
    const std::string record = "/usr/bin/jack_rec -f '" + file + "' -d 2 -b 32 -B 262144 metro:240_bpm " +
                               devicePort + " >/dev/null 2>&1";
    if (std::system(record.c_str()) != 0)
        return {};
    return testsupport::numberLines(testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("Portable/Application", "passthrough_check.py") + "' '" + file + "'",
        {"numpy"}));
}

// The MIDI device whose unique name begins with prefix, once the MIDI system
// lists it (an empty descriptor after a minute).
inline DeviceDescriptor findMidiDevice(bool input, const std::string& prefix)
{
    DeviceDescriptor found;
    testsupport::waitUntil(
        [&] {
            const auto list = input ? midiInputDeviceNames() : midiOutputDeviceNames();
            for (int32_t i = 0; i < list->count(); ++i) {
                if (list->device(i).uniqueName().rfind(prefix, 0) == 0) {
                    found = list->device(i);
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(60), testsupport::HEAVY_POLL);
    return found;
}

} // namespace enginetest
