#include "DiskIO/Sample.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageQueue.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/PortableFilePath.h"

#include <algorithm>
#include <chrono>

Sample::Container::~Container() = default;

void Sample::Container::destroy(SampleRepresentation* representation)
{
    delete representation;
}

// ---------------------------------------------------------------------------
// The representation

SampleRepresentation::SampleRepresentation(Sample::Container* container, const std::atomic<bool>* waitFlag,
                                           const Soundfile& soundfile, const SampleLoadParameters& parameters)
    : container_(container), waitFlag_(waitFlag), soundfile_(soundfile), parameters_(parameters)
{
}

SampleRepresentation::~SampleRepresentation()
{
    VL_ASSERT_MSG((countAndFlag_.load(std::memory_order_relaxed) & countMask) == 0, "count_ == 0");
    VL_ASSERT_MSG(bufferReservationCount_.load(std::memory_order_relaxed) == 0,
                  "bufferReservationCount_ == 0");
    SampleBuffer::adopt(buffer_.exchange(nullptr, std::memory_order_acquire));
}

int SampleRepresentation::count() const
{
    return int(countAndFlag_.load(std::memory_order_relaxed) & countMask);
}

bool SampleRepresentation::confirmDestruction()
{
    uint64_t word = countAndFlag_.load(std::memory_order_acquire);
    for (;;) {
        if ((word & countMask) == 0)
            return true;
        // A handle was taken meanwhile: the next release that reaches 0 must
        // send the sample again.
        if (countAndFlag_.compare_exchange_weak(word, word & ~destructionInTransit, std::memory_order_acq_rel,
                                                std::memory_order_acquire))
            return false;
    }
}

void SampleRepresentation::finishLoad(SampleBuffer buffer)
{
    buffer_.store(buffer.detach(), std::memory_order_release);
    loadFinished_.store(true, std::memory_order_release);
}

void SampleRepresentation::failLoad(Sample::LoadError error, uint64_t bytesNeeded,
                                    IoError::ErrorCode readError)
{
    loadError_ = error;
    bytesNeeded_ = bytesNeeded;
    readError_ = readError;
    loadFinished_.store(true, std::memory_order_release);
}

