#pragma once

#include "DiskIO/SampleLoadParameters.h"

#include <atomic>
#include <cstdint>

class SampleBufferRepresentation;

// A counted handle to the data of a loaded sample: one contiguous array of
// interleaved frames, 16-bit integers or 32-bit floats, followed by two guard
// frames so that interpolating readers read past the end without a bounds
// check. The sample loader makes a buffer and attaches it to its sample; the
// audio thread reads it while the sample plays; it is freed on the GUI thread
// when its last handle goes, wherever that happens.
//
// Handles may be copied and released on any thread; the audio thread does so
// without allocating or locking.
class SampleBuffer
{
public:
    // Receives a buffer whose last handle is released, so that it is freed on
    // the thread that owns the sample pool.
    class Container
    {
    public:
        virtual ~Container();

        // Called on the releasing thread (any thread); the container takes
        // the representation and must free it. The base frees it at once.
        virtual void destroy(SampleBufferRepresentation* representation);
    };

    // The null handle.
    SampleBuffer() = default;

    // A new handle to a representation (counted up); null gives the null
    // handle.
    explicit SampleBuffer(SampleBufferRepresentation* representation);

    SampleBuffer(const SampleBuffer& other);
    SampleBuffer& operator=(const SampleBuffer& other);
    ~SampleBuffer();

    // A new buffer of frameCount frames of channelCount interleaved samples
    // of bufferType (sbtInt16 or sbtFloat32) at sampleRate: takes data, one
    // array from std::malloc of dataSize bytes = (frameCount + 2) x
    // channelCount x bytes per sample, whose first frameCount frames are
    // filled, and writes the two guard frames after them per guardMode
    // (GUARD_LAST_FRAME or GUARD_FIRST_FRAME; anything else is a programming
    // error). frameCount is at least 1. The container frees it when the last
    // handle goes (null: freed at once). Count 1 (this handle). Any thread.
    static SampleBuffer create(Container* container, int channelCount, uint64_t frameCount, int bufferType,
                               uint64_t dataSize, void* data, double sampleRate, int guardMode);

    // Gives up the handle's count without releasing it and returns the
    // representation (null for the null handle); adopt takes such a count
    // back into a handle. For the sample that keeps its buffer in an atomic
    // cell.
    SampleBufferRepresentation* detach();
    static SampleBuffer adopt(SampleBufferRepresentation* representation);

    bool isNull() const { return representation_ == nullptr; }
    SampleBufferRepresentation* representation() const { return representation_; }

    // Any thread, without a lock; not for the null handle.
    int channelCount() const;
    double sampleRate() const;   // frames per second
    uint64_t frameCount() const; // frames of data, without the guard frames
    int bufferType() const;      // sbtInt16 or sbtFloat32
    int guardMode() const;
    uint64_t dataSize() const; // bytes, guard frames included

    // The interleaved frames, guard frames included. Requires a buffer
    // (assertion "impl_ != 0") of the type asked for (assertions
    // "bufferType_ == sbtInt16", "bufferType_ == sbtFloat32").
    const int16_t* int16Data() const;
    const float* float32Data() const;

private:
    void release();

    SampleBufferRepresentation* representation_ = nullptr;
};

// The shared record behind SampleBuffer handles. Only SampleBuffer reads and
// writes its fields; its container deletes it once handed it, which frees
// the data.
class SampleBufferRepresentation
{
public:
    ~SampleBufferRepresentation();

    SampleBufferRepresentation(const SampleBufferRepresentation&) = delete;
    SampleBufferRepresentation& operator=(const SampleBufferRepresentation&) = delete;

    uint64_t dataSize() const { return dataSize_; }
    // The handles, for the container's check; any thread.
    int count() const;

private:
    friend class SampleBuffer;
    friend class SharedRepresentationCount;

    SampleBufferRepresentation() = default;

    std::atomic<int> count_{1};
    SampleBuffer::Container* container_ = nullptr;
    int channelCount_ = 0;
    double sampleRate_ = 0.0;
    uint64_t frameCount_ = 0;
    int bufferType_ = sbtInt16;
    int guardMode_ = SampleLoadParameters::GUARD_LAST_FRAME;
    uint64_t dataSize_ = 0;
    void* data_ = nullptr;
};
