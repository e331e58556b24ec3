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
    SoundfileContainer* container_;
    std::atomic<int> state_;
    IoError::ErrorCode errorCode_ = IoError::NO_ERROR;
    PortableFilePath path_;
    const SoundfileFormat* format_;
    SoundfileHeaderStorage header_;
    double sampleRate_ = 0.0;
    int channelCount_ = 0;
    int sampleFormat_ = 0;
    int significantBits_ = 0;
    int byteOrder_ = 0;
    int frameSize_ = 0;
    uint32_t frameCount_ = 0;
    int32_t bytesPerSecond_ = 0;
    uint32_t dataStart_ = 0;
};
