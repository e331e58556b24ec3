/*
 * Records mono audio into a singly linked chain of memory blocks and plays it back as if it were
 * one continuous stretch. Appending fills the newest block, takes another once it is full, and
 * counts frames as silence when none is to be had, so the recording's timing holds even where
 * samples are lost. A reader walks the same structure in the same order: leading gap, then each
 * block's samples followed by that block's gap. It keeps a raw pointer into the chain, so it has
 * to be started again after the blocks are released or freed.
 */
#include "Portable/Contraptions/Loopers/MemoryAudioTrack.h"

#include "Portable/Contraptions/Loopers/AsyncMemoryAllocator.h"
#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Counts of frames saturate instead of wrapping in a recording of half a
// day or more.
void addSaturating(int32_t& count, int32_t frames)
{
    // Testing against the maximum less frames keeps the sum from overflowing, as long as frames is
    // not negative. With count 2147483600 and frames 64 the limit is 2147483583, so count becomes
    // 2147483647.
    if (count > std::numeric_limits<int32_t>::max() - frames)
        count = std::numeric_limits<int32_t>::max();
    else
        count += frames;
}

} // namespace

MemoryAudioTrack::MemoryAudioTrack(AsyncMemoryBlockSource* blockSource) : blockSource_(blockSource) {}

MemoryAudioTrack::~MemoryAudioTrack()
{
    freeBlocks();
}

void MemoryAudioTrack::append(const float* samples, int32_t frameCount)
{
    VL_ASSERT(frameCount >= 0);
    int32_t framesToGo = frameCount;
    // Each pass either attaches an empty block or copies into the current one, so a new block gets
    // its first samples on the pass after it was taken. Appending 0 frames takes no block.
    while (framesToGo > 0) {
        if (currentBlock_ == nullptr) {
            AsyncMemoryBlock* block = blockSource_ != nullptr ? blockSource_->takeBlock() : nullptr;
            if (block == nullptr) {
                // Nothing is stored yet, so the whole rest of this call becomes leading silence.
                // The next append asks for a block again, and once one is attached the leading gap
                // no longer grows.
                addSaturating(leadingGap_, framesToGo);
                addSaturating(framesWithoutMemory_, framesToGo);
                break;
            }
            block->usedSamplesCount = 0;
            block->gapCount = 0;
            block->next = nullptr;
            firstBlock_ = lastBlock_ = currentBlock_ = block;
        } else if (currentBlock_->usedSamplesCount == ASYNC_ALLOCATOR_DATA_COUNT) {
            VL_ASSERT_MSG(blockSource_ != nullptr, "blockSource_");
            AsyncMemoryBlock* block = blockSource_->takeBlock();
            if (block == nullptr) {
                // Only a full block gets here, so a block with a gap has no room for samples that
                // would have to come after it. The block stays current, and later appends either
                // lengthen its gap or link a new block behind it.
                addSaturating(currentBlock_->gapCount, framesToGo);
                addSaturating(framesWithoutMemory_, framesToGo);
                break;
            }
            block->usedSamplesCount = 0;
            block->gapCount = 0;
            block->next = nullptr;
            lastBlock_->next = block;
            lastBlock_ = currentBlock_ = block;
        } else {
            VL_ASSERT_MSG(currentBlock_->usedSamplesCount < ASYNC_ALLOCATOR_DATA_COUNT,
                          "currentBlock_->usedSamplesCount < ASYNC_ALLOCATOR_DATA_COUNT");
            const int32_t framesFromCurrentBlock =
                std::min(ASYNC_ALLOCATOR_DATA_COUNT - currentBlock_->usedSamplesCount, framesToGo);
            VL_ASSERT_MSG(framesFromCurrentBlock <= framesToGo, "framesFromCurrentBlock <= framesToGo");
            // frameCount - framesToGo is the number of frames already stored by this call, and so
            // the offset of the next one in samples.
            std::memcpy(currentBlock_->samples + currentBlock_->usedSamplesCount,
                        samples + (frameCount - framesToGo),
                        static_cast<std::size_t>(framesFromCurrentBlock) * sizeof(float));
            currentBlock_->usedSamplesCount += framesFromCurrentBlock;
            framesToGo -= framesFromCurrentBlock;
        }
    }
    addSaturating(length_, frameCount);
}