void SampleRepresentation::cancelLoad()
{
    loadFinished_.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Handles

Sample::Sample(SampleRepresentation* representation) : representation_(representation)
{
    if (representation_ != nullptr)
        representation_->countAndFlag_.fetch_add(1, std::memory_order_relaxed);
}

Sample::Sample(const Sample& other) : Sample(other.representation_) {}

Sample& Sample::operator=(const Sample& other)
{
    if (other.representation_ != representation_) {
        if (other.representation_ != nullptr)
            other.representation_->countAndFlag_.fetch_add(1, std::memory_order_relaxed);
        release();
        representation_ = other.representation_;
    }
    return *this;
}

Sample::~Sample()
{
    release();
}

void Sample::release()
{
    SampleRepresentation* representation = representation_;
    representation_ = nullptr;
    if (representation == nullptr)
        return;
    uint64_t word = representation->countAndFlag_.load(std::memory_order_relaxed);
    for (;;) {
        uint64_t next = word - 1;
        const bool sendToContainer = (next & SampleRepresentation::countMask) == 0 &&
                                     (word & SampleRepresentation::destructionInTransit) == 0;
        if (sendToContainer)
            next |= SampleRepresentation::destructionInTransit;
        // acq_rel: whoever destroys the record must see every use of it
        // through the other handles end first.
        if (representation->countAndFlag_.compare_exchange_weak(word, next, std::memory_order_acq_rel,
                                                                std::memory_order_relaxed)) {
            if (!sendToContainer)
                return;
            break;
        }
    }
    // The record stays whole until the container has received it: only the
    // container destroys it, and only after this hand-over.
    if (representation->container_ != nullptr)
        representation->container_->destroy(representation);
    else
        delete representation;
}

Sample Sample::create(Container* container, const std::atomic<bool>* waitFlag, const Soundfile& soundfile,
                      const SampleLoadParameters& parameters)
{
    Sample sample;
    sample.representation_ = new SampleRepresentation(container, waitFlag, soundfile, parameters);
    return sample;
}

const Soundfile& Sample::soundfile() const
{
    VL_ASSERT_MSG(representation_ != nullptr, "impl_ != 0");
    return representation_->soundfile_;
}

const SampleLoadParameters& Sample::loadParameters() const
{
    VL_ASSERT_MSG(representation_ != nullptr, "impl_ != 0");
    return representation_->parameters_;
}

SampleBuffer Sample::buffer() const
{
    VL_ASSERT_MSG(representation_ != nullptr, "impl_ != 0");
    // The sample holds a count of its buffer as long as it lives, and this
    // handle keeps the sample alive: counting up is safe.
    return SampleBuffer(representation_->buffer_.load(std::memory_order_acquire));
}

bool Sample::isLoadFinished() const
{
    VL_ASSERT_MSG(representation_ != nullptr, "impl_ != 0");
    return representation_->loadFinished_.load(std::memory_order_acquire);
}

Sample::LoadError Sample::loadError() const
{
    if (!isLoadFinished())
        return NO_LOAD_ERROR;
    return representation_->loadError_;
}

IoError::ErrorCode Sample::readError() const
{
    if (loadError() != CANNOT_READ_FILE)
        return IoError::NO_ERROR;
    return representation_->readError_;
}

namespace {

// Why a file that was identified could not be read, in the user's words.
const char* readFailureReason(IoError::ErrorCode code)
{
    switch (code) {
    case IoError::FILE_NOT_FOUND:
        return "the file was not found (it may have been moved or deleted)";
    case IoError::CANNOT_ACCESS_FILE:
        return "the file could not be opened (it may be in use or protected)";
    default:
        return "the file could not be read";
    }
}

} // namespace

std::string Sample::loadErrorText() const
{
    switch (loadError()) {
    case TOO_LARGE_FOR_MEMORY:
        return "The sample of \"" + soundfile().path().toNativePath() + "\" would need " +
               std::to_string(representation_->bytesNeeded_) +
               " bytes of memory, more than this computer can give it.";
    case CANNOT_READ_FILE:
        return "The sample of \"" + soundfile().path().toNativePath() +
               "\" could not be loaded: " + readFailureReason(representation_->readError_) + ".";
    case NO_LOAD_ERROR:
        break;
    }
    return std::string();
}

int Sample::useCount() const
{
    VL_ASSERT_MSG(representation_ != nullptr, "impl_ != 0");
    return representation_->count();
}

unsigned Sample::bufferReservationCount() const
{
    VL_ASSERT_MSG(representation_ != nullptr, "impl_ != 0");
    return representation_->bufferReservationCount();
}

bool Sample::mustWait() const
{
    const SampleRepresentation& r = *representation_;
    if (r.buffer_.load(std::memory_order_acquire) != nullptr ||
        r.loadFinished_.load(std::memory_order_acquire))
        return false;
    if (r.waitFlag_ == nullptr || !r.waitFlag_->load(std::memory_order_acquire))
        return false;
    const Soundfile::State state = r.soundfile_.state();
    return state == Soundfile::sReady || state == Soundfile::sLoading;
}

SampleBuffer Sample::waitForBuffer(ActiveMessagePort& port) const
{
    return waitFor(port, false, 0);
}

SampleBuffer Sample::waitForBuffer(ActiveMessagePort& port, uint32_t timeoutMilliseconds) const
{
    return waitFor(port, true, timeoutMilliseconds);
}

SampleBuffer Sample::waitFor(ActiveMessagePort& port, bool bounded, uint32_t timeoutMilliseconds) const
{
    VL_ASSERT_MSG(representation_ != nullptr, "impl_ != 0");
    if (!mustWait() || representation_->container_ == nullptr)
        return buffer();

    ActiveMessageThreadContext& context = port.sender();
    // The answer comes back to this context's queue, and nothing else runs
    // its messages while its owner waits here.
    VL_ASSERT(context.isOwnedByCurrentThread());
    representation_->container_->requestBufferNotification(*this, port);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (mustWait()) {
        // A send that did not fit its destination is still waiting in the
        // context and goes out with executeAll: then the wait is short. The
        // conditions are read again every recheckMilliseconds even when no
        // message comes: a sound file can fail its identification without
        // the loader hearing of it (when the failure comes before the
        // loader's own request reaches the I/O thread), and the flag can be
        // cleared, and neither must keep the thread here.
        uint32_t wait = context.hasPendingSends() ? 1u : recheckMilliseconds;
        if (bounded) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            wait = std::min<uint32_t>(wait, uint32_t(left));
        }
        context.queue().waitForMessage(wait);
        context.executeAll();
    }
    return buffer();
}

// ---------------------------------------------------------------------------
// Reservations

SampleBufferReservation::SampleBufferReservation(const Sample& sample) : Sample(sample)
{
    reserve();
}

SampleBufferReservation::SampleBufferReservation(const SampleBufferReservation& other) : Sample(other)
{
    reserve();
}

SampleBufferReservation& SampleBufferReservation::operator=(const SampleBufferReservation& other)
{
    if (other.representation() != representation()) {
        // The old sample is released by the assignment below, which may
        // destroy it: its reservation goes first.
        if (other.representation() != nullptr)
            other.representation()->bufferReservationCount_.fetch_add(1, std::memory_order_relaxed);
        unreserve();
        Sample::operator=(other);
    }
    return *this;
}

SampleBufferReservation::~SampleBufferReservation()
{
    unreserve();
}

void SampleBufferReservation::reserve()
{
    if (representation() != nullptr)
        representation()->bufferReservationCount_.fetch_add(1, std::memory_order_relaxed);
}

void SampleBufferReservation::unreserve()
{
    if (representation() == nullptr)
        return;
    const unsigned previous =
        representation()->bufferReservationCount_.fetch_sub(1, std::memory_order_acq_rel);
    VL_ASSERT_MSG(previous > 0, "bufferReservationCount_ > 0");
}
