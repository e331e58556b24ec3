#pragma once

#include "DiskIO/IoError.h"
#include "DiskIO/Soundfile.h"

#include <cstdint>
#include <memory>

class ActiveMessagePort;
class ActiveMessageThreadContext;
class IoParameters;
class IoQueueTerminationListener;
class IoScheduler;
class MillisecondClock;
class SynchronousInputStream;

// Plays one identified sound file: the file players, the sound input's file
// mode and the preview read it in the audio callback, the sample loader reads
// whole files through it. It keeps a play region with optional looping, a
// read position and a sample-rate conversion factor; its prefetch queue is
// kept filled ahead of the read position, by time at the stream's data rate,
// and the prefetched bytes are converted by its sample copier.
//
// A read never waits for the disk unless the queue's wait flag is set (during
// export, when the settings ask for it, and for sample loading): frames whose
// data has not arrived play as silence, are counted as missed
// (InputSoundfileStream_FramesMissed), and are skipped so that playback stays
// in time. A stream whose file cannot be opened or read fails for good: it
// plays silence, its reads answer false and errorCode says why.
//
// One thread uses a stream at a time (the owner: the thread that owns the
// port's context); no operation locks. The owner must keep executing its
// context's messages, or buffers never come back. Reads, cue, jumpTo, seek
// and the region setters never allocate or wait (unless the wait flag is
// set); creation and destruction allocate and free.
class InputSoundfileStream
{
public:
    enum State : int32_t
    {
        IDLE = 0,
        CUED = 2,
        STREAMING = 3,
        FAILED = 4,
    };

    // priorityMode: 0 for playback; 1 and 2 for the sample loader's
    // background loads (their reads go at scheduling classes 4 and 5).
    enum PriorityMode : int
    {
        PRIORITY_NORMAL = 0,
        PRIORITY_RESERVED_SAMPLE = 1,
        PRIORITY_SAMPLE = 2,
    };

    // soundfile must be ready (assertion "soundfile.state() == sReady"). The
    // file is read unbuffered from the sound file's path. port: the owner's
    // port to the I/O thread. interpolate: convert the sample rate (the
    // factor is 1.0 until set). blocking: always wait for the disk; else wait
    // only while the parameters' input wait flag is set. listener (optional)
    // is told when the stream's queue is finally gone, after destruction.
    // Owner's thread; allocates.
    static std::unique_ptr<InputSoundfileStream> create(const Soundfile& soundfile, IoParameters& parameters,
                                                        IoScheduler& scheduler, ActiveMessagePort& port,
                                                        bool interpolate, bool blocking,
                                                        int priorityMode = PRIORITY_NORMAL,
                                                        IoQueueTerminationListener* listener = nullptr);

    // As above over a stream of the caller's (owned from here on), for reads
    // that do not come from the sound file's own path.
    static std::unique_ptr<InputSoundfileStream>
    create(const Soundfile& soundfile, SynchronousInputStream* source, IoParameters& parameters,
           IoScheduler& scheduler, ActiveMessagePort& port, bool interpolate, bool blocking,
           int priorityMode = PRIORITY_NORMAL, IoQueueTerminationListener* listener = nullptr,
           const MillisecondClock* clock = nullptr);

    // Terminates the queue (it finishes on the I/O thread and is deleted when
    // its termination comes back to the owner) and releases the sound file.
    // Returns at once. Owner's thread.
    ~InputSoundfileStream();

    // Does the destructor's work with the I/O thread now, so that the rest
    // of the destruction (which frees memory) may run on any thread: the
    // queue is terminated, and afterwards the stream may only be destroyed.
    // Owner's thread; allocates from the owner's arena only, frees nothing.
    void terminate();

    // The stream's queue, once terminated, is freed by the thread that owns
    // context, except what lives in the owner's arena (PrefetchQueue::freeOn):
    // for streams read on the audio thread, which must free nothing. Call
    // once, before the stream is terminated, on context's owner thread.
    void freeQueueOn(ActiveMessageThreadContext& context);

    InputSoundfileStream(const InputSoundfileStream&) = delete;
    InputSoundfileStream& operator=(const InputSoundfileStream&) = delete;

    // Input frames per output frame: the file's sample rate over the rate the
    // stream is played at; finite and above 0. A stream made without
    // interpolation accepts only 1.0.
    void setSampleRateConversionFactor(double factor);
    double sampleRateConversionFactor() const;

    // The play region [start, end) in frames. A looping region plays
    // start..end-1 over and over; an empty one (start >= end) plays silence.
    // A loop that fits one buffer is read once and replayed from memory. A
    // stream that is cued or streaming requests data again from its read
    // position.
    void setRegion(uint32_t start, uint32_t end, bool looping);
    // Start 0, end the frame count, not looping.
    void setWholeFileRegion();

    // Positions the stream at frame and requests its data without starting
    // to play (state CUED). Without looping nothing is requested at or
    // beyond the region end, and reads there give silence. A looping stream
    // takes a frame at or beyond its loop end round the loop (start +
    // (frame - end) modulo the loop's length), as playing there would; the
    // region setters do the same with the read position. Frames before the
    // region start play up to it.
    void cue(uint32_t frame);
    // Positions at frame and plays from there (state STREAMING); the data is
    // due extraDelayMs milliseconds from now.
    void jumpTo(uint32_t frame, uint32_t extraDelayMs = 0);
    // Positions at frame without changing the state.
    void seek(uint32_t frame);
    // Starts playing from the read position; the reads call it themselves.
    void beginStreaming();

    // Reads frameCount output frames into outputChannelCount (at most
    // MAXIMUM_CHANNEL_COUNT) per-channel buffers. inputFramesConsumed
    // receives the file frames used. True when every frame produced came
    // from data (silence past the end of a region that does not loop counts
    // as data); false when frames were missed or the stream has failed.
    // Output channels beyond the file's are left as they are, except where
    // silence is written for missing data.
    bool readFloat(float* const* channels, int outputChannelCount, uint32_t frameCount,
                   uint32_t& inputFramesConsumed);
    // The same into one interleaved buffer; channels beyond the file's are 0.
    bool readChannels(float* interleaved, int outputChannelCount, uint32_t frameCount,
                      uint32_t& inputFramesConsumed);
    bool readInt16(int16_t* interleaved, int outputChannelCount, uint32_t frameCount,
                   uint32_t& inputFramesConsumed);

    // The frame the next read starts at.
    uint32_t position() const;
    State state() const;
    // No request of the queue is still waiting for its read.
    bool hasNoPendingReads() const;
    // 0 unless the stream has failed: the code of the open or read that
    // failed it, or FORMAT_NOT_SUPPORTED for a frame no buffer can hold.
    IoError::ErrorCode errorCode() const;

    const Soundfile& soundfile() const;

private:
    class Impl;
    explicit InputSoundfileStream(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};