void MemoryAudioTrack::clear()
{
    // The chain is detached and the counts reset before the blocks are handed over, so the track
    // no longer refers to them when the source gets them.
    AsyncMemoryBlock* chain = firstBlock_;
    firstBlock_ = lastBlock_ = currentBlock_ = nullptr;
    length_ = 0;
    leadingGap_ = 0;
    framesWithoutMemory_ = 0;
    if (chain != nullptr) {
        VL_ASSERT_MSG(blockSource_ != nullptr, "blockSource_");
        blockSource_->releaseBlocks(chain);
    }
}

void MemoryAudioTrack::freeBlocks()
{
    AsyncMemoryBlock* chain = firstBlock_;
    firstBlock_ = lastBlock_ = currentBlock_ = nullptr;
    length_ = 0;
    leadingGap_ = 0;
    framesWithoutMemory_ = 0;
    // Goes straight to the allocator and not through blockSource_, which is where it differs from
    // clear.
    AsyncMemoryAllocator::freeBlockChain(chain);
}

int32_t MemoryAudioTrack::blockCount() const
{
    int32_t count = 0;
    for (const AsyncMemoryBlock* block = firstBlock_; block != nullptr; block = block->next)
        ++count;
    return count;
}

void MemoryAudioTrackReader::start(const MemoryAudioTrack& track, int32_t frame)
{
    track_ = &track;
    block_ = nullptr;
    position_ = 0;
    // Walks from the beginning of the track, so a start far into a long recording passes through
    // every block before it. A frame beyond the content leaves the reader at the end.
    skip(frame);
}

void MemoryAudioTrackReader::read(float* destination, int32_t frameCount)
{
    advance(destination, frameCount);
}

void MemoryAudioTrackReader::skip(int32_t frameCount)
{
    advance(nullptr, frameCount);
}

// Serves both read and skip: a null destination moves the position through the same steps without
// writing. With a leading gap of 100, skipping 150 frames from the start uses up the gap, enters
// the first block and stops at position 50 in it.
void MemoryAudioTrackReader::advance(float* destination, int32_t frameCount)
{
    VL_ASSERT(track_ != nullptr && frameCount >= 0);
    auto produceSilence = [&](int32_t frames) {
        if (destination != nullptr) {
            std::fill(destination, destination + frames, 0.0f);
            destination += frames;
        }
    };
    int32_t remaining = frameCount;
    while (remaining > 0) {
        if (block_ == nullptr) {
            // Read afresh on each pass, since the gap can still grow between calls while the track
            // has no block.
            const auto gap = static_cast<uint32_t>(track_->leadingGap());
            if (position_ < gap) {
                const auto frames =
                    static_cast<int32_t>(std::min<uint32_t>(gap - position_, uint32_t(remaining)));
                produceSilence(frames);
                position_ += uint32_t(frames);
                remaining -= frames;
                continue;
            }
            if (track_->firstBlock() == nullptr) {
                // Silence past the end does not move position_, so frames appended later are read
                // from their first one on.
                produceSilence(remaining);
                return;
            }
            block_ = track_->firstBlock();
            position_ = 0;
            continue;
        }
        const auto used = static_cast<uint32_t>(block_->usedSamplesCount);
        // Unsigned because a gap saturated at the largest int32_t plus the stored samples would
        // overflow a signed sum.
        const uint32_t total = used + static_cast<uint32_t>(block_->gapCount);
        if (position_ < used) {
            const auto frames =
                static_cast<int32_t>(std::min<uint32_t>(used - position_, uint32_t(remaining)));
            if (destination != nullptr) {
                std::memcpy(destination, block_->samples + position_,
                            static_cast<std::size_t>(frames) * sizeof(float));
                destination += frames;
            }
            position_ += uint32_t(frames);
            remaining -= frames;
        } else if (position_ < total) {
            const auto frames =
                static_cast<int32_t>(std::min<uint32_t>(total - position_, uint32_t(remaining)));
            produceSilence(frames);
            position_ += uint32_t(frames);
            remaining -= frames;
        } else if (block_->next != nullptr) {
            block_ = block_->next;
            position_ = 0;
        } else {
            produceSilence(remaining);
            return;
        }
    }
}
