#pragma once

// What the mixer tests share: signals to feed, and the numpy peer
// (mixer_model.py) that predicts whole renders from the published gain laws.

#include "Portable/Contraptions/ContraptionRenderSupport.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace mixertest {

// A sine of the given cycles per sample and amplitude.
inline std::vector<float> sine(std::size_t frames, double cyclesPerSample, double amplitude = 0.5)
{
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(6.283185307179586 * cyclesPerSample * i));
    return samples;
}

// Uniform noise in [-amplitude, amplitude], repeatable by seed.
inline std::vector<float> noise(std::size_t frames, uint32_t seed, double amplitude = 0.5)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(static_cast<float>(-amplitude),
                                                  static_cast<float>(amplitude));
    std::vector<float> samples(frames);
    for (float& sample : samples)
        sample = uniform(generator);
    return samples;
}

inline std::vector<float> constant(std::size_t frames, float value)
{
    return std::vector<float>(frames, value);
}

// Channels of equal length as frames, interleaved.
inline std::vector<float> interleaved(const std::vector<std::vector<float>>& channels)
{
    std::vector<float> frames;
    if (channels.empty())
        return frames;
    const std::size_t count = channels[0].size();
    frames.reserve(count * channels.size());
    for (std::size_t i = 0; i < count; ++i)
        for (const auto& channel : channels)
            frames.push_back(channel[i]);
    return frames;
}

// Runs mixer_model.py COMMAND on what the inlets were fed and what the
// outlets gave (each list the same length), with further arguments; the
// largest difference it found, or NaN when it printed none.
inline double modelError(const std::string& command, const std::vector<std::vector<float>>& inputs,
                         const std::vector<std::vector<float>>& outputs, const std::string& arguments)
{
    contraptiontest::ScratchFile in("mixer_in.f32");
    contraptiontest::ScratchFile out("mixer_out.f32");
    in.write(interleaved(inputs));
    out.write(interleaved(outputs));
    const std::vector<double> numbers = testsupport::numberLines(testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("Portable/Contraptions/Mixers", "mixer_model.py") + "' " + command +
            " '" + in.path() + "' '" + out.path() + "' " + arguments,
        {"numpy"}));
    return numbers.size() == 1 ? numbers[0] : std::nan("");
}

} // namespace mixertest
