#pragma once

// Renders an effect offline through a compiled schedule, as export does: the
// contraption built by the factory in a patch stand-in that has a clock and
// a rhythmic-unit pool, its inlets fed from sample arrays by a source (or
// left unconnected), its outlets recorded by a sink, one parameter update
// per 64-frame control period and the clock advanced after every block as
// the patch advances it. Rendered sound goes to the numpy peer as raw
// 32-bit floats.

#include "Portable/Contraptions/ContraptionRenderSupport.h"
#include "Portable/PatchCore/GraphTestSupport.h"
#include "Portable/PatchCore/PatchCoreTestSupport.h"
#include "Support/PythonPeer.h"

#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/VLClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace effecttest {

// A patch stand-in with the clock and the rhythmic-unit pool a patch gives
// its contraptions.
class ClockPatch : public patchtest::TestPatch
{
public:
    ClockPatch()
    {
        clock_.setSampleRate(44100.0);
        clock_.setTempo(120.0);
        pool_.addStandardUnits();
    }
    double sampleRate() const override { return clock_.sampleRate(); }
    const VLClock* patchClock() const override { return &clock_; }
    RhythmicUnitPool* rhythmicUnitPool() override { return &pool_; }

    VLClock clock_;
    RhythmicUnitPool pool_;
};

// A sine of the frequency (Hz) at the rate, sample n = amplitude sin(w n).
inline std::vector<float> sine(std::size_t count, double frequency, double rate, double amplitude = 1.0)
{
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n)
        samples[n] = static_cast<float>(amplitude * std::sin(6.283185307179586 * frequency / rate * n));
    return samples;
}

// Uniform noise in [-amplitude, amplitude) from a linear congruential
// generator of its own; every value is exact in float.
inline std::vector<float> noise(std::size_t count, uint32_t seed, double amplitude = 0.5)
{
    std::vector<float> samples(count);
    for (float& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(((seed >> 8) / 8388608.0 - 1.0) * amplitude);
    }
    return samples;
}

inline std::vector<float> impulse(std::size_t count, std::size_t at = 0, float height = 1.0f)
{
    std::vector<float> samples(count, 0.0f);
    samples[at] = height;
    return samples;
}

// The contraption under test at 44100 Hz, built by the factory from its
// short name, fed by a source with one outlet per inlet and heard by a
// sink with one inlet per outlet.
template <class X>
class EffectRender : public ::testing::Test
{
protected:
    static constexpr double rate = 44100.0;

    void SetUp() override
    {
        graphtest::resetProcessWideState();
        effect_ = contraptiontest::addFactoryBuilt<X>(graph_, shortName(), &patch_, rate);
        ASSERT_NE(effect_, nullptr);
        const int32_t inlets = effect_->audioInletCount();
        const int32_t outlets = effect_->audioOutletCount();
        inputs_.resize(static_cast<std::size_t>(inlets));
        outputs_.resize(static_cast<std::size_t>(outlets));
        source_ = graph_.add("source", {0, inlets, 0, 0});
        source_->onProcess_ = [this](const ProcessIo& io) {
            const int32_t n = SignalVector::currentVectorLength();
            for (std::size_t k = 0; k < io.outputs_.size(); ++k) {
                const std::vector<float>& in = inputs_[k];
                for (int32_t i = 0; i < n; ++i) {
                    const std::size_t t = rendered_ + static_cast<std::size_t>(i);
                    (*io.outputs_[k])[i] = t < in.size() ? in[t] : 0.0f;
                }
            }
        };
        for (int32_t i = 0; i < inlets; ++i)
            graph_.connect(source_, i, effect_, i);
        sink_ = graph_.add("sink", {outlets, 0, 0, 0});
        sink_->onProcess_ = [this](const ProcessIo& io) {
            const int32_t n = SignalVector::currentVectorLength();
            for (std::size_t k = 0; k < io.inputs_.size(); ++k)
                outputs_[k].insert(outputs_[k].end(), *io.inputs_[k], *io.inputs_[k] + n);
        };
        for (int32_t i = 0; i < outlets; ++i)
            graph_.connect(effect_, i, sink_, i);
    }

