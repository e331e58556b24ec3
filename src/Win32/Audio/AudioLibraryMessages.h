#pragma once

// Sends what the ALSA and JACK libraries report into the program's log
// (ProgramLog) instead of their own default, which prints every report on
// standard error: a start without a sound card or a JACK server would print
// dozens of lines. Each cause takes one line per process: ALSA's by the
// library function that reports it, JACK's by its text without numbers.
//
// Both libraries keep one handler for the whole process. Call before they are
// first used (the audio stream controller does, before it initialises the
// audio library); calling again does no harm. GUI thread. The handlers run on
// whatever thread reports.
void routeAudioLibraryMessagesToLog();

