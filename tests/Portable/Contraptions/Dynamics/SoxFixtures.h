#pragma once

// Test signals made by sox (sine bursts, steady levels, silence), and sox's
// own measurements of what the dynamics contraptions made of them.

#include "DiskIO/SoxPeer.h"
#include "Portable/Contraptions/ContraptionRenderSupport.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace contraptiontest {

// `sox -n` through the given effects: one channel of 32-bit floats at rate,
// decoded by sox.
inline std::vector<float> soxSynth(const std::string& effects, double rate)
{
    ScratchFile file("fixture.wav");
    // The rate given to the null input too, so that sox synthesises at it
    // instead of resampling.
    const std::string r = std::to_string(static_cast<int>(rate));
    runPeerCommand("sox -r " + r + " -n -r " + r + " -c 1 -b 32 -e floating-point " +
                   shellQuoted(file.path()) + " " + effects);
    const std::vector<double> decoded = soxDecode(file.path());
    return std::vector<float>(decoded.begin(), decoded.end());
}

// A sine of the frequency at a linear level for the given seconds.
inline std::vector<float> soxTone(double frequency, double level, double seconds, double rate)
{
    return soxSynth("synth " + std::to_string(seconds) + " sine " + std::to_string(frequency) + " vol " +
                        std::to_string(level),
                    rate);
}

// A constant level for the given seconds (a sine of 0 Hz shifted).
inline std::vector<float> soxLevel(double level, double seconds, double rate)
{
    if (level == 0.0)
        return soxSynth("synth " + std::to_string(seconds) + " sine 0", rate);
    return soxSynth("synth " + std::to_string(seconds) + " sine 0 dcshift " + std::to_string(level), rate);
}

inline std::vector<float> concatenated(std::initializer_list<std::vector<float>> pieces)
{
    std::vector<float> all;
    for (const auto& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// What sox reads in the samples written as a WAVE file by sox: its "stat"
// maximum amplitude, and the header's sample count (`sox --i -s`).
struct SoxReading
{
    double maximumAmplitude = 0.0;
    uint64_t samples = 0;
};

inline SoxReading soxRead(const std::vector<float>& samples, double rate)
{
    ScratchFile raw("output.f32");
    raw.write(samples);
    ScratchFile wave("output.wav");
    // -V1: a peak of exactly 1.0 is no clipping worth a warning here.
    runPeerCommand("sox -V1 -t f32 -r " + std::to_string(static_cast<int>(rate)) + " -c 1 " + shellQuoted(raw.path()) +
                   " -b 32 -e floating-point " + shellQuoted(wave.path()));
    SoxReading reading;
    const std::string stat = runPeerCommand("sox " + shellQuoted(wave.path()) + " -n stat 2>&1");
    const std::string label = "Maximum amplitude:";
    const std::size_t at = stat.find(label);
    EXPECT_NE(at, std::string::npos) << stat;
    if (at != std::string::npos)
        reading.maximumAmplitude = std::stod(stat.substr(at + label.size()));
    reading.samples = std::stoull(runPeerCommand("sox --i -s " + shellQuoted(wave.path())));
    return reading;
}

} // namespace contraptiontest