    void TearDown() override
    {
        for (const std::string& file : files_)
            std::remove(file.c_str());
        graphtest::resetProcessWideState();
    }

    static const char* shortName();

    // Leaves inlet i unconnected, so that it reads the patch's zero signal.
    void disconnectInlet(int32_t i) { graph_.disconnect(source_, i, effect_, i); }

    // A new sample rate for the patch, its clock and the contraption, as
    // the patch sets one (GUI thread, between blocks). The stream restarts
    // at the new rate, so the next block begins a control period.
    void setRate(double sampleRate)
    {
        patch_.clock_.setSampleRate(sampleRate);
        graph_.graph_.setSampleRate(sampleRate);
        analysisRate_ = sampleRate;
        periodPosition_ = 0;
    }

    // Renders count more samples in blocks of the given lengths, over and
    // over, never across a control period; each period starts with the
    // parameter update, and a running clock advances after each block.
    // Returns outlet `outlet`'s samples of this call.
    std::vector<float> render(std::size_t count, const std::vector<int32_t>& lengths = {64},
                              std::size_t outlet = 0)
    {
        const std::size_t start = outputs_.empty() ? 0 : outputs_[0].size();
        // Room grown by doubling: room for just this call would copy every
        // output at each block of a long render made of short calls.
        for (std::vector<float>& out : outputs_)
            if (out.capacity() < start + count)
                out.reserve(std::max(start + count, 2 * out.capacity()));
        contraptiontest::runControlPeriods(graph_.schedule(), count, lengths, periodPosition_, [this](int32_t n) {
            VLClock& clock = patch_.clock_;
            if (clock.isRunning())
                clock.setPosition(clock.position() + n * clock.ticksPerSample());
            rendered_ += static_cast<std::size_t>(n);
        });
        return outlet < outputs_.size() ? std::vector<float>(outputs_[outlet].begin() +
                                                                 static_cast<std::ptrdiff_t>(start),
                                                             outputs_[outlet].end())
                                        : std::vector<float>();
    }

    // Runs effect_analysis.py COMMAND RATE FILES ARGUMENTS, with each signal
    // written to a scratch file; its numbers, one a line.
    std::vector<double> analyse(const std::string& command, const std::vector<const std::vector<float>*>& signals,
                                const std::string& arguments = "")
    {
        std::string list;
        for (std::size_t i = 0; i < signals.size(); ++i) {
            const std::string file = ::testing::TempDir() + "velmora_effect_" + std::to_string(::getpid()) + "_" +
                                     std::to_string(files_.size()) + ".f32";
            files_.push_back(file);
            contraptiontest::writeRawFloats(file, *signals[i]);
            list += (i ? "," : "") + file;
        }
        return testsupport::numberLines(testsupport::runPythonPeer(
            "'" + testsupport::testSourceFile("Portable/Contraptions/Effects", "effect_analysis.py") + "' " +
                command + " " + std::to_string(analysisRate_) + " '" + list + "' " + arguments,
            {"numpy"}));
    }

    ClockPatch patch_;
    graphtest::TestGraph graph_;
    X* effect_ = nullptr;
    graphtest::TestSP* source_ = nullptr;
    graphtest::TestSP* sink_ = nullptr;
    // What each inlet receives, from the first sample rendered on; silence
    // after the end.
    std::vector<std::vector<float>> inputs_;
    // What each outlet gave, from the first sample on.
    std::vector<std::vector<float>> outputs_;
    std::size_t rendered_ = 0;
    int32_t periodPosition_ = 0;
    double analysisRate_ = rate;
    std::vector<std::string> files_;
};

} // namespace effecttest
