#pragma once

// Renders a generator offline through a compiled schedule, as export does:
// the contraption built by the factory in a patch stand-in at 48 kHz, its
// outlet recorded by a sink, one parameter update per 64-frame control
// period. Rendered sound goes to the numpy peer as raw 32-bit floats.

#include "Portable/Contraptions/ContraptionRenderSupport.h"
#include "Portable/PatchCore/GraphTestSupport.h"
#include "Portable/PatchCore/PatchCoreTestSupport.h"
#include "Support/PythonPeer.h"

#include "Portable/PatchCore/ContraptionFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace generatortest {

// A patch stand-in with a clock's sample rate.
class RatePatch : public patchtest::TestPatch
{
public:
    double sampleRate() const override { return rate_; }
    double rate_ = 48000.0;
};

// The contraption under test, built by the factory from its short name, and
// a sink that keeps what it hears.
template <class X>
class GeneratorRender : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;

    void SetUp() override
    {
        graphtest::resetProcessWideState();
        generator_ = contraptiontest::addFactoryBuilt<X>(graph_, shortName(), &patch_, rate);
        ASSERT_NE(generator_, nullptr);
        sink_ = graph_.add("sink", {1, 0, 0, 0});
        sink_->onProcess_ = [this](const ProcessIo& io) {
            const float* in = *io.input(0);
            heard_.insert(heard_.end(), in, in + SignalVector::currentVectorLength());
        };
        graph_.connect(generator_, 0, sink_, 0);
    }

    void TearDown() override
    {
        if (!file_.empty())
            std::remove(file_.c_str());
        graphtest::resetProcessWideState();
    }

    static const char* shortName();

    // Renders count more samples in blocks of the given lengths, over and
    // over; each control period of 64 frames starts with the parameter
    // update. Returns the samples rendered by this call.
    std::vector<float> render(std::size_t count, const std::vector<int32_t>& lengths = {64})
    {
        const std::size_t start = heard_.size();
        if (heard_.capacity() < start + count)
            heard_.reserve(std::max(2 * heard_.capacity(), start + count));
        contraptiontest::runControlPeriods(graph_.schedule(), count, lengths, periodPosition_, [](int32_t) {});
        return std::vector<float>(heard_.begin() + static_cast<std::ptrdiff_t>(start), heard_.end());
    }

    // Runs generator_analysis.py on samples (written to a scratch file) with
    // the command and its further arguments; its numbers, one a line.
    std::vector<double> analyse(const std::vector<float>& samples, const std::string& command,
                                const std::string& arguments = "")
    {
        if (file_.empty())
            file_ = ::testing::TempDir() + "velmora_generator_" + std::to_string(::getpid()) + ".f32";
        contraptiontest::writeRawFloats(file_, samples);
        return testsupport::numberLines(testsupport::runPythonPeer(
            "'" +
                testsupport::testSourceFile("Portable/Contraptions/SignalGenerators",
                                            "generator_analysis.py") +
                "' " + command + " '" + file_ + "' " + std::to_string(analysisRate_) + " " + arguments,
            {"numpy"}));
    }

    RatePatch patch_;
    graphtest::TestGraph graph_;
    X* generator_ = nullptr;
    graphtest::TestSP* sink_ = nullptr;
    std::vector<float> heard_;
    int32_t periodPosition_ = 0;
    // The rate the analysis assumes; a test that changes the patch's rate
    // changes it too.
    double analysisRate_ = rate;
    std::string file_;
};

} // namespace generatortest
