/*
 * Turns each PortAudio callback into one processed block: the block's output time goes through the
 * sample clock processor, the outputs are silenced, the buses are pointed at the library's
 * channels and the processor fills them. The time this took enters a running load average, which
 * can restart the clock in a later block. The sizes, limits and buses come from prepare, which has
 * to run before the first block. Other threads steer a running stream through atomics, plus a
 * mutex for the preview and a wait for detaching.
 */
#include "Portable/Application/AudioStreamCallback.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Interfaces/AudioStreamProcessor.h"

#include <cstring>
#include <ctime>
#include <thread>

namespace {

double monotonicClock(void*)
{
    return AudioStreamCallback::monotonicSeconds();
}

// The most a library may put between the present and a block's output time;
// anything else it reports is not a latency.
constexpr double maximumOutputLatency = 1.0;

} // namespace

double AudioStreamCallback::monotonicSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

AudioStreamCallback::AudioStreamCallback() : clock_(&monotonicClock) {}

AudioStreamCallback::~AudioStreamCallback() = default;

// Writes plain fields that process reads without a lock, so it must not overlap a running
// callback.
void AudioStreamCallback::prepare(const StreamChannelConfiguration& configuration, bool full,
                                  int32_t outputChannelCount, const ClockFaultDetectionParameters& limits,
                                  int32_t framesPerCallback, double sampleRate,
                                  AudioStreamProcessor* processor)
{
    VL_ASSERT(framesPerCallback > 0);
    VL_ASSERT(sampleRate > 0.0);
    VL_ASSERT(limits.cpuLoadWindowCallbacks > 0);
    buses_.build(configuration, full);
    outputChannelCount_ = outputChannelCount;
    processor_ = processor;
    // Copied before configure below, which is given the address of this member and not of the
    // caller's object.
    limits_ = limits;

    const double period = framesPerCallback / sampleRate;
    loadHistory_.assign(static_cast<std::size_t>(limits_.cpuLoadWindowCallbacks), 0);
    loadIndex_ = 0;
    loadSum_ = 0;
    // Converts seconds into percent of a block's duration: 480 frames at 48000 Hz last 0.01 s, the
    // scale is 10000, and 0.004 s of work counts as 40.
    loadScale_ = 100.0 / period;
    restartCountdown_ = limits_.restartSettlingCallbacks;
    sampleRate_ = sampleRate;
    clockProcessor_.configure(framesPerCallback, sampleRate, &limits_);
}

void AudioStreamCallback::setPreviewActive(bool active)
{
    // process holds this lock during a preview call, so once this returns after switching off, no
    // preview call is running and none starts until it is switched on again.
    const std::lock_guard<std::mutex> lock(previewLock_);
    previewActive_.store(active, std::memory_order_release);
}

void AudioStreamCallback::detachProcessor()
{
    // This side stores the flag and then reads insideProcessor_; process stores insideProcessor_
    // and then reads the flag. Sequential consistency lets at least one see the other, so the
    // processor is not entered after the return. Calling this from within the processor would spin
    // forever.
    processorDetached_.store(true, std::memory_order_seq_cst);
    while (insideProcessor_.load(std::memory_order_seq_cst))
        std::this_thread::yield();
}

void AudioStreamCallback::setClock(Clock clock, void* context)
{
    clock_ = clock != nullptr ? clock : &monotonicClock;
    clockContext_ = context;
}

int32_t AudioStreamCallback::averageLoadPercent() const
{
    if (loadHistory_.empty())
        return 0;
    // Divides by the whole window, including the zeros prepare put there, and truncates: one load
    // of 50 in a window of 4 gives 12.
    return static_cast<int32_t>(loadSum_ / static_cast<int64_t>(loadHistory_.size()));
}

