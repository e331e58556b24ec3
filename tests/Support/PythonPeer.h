#pragma once

// Debian's python3 as an independent peer: a script beside a test computes
// what the code under test should produce.

#include "Support/TestSourceFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// Why a peer run failed, in words that say what to install: the interpreter
// itself, one of the modules the script needs, or the script.
inline std::string pythonPeerFailure(const std::string& command, int status,
                                     const std::vector<std::string>& modules)
{
    if (::access("/usr/bin/python3", X_OK) != 0)
        return "/usr/bin/python3 is missing (install python3; run scripts/setup.sh)";
    for (const std::string& module : modules) {
        const std::string probe = "/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0)
            return "python3 cannot import " + module + " (install python3-" + module +
                   "; run scripts/setup.sh)";
    }
    return command + " failed with status " + std::to_string(status);
}

// Runs /usr/bin/python3 with `arguments` (quoted for the shell by the caller)
// and returns what it writes to standard output. Fails the calling test, and
// lets it go on, when the peer cannot be run or does not exit with 0;
// `modules` are those the script imports beyond the standard library.
inline std::string runPythonPeer(const std::string& arguments, const std::vector<std::string>& modules = {})
{
    const std::string command = "/usr/bin/python3 " + arguments;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << pythonPeerFailure(command, -1, modules);
        return {};
    }
    std::string text;
    std::array<char, 4096> chunk{};
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        text.append(chunk.data(), got);
    const int status = ::pclose(pipe);
    if (status != 0)
        ADD_FAILURE() << pythonPeerFailure(command, status, modules);
    return text;
}

// The numbers of a peer's output, one a line, up to the first line that is
// not a number.
inline std::vector<double> numberLines(const std::string& text)
{
    std::vector<double> numbers;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        double number = 0.0;
        const auto [next, error] = std::from_chars(p, end, number);
        if (error != std::errc())
            break;
        numbers.push_back(number);
        p = next;
        while (p < end && *p == '\n')
            ++p;
    }
    return numbers;
}

} // namespace testsupport
