#pragma once

// The MIDI ports' private bookkeeping of their RtMidi handles' JACK clients;
// not for users of the MIDI ports.

#include <memory>

class RtMidiIn;
class RtMidiOut;

// Whether the JACK library has closed an RtMidi handle's JACK client by
// itself. Once the library takes its server for gone (the server stopped,
// or a busy one refused a connection), the next JACK client the process
// opens makes it close and free every client the process still has. A
// handle whose client went that way must never reach the JACK library
// again: closing its port or destroying it (RtMidi's destructor closes the
// client) writes to freed memory, or closes a newer client that the library
// made at the same address. Taken right after the handle is made (RtMidi
// opens the client then); ALSA sequencer handles are never closed so.
class MidiClientMark
{
public:
    MidiClientMark() = default;
    // GUI thread: makes sure the JACK library's reports, from which its
    // clean-ups are counted, are routed (routeAudioLibraryMessagesToLog).
    static MidiClientMark afterOpening(int api);

    // Any thread.
    bool closedByLibrary() const;

private:
    bool jack_ = false;
    unsigned libraryClosesAtOpen_ = 0;
};

// Lets a handle go: destroyed, unless the library has closed its client, in
// which case it is abandoned: kept, never touched again, for the rest of the
// process. The leak is RtMidi's small wrapper around the freed client, once
// per port the library closed. A null handle is ignored.
void releaseMidiHandle(std::unique_ptr<RtMidiIn> handle, const MidiClientMark& mark);
void releaseMidiHandle(std::unique_ptr<RtMidiOut> handle, const MidiClientMark& mark);
