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
        for (auto& output : outputs_)
            output.reserve(static_cast<std::size_t>(frame_ + count));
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
