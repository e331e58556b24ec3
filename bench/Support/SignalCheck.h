#pragma once

// What a benchmark needs to check its own output before it times anything:
// the RMS and peak of a stretch of samples, the samples of a sound file as
// sox reads them (a peer's output or our own file, read by another tool),
// and a check of measured levels against a computed value and the peer's
// that prints what it compared and says whether it held. A benchmark whose
// check fails prints why and exits non-zero without timing.

#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace signalcheck {

struct Levels
{
    double rms = 0.0;
    double peak = 0.0;
    std::size_t samples = 0;
};

// Over count frames of stride interleaved samples, one channel.
inline Levels levelsOf(const float* samples, std::size_t count, std::size_t stride = 1)
{
    Levels levels;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = samples[i * stride];
        sum += x * x;
        levels.peak = std::max(levels.peak, std::fabs(x));
    }
    levels.samples = count;
    levels.rms = count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
    return levels;
}

// The samples of a sound file as 32-bit floats, interleaved, and its channel
// count, decoded by sox; nothing when sox could not read it.
struct SoundFile
{
    std::vector<float> samples;
    int channels = 0;
};

inline std::optional<SoundFile> readWithSox(const std::string& path)
{
    SoundFile file;
    {
        const std::string query = "soxi -c '" + path + "' 2>/dev/null";
        std::FILE* pipe = ::popen(query.c_str(), "r");
        if (pipe == nullptr)
            return std::nullopt;
        if (std::fscanf(pipe, "%d", &file.channels) != 1)
            file.channels = 0;
        if (::pclose(pipe) != 0 || file.channels <= 0)
            return std::nullopt;
    }
    const std::string command = "sox '" + path + "' -t f32 - 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    float chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, sizeof(float), 4096, pipe)) > 0)
        file.samples.insert(file.samples.end(), chunk, chunk + got);
    if (::pclose(pipe) != 0)
        return std::nullopt;
    return file;
}

inline bool near(double measured, double expected, double relativeTolerance)
{
    return std::fabs(measured - expected) <= relativeTolerance * std::fabs(expected);
}

// Prints "what: RMS r (expected e), peak p (expected q)" and whether both are
// within the relative tolerance of the computed sinusoid of amplitude
// expectedAmplitude (RMS amplitude/sqrt 2; the peak of a sampled sinusoid may
// fall short of the amplitude by up to peakShortfall).
inline bool checkSinusoid(const char* what, Levels measured, double expectedAmplitude, double tolerance,
                          double peakShortfall = 0.0)
{
    const double expectedRms = expectedAmplitude / std::sqrt(2.0);
    const bool rmsOk = near(measured.rms, expectedRms, tolerance);
    const bool peakOk = measured.peak <= expectedAmplitude * (1.0 + tolerance) &&
                        measured.peak >= expectedAmplitude * (1.0 - tolerance - peakShortfall);
    std::printf("  check %-34s RMS %.6f (computed %.6f), peak %.6f (computed %.6f) over %zu samples: %s\n",
                what, measured.rms, expectedRms, measured.peak, expectedAmplitude, measured.samples,
                rmsOk && peakOk ? "ok" : "FAILED");
    return rmsOk && peakOk;
}

// Ours against the peer's: RMS and peak each within the relative tolerance.
inline bool checkAgainstPeer(const char* what, Levels ours, Levels peer, double tolerance)
{
    const bool ok = near(ours.rms, peer.rms, tolerance) && near(ours.peak, peer.peak, tolerance);
    std::printf("  check %-34s RMS %.6f vs peer %.6f, peak %.6f vs peer %.6f (within %.2f%%): %s\n", what,
                ours.rms, peer.rms, ours.peak, peer.peak, tolerance * 100.0, ok ? "ok" : "FAILED");
    return ok;
}

// The median of the values (which it sorts); nothing for none.
inline std::optional<double> median(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

} // namespace signalcheck
