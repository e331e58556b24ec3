#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The program's log: what the program and the libraries it uses want the
// user to know that no dialog shows (which MIDI system it uses, why a device
// library failed). Each line goes to standard error, behind "Velmora: ", and
// the most recent ones are kept for the user interface to show.
//
// Any thread except the audio thread (it locks and allocates).
class ProgramLog
{
public:
    // The number of recent lines kept.
    static constexpr std::size_t KEPT_LINES = 1000;

    // Writes one line (a line break inside it is written as a space).
    static void write(const std::string& line);
    // Writes line only the first time cause is given in this process: a
    // library that reports the same problem over and over (a missing sound
    // card, a JACK server that is not running) takes one line for it. True
    // when the line was written.
    static bool writeOnce(const std::string& cause, const std::string& line);

    // The kept lines, oldest first, without the prefix.
    static std::vector<std::string> recentLines();
};
