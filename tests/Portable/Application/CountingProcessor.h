#pragma once

// A processor between the stream controller and the engine that counts the
// heap operations of the callback thread over a run of callbacks, for the
// live tests that prove the audio path allocates and frees nothing.

#include "LiveEngineSupport.h"
#include "Support/AllocationCounter.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

namespace enginetest {

class CountingProcessor : public ForwardingProcessor
{
public:
    using ForwardingProcessor::ForwardingProcessor;

    void processAudio(std::span<const InputBus> inputBuses, std::span<const OutputBus> outputBuses,
                      int32_t frameCount, double outputTime, double sampleRate, bool clockRestarted) override
    {
        const int64_t call = ++calls;
        const int64_t from = countFrom_.load();
        if (call == from)
            counting_.emplace();
        engine_.processAudio(inputBuses, outputBuses, frameCount, outputTime, sampleRate, clockRestarted);
        if (counting_ && call == from + countedCallbacks - 1) {
            allocations.store(counting_->allocations());
            frees.store(counting_->frees());
            counting_.reset();
            done.store(true);
        }
    }

    // Counts over the countedCallbacks callbacks that follow the next
    // `after` ones.
    void countAllocations(int64_t after) { countFrom_.store(calls.load() + after); }

    static constexpr int64_t countedCallbacks = 200;
    std::atomic<int64_t> calls{0};
    std::atomic<bool> done{false};
    std::atomic<int64_t> allocations{-1};
    std::atomic<int64_t> frees{-1};

private:
    std::atomic<int64_t> countFrom_{-1};
    std::optional<AllocationCountingScope> counting_;
};

} // namespace enginetest
