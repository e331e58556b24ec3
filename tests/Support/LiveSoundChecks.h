#pragma once

// What the live tests hear and write, checked by other tools: the program's
// outputs recorded by jack_rec, files read by soxi, and the numbers a numpy
// script of the tests' own finds in them.

#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

// Records `seconds` of the given ports of the program's JACK client into
// `file` as `bits`-bit samples; jack_rec's exit status. The large ring buffer
// keeps a loaded machine from losing frames on the way to the disk.
inline int recordProgramOutputs(
    const std::string& file, int seconds, int bits,
    std::initializer_list<const char*> ports = {"PortAudio:out_0", "PortAudio:out_1"})
{
    std::string command = "/usr/bin/jack_rec -f '" + file + "' -d " + std::to_string(seconds) + " -b " +
                          std::to_string(bits) + " -B 262144";
    for (const char* port : ports)
        command += std::string(" ") + port;
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// What soxi prints for `option` (such as "-r" or "-s") on `file`; empty when
// it cannot read the file.
inline std::string soxi(const std::string& option, const std::string& file)
{
    std::string text;
    if (FILE* pipe = ::popen(("soxi " + option + " '" + file + "' 2>/dev/null").c_str(), "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            text += line;
        ::pclose(pipe);
    }
    return text;
}

// The numbers printed by the numpy script `script` in the tests' `folder`,
// run on `arguments` (each quoted for the shell here).
inline std::vector<double> numpyPeerNumbers(const std::string& folder, const std::string& script,
                                            const std::vector<std::string>& arguments)
{
    std::string command = "'" + testSourceFile(folder, script) + "'";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    return numberLines(runPythonPeer(command, {"numpy"}));
}

} // namespace testsupport
