#pragma once

#include <string>

// Time and pitch texts for editors, pitch labels and the transport. All pure.

// "MM:SS.mmm", or "HH:MM:SS.mmm" from one hour on or when forceHours is set;
// milliseconds are truncated. A negative time (or NaN) shows as 0, and times
// past 4294967295 seconds show as that.
std::string formatSeconds(double seconds, bool forceHours);

// "elapsed / total", both with hours when total is an hour or more; the empty
// string when total is 0 or less.
std::string formatElapsedAndTotalTime(double elapsedSeconds, double totalSeconds);

// Note name and octave, 60 giving "C5" and 69 "A5"; empty outside 0 .. 127.
std::string midiNoteName(int note);

// midiNoteName followed by " +offset" or " -offset" when offset is not 0
// ("A5 +12", "A5 -7"); empty when the note has no name.
std::string midiNoteNameWithOffset(int note, int offset);

// What frequencyToMidiNote returns for a frequency that is not above 0 or
// not finite: callers treat any negative note as no note.
inline constexpr int kNoMidiNote = -2147483647 - 1;

// The nearest MIDI note of a frequency in Hz (A 440 Hz is 69).
int frequencyToMidiNote(double frequencyHz);

// frequencyToMidiNote, and in cents the deviation of the frequency from that
// note, truncated toward zero; cents is 0 when there is no note.
int frequencyToMidiNoteAndCents(double frequencyHz, int& cents);
