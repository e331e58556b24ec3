/*
 * Wraps a malloc'd block of interleaved audio frames in a reference-counted handle. create checks
 * the block's size, fills in the two guard frames and stores everything in a new record whose
 * count is already 1. Copying, assigning and destroying handles go through
 * SharedRepresentationCount, while detach and adopt move a count in and out of a handle without
 * changing it. The record's fields are set once in create and only read afterwards, so the
 * accessors need no lock.
 */
#include "DiskIO/SampleBuffer.h"

#include "DiskIO/SharedRepresentationCount.h"
#include "Portable/Foundation/Assert.h"

#include <cstdlib>
#include <cstring>

SampleBuffer::Container::~Container() = default;

void SampleBuffer::Container::destroy(SampleBufferRepresentation* representation)
{
    delete representation;
}

SampleBufferRepresentation::~SampleBufferRepresentation()
{
    // Deleting the record while a handle still counts on it would leave that handle pointing at
    // freed data.
    VL_ASSERT_MSG(count_.load(std::memory_order_relaxed) == 0, "count_ == 0");
    std::free(data_);
}

int SampleBufferRepresentation::count() const
{
    return count_.load(std::memory_order_acquire);
}

SampleBuffer::SampleBuffer(SampleBufferRepresentation* representation)
    : representation_(SharedRepresentationCount::retain(representation))
{
}

SampleBuffer::SampleBuffer(const SampleBuffer& other) : SampleBuffer(other.representation_) {}

SampleBuffer& SampleBuffer::operator=(const SampleBuffer& other)
{
    SharedRepresentationCount::assign(representation_, other.representation_);
    return *this;
}

SampleBuffer::~SampleBuffer()
{
    release();
}

void SampleBuffer::release()
{
    SharedRepresentationCount::release(representation_);
}

SampleBuffer SampleBuffer::create(Container* container, int channelCount, uint64_t frameCount, int bufferType,
                                  uint64_t dataSize, void* data, double sampleRate, int guardMode)
{
    VL_ASSERT(channelCount > 0 && frameCount > 0 && data != nullptr);
    VL_ASSERT(bufferType == sbtInt16 || bufferType == sbtFloat32);
    const uint64_t frameBytes = uint64_t(channelCount) * (bufferType == sbtFloat32 ? 4u : 2u);
    // Stereo 16-bit data has 4 bytes per frame, so 100 frames need (100 + 2) * 4 = 408 bytes. A
    // smaller block would let the guard writes below run past its end.
    VL_ASSERT_MSG(dataSize == (frameCount + 2) * frameBytes, "dataSize_ == (frameCount_ + 2) * frameSize");

    // The frame after the data repeats the last frame or the first one; the
    // frame after that repeats the first guard frame.
    auto* bytes = static_cast<unsigned char*>(data);
    unsigned char* guard = bytes + frameCount * frameBytes;
    if (guardMode == SampleLoadParameters::GUARD_LAST_FRAME)
        std::memcpy(guard, guard - frameBytes, frameBytes);
    else if (guardMode == SampleLoadParameters::GUARD_FIRST_FRAME)
        std::memcpy(guard, bytes, frameBytes);
    else
        VL_ASSERT_MSG(false, "false");
    // Must follow the branch above, since it copies the guard frame just written. In the 408-byte
    // example the guards lie at bytes 400 and 404.
    std::memcpy(guard + frameBytes, guard, frameBytes);

    auto* representation = new SampleBufferRepresentation;
    representation->container_ = container;
    representation->channelCount_ = channelCount;
    representation->sampleRate_ = sampleRate;
    representation->frameCount_ = frameCount;
    representation->bufferType_ = bufferType;
    representation->guardMode_ = guardMode;
    representation->dataSize_ = dataSize;
    representation->data_ = data;
    SampleBuffer buffer;
    // Set directly, because the constructor taking a representation would count up a record that
    // already starts at 1, and the data would never be freed.
    buffer.representation_ = representation;
    return buffer;
}

SampleBufferRepresentation* SampleBuffer::detach()
{
    SampleBufferRepresentation* representation = representation_;
    // Clearing the pointer keeps this handle's destructor from releasing the count that the caller
    // now holds.
    representation_ = nullptr;
    return representation;
}

SampleBuffer SampleBuffer::adopt(SampleBufferRepresentation* representation)
{
    SampleBuffer buffer;
    // Takes over the caller's count without raising it, so each detached count may be adopted only
    // once.
    buffer.representation_ = representation;
    return buffer;
}

int SampleBuffer::channelCount() const
{
    VL_ASSERT_MSG(representation_ != nullptr, "impl_ != 0");
    return representation_->channelCount_;
}

double SampleBuffer::sampleRate() const
{
    VL_ASSERT_MSG(representation_ != nullptr, "impl_ != 0");
    return representation_->sampleRate_;
}

uint64_t SampleBuffer::frameCount() const
{
    VL_ASSERT_MSG(representation_ != nullptr, "impl_ != 0");
    return representation_->frameCount_;
}

int SampleBuffer::bufferType() const
{
    VL_ASSERT_MSG(representation_ != nullptr, "impl_ != 0");
    return representation_->bufferType_;
}

int SampleBuffer::guardMode() const
{
    VL_ASSERT_MSG(representation_ != nullptr, "impl_ != 0");
    return representation_->guardMode_;
}

uint64_t SampleBuffer::dataSize() const
{
    VL_ASSERT_MSG(representation_ != nullptr, "impl_ != 0");
    return representation_->dataSize_;
}

const int16_t* SampleBuffer::int16Data() const
{
    VL_ASSERT_MSG(representation_ != nullptr, "impl_ != 0");
    // The data is stored untyped, so this check must come before the cast.
    VL_ASSERT_MSG(representation_->bufferType_ == sbtInt16, "bufferType_ == sbtInt16");
    return static_cast<const int16_t*>(representation_->data_);
}

const float* SampleBuffer::float32Data() const
{
    VL_ASSERT_MSG(representation_ != nullptr, "impl_ != 0");
    VL_ASSERT_MSG(representation_->bufferType_ == sbtFloat32, "bufferType_ == sbtFloat32");
    return static_cast<const float*>(representation_->data_);
}
