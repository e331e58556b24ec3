#pragma once

// Sends what the ALSA and JACK libraries report into the program's log
// (ProgramLog) instead of their own default, which prints every report on
// standard error: a start without a sound card or a JACK server would print
// dozens of lines. Each cause takes one line per process: ALSA's by the
// library function that reports it, JACK's by its text without numbers.
//
// Both libraries keep one handler for the whole process. Call before they are
// first used (the audio stream controller does, before it initialises the
// audio library, and so does each JACK MIDI port as its client opens, since
// MIDI may open before audio or without it); calling again does no harm. GUI
// thread. The handlers run on whatever thread reports.
void routeAudioLibraryMessagesToLog();


// How many times the JACK library has closed and freed every client of this
// process by itself. Once it takes its server for gone (a connection the
// server refused is enough: a busy server refuses new clients for a while),
// it does so when the next client of the process opens; a client handle
// made before is then dangling, or names that newer client, and must not be
// closed. Counted from the library's own report, so only after
// routeAudioLibraryMessagesToLog. Any thread.
unsigned jackClientsClosedByLibrary();
