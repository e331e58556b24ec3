#include "DiskIO/SmallObjectAllocator.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// The free blocks of a chunk form a list threaded through the blocks: the
// first byte of a free block holds the index of the next free one.
struct Chunk
{
    unsigned char* data_ = nullptr;
    uint8_t firstAvailableBlock_ = 0;
    uint8_t blocksAvailable_ = 0;
};

// Shared by every fixed-size allocator that has no chunk chosen for the next
// allocation; it has no free block, so the next allocation searches.
Chunk nullChunk_;

} // namespace

class SmallObjectAllocator::FixedAllocator
{
public:
    explicit FixedAllocator(unsigned blockSize)
        : blockSize_(blockSize), blocksPerChunk_(static_cast<uint8_t>(chunkSize / blockSize))
    {
    }

    unsigned blockSize() const { return blockSize_; }
    std::size_t chunkCount() const { return chunks_.size(); }

    void* allocate()
    {
        if (allocChunk_->blocksAvailable_ == 0) {
            auto found = std::find_if(chunks_.begin(), chunks_.end(),
                                      [](const Chunk& c) { return c.blocksAvailable_ > 0; });
            if (found == chunks_.end()) {
                chunks_.push_back(newChunk());
                allocChunk_ = &chunks_.back();
                deallocChunk_ = 0;
            } else {
                allocChunk_ = &*found;
            }
        }
        VL_ASSERT_MSG(allocChunk_ != &nullChunk_, "allocChunk_ != &nullChunk_");
        VL_ASSERT_MSG(allocChunk_->blocksAvailable_ > 0, "allocChunk_->blocksAvailable_ > 0");

        Chunk& chunk = *allocChunk_;
        unsigned char* block = chunk.data_ + std::size_t(chunk.firstAvailableBlock_) * blockSize_;
        chunk.firstAvailableBlock_ = *block;
        VL_ASSERT_MSG(chunk.blocksAvailable_ > 0, "blocksAvailable_ > 0");
        --chunk.blocksAvailable_;
        return block;
    }

    void deallocate(void* p)
    {
        VL_ASSERT_MSG(deallocChunk_ < chunks_.size(), "deallocChunk_ != chunks_.end()");
        const std::size_t found = findChunk(static_cast<unsigned char*>(p));
        VL_ASSERT_MSG(found < chunks_.size(), "belongsToChunk( &*deallocChunk_, ucp )");
        deallocChunk_ = found;
        releaseInto(chunks_[deallocChunk_], static_cast<unsigned char*>(p));

        if (chunks_[deallocChunk_].blocksAvailable_ != blocksPerChunk_)
            return;

        // At most one entirely free chunk is kept, at the back, so that a
        // live count swinging around a chunk boundary does not free and
        // reallocate a chunk each time.
        if (deallocChunk_ == chunks_.size() - 1) {
            deallocChunk_ = 0;
            return;
        }
        if (chunks_.back().blocksAvailable_ == blocksPerChunk_) {
            ::operator delete(chunks_.back().data_);
            chunks_.pop_back();
        }
        if (chunks_.size() >= 2)
            std::swap(chunks_[deallocChunk_], chunks_.back());
        allocChunk_ = &nullChunk_;
    }

    // Frees every chunk's array, last first. Blocks still allocated go with
    // their chunks.
    void releaseAll()
    {
        for (auto c = chunks_.rbegin(); c != chunks_.rend(); ++c)
            ::operator delete(c->data_);
        chunks_.clear();
        allocChunk_ = &nullChunk_;
        deallocChunk_ = 0;
    }

private:
    std::size_t chunkBytes() const { return std::size_t(blockSize_) * blocksPerChunk_; }

    Chunk newChunk() const
    {
        Chunk chunk;
        chunk.data_ = static_cast<unsigned char*>(::operator new(chunkBytes()));
        chunk.firstAvailableBlock_ = 0;
        chunk.blocksAvailable_ = blocksPerChunk_;
        for (unsigned i = 0; i < blocksPerChunk_; ++i)
            chunk.data_[std::size_t(i) * blockSize_] = static_cast<unsigned char>(i + 1);
        return chunk;
    }

    bool belongsToChunk(const Chunk& chunk, const unsigned char* p) const
    {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        const auto start = reinterpret_cast<std::uintptr_t>(chunk.data_);
        return address >= start && address < start + chunkBytes();
    }

