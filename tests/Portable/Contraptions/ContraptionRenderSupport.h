#pragma once

// Renders one contraption offline through a compiled schedule, block by
// block, as the engine and the export do: built by the factory in a patch
// stand-in that has a clock, its inlets fed from recorded input, every
// outlet recorded, one parameter update per 64-frame control period, and
// the patch clock advanced after every block by frames x ticks per sample,
// as the patch does. Hooks let a test act at exact frames (between blocks)
// and drain the loopers' allocator answers where the audio thread would.

#include "Portable/PatchCore/GraphTestSupport.h"
#include "Portable/PatchCore/PatchCoreTestSupport.h"

#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/VLClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace contraptiontest {

// A patch stand-in with a clock: 48 kHz, 120 BPM, stopped at 0.
class ClockedPatch : public patchtest::TestPatch
{
public:
    ClockedPatch()
    {
        clock_.setSampleRate(rate_);
        clock_.setTempo(120.0);
    }
    double sampleRate() const override { return rate_; }
    const VLClock* patchClock() const override { return &clock_; }

    double rate_ = 48000.0;
    VLClock clock_;
};

class ContraptionRender
{
public:
    // Builds the contraption of shortName in patch (which must outlive this).
    ContraptionRender(const std::string& shortName, ClockedPatch& patch) : patch_(patch)
    {
        graphtest::resetProcessWideState();
        std::unique_ptr<SignalProcessor> built(
            Factory<SignalProcessor>::create(Factory<SignalProcessor>::indexOf(shortName.c_str()), &patch));
        contraption_ = built.get();
        graph_.graph_.addNode(std::move(built));
        graph_.graph_.setSampleRate(patch.rate_);
        const int32_t inlets = contraption_->audioInletCount();
        const int32_t outlets = contraption_->audioOutletCount();
        inputs_.resize(static_cast<std::size_t>(inlets));
        outputs_.resize(static_cast<std::size_t>(outlets));
        if (inlets > 0) {
            source_ = graph_.add("source", {0, inlets, 0, 0});
            source_->onProcess_ = [this](const ProcessIo& io) {
                const int32_t n = SignalVector::currentVectorLength();
                for (std::size_t c = 0; c < io.outputs_.size(); ++c) {
                    float* out = *io.outputs_[c];
                    const std::vector<float>& input = inputs_[c];
                    for (int32_t i = 0; i < n; ++i) {
                        const auto at = static_cast<std::size_t>(frame_ + i);
                        out[i] = at < input.size() ? input[at] : 0.0f;
                    }
                }
            };
            for (int32_t i = 0; i < inlets; ++i)
                graph_.connect(source_, i, contraption_, i);
        }
        if (outlets > 0) {
            sink_ = graph_.add("sink", {outlets, 0, 0, 0});
            sink_->onProcess_ = [this](const ProcessIo& io) {
                const int32_t n = SignalVector::currentVectorLength();
                for (std::size_t c = 0; c < io.inputs_.size(); ++c) {
                    const float* in = *io.inputs_[c];
                    outputs_[c].insert(outputs_[c].end(), in, in + n);
                }
            };
            for (int32_t i = 0; i < outlets; ++i)
                graph_.connect(contraption_, i, sink_, i);
        }
    }

    ~ContraptionRender() { graphtest::resetProcessWideState(); }

    ContraptionRender(const ContraptionRender&) = delete;
    ContraptionRender& operator=(const ContraptionRender&) = delete;

    template <class X>
    X& as()
    {
        auto* x = dynamic_cast<X*>(contraption_);
        VL_ASSERT(x != nullptr);
        return *x;
    }

    // Renders count more frames in blocks of the given lengths, over and
    // over, never across a control period. Before each block: beforeBlock_
    // (frame of the block's first sample), then the period's parameter
    // update at a period start. After it the clock moves on.
    void render(int64_t count, const std::vector<int32_t>& lengths = {64})
    {
        SequentialGraphEvaluationSchedule& schedule = graph_.schedule();
        // Room for the frames to come before the graph runs (the sink then
        // never allocates on its thread), grown by doubling: room for just
        // this call would copy every output at each short call, which
        // made long renders in blocks quadratic.
        for (auto& output : outputs_) {
            const auto needed = static_cast<std::size_t>(frame_ + count);
            if (output.capacity() < needed)
                output.reserve(std::max(needed, 2 * output.capacity()));
        }
        const int64_t end = frame_ + count;
        for (std::size_t i = 0; frame_ < end; ++i) {
            int32_t n = static_cast<int32_t>(std::min<int64_t>(lengths[i % lengths.size()], end - frame_));
            n = std::min(n, 64 - periodPosition_);
            if (beforeBlock_)
                beforeBlock_(frame_);
            if (periodPosition_ == 0)
                schedule.updateParameters(0.0f, 1.0f);
            SignalVector::setCurrentVectorLength(n);
            schedule.run();
            if (patch_.clock_.isRunning()) {
                patch_.clock_.setPosition(patch_.clock_.position() + n * patch_.clock_.ticksPerSample());
                patch_.clock_.setElapsedTicks(patch_.clock_.elapsedTicks() + n * patch_.clock_.ticksPerSample());
            }
            periodPosition_ = (periodPosition_ + n) % 64;
            frame_ += n;
        }
    }

    // Renders until frame (exclusive) in blocks of 64, the last one shorter.
    void renderTo(int64_t frame, const std::vector<int32_t>& lengths = {64})
    {
        if (frame > frame_)
            render(frame - frame_, lengths);
    }

    int64_t frame() const { return frame_; }
    const std::vector<float>& output(int32_t outlet) const { return outputs_[static_cast<std::size_t>(outlet)]; }

