#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// sox and soxi as the independent reader and writer of sound files that our
// streams and converters are checked against.

// Runs a shell command and returns what it wrote to standard output; the exit
// status must be 0.
inline std::string runPeerCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    if (pipe == nullptr)
        return output;
    char chunk[65536];
    std::size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, count);
    int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " failed with status " << status;
    return output;
}

inline std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Every sample of the file as sox decodes it, interleaved, without dither.
// Doubles: sox rounds its 32-bit float output to 25 bits, while its double
// output is the exact sample value.
inline std::vector<double> soxDecode(const std::string& path)
{
    std::string bytes = runPeerCommand("sox -D " + shellQuoted(path) + " -t f64 -");
    std::vector<double> samples(bytes.size() / sizeof(double));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(double));
    return samples;
}

// The file's frame count as soxi reads it from the header.
inline uint64_t soxFrameCount(const std::string& path)
{
    return std::stoull(runPeerCommand("soxi -s " + shellQuoted(path)));
}
