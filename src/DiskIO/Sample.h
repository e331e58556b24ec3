#pragma once

#include "DiskIO/SampleBuffer.h"
#include "DiskIO/SampleLoadParameters.h"
#include "DiskIO/Soundfile.h"

#include <atomic>
#include <cstdint>
#include <string>

class ActiveMessagePort;
class SampleRepresentation;

// A counted handle to a sound file decoded whole into memory, in the channel
// count, rate, length and sample type its user asked for. The sample pool
// hands samples out on the GUI thread and has them loaded on the sample
// loader thread; the data arrives later as a SampleBuffer attached to the
// sample. Contraption properties hold samples; the contraptions that play
// them read the buffer while they process.
//
// Handles may be copied and released on any thread, the audio thread
// included (no allocation, no lock); the last release hands the sample to its
// container, which destroys it on the GUI thread.
class Sample
{
public:
    // Why a sample that has finished loading holds no buffer.
    enum LoadError : int
    {
        NO_LOAD_ERROR = 0,
        TOO_LARGE_FOR_MEMORY = 1, // its data would not fit in memory
        CANNOT_READ_FILE = 2,     // its file could not be opened or read
    };

    // Receives a sample whose last handle is released and serves the waits
    // for its buffer.
    class Container
    {
    public:
        virtual ~Container();

        // The thread that owns port's context: sends the loader a request
        // to be told, on that context's queue, when the sample's load ends.
        virtual void requestBufferNotification(const Sample& sample, ActiveMessagePort& port) = 0;

        // Called on the releasing thread (any thread) with the sample whose
        // count just reached 0. The base destroys it at once.
        virtual void destroy(SampleRepresentation* representation);
    };

    // The null handle.
    Sample() = default;

    // A new handle to a representation (counted up); null gives the null
    // handle. The representation's count may be 0 only on the thread that
    // owns the sample pool, before the container has destroyed it.
    explicit Sample(SampleRepresentation* representation);

    Sample(const Sample& other);
    Sample& operator=(const Sample& other);
    ~Sample();

    // A new sample of soundfile with parameters and no buffer, count 1 (this
    // handle). waitFlag: the engine's samples-wait-for-disk flag, which must
    // outlive the sample. The container (null: deleted at once) receives it
    // when the last handle goes. Allocates; not for the audio thread.
    static Sample create(Container* container, const std::atomic<bool>* waitFlag, const Soundfile& soundfile,
                         const SampleLoadParameters& parameters);

    bool isNull() const { return representation_ == nullptr; }
    SampleRepresentation* representation() const { return representation_; }

    // Read accessors: any thread, without a lock. Not for the null handle.
    const Soundfile& soundfile() const;
    const SampleLoadParameters& loadParameters() const;
    // The buffer, or the null handle while the sample is not loaded (or its
    // load failed or was cancelled). Audio thread safe.
    SampleBuffer buffer() const;
    // The load has ended: with a buffer, with a load error, or cancelled.
    bool isLoadFinished() const;
    LoadError loadError() const;
    // With CANNOT_READ_FILE, the disk engine's code of the failure.
    IoError::ErrorCode readError() const;
    // When the load failed, the sentence that says why; empty otherwise.
    // Not for the audio thread.
    std::string loadErrorText() const;
    // The handles and the buffer reservations now; momentarily out of date.
    int useCount() const;
    unsigned bufferReservationCount() const;

    // The buffer, waiting for it first when the sample has none yet, its
    // load has not ended, the engine's samples-wait-for-disk flag is set and
    // its sound file is ready or still loading. While it waits, the calling
    // thread runs the messages of port's context, which it must own: the
    // audio thread with the audio-to-loader port, or, while audio is off, the
    // GUI thread acting for it with the same port. The conditions are read
    // at every message and at least every recheckMilliseconds, so clearing
    // the flag, or the sound file failing, ends the wait soon.
    // Returns the null handle when no buffer is there. Blocks: only the
    // exporting or waiting-for-disk audio path and the GUI thread call it
    // with the flag set; with the flag clear it never blocks and never
    // allocates.
    SampleBuffer waitForBuffer(ActiveMessagePort& port) const;