    ClockedPatch& patch_;
    graphtest::TestGraph graph_;
    SignalProcessor* contraption_ = nullptr;
    graphtest::TestSP* source_ = nullptr;
    graphtest::TestSP* sink_ = nullptr;
    // Per inlet: the sample of every frame (silence past the end).
    std::vector<std::vector<float>> inputs_;
    std::vector<std::vector<float>> outputs_;
    std::function<void(int64_t frame)> beforeBlock_;
    int64_t frame_ = 0;
    int32_t periodPosition_ = 0;
};

} // namespace contraptiontest

// ---- Additions for the filter and dynamics tests ---------------------------

#include "Support/PythonPeer.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace contraptiontest {

// A ClockedPatch at a given sample rate.
class RatedPatch : public ClockedPatch
{
public:
    explicit RatedPatch(double rate)
    {
        rate_ = rate;
        clock_.setSampleRate(rate);
    }
};

// A ContraptionRender with a patch of its own, fed by play() from the
// current frame on, whose render() answers what each outlet gave in that
// call. connected says which inlets stay connected to the source (all when
// empty); the others read the schedule's silent signal, as unconnected
// inlets do in a patch.
class ContraptionRig
{
public:
    ContraptionRig(const std::string& shortName, double rate, std::vector<bool> connected = {})
        : patch_(rate), render_(shortName, patch_), graph_(render_.graph_), contraption_(render_.contraption_)
    {
        for (std::size_t i = 0; i < connected.size(); ++i)
            if (!connected[i])
                graph_.disconnect(render_.source_, static_cast<int32_t>(i), contraption_, static_cast<int32_t>(i));
    }

    template <class X>
    X& as()
    {
        return render_.as<X>();
    }

    // What inlet plays from the current frame on (silence after it).
    void play(int32_t inlet, const std::vector<float>& samples)
    {
        std::vector<float>& in = render_.inputs_[static_cast<std::size_t>(inlet)];
        in.assign(static_cast<std::size_t>(render_.frame()), 0.0f);
        in.insert(in.end(), samples.begin(), samples.end());
    }

    std::vector<std::vector<float>> render(std::size_t count, const std::vector<int32_t>& lengths = {64})
    {
        const auto start = static_cast<std::ptrdiff_t>(render_.frame());
        render_.render(static_cast<int64_t>(count), lengths);
        std::vector<std::vector<float>> out;
        for (const auto& heard : render_.outputs_)
            out.emplace_back(heard.begin() + start, heard.end());
        return out;
    }

    std::vector<float> render0(std::size_t count, const std::vector<int32_t>& lengths = {64})
    {
        return render(count, lengths)[0];
    }

    std::size_t position() const { return static_cast<std::size_t>(render_.frame()); }

    RatedPatch patch_;
    ContraptionRender render_;
    graphtest::TestGraph& graph_;
    SignalProcessor* contraption_;
};

// A file in the test's scratch folder, removed with the object.
class ScratchFile
{
public:
    explicit ScratchFile(const std::string& name)
        : path_(::testing::TempDir() + "velmora_" + std::to_string(::getpid()) + "_" + name)
    {
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

    // Raw little-endian 32-bit floats.
    void write(const std::vector<float>& samples) const
    {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * sizeof(float)));
    }

private:
    std::string path_;
};

// Runs a peer script beside the tests of `folder` on samples, with the
// command and its further arguments; its numbers, one a line.
inline std::vector<double> analyse(const std::string& folder, const std::string& script,
                                   const std::vector<float>& samples, const std::string& command,
                                   const std::string& arguments = "")
{
    ScratchFile file(script + ".f32");
    file.write(samples);
    return testsupport::numberLines(testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile(folder, script) + "' " + command + " '" + file.path() + "' " + arguments,
        {"numpy"}));
}

} // namespace contraptiontest

// ---- Additions shared with the effect and generator renders ----------------

namespace contraptiontest {

// Raw little-endian 32-bit floats, as the numpy peers read them.
inline void writeRawFloats(const std::string& path, const std::vector<float>& samples)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

// Builds the contraption of shortName by the factory in context and hands it
// to graph, set to rate. Returns it as an X, or null where it is not one (it
// is then not added).
template <class X>
X* addFactoryBuilt(graphtest::TestGraph& graph, const char* shortName, ContraptionContext* context, double rate)
{
    std::unique_ptr<SignalProcessor> built(
        Factory<SignalProcessor>::create(Factory<SignalProcessor>::indexOf(shortName), context));
    auto* x = dynamic_cast<X*>(built.get());
    if (x == nullptr)
        return nullptr;
    graph.graph_.addNode(std::move(built));
    graph.graph_.setSampleRate(rate);
    return x;
}

// Runs schedule for count frames in blocks of the given lengths, over and
// over, never across a 64-frame control period; periodPosition says where
// the period stands and is kept across calls. Each period starts with the
// parameter update; afterBlock(n) runs after each block of n frames.
template <class AfterBlock>
void runControlPeriods(SequentialGraphEvaluationSchedule& schedule, std::size_t count,
                       const std::vector<int32_t>& lengths, int32_t& periodPosition, AfterBlock&& afterBlock)
{
    for (std::size_t done = 0, i = 0; done < count; ++i) {
        int32_t n = std::min<int32_t>(lengths[i % lengths.size()], static_cast<int32_t>(count - done));
        n = std::min(n, 64 - periodPosition);
        if (periodPosition == 0)
            schedule.updateParameters(0.0f, 1.0f);
        SignalVector::setCurrentVectorLength(n);
        schedule.run();
        afterBlock(n);
        periodPosition = (periodPosition + n) % 64;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace contraptiontest
