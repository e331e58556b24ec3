#pragma once

#include "DiskIO/IoError.h"
#include "DiskIO/Soundfile.h"

#include <cstdint>
#include <memory>

class ActiveMessagePort;
class IoParameters;
class IoQueueTerminationListener;
class IoScheduler;
class SynchronousOutputStream;

// Records float audio into one sound file: the file recorders write to it
// from the audio callback, the export from the GUI thread while it renders.
// The sound file is a new one (sPendingCreation, prepared by its format's
// makeHeader) or an existing ready file that is overwritten or appended to.
// Frames are converted into the file's sample format, packed into buffers
// from the stream's write queue, and each full buffer is committed; the I/O
// thread creates or opens the file, writes the header and the data, and
// keeps the header's sizes up to date. Appending to a file whose sample data
// is followed by other chunks keeps those chunks, moved after the new data.
//
// When the write-behind budget is spent and the stream may not wait (the
// parameters' output wait flag is clear), frames are dropped: they are
// counted in OutputSoundfileStream_FramesDropped and never in the file, and
// the recording goes on. A failed open or write fails the stream for good;
// errorCode says why.
//
// One thread uses a stream (the owner, which owns the port's context); it
// must keep executing its context's messages. write and flush never allocate
// from the general heap once the buffer pool has grown to its steady state;
// creation and destruction allocate and free.
class OutputSoundfileStream
{
public:
    enum State : int32_t
    {
        sIdle = 0,
        sWriting = 1,
        sFailed = 2,
    };

    // soundfile: sPendingCreation, or sReady for overwriting or appending.
    // port: the owner's port to the I/O thread. The listener (optional) is
    // told when the queue is finally gone and the file closed, after
    // destruction. Owner's thread; allocates.
    static std::unique_ptr<OutputSoundfileStream> create(IoParameters& parameters, IoScheduler& scheduler,
                                                         ActiveMessagePort& port, const Soundfile& soundfile,
                                                         IoQueueTerminationListener* listener = nullptr);

    // As above over a stream of the caller's (owned from here on), for data
    // that does not go to the sound file's own path.
    static std::unique_ptr<OutputSoundfileStream> create(IoParameters& parameters, IoScheduler& scheduler,
                                                         ActiveMessagePort& port, const Soundfile& soundfile,
                                                         SynchronousOutputStream* sink,
                                                         IoQueueTerminationListener* listener = nullptr);

    // A buffer still being filled is released unwritten (its frames count as
    // dropped); the queue is terminated, which still writes what was
    // committed and closes the file; the sound file is released. Returns at
    // once. Owner's thread.
    ~OutputSoundfileStream();

    // Does the destructor's work with the I/O thread now (a buffer still
    // being filled is released unwritten, the queue is terminated), so that
    // the rest of the destruction, which frees memory, may run on any
    // thread; afterwards the stream may only be destroyed. Owner's thread;
    // allocates from the owner's arena only, frees nothing.
    void terminate();

    OutputSoundfileStream(const OutputSoundfileStream&) = delete;
    OutputSoundfileStream& operator=(const OutputSoundfileStream&) = delete;

    // From idle only (assertion "state_ == OutputSoundfileStream::sIdle"):
    // the file is created anew before the first write; frames go from 0.
    void beginOverwrite();
    // From idle only: frames go after the sound file's frames.
    void beginAppend();

    // Queues frameCount frames of channelCount per-channel buffers (file
    // channels beyond them are written as zeros, further source channels are
    // ignored). True when every frame was queued; false when some were
    // dropped or the stream has failed. Only while writing.
    bool write(const float* const* channels, int channelCount, uint32_t frameCount);

    // Commits the partly filled buffer, so that every frame queued so far
    // reaches the file. Owners call it before they stop.
    void flush();

    // Whether writing frameCount frames now would wait for the disk (or,
    // while the stream may not wait, drop frames): it needs a new buffer
    // while the write-behind budget is spent. An owner that must stay
    // responsive while the disk is slow (the export keeps its progress
    // dialog alive) waits in its own way until this is false.
    bool writeWouldWait(uint32_t frameCount) const;

    // Gives the file up: nothing queued and not yet written reaches it, and
    // the I/O thread touches it no more (its header is not updated either).
    // For an owner that deletes the file or stops trusting it; writes
    // afterwards are dropped.
    void discard();

    State state() const;
    // The frame position (from the data start) where the next frame goes.
    uint32_t framesWritten() const;
    // Bytes committed and not yet written; the owner waits for 0 (executing
    // its messages) before it reports the end of a recording.
    uint32_t bytesInFlight() const;
    // 0 while healthy; the code of the open or write that failed the stream.
    IoError::ErrorCode errorCode() const;
    const Soundfile& soundfile() const;

private:
    class Impl;
    explicit OutputSoundfileStream(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};
