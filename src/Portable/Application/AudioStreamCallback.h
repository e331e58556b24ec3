#pragma once

#include "Portable/Application/StreamChannelConfiguration.h"
#include "Portable/ClockRecovery/AudioSampleClockProcessor.h"
#include "Portable/ClockRecovery/ClockFaultDetectionParameters.h"

#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class AudioStreamProcessor;

// The audio thread's side of the stream controller: what one callback of the
// audio stream does with its block, and the state it keeps between blocks.
// It checks the health of the stream's timing, lets clock recovery turn the
// block's output time stamp into a smooth time and rate, silences every
// output channel the stream opened, hands the buses to the processor
// (processAudio while audio runs, processSoundfilePreview while a preview
// runs), and measures how much of the block period the work took.
//
// prepare and the setters run on the GUI thread while no stream runs; the
// callback runs on the stream's thread. The preview switch is the one value
// that changes while a stream runs: setPreviewActive takes the preview lock
// that the callback holds around the preview; detachProcessor is the
// other, for a stream that is left running.
class AudioStreamCallback
{
public:
    // A clock in seconds (any origin). Read twice per callback, at its start
    // and its end.
    using Clock = double (*)(void* context);

    AudioStreamCallback();
    ~AudioStreamCallback();

    AudioStreamCallback(const AudioStreamCallback&) = delete;
    AudioStreamCallback& operator=(const AudioStreamCallback&) = delete;

    // For a new stream: the buses of configuration (every list when full,
    // only the preview buses otherwise), outputChannelCount channels opened
    // for output, the host API's timing limits, framesPerCallback at the
    // nominal sampleRate, and the processor called (not owned; may be null).
    // Sizes the load history and configures clock recovery here, so that the
    // callback never allocates; the first restartSettlingCallbacks callbacks
    // reset clock recovery.
    void prepare(const StreamChannelConfiguration& configuration, bool full, int32_t outputChannelCount,
                 const ClockFaultDetectionParameters& limits, int32_t framesPerCallback, double sampleRate,
                 AudioStreamProcessor* processor);

    // Whether processAudio runs. Only while no stream runs.
    void setAudioActive(bool active) { audioActive_.store(active, std::memory_order_relaxed); }
    bool audioActive() const { return audioActive_.load(std::memory_order_relaxed); }
    // For a stream whose thread is never joined (a JACK stream whose server
    // went away): once this returns, no callback is inside the processor nor
    // enters it again, so the processor may be destroyed while the library
    // keeps this object. A callback under way is waited for; it never blocks.
    // GUI thread.
    void detachProcessor();

    // Whether processSoundfilePreview runs; taken under the preview lock, so
    // once this returns no callback is still inside the preview. GUI thread.
    void setPreviewActive(bool active);
    bool previewActive() const { return previewActive_.load(std::memory_order_acquire); }
    // Holds the preview lock: while the returned lock is held no callback is
    // inside processSoundfilePreview, nor enters it. GUI thread, briefly.
    std::unique_lock<std::mutex> lockPreview() { return std::unique_lock<std::mutex>(previewLock_); }

    // Tests drive the clock; the default is the monotonic clock.
    void setClock(Clock clock, void* context);

    // Where the output time of a block comes from. false: the library's
    // stamp. true: the clock's reading when the library calls, plus the
    // output latency the library gives for the block, for a library whose
    // own time is no steady clock. JACK's is an estimate that the server
    // refits every cycle: after a stall it runs at half speed and then too
    // fast for seconds, and it steps back when a cycle comes late, which
    // clock recovery would take for faults again and again. Only while no
    // stream runs.
    void setStampsFromClock(bool fromClock) { stampsFromClock_ = fromClock; }
    bool stampsFromClock() const { return stampsFromClock_; }

    // How far the output times handed to the processor lie ahead of the
    // moment the library calls (s): the output latency the library reported
    // for the stream, set while no callback runs; or, for times from the
    // clock, the latency the library gave for the last block, which is what
    // those times carry even where the stream's reported latency is 0.
    // Whoever relates the output times to the present (MIDI input, stamped
    // as it arrives) must take this one. Any thread.
    void setOutputTimeLatency(double seconds)
    {
        outputTimeLatency_.store(seconds, std::memory_order_relaxed);
    }
    double outputTimeLatency() const { return outputTimeLatency_.load(std::memory_order_relaxed); }

    // The default clock: CLOCK_MONOTONIC in seconds. Any thread.
    static double monotonicSeconds();

    // One block: inputChannels input and outputChannels output buffers of
    // frames samples each (the counts the stream was opened with; a null
    // array when it has none), the time (s of stream time) at which the
    // block's first frame reaches the converter, and whether the output
    // underflowed before it. Audio thread; allocates nothing, takes only the
    // preview lock, never fails.
    void process(const float* const* inputs, float* const* outputs, int32_t frames, double outputDacTime,
                 bool outputUnderflow);

    // The audio library's callback: userData is this object. Always asks
    // the library to go on.
    static int portAudioCallback(const void* input, void* output, unsigned long frameCount,
                                 const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                                 void* userData);

    // The rate clock recovery estimated in the last callback (the nominal
    // rate after prepare). Audio thread, or any thread while no stream runs.
    double sampleRate() const { return sampleRate_; }
    // The average of the load history in whole percent of the block period.
    int32_t averageLoadPercent() const;

private:
    StreamBusLists buses_;
    int32_t outputChannelCount_ = 0;
    AudioStreamProcessor* processor_ = nullptr;
    ClockFaultDetectionParameters limits_;
    AudioSampleClockProcessor clockProcessor_;
    double sampleRate_ = 0.0;
    int32_t restartCountdown_ = 0;
    double loadScale_ = 0.0; // percent per second of work: 100 / block period
    std::vector<int32_t> loadHistory_;
    std::size_t loadIndex_ = 0;
    int64_t loadSum_ = 0;
    Clock clock_;
    void* clockContext_ = nullptr;
    bool stampsFromClock_ = false;
    std::atomic<double> outputTimeLatency_{0.0};
    std::atomic<bool> audioActive_{false};
    std::atomic<bool> previewActive_{false};
    // Dekker's hand-over between detachProcessor and the callback: each
    // stores its own flag, then reads the other's (both sequentially
    // consistent), so either the callback sees the detachment or the
    // detacher sees the callback inside and waits for it to leave.
    std::atomic<bool> processorDetached_{false};
    std::atomic<bool> insideProcessor_{false};
    std::mutex previewLock_;
};