    // As above, but gives up after timeoutMilliseconds; a GUI thread that
    // must not hang on a slow disk bounds its wait this way.
    SampleBuffer waitForBuffer(ActiveMessagePort& port, uint32_t timeoutMilliseconds) const;

    static constexpr uint32_t recheckMilliseconds = 20;

private:
    bool mustWait() const;
    SampleBuffer waitFor(ActiveMessagePort& port, bool bounded, uint32_t timeoutMilliseconds) const;
    void release();

    SampleRepresentation* representation_ = nullptr;
};

// A Sample handle that also reserves the sample's buffer: a reserved sample
// is loaded before the others and its file read at a higher priority. The
// sample-playing contraptions hold their samples this way. Any thread, as
// Sample.
class SampleBufferReservation : public Sample
{
public:
    SampleBufferReservation() = default;
    explicit SampleBufferReservation(const Sample& sample);
    SampleBufferReservation(const SampleBufferReservation& other);
    SampleBufferReservation& operator=(const SampleBufferReservation& other);
    ~SampleBufferReservation();

private:
    void reserve();
    void unreserve();
};

// The shared record behind Sample handles. The sample pool and the loader
// read and write it through the members below; everything else goes through
// Sample.
//
// The handle count and a flag that the sample's destruction is on its way to
// the pool's thread share one atomic word, so that the pool can take a new
// handle to a sample released a moment ago on another thread without the
// sample being destroyed twice or not at all: a release that brings the
// count to 0 sends the sample to its container only when the flag was clear,
// and sets it in the same step.
class SampleRepresentation
{
public:
    // The record is destroyed only by its container, once its count is 0 and
    // no reservation is left (assertions "count_ == 0",
    // "bufferReservationCount_ == 0"); releases the buffer and the sound file.
    ~SampleRepresentation();

    SampleRepresentation(const SampleRepresentation&) = delete;
    SampleRepresentation& operator=(const SampleRepresentation&) = delete;

    Sample::Container* container() const { return container_; }
    const Soundfile& soundfile() const { return soundfile_; }
    const SampleLoadParameters& parameters() const { return parameters_; }
    int count() const;
    unsigned bufferReservationCount() const
    {
        return bufferReservationCount_.load(std::memory_order_relaxed);
    }
    bool isLoadFinished() const { return loadFinished_.load(std::memory_order_acquire); }

    // The pool's thread, in the container's deferred destruction: true when
    // the count is still 0 and the record may be destroyed; otherwise a
    // handle was taken meanwhile, the in-transit flag is cleared and the
    // sample lives on.
    bool confirmDestruction();

    // The loader thread: attaches the buffer (taking its handle) and ends the
    // load; or ends it without a buffer, with error, the bytes it needed and,
    // for a file that could not be read, the code of that failure.
    void finishLoad(SampleBuffer buffer);
    void failLoad(Sample::LoadError error, uint64_t bytesNeeded,
                  IoError::ErrorCode readError = IoError::NO_ERROR);
    void cancelLoad();

private:
    friend class Sample;
    friend class SampleBufferReservation;

    static constexpr uint64_t countMask = 0xFFFFFFFFu;
    static constexpr uint64_t destructionInTransit = uint64_t(1) << 32;

    SampleRepresentation(Sample::Container* container, const std::atomic<bool>* waitFlag,
                         const Soundfile& soundfile, const SampleLoadParameters& parameters);

    std::atomic<uint64_t> countAndFlag_{1};
    Sample::Container* container_;
    const std::atomic<bool>* waitFlag_;
    Soundfile soundfile_;
    SampleLoadParameters parameters_;
    // Holds one count of the buffer once attached.
    std::atomic<SampleBufferRepresentation*> buffer_{nullptr};
    std::atomic<unsigned> bufferReservationCount_{0};
    // Published last by the loader, with release ordering, after the buffer
    // or the error.
    std::atomic<bool> loadFinished_{false};
    Sample::LoadError loadError_ = Sample::NO_LOAD_ERROR;
    uint64_t bytesNeeded_ = 0;
    IoError::ErrorCode readError_ = IoError::NO_ERROR;
};
