#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// A single-reader single-writer ring of bytes laid over storage that its owner
// provides. Each index counts bytes modulo twice the size, so a full ring and
// an empty ring differ without sacrificing a byte. Free and readable space is
// offered as at most two contiguous regions: the first from the index to the
// end of the storage (or of the space), the second, when the space wraps, from
// the beginning of the storage.
//
// Exactly one writer thread calls writeAvailable, writeRegions and
// advanceWriteIndex; exactly one reader thread calls readAvailable,
// readRegions and advanceReadIndex. Neither side locks, waits or allocates,
// so both may run on the audio thread.
class LockFreeByteRing
{
public:
    struct Regions
    {
        std::byte* data1 = nullptr;
        int32_t size1 = 0;
        std::byte* data2 = nullptr;
        int32_t size2 = 0;

        int32_t total() const { return size1 + size2; }
    };

    // storage: byteCount bytes owned by the caller, outliving the ring.
    // byteCount: a power of two from 1 to 2^30.
    LockFreeByteRing(std::byte* storage, int32_t byteCount);

    LockFreeByteRing(const LockFreeByteRing&) = delete;
    LockFreeByteRing& operator=(const LockFreeByteRing&) = delete;

    int32_t size() const { return size_; }
    std::byte* data() const { return data_; }

    // Writer: bytes that may be written now (0 to size).
    int32_t writeAvailable() const;
    // Writer: the free space, limited to maxBytes (0 or more).
    Regions writeRegions(int32_t maxBytes) const;
    // Writer: publishes bytes written into the free space. The bytes must have
    // been stored before this call; the reader sees them once it sees the index.
    void advanceWriteIndex(int32_t bytes);

    // Reader: bytes that may be read now (0 to size).
    int32_t readAvailable() const;
    // Reader: the readable space, limited to maxBytes (0 or more).
    Regions readRegions(int32_t maxBytes) const;
    // Reader: frees bytes read. The reader must have finished with them: the
    // writer may overwrite them as soon as it sees the index.
    void advanceReadIndex(int32_t bytes);

private:
    Regions regionsAt(uint32_t index, int32_t available, int32_t maxBytes) const;

    std::byte* data_;
    int32_t size_;
    uint32_t bigMask_;
    uint32_t smallMask_;
    // Apart so that the two sides do not keep stealing one cache line.
    alignas(64) std::atomic<uint32_t> writeIndex_{0};
    alignas(64) std::atomic<uint32_t> readIndex_{0};
};