    // Searches outward from the chunk of the last release, alternating below
    // and above it: objects tend to die in about the order they were made,
    // so the chunk is found in a step or two. Returns chunks_.size() if no
    // chunk holds p.
    std::size_t findChunk(const unsigned char* p) const
    {
        const std::size_t count = chunks_.size();
        std::size_t lo = deallocChunk_;
        std::size_t hi = deallocChunk_ + 1;
        bool loValid = true;
        bool hiValid = hi < count;
        while (loValid || hiValid) {
            if (loValid) {
                if (belongsToChunk(chunks_[lo], p))
                    return lo;
                if (lo == 0)
                    loValid = false;
                else
                    --lo;
            }
            if (hiValid) {
                if (belongsToChunk(chunks_[hi], p))
                    return hi;
                if (++hi == count)
                    hiValid = false;
            }
        }
        return count;
    }

    void releaseInto(Chunk& chunk, unsigned char* toRelease) const
    {
        VL_ASSERT_MSG(toRelease >= chunk.data_, "p >= data_");
        const std::size_t offset = std::size_t(toRelease - chunk.data_);
        VL_ASSERT_MSG(offset % blockSize_ == 0, "(toRelease - data_) % blockSize == 0");
        // A chunk that is already entirely free cannot take a block back: the
        // block was released twice.
        VL_ASSERT_MSG(chunk.blocksAvailable_ < blocksPerChunk_, "blocksAvailable_ < numBlocks");
        *toRelease = chunk.firstAvailableBlock_;
        chunk.firstAvailableBlock_ = static_cast<uint8_t>(offset / blockSize_);
        ++chunk.blocksAvailable_;
    }

    unsigned blockSize_;
    uint8_t blocksPerChunk_;
    std::vector<Chunk> chunks_;
    Chunk* allocChunk_ = &nullChunk_;
    std::size_t deallocChunk_ = 0;
};

namespace {

template <typename Pool>
auto lowerBoundBySize(Pool& pool, unsigned blockSize)
{
    return std::lower_bound(pool.begin(), pool.end(), blockSize,
                            [](const auto& a, unsigned size) { return a.blockSize() < size; });
}

} // namespace

SmallObjectAllocator::SmallObjectAllocator() = default;

SmallObjectAllocator::~SmallObjectAllocator()
{
    for (auto a = pool_.rbegin(); a != pool_.rend(); ++a)
        a->releaseAll();
}

unsigned SmallObjectAllocator::blockSizeFor(std::size_t size)
{
    return size < minBlockSize ? tinyBlockSize : static_cast<unsigned>(size);
}

void* SmallObjectAllocator::allocate(std::size_t size)
{
    if (size > maxObjectSize)
        return ::operator new(size);

    const unsigned blockSize = blockSizeFor(size);
    if (lastAlloc_ == nullptr || lastAlloc_->blockSize() != blockSize) {
        auto i = lowerBoundBySize(pool_, blockSize);
        if (i == pool_.end() || i->blockSize() != blockSize) {
            // The insertion moves the allocators behind it.
            i = pool_.emplace(i, blockSize);
            lastDealloc_ = nullptr;
        }
        lastAlloc_ = &*i;
    }
    VL_ASSERT_MSG(lastAlloc_ != nullptr, "lastAlloc_ != 0");
    VL_ASSERT_MSG(lastAlloc_->blockSize() == blockSize, "lastAlloc_->blockSize() == size");
    return lastAlloc_->allocate();
}

void SmallObjectAllocator::deallocate(void* p, std::size_t size)
{
    if (size > maxObjectSize) {
        ::operator delete(p);
        return;
    }

    const unsigned blockSize = blockSizeFor(size);
    if (lastDealloc_ == nullptr || lastDealloc_->blockSize() != blockSize) {
        auto i = lowerBoundBySize(pool_, blockSize);
        VL_ASSERT_MSG(i != pool_.end() && i->blockSize() == blockSize,
                      "i != pool_.end() && i->blockSize() == size");
        lastDealloc_ = &*i;
    }
    VL_ASSERT_MSG(lastDealloc_ != nullptr, "lastDealloc_ != 0");
    VL_ASSERT_MSG(lastDealloc_->blockSize() == blockSize, "lastDealloc_->blockSize() == size");
    lastDealloc_->deallocate(p);
}

std::vector<unsigned> SmallObjectAllocator::blockSizes() const
{
    std::vector<unsigned> sizes;
    sizes.reserve(pool_.size());
    for (const FixedAllocator& a : pool_)
        sizes.push_back(a.blockSize());
    return sizes;
}

std::size_t SmallObjectAllocator::chunkCount(unsigned blockSize) const
{
    auto i = lowerBoundBySize(pool_, blockSize);
    return (i == pool_.end() || i->blockSize() != blockSize) ? 0 : i->chunkCount();
}
