/*
 * Hands out memory for one document by moving a cursor through large blocks, and gives it all back
 * when the count of live objects reaches zero. Small objects and pointer arrays freed before that
 * go to free lists by size, which later requests try first; string bytes and interned names stay
 * until the end. An object carries its arena in a header word, so freeObject finds it from the
 * address. A pointer array has no such header and must be released with its own arena and capacity
 * while that arena still lives.
 */
#include "Portable/XML/DomArena.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <utility>

namespace {

// Every counted object is preceded by the arena it came from (null: the heap).
constexpr std::size_t kHeader = sizeof(DomArena*);
constexpr std::size_t kObjectAlignment = 8;

// Blocks grow from small (documents of a few elements are common: mementos,
// clipboard texts) to this size, so that a large document needs few of them.
constexpr std::size_t kFirstBlockSize = 1024;
constexpr std::size_t kLargestBlockSize = 1024 * 1024;

// The alignment must be a power of two, since the mask clears the low bits: 13 with alignment 8
// gives 21 - 1 = 20, and 20 & ~7 = 16.
std::size_t roundUp(std::size_t size, std::size_t alignment)
{
    return (size + alignment - 1) & ~(alignment - 1);
}

DomArena*& headerOf(const void* object)
{
    return *reinterpret_cast<DomArena**>(const_cast<char*>(static_cast<const char*>(object)) - kHeader);
}

// A free block keeps the link in its own first word. For an object that word is the header, so
// allocateObject has to write the arena there again when it reuses the block.
void*& nextFree(void* block)
{
    return *static_cast<void**>(block);
}

uint32_t hashName(std::string_view name)
{
    uint32_t hash = 2166136261u;
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// The smallest power of two at or above capacity, and its exponent.
uint32_t pointerClass(uint32_t& capacity)
{
    // A larger capacity would push the shift below to 32, which is undefined for uint32_t.
    // Capacity 5 becomes 8 with exponent 3; 0 and 1 both become 1 with exponent 0.
    VL_ASSERT(capacity <= (uint32_t(1) << 31));
    uint32_t exponent = 0;
    while ((uint32_t(1) << exponent) < capacity)
        ++exponent;
    capacity = uint32_t(1) << exponent;
    return exponent;
}

} // namespace

struct DomArena::Block
{
    Block* next;
    // Bytes mapped for the block, or 0 for one from malloc.
    std::size_t mapped;
};

namespace {

// Large blocks are mapped with their pages already present: one call instead
// of a fault for each page as the parser first writes to it, which is where
// most of the time of parsing a large document would go.
constexpr std::size_t kMappedBlockSize = 256 * 1024;

void* mapBlock(std::size_t size)
{
    void* block =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

} // namespace

// ---------------------------------------------------------------------------
// DomString

DomString::~DomString()
{
    if (heapCapacity_ != 0)
        std::free(const_cast<char*>(data_));
}

void DomString::clear() noexcept
{
    if (heapCapacity_ != 0)
        std::free(const_cast<char*>(data_));
    data_ = nullptr;
    size_ = 0;
    heapCapacity_ = 0;
}

void DomString::assign(DomArena* arena, std::string_view value)
{
    if (value.size() >= std::numeric_limits<uint32_t>::max())
        throw std::length_error("DOM string longer than 4 GiB");
    const auto size = static_cast<uint32_t>(value.size());
    if (data_ == nullptr && arena != nullptr) {
        // The first value: into the arena, with the rest of the document.
        if (size == 0) {
            // A non-null pointer marks the first value as given, so a later one goes to the heap;
            // heapCapacity_ stays 0, so the literal is not freed.
            data_ = "";
        } else {
            char* bytes = arena->allocateBytes(size);
            std::memcpy(bytes, value.data(), size);
            data_ = bytes;
        }
        size_ = size;
        return;
    }
    // Without a heap buffer only an empty value passes this test, so arena bytes are not
    // overwritten. The value may be a view into this very buffer, hence memmove.
    if (size <= heapCapacity_) {
        std::memmove(const_cast<char*>(data_), value.data(), size);
        size_ = size;
        return;
    }
    const uint32_t capacity = std::max<uint32_t>(size, 16);
    auto* bytes = static_cast<char*>(std::malloc(capacity));
    if (bytes == nullptr)
        throw std::bad_alloc();
    // Copied before the old buffer is freed, because value may point into it.
    std::memcpy(bytes, value.data(), size);
    if (heapCapacity_ != 0)
        std::free(const_cast<char*>(data_));
    data_ = bytes;
    size_ = size;
    heapCapacity_ = capacity;
}

// ---------------------------------------------------------------------------
// DomArena

DomArena* DomArena::create()
{
    return new DomArena;
}

DomArena::~DomArena()
{
    while (blocks_ != nullptr) {
        Block* block = std::exchange(blocks_, blocks_->next);
        if (block->mapped != 0)
            ::munmap(block, block->mapped);
        else
            std::free(block);
    }
    std::free(names_);
}

void* DomArena::allocate(std::size_t size, std::size_t alignment)
{
    // The aligned address can lie past limit_, so that is tested before the subtraction, whose
    // negative result would turn into a huge size.
    char* start = reinterpret_cast<char*>(roundUp(reinterpret_cast<std::uintptr_t>(cursor_), alignment));
    if (cursor_ == nullptr || start > limit_ || static_cast<std::size_t>(limit_ - start) < size)
        return allocateInNewBlock(size, alignment);
    cursor_ = start + size;
    return start;
}

void* DomArena::allocateInNewBlock(std::size_t size, std::size_t alignment)
{
    const std::size_t header = roundUp(sizeof(Block), alignof(std::max_align_t));
    // Keeps the sums below from wrapping around.
    if (size > std::numeric_limits<std::size_t>::max() / 2)
        throw std::bad_alloc();
    nextBlockSize_ = nextBlockSize_ == 0 ? kFirstBlockSize : std::min(nextBlockSize_ * 2, kLargestBlockSize);
    // A request larger than a quarter of a block gets a block of its own, so
    // that the rest of the current block stays in use.
    const bool ownBlock = size + alignment > nextBlockSize_ / 4;
    const std::size_t blockSize = header + (ownBlock ? size + alignment : nextBlockSize_);
    const bool mapped = blockSize >= kMappedBlockSize;
    auto* block = static_cast<Block*>(mapped ? mapBlock(blockSize) : std::malloc(blockSize));
    if (block == nullptr)
        throw std::bad_alloc();
    block->mapped = mapped ? blockSize : 0;
    block->next = blocks_;
    blocks_ = block;
    char* begin = reinterpret_cast<char*>(block) + header;
    char* end = reinterpret_cast<char*>(block) + blockSize;
    char* start = reinterpret_cast<char*>(roundUp(reinterpret_cast<std::uintptr_t>(begin), alignment));
    if (!ownBlock) {
        cursor_ = start + size;
        limit_ = end;
    } else {
        // The block's size was not used for the bump area: ask for it again next time.
        nextBlockSize_ = std::max(kFirstBlockSize, nextBlockSize_ / 2);
    }
    return start;
}

void* DomArena::allocateObject(DomArena* arena, std::size_t size)
{
    const std::size_t total = roundUp(size, kObjectAlignment) + kHeader;
    char* block;
    if (arena == nullptr) {
        block = static_cast<char*>(std::malloc(total));
        if (block == nullptr)
            throw std::bad_alloc();
    } else {
        // With 8-byte pointers, a 60-byte object takes 64 + 8 = 72 bytes, class 9. Blocks of one
        // class have the same size, so the first in the list fits.
        const std::size_t sizeClass = total / kObjectAlignment;
        void* reused = sizeClass < kObjectClasses ? arena->freeObjects_[sizeClass] : nullptr;
        if (reused != nullptr) {
            arena->freeObjects_[sizeClass] = nextFree(reused);
            block = static_cast<char*>(reused);
        } else {
            try {
                block = static_cast<char*>(arena->allocate(total, kObjectAlignment));
            } catch (...) {
                // An arena without objects has no later release that could free it, so it goes
                // here; with live objects it stays.
                if (arena->liveObjects_ == 0)
                    delete arena;
                throw;
            }
        }
        ++arena->liveObjects_;
    }
    *reinterpret_cast<DomArena**>(block) = arena;
    return block + kHeader;
}

void DomArena::freeObject(void* object, std::size_t size) noexcept
{
    if (object == nullptr)
        return;
    // Read before the free-list link below overwrites this word.
    DomArena* arena = headerOf(object);
    char* block = static_cast<char*>(object) - kHeader;
    if (arena == nullptr) {
        std::free(block);
        return;
    }
    VL_ASSERT(arena->liveObjects_ > 0);
    // The object's memory belongs to the arena's blocks, so neither may be touched after the
    // delete.
    if (--arena->liveObjects_ == 0) {
        delete arena;
        return;
    }
    // Has to match the class computed in allocateObject: a wrong size would put the block in a
    // list whose next object may overrun it.
    const std::size_t sizeClass = (roundUp(size, kObjectAlignment) + kHeader) / kObjectAlignment;
    if (size != 0 && sizeClass < kObjectClasses) {
        nextFree(block) = arena->freeObjects_[sizeClass];
        arena->freeObjects_[sizeClass] = block;
    }
}

DomArena* DomArena::of(const void* object) noexcept
{
    return headerOf(object);
}

void DomArena::forgetObjects(std::size_t count) noexcept
{
    // One object must stay counted, since nothing here frees the arena at zero: of 10 live objects
    // at most 9 can be forgotten.
    VL_ASSERT(count < liveObjects_);
    liveObjects_ -= count;
}

void** DomArena::allocatePointers(DomArena* arena, uint32_t& capacity)
{
    const uint32_t exponent = pointerClass(capacity);
    if (arena == nullptr) {
        auto* pointers = static_cast<void**>(std::malloc(sizeof(void*) * capacity));
        if (pointers == nullptr)
            throw std::bad_alloc();
        return pointers;
    }
    // Reused slots still hold old contents, so the caller must fill them before reading.
    if (void* reused = arena->freePointers_[exponent]) {
        arena->freePointers_[exponent] = nextFree(reused);
        return static_cast<void**>(reused);
    }
    return static_cast<void**>(arena->allocate(sizeof(void*) * capacity, alignof(void*)));
}

void DomArena::freePointers(DomArena* arena, void** pointers, uint32_t capacity) noexcept
{
    if (pointers == nullptr)
        return;
    if (arena == nullptr) {
        std::free(pointers);
        return;
    }
    uint32_t rounded = capacity;
    const uint32_t exponent = pointerClass(rounded);
    VL_ASSERT(rounded == capacity);
    nextFree(pointers) = arena->freePointers_[exponent];
    arena->freePointers_[exponent] = pointers;
}

char* DomArena::allocateBytes(std::size_t size)
{
    // Before the first block both pointers are null and the room is 0, so allocate starts a block.
    // The cursor may end at an odd address; allocate rounds it up for aligned requests.
    if (size <= static_cast<std::size_t>(limit_ - cursor_)) {
        char* start = cursor_;
        cursor_ += size;
        return start;
    }
    return static_cast<char*>(allocate(size, 1));
}

const DomName* DomArena::intern(std::string_view name)
{
    if (name.size() >= std::numeric_limits<uint32_t>::max())
        throw std::length_error("DOM name longer than 4 GiB");
    const uint32_t hash = hashName(name);
    if (nameSlots_ != 0) {
        // The table is at most half full, so the probe meets an empty slot and ends.
        for (uint32_t slot = hash & (nameSlots_ - 1);; slot = (slot + 1) & (nameSlots_ - 1)) {
            const DomName* entry = names_[slot];
            if (entry == nullptr)
                break;
            if (entry->hash == hash && entry->view() == name)
                return entry;
        }
    }
    // With 32 slots, the 17th name gives 34 > 32 and doubles the table; the very first name
    // creates it.
    if ((nameCount_ + 1) * 2 > nameSlots_)
        growNames();
    auto* entry = static_cast<DomName*>(allocate(sizeof(DomName) + name.size(), alignof(DomName)));
    entry->size = static_cast<uint32_t>(name.size());
    entry->hash = hash;
    std::memcpy(entry + 1, name.data(), name.size());
    // Probed afresh, since growNames may have replaced the table searched above.
    uint32_t slot = hash & (nameSlots_ - 1);
    while (names_[slot] != nullptr)
        slot = (slot + 1) & (nameSlots_ - 1);
    // Growing moves only these pointers, so an entry's address holds as long as the arena.
    names_[slot] = entry;
    ++nameCount_;
    return entry;
}

void DomArena::growNames()
{
    const uint32_t slots = nameSlots_ == 0 ? 32 : nameSlots_ * 2;
    // Zeroed, as a null slot means empty. If this fails, the old table is still intact.
    auto** table = static_cast<const DomName**>(std::calloc(slots, sizeof(DomName*)));
    if (table == nullptr)
        throw std::bad_alloc();
    for (uint32_t i = 0; i < nameSlots_; ++i) {
        if (const DomName* entry = names_[i]) {
            // The stored hash spares reading the bytes, and the names are already distinct, so
            // none are compared. Without collisions, hash 40 moves from slot 8 of 32 to slot 40 of
            // 64.
            uint32_t slot = entry->hash & (slots - 1);
            while (table[slot] != nullptr)
                slot = (slot + 1) & (slots - 1);
            table[slot] = entry;
        }
    }
    std::free(names_);
    names_ = table;
    nameSlots_ = slots;
}
