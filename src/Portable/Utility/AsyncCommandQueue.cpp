#include "Portable/Utility/AsyncCommandQueue.h"

#include "Portable/Foundation/Assert.h"

#include <cstring>
#include <limits>

namespace {

struct CommandHeader
{
    int32_t argumentBytes;
    int32_t padding;
    AsyncCommandQueue::ExecuteFunction execute;
};

static_assert(sizeof(CommandHeader) == AsyncCommandQueue::headerBytes);
static_assert(AsyncCommandQueue::headerBytes % AsyncCommandQueue::argumentAlignment == 0);
static_assert(AsyncCommandQueue::capacityBytes % AsyncCommandQueue::argumentAlignment == 0);

// 64-bit, so that a count near the 32-bit limit cannot wrap into a small one.
int64_t paddedArgumentBytes(int32_t argumentBytes)
{
    constexpr int64_t mask = AsyncCommandQueue::argumentAlignment - 1;
    return (int64_t{argumentBytes} + mask) & ~mask;
}

void doNothing(void*, void*, int32_t) {}

// The storage holds raw bytes; headers go in and out by copy, which compiles
// to plain moves at these aligned addresses.
void writeHeader(std::byte* at, int32_t argumentBytes, AsyncCommandQueue::ExecuteFunction execute)
{
    const CommandHeader header{argumentBytes, 0, execute};
    std::memcpy(at, &header, sizeof header);
}

CommandHeader readHeader(const std::byte* at)
{
    CommandHeader header;
    std::memcpy(&header, at, sizeof header);
    return header;
}

void runRegion(std::byte* data, int32_t size, void* context)
{
    // Fewer than a header's bytes left at the end of the storage are a tail
    // that the writer skipped.
    while (size >= AsyncCommandQueue::headerBytes) {
        const CommandHeader header = readHeader(data);
        header.execute(context, data + AsyncCommandQueue::headerBytes, header.argumentBytes);
        const int32_t advance =
            AsyncCommandQueue::headerBytes + static_cast<int32_t>(paddedArgumentBytes(header.argumentBytes));
        data += advance;
        size -= advance;
    }
}

} // namespace

AsyncCommandQueue::AsyncCommandQueue()
    : storage_(new StorageBlock[capacityBytes / sizeof(StorageBlock)]),
      ring_(reinterpret_cast<std::byte*>(storage_.get()), capacityBytes)
{
}

AsyncCommandQueue::~AsyncCommandQueue() = default;

LockFreeByteRing::Regions AsyncCommandQueue::writeRegions() const
{
    LockFreeByteRing::Regions regions = ring_.writeRegions(std::numeric_limits<int32_t>::max());
    // The open batch's bytes are written but not yet published, so the ring
    // still counts them as free.
    const int32_t pending = batchPendingBytes_;
    if (pending < regions.size1) {
        regions.data1 += pending;
        regions.size1 -= pending;
    } else {
        const int32_t intoSecond = pending - regions.size1;
        regions.data1 = regions.data2 + intoSecond;
        regions.size1 = regions.size2 - intoSecond;
        regions.data2 = nullptr;
        regions.size2 = 0;
    }
    return regions;
}

void* AsyncCommandQueue::allocate(int32_t argumentBytes)
{
    VL_ASSERT(argumentBytes >= 0);
    const int64_t needed = headerBytes + paddedArgumentBytes(argumentBytes);
    const LockFreeByteRing::Regions free = writeRegions();

    std::byte* header = nullptr;
    int32_t span = 0;
    if (free.size1 >= needed) {
        header = free.data1;
        span = headerBytes;
    } else if (free.size2 >= needed) {
        header = free.data2;
        span = free.size1 + headerBytes;
        if (free.size1 >= headerBytes)
            writeHeader(free.data1, free.size1 - headerBytes, &doNothing);
    } else {
        return nullptr;
    }

    writeHeader(header, argumentBytes, nullptr);
    nextCommandBasePtr_ = header;
    nextCommandSpan_ = span;
    return header + headerBytes;
}

void AsyncCommandQueue::commit(ExecuteFunction execute)
{
    VL_ASSERT_MSG(nextCommandBasePtr_ != nullptr, "nextCommandBasePtr_ != 0");
    VL_ASSERT(execute != nullptr);
    CommandHeader header = readHeader(nextCommandBasePtr_);
    header.execute = execute;
    std::memcpy(nextCommandBasePtr_, &header, sizeof header);

    const int32_t total = nextCommandSpan_ + static_cast<int32_t>(paddedArgumentBytes(header.argumentBytes));
    if (batchDepth_ > 0)
        batchPendingBytes_ += total;
    else
        ring_.advanceWriteIndex(total);
    nextCommandBasePtr_ = nullptr;
}

void AsyncCommandQueue::beginBatch()
{
    ++batchDepth_;
}

void AsyncCommandQueue::endBatch()
{
    VL_ASSERT(batchDepth_ > 0);
    if (--batchDepth_ == 0 && batchPendingBytes_ > 0) {
        ring_.advanceWriteIndex(batchPendingBytes_);
        batchPendingBytes_ = 0;
    }
}

void AsyncCommandQueue::executeAll(void* context)
{
    const LockFreeByteRing::Regions readable = ring_.readRegions(std::numeric_limits<int32_t>::max());
    if (readable.total() == 0)
        return;
    runRegion(readable.data1, readable.size1, context);
    runRegion(readable.data2, readable.size2, context);
    // Only now may the writer reuse the bytes, so commands could read their
    // arguments in place while they ran.
    ring_.advanceReadIndex(readable.total());
}
