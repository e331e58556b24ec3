#pragma once

// The ways another program takes a sound file away from a stream that was
// opened for it: deleting it, or rewriting it in place in another layout, so
// that its bytes no longer read as the header the stream holds says.

#include <cstdlib>
#include <string>

namespace testsupport {

struct SoundFileSpoiling
{
    const char* what;
    const char* name;    // a name for the file the case spoils
    const char* command; // FILE stands for the file's path
};

inline constexpr SoundFileSpoiling soundFileSpoilings[] = {
    {"deleted", "gone.wav", "rm FILE"},
    {"rewritten by sox in place as 8-bit mono at 22050 Hz", "rewritten.wav",
     "sox -D -r 22050 -n -c 1 -b 8 FILE synth 3 sine 300"},
};

// The case's shell command on path.
inline std::string spoilingCommand(const SoundFileSpoiling& spoiling, const std::string& path)
{
    std::string quoted = "'";
    for (const char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    std::string command = spoiling.command;
    command.replace(command.find("FILE"), 4, quoted);
    return command;
}

// Runs it; its exit status (0 when it did its part).
inline int spoil(const SoundFileSpoiling& spoiling, const std::string& path)
{
    return std::system(spoilingCommand(spoiling, path).c_str());
}

} // namespace testsupport
