// A JACK MIDI source for the welcome road: a client of the given name whose
// port "<name>:output" sends the control changes read from standard input,
// one "NUMBER VALUE" pair a line, on channel 1. It says "ready" once the port
// exists and "sent NUMBER VALUE" once each change has gone out in a cycle;
// it ends at the end of its input.

#include "Support/JackMidiSourcePeer.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CLIENT-NAME\n", argv[0]);
        return 2;
    }
    testsupport::JackMidiSourcePeer peer(argv[1]);
    const std::string failure = peer.start();
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    int number = 0;
    int value = 0;
    while (std::scanf("%d %d", &number, &value) == 2) {
        peer.send({0xB0, static_cast<uint8_t>(number & 127), static_cast<uint8_t>(value & 127)});
        if (!peer.waitUntilSent())
            return 1;
        std::printf("sent %d %d\n", number, value);
        std::fflush(stdout);
    }
    return 0;
}
