#pragma once

#include "DiskIO/IoError.h"
#include "DiskIO/SoundfileHeader.h"
#include "Portable/Foundation/PortableFilePath.h"

#include <atomic>
#include <cstdint>

class SoundfileContainer;
class SoundfileFormat;

// The shared record behind Soundfile handles. Only Soundfile reads and
// writes its fields; its owner (the container it was made with) may read its
// path without holding a handle, since a record whose count has reached 0
// must not be counted up again, and deletes it once the container has been
// handed it.
class SoundfileRepresentation
{
public:
    ~SoundfileRepresentation();

    SoundfileRepresentation(const SoundfileRepresentation&) = delete;
    SoundfileRepresentation& operator=(const SoundfileRepresentation&) = delete;

    // The thread that writes the sound file, or its owner while no handle is
    // left.
    const PortableFilePath& path() const { return path_; }

private:
    friend class Soundfile;
    friend class SharedRepresentationCount;

    SoundfileRepresentation(const PortableFilePath& path, SoundfileContainer* container, int state);

    std::atomic<int> count_{1};
    // Output streams of the file asked to end whose writes are not all done.
    std::atomic<int> closingWriters_{0};
    // Set once an output stream of the program has opened the file.
    std::atomic<bool> writtenHere_{false};
    // Why a stream could not read the file as identified; 0 while none
    // failed.
    std::atomic<int> unreadable_{0};
    SoundfileContainer* container_;
    std::atomic<int> state_;
    IoError::ErrorCode errorCode_ = IoError::NO_ERROR;
    PortableFilePath path_;
    // The format fields are rewritten by the thread that writes the file
    // (its header grows with every flush) while the audio and GUI threads
    // read them; each is read and written whole, without ordering, since
    // none of them guards other data.
    template <class T>
    class Field
    {
    public:
        Field(T value) : value_(value) {}
        operator T() const { return value_.load(std::memory_order_relaxed); }
        Field& operator=(T value)
        {
            value_.store(value, std::memory_order_relaxed);
            return *this;
        }

    private:
        std::atomic<T> value_;
    };

    Field<const SoundfileFormat*> format_ = nullptr;
    SoundfileHeaderStorage header_;
    Field<double> sampleRate_ = 0.0;
    Field<int> channelCount_ = 0;
    Field<int> sampleFormat_ = 0;
    Field<int> significantBits_ = 0;
    Field<int> byteOrder_ = 0;
    Field<int> frameSize_ = 0;
    Field<uint32_t> frameCount_ = 0u;
    Field<int32_t> bytesPerSecond_ = 0;
    Field<uint32_t> dataStart_ = 0u;
    // The file's size and modification time (nanoseconds) when it was last
    // identified; known only when the identification could read them.
    Field<bool> stampKnown_ = false;
    Field<uint64_t> stampSize_ = uint64_t(0);
    Field<int64_t> stampModified_ = int64_t(0);
};
