#pragma once

#include <cstdint>

class AsyncMemoryBlockSource;
struct AsyncMemoryBlock;

// A mono recording of unbounded length in the loopers' memory blocks,
// appended to on the thread that processes the patch and read back through
// MemoryAudioTrackReader cursors. Recording never waits and never fails:
// frames for which no block was ready are kept as a count of silent frames
// where they fell. The content is leadingGap frames of silence, then for each
// block its stored samples followed by its gap of silence.
//
// append, clear and reading run on the thread that owns the allocator's
// client context (the audio thread while audio runs); construction and
// freeBlocks on the GUI thread, while the track's looper is not in the
// running patch.
class MemoryAudioTrack
{
public:
    // blockSource: the looper's source, not owned; null where no allocator
    // runs (a looper built outside the application), and then every frame
    // is kept as counted silence.
    explicit MemoryAudioTrack(AsyncMemoryBlockSource* blockSource);
    // Frees the blocks still held (GUI thread).
    ~MemoryAudioTrack();

    MemoryAudioTrack(const MemoryAudioTrack&) = delete;
    MemoryAudioTrack& operator=(const MemoryAudioTrack&) = delete;

    // Appends frameCount frames (0 or more) of samples.
    void append(const float* samples, int32_t frameCount);

    // Gives every block back to the block source; the track becomes empty.
    void clear();

    // Frees every block at once on the calling thread; the track becomes
    // empty. Not for the audio thread.
    void freeBlocks();

    // Frames appended since the last clear (saturating at the largest 32-bit
    // count, about 13 hours at 44.1 kHz).
    int32_t length() const { return length_; }
    // Frames appended while the track had no block at all.
    int32_t leadingGap() const { return leadingGap_; }
    // Frames appended since the last clear that no block was ready for and
    // that became silence (saturating like length).
    int32_t framesWithoutMemory() const { return framesWithoutMemory_; }
    const AsyncMemoryBlock* firstBlock() const { return firstBlock_; }
    int32_t blockCount() const;

private:
    AsyncMemoryBlockSource* blockSource_;
    int32_t length_ = 0;
    int32_t leadingGap_ = 0;
    int32_t framesWithoutMemory_ = 0;
    AsyncMemoryBlock* firstBlock_ = nullptr;
    AsyncMemoryBlock* lastBlock_ = nullptr;
    AsyncMemoryBlock* currentBlock_ = nullptr;
};

// A read position in a track. Reading past the recorded content gives
// silence and leaves the reader at the end, so that it goes on with frames
// appended later. Same thread as the track's appends.
class MemoryAudioTrackReader
{
public:
    MemoryAudioTrackReader() = default;

    // Places the reader at frame of track (not owned; it must outlive the
    // reader's use).
    void start(const MemoryAudioTrack& track, int32_t frame);

    // Copies frameCount frames into destination and advances.
    void read(float* destination, int32_t frameCount);

    // Advances frameCount frames without copying.
    void skip(int32_t frameCount);

private:
    void advance(float* destination, int32_t frameCount);

    const MemoryAudioTrack* track_ = nullptr;
    // Null while in the leading gap.
    const AsyncMemoryBlock* block_ = nullptr;
    // Within the leading gap, or within the current block's samples and gap.
    uint32_t position_ = 0;
};