void AudioStreamCallback::process(const float* const* inputs, float* const* outputs, int32_t frames,
                                  double outputDacTime, bool outputUnderflow)
{
    const double start = clock_(clockContext_);

    // The resets of the settling count are not restarts the processor hears
    // of: they follow every opening of the stream.
    bool clockRestarted = false;
    // While the count runs, underflows and load are not looked at. A count of 3 resets the clock
    // in three successive blocks.
    if (restartCountdown_ > 0) {
        --restartCountdown_;
        clockProcessor_.reset();
    } else if ((outputUnderflow && limits_.restartOnOutputUnderflow) ||
               averageLoadPercent() > limits_.maximumAverageCpuLoadPercent) {
        clockProcessor_.reset();
        restartCountdown_ = limits_.restartSettlingCallbacks;
        clockRestarted = true;
    }

    const AudioSampleClockProcessor::Update clock = clockProcessor_.update(outputDacTime);
    // A fault also counts during settling: it refills the count and is reported as a restart.
    if (clock.fault) {
        restartCountdown_ = limits_.restartSettlingCallbacks;
        clockRestarted = true;
    }
    sampleRate_ = clock.sampleRate;

    // Every opened output channel starts silent: a bus that nothing writes
    // in this block (a pair no endpoint uses any more, the preview's channels
    // while it is off) must not replay what the channel held before.
    const auto bytes = static_cast<std::size_t>(frames) * sizeof(float);
    for (int32_t c = 0; c < outputChannelCount_; ++c)
        std::memset(outputs[c], 0, bytes);

    insideProcessor_.store(true, std::memory_order_seq_cst);
    const bool attached = processor_ != nullptr && !processorDetached_.load(std::memory_order_seq_cst);
    if (attached && audioActive_.load(std::memory_order_relaxed)) {
        // The pointers are valid for this callback only, so they are set anew for each block.
        for (AudioStreamProcessor::InputBus& bus : buses_.inputBuses())
            bus.buffer = const_cast<float*>(inputs[bus.streamChannel]);
        for (AudioStreamProcessor::OutputBus& bus : buses_.outputBuses())
            bus.buffer = outputs[bus.streamChannel];
        processor_->processAudio(buses_.inputBuses(), buses_.outputBuses(), frames, clock.outputTime,
                                 clock.sampleRate, clockRestarted);
    }

    if (attached && previewActive_.load(std::memory_order_acquire)) {
        const std::lock_guard<std::mutex> lock(previewLock_);
        // Asked again because the preview may have been switched off between the first test, which
        // spares an idle preview the lock, and taking it.
        if (previewActive_.load(std::memory_order_relaxed)) {
            for (AudioStreamProcessor::OutputBus& bus : buses_.previewBuses())
                bus.buffer = outputs[bus.streamChannel];
            processor_->processSoundfilePreview(buses_.previewBuses(), frames, clock.outputTime);
        }
    }
    insideProcessor_.store(false, std::memory_order_release);

    const double elapsed = clock_(clockContext_) - start;
    const auto load = static_cast<int32_t>(elapsed * loadScale_);
    if (!loadHistory_.empty()) {
        int32_t& slot = loadHistory_[loadIndex_];
        // The sum follows by the difference alone: replacing 30 with 50 adds 20, with no pass over
        // the window.
        loadSum_ += load - slot;
        slot = load;
        if (++loadIndex_ == loadHistory_.size())
            loadIndex_ = 0;
    }
}

int AudioStreamCallback::portAudioCallback(const void* input, void* output, unsigned long frameCount,
                                           const PaStreamCallbackTimeInfo* timeInfo,
                                           PaStreamCallbackFlags statusFlags, void* userData)
{
    auto* callback = static_cast<AudioStreamCallback*>(userData);
    double outputTime = timeInfo != nullptr ? timeInfo->outputBufferDacTime : 0.0;
    if (callback->stampsFromClock_ && timeInfo != nullptr) {
        double latency = timeInfo->outputBufferDacTime - timeInfo->currentTime;
        // Written as a negation so that NaN fails too: 0.012 is kept, while -0.5 and 3.0 become 0.
        if (!(latency >= 0.0 && latency <= maximumOutputLatency))
            latency = 0.0;
        // Puts the stamp on the same clock that process measures with, keeping only the latency
        // from the library's times.
        outputTime = callback->clock_(callback->clockContext_) + latency;
        callback->outputTimeLatency_.store(latency, std::memory_order_relaxed);
    }
    callback->process(static_cast<const float* const*>(input), static_cast<float* const*>(output),
                      static_cast<int32_t>(frameCount), outputTime, (statusFlags & paOutputUnderflow) != 0);
    return paContinue;
}
